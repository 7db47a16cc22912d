// The DSP-counter task of a board (kind DSPCounter, handle board index + 0x800000): the DSP's
// three 24-bit timers as a buffered counter acquisition that the driver streams into a ring, with
// an optional stream file that a worker writes; and the single counters programmed, started,
// stopped, read and polled through the DSP registers.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "CLvTask.h"
#include "LvOs.h"
#include "LvStreamFile.h"

namespace cvlv {

class CLvDSPCounter final : public CLvTask {
 public:
  static constexpr std::uint32_t kCounters = 3;
  static constexpr std::uint32_t kFrames = 32;
  static constexpr std::uint32_t kStreamEvents = 0x34520;

  CLvDSPCounter(std::uint32_t board, const CCorvaneLvAPI& api, CLvAdapterHandle& adapter)
      : CLvTask(board, CvSubsystem::DSPCounter, api, adapter) {}
  ~CLvDSPCounter() override;

  void TakeDescription(const CvAdapterInfo& info) override {
    board_class_ = info.board_class;
    model_id_ = info.model_id & 0xFFFF;
  }
  void StopWorker() override;

  std::uint32_t BoardClass() const { return board_class_; }
  std::uint32_t ModelId() const { return model_id_; }

  // --- The buffered counter acquisition -------------------------------------------------------
  struct StreamSetup {
    std::uint32_t rate = 0;          // scans per second; 0 means 20 kHz
    std::int32_t block_limit = 0;    // 0: no limit
    bool fast_configuration = false;  // the configuration select
    std::string_view path;           // empty: no stream file
    bool two_counters = false;
    std::uint32_t scans_per_block = 0;  // below 1024: chosen from the rate
  };
  struct StreamChosen {
    std::uint32_t counters = 0;
    std::uint32_t scans_per_block = 0;
  };
  // Sets the stream up and starts the driver's acquisition; `chosen` is filled before the board
  // is touched. A task already set up is refused before any request.
  std::int32_t StreamInit(const StreamSetup& setup, StreamChosen& chosen);
  // Starts the worker on the first call; the worker's last result.
  std::int32_t Stream(std::uint32_t& blocks, std::uint32_t& scans);
  // One block from the driver into `destination` (scans per block x counters words at most).
  std::int32_t Read(float timeout_seconds, std::span<std::uint16_t> destination, bool& limit_reached);
  std::int32_t Clear();

  std::uint32_t Counters() const { return stream_.counters; }
  std::uint32_t ScansPerBlock() const { return stream_.scans_per_block; }

  // --- Single counters ------------------------------------------------------------------------
  struct CounterSetup {
    std::int32_t counter = 0;
    std::int32_t clock_source = 0;  // 0..4
    std::int32_t mode = 0;          // 0..4
    std::uint32_t prescale = 0;
    std::int32_t value_a = 0, value_b = 0;
    bool invert = false;
  };
  std::int32_t ConfigureCounter(const CounterSetup& setup);
  std::int32_t EnableCounter(std::int32_t counter, bool enable);
  std::int32_t ReadCounter(std::int32_t counter, std::uint32_t& count);
  // Polls the counter's status, without sleeping, until its compare (or overflow) flag shows or
  // `timeout_ms` has passed (-1).
  std::int32_t WaitForCounterEvent(std::int32_t counter, bool compare, std::uint32_t timeout_ms);

 private:
  enum class Fetch { Ok, LimitReached, WriteFailed };
  static std::int32_t StreamWorker(void* task);
  std::int32_t RunStream();
  // The driver's stop or time-out in `events`, as a code (0: neither).
  std::int32_t StopCode(std::uint32_t events);
  // Takes the next block from the driver into the open file and, unless empty, `destination`,
  // and counts it.
  Fetch FetchBlock(std::span<std::uint16_t> destination);
  void Rearm();
  // Takes the stream down; false when a board request failed (each step runs regardless).
  bool TearDownStream();
  void ResetFields();
  // The subsystem for a single-counter export; false when it cannot be held.
  bool HoldSubsystem();

  std::uint32_t board_class_ = 0;
  std::uint32_t model_id_ = 0;

  // What a clear puts back, all at once.
  struct StreamFields {
    std::uint32_t counters = 0;  // per scan: 1 or 2
    std::int32_t block_limit = -1;  // -1: no limit
    std::uint32_t clock_divisor = 0;
    std::uint32_t event_mask = 0;
    std::uint8_t configuration_select = 1;
    std::int32_t event_handle = -1;
    std::uint32_t rate = 10;
    std::uint32_t scans_per_block = 1024;
    std::uint32_t buffer_bytes = 10240;
    std::uint32_t frames = 4;
    void* buffer = nullptr;  // the driver's ring
    std::uint32_t configuration_word = 0;
    std::uint32_t rate_copy = 1000;
  };
  StreamFields stream_;
  std::string file_path_;
  CLvStreamFile file_;
  std::atomic<std::uint32_t> blocks_{0};
  std::atomic<std::uint32_t> values_{0};
  std::atomic<std::uint32_t> events_{0};  // the last event word read, by the worker or a read
  bool acquisition_initialised_ = false;
  // Declared after what the worker uses, so that a destroyed task joins it first.
  CLvWorker worker_;
};

}  // namespace cvlv
