// The 82C54 counter-timer task of a board (kind CounterTimer): programs, reads and releases one
// counter at a time, measures frequencies on up to three counters at once, and answers the
// board-level event calls for the counter events. It has no handle of its own: the event exports
// reach it through the flag 0x800000. The subsystem is taken on first use and held until a
// release (code 7).
#pragma once

#include <array>
#include <atomic>

#include "CLvTask.h"

namespace cvlv {

class CLvCounterTimer final : public CLvTask {
 public:
  static constexpr std::uint32_t kCounters = 3;
  static constexpr std::uint32_t kTimebaseHz = 1'000'000;

  // The codes of CVUCTControl beyond the counter modes 0..5.
  static constexpr std::int16_t kCodeRead = 6;
  static constexpr std::int16_t kCodeRelease = 7;
  static constexpr std::int16_t kCodeHold = 8;
  static constexpr std::int16_t kCodeMeasure = 10;
  static constexpr std::int16_t kCodeReadMeasured = 11;

  // One CVUCTControl call, as the caller gave it.
  struct Control {
    std::uint32_t counter = 0;
    std::int16_t code = 0;
    std::uint32_t count = 0;         // the value that lands above the control byte (bit 8 on)
    std::uint32_t count_format = 0;  // 0 BCD, 1 binary
    std::uint16_t clock_source = 0;  // 0 keeps; 1..3
    std::uint16_t gate_mode = 0;     // 0 keeps; 1 enable, 2 level
    std::uint16_t gate_level = 0;    // with gate mode 1: 2 enables, 1 clears, 0 keeps
  };

  CLvCounterTimer(std::uint32_t board, const CCorvaneLvAPI& api, CLvAdapterHandle& adapter)
      : CLvTask(board, CvSubsystem::CounterTimer, api, adapter) {}
  ~CLvCounterTimer() override;

  void TakeDescription(const CvAdapterInfo& info) override {
    counters_ = info.counter.channels;
    board_class_ = info.board_class;
    model_id_ = info.model_id & 0xFFFF;
  }

  // CVUCTControl: `value` receives the reading for codes 6 and 11 and 0 otherwise.
  std::int32_t Run(const Control& control, std::uint16_t& value);
  // Starts a measurement on the chosen counters.
  std::int32_t StartMeasurement(bool counter0, bool counter1, bool counter2);
  // 0 when the measurement is done, -10802 while not (or while nothing is held).
  std::int32_t MeasurementDone();
  // The three measured values (timebase ticks per input period; 0xFFFF when out of range).
  std::int32_t Measured(std::array<std::uint16_t, kCounters>& values);
  // -10629 on a board without counters.
  std::int32_t Timebase(double& hz) const;

  std::int32_t EnableEvent(std::uint32_t mask, std::int32_t flag) override;
  std::int32_t WaitForEvent(std::uint32_t mask, float timeout_seconds) override;
  std::int32_t DisableEvent(std::uint32_t mask) override;

  std::uint32_t Counters() const { return counters_; }
  std::uint32_t BoardClass() const { return board_class_; }
  std::uint32_t ModelId() const { return model_id_; }
  // The word every configuration request sends: the clock-source and gate bits of all counters.
  std::uint32_t ConfigurationWord() const;

 private:
  // Each throws ECorvane on a board failure; the public operations turn it into their code.
  void Hold(bool send_configuration);
  void Program(const Control& control);
  std::uint16_t ReadMeasured(std::uint32_t counter);
  std::uint32_t ReadRaw(std::uint32_t counter);
  void ReleaseAll();
  void ResetFields();

  static constexpr std::uint32_t kDefaultClock = 1;
  static constexpr std::uint32_t kDefaultControl = 0x37;

  std::uint32_t counters_ = 0;
  std::uint32_t timebase_ = kTimebaseHz;
  std::array<std::uint32_t, kCounters> clock_{kDefaultClock, kDefaultClock, kDefaultClock};
  std::array<std::uint32_t, kCounters> gate_{};
  // The mode bits of the last control word written to each counter.
  std::array<std::uint32_t, kCounters> control_{kDefaultControl, kDefaultControl, kDefaultControl};
  std::uint32_t board_class_ = 0;
  std::uint32_t model_id_ = 0;
  // Written by an enable or disable while another thread may wait with it.
  std::atomic<std::int32_t> event_handle_{kNoHandle};
};

}  // namespace cvlv
