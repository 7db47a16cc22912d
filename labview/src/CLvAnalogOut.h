// The analog-output task of a board (kind AnalogOut, handle board index + 0x2000000): single
// updates, waveform output from a driver buffer (loaded once, refilled, repeated), playback from
// the board's DSP memory, software triggers, and the step-by-step buffered style fed by a writer
// worker. Multifunction boards carry two 12-bit outputs in one word; analog-output boards (class
// 0x10) up to 32 outputs, 96 on models 337 and 340, addressed by channel. The software waveform
// sets live in the same task (CLvAnalogOutSwf.cpp) and use its channel list, clock and mode.
//
// The exports on one task are the caller's to serialise; the task's own lock serialises them with
// its workers: the mode-5 completion worker clears the task from its own thread, and a clear from
// an export first stops the transfer so that the worker's wait ends, then joins it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "LvClock.h"
#include "CLvTask.h"
#include "LvOs.h"
#include "LvWaveformSet.h"

namespace cvlv {

class CLvAnalogOut final : public CLvTask {
 public:
  static constexpr std::uint32_t kAnalogOutClassRate = 450000;  // Hz, the AO-class boards' update limit
  static constexpr std::uint32_t kDspPlaybackRate = 11000000;    // the limit in DSP-memory mode
  static constexpr std::size_t kListEntries = 96;
  // The buffered style's state word.
  static constexpr std::uint32_t kStateClock = 2, kStateGroup = 4, kStateBuffer = 8, kStateRunning = 16,
                                 kStateWriterDone = 64;

  CLvAnalogOut(std::uint32_t board, const CCorvaneLvAPI& api, CLvAdapterHandle& adapter)
      : CLvTask(board, CvSubsystem::AnalogOut, api, adapter) {}
  ~CLvAnalogOut() override;

  void TakeDescription(const CvAdapterInfo& info) override;
  void StopWorker() override;

  // --- Configuration and single updates ------------------------------------------------------
  // `flags` holds one flag per output (Channels()); a flag of 1 lists its output.
  struct Configured {
    std::int32_t handle = 0;
    std::int32_t channels = 0;
  };
  std::int32_t Configure(std::uint32_t buffer_bytes, std::span<const std::int32_t> flags, std::int32_t keep_outputs,
                         std::int32_t update_channel, std::int8_t trigger_code, Configured& out);
  // `volts` holds one value per listed output, in channel order.
  std::int32_t WriteOneUpdate(std::span<const double> volts, std::span<const std::int32_t> flags,
                              std::int32_t keep_outputs, std::int32_t update_count, bool reset);

  // --- Waveform output -----------------------------------------------------------------------
  std::int32_t Start(std::int32_t repetitions, std::int16_t mode, float* rate);
  // `data` holds *values x (channels on AO-class boards, else 1) words (mode 5: once; its block
  // is repeated in the buffer).
  std::int32_t WaveInit(std::int32_t* values, const std::uint32_t* data);
  std::int32_t Wave(std::int32_t* values, float timeout_seconds, const std::uint32_t* data);
  std::int32_t Wait(bool stop, std::uint8_t* finished);
  struct Clock {
    float rate = 0, period = 0, base = 0;
    std::int32_t divisor = 0;
  };
  std::int32_t SetClock(Clock& io);
  // Not configured: 0. The task handle is 0 afterwards in any case.
  std::int32_t Clear(bool reset);
  std::int32_t SoftwareTrigger(bool start, bool stop);

  // --- DSP-memory playback -------------------------------------------------------------------
  std::int32_t DspMemWaveConfig(std::int32_t* values, bool flag_a, bool flag_b, bool flag_c);
  // `values` holds *count x channels values (offset outside 0..65535), else *count values.
  std::int32_t DspMemWaveUpdate(std::uint32_t* count, const std::int32_t* values, std::int32_t offset);

  // --- The buffered style --------------------------------------------------------------------
  std::int32_t GroupConfig(std::span<const std::int32_t> flags, std::int32_t count, Configured& out);
  std::int32_t HardwareConfig();
  struct ClockConfig {
    float actual_rate = 0, period = 0, base = 0;
    std::int32_t divisor = 0;
  };
  std::int32_t ClockConfigure(std::int32_t clock_type, float rate, ClockConfig& out);
  std::int32_t BufferConfig(std::int32_t values_per_frame, std::int16_t action);
  std::int32_t Control(std::int16_t code, std::int32_t writes);
  // `volts` holds `count` values: column j (one per listed channel) from j x (count / channels).
  std::int32_t BufferWrite(const float* volts, std::uint32_t count, float timeout_seconds);

  // --- Software waveform sets (CLvAnalogOutSwf.cpp) --------------------------------------------
  std::int32_t SwfConfigure(std::int32_t points, bool output_flag, bool start, std::int32_t channels,
                            std::int32_t sets, std::span<const LvSWFParams> records);
  std::int32_t SwfChangeSet(std::uint32_t set, bool flag, std::uint32_t channel);
  enum class SwfField { Phase, Frequency, DecDCAmplitude, DecDCTimeConst };
  std::int32_t SwfSetField(SwfField field, double value, std::uint32_t channel, std::int32_t set);
  std::int32_t SwfInject(std::uint32_t channel, std::int32_t set, std::int32_t offset,
                         std::span<const std::int32_t> samples);
  std::int32_t SwfActiveSet(std::int32_t* set);
  // `samples` holds *count words; *count becomes what was sent.
  std::int32_t SwfLoadBinarySet(std::int32_t set, std::uint32_t* count, const std::uint32_t* samples);
  // `codes` and `volts` hold *count entries; *count becomes what was read.
  std::int32_t SwfReadChannel(std::int32_t channel, std::int32_t set, std::uint32_t* count, std::int32_t* codes,
                              double* volts);
  std::int32_t SetConversionClock(float* clock);
  std::int32_t SetBufferOffset(std::int32_t offset);
  std::int32_t SetBufferLength(std::int32_t length);

  // --- From the board description and the state, for the exports and the tests ---------------
  std::uint32_t Channels() const { return channels_; }
  std::uint32_t MaxRate() const { return max_rate_; }
  std::uint32_t FifoSize() const { return fifo_size_; }
  std::uint16_t DataXor() const { return data_xor_; }
  std::uint16_t DataMask() const { return data_mask_; }
  std::uint32_t BoardClass() const { return board_class_; }
  std::uint32_t ModelId() const { return model_id_; }
  bool IsAnalogOutBoard() const { return (board_class_ & CvClassAnalogOut) != 0; }
  std::uint32_t ListCount() const;
  std::uint32_t Divisor() const;
  std::uint32_t ConfigWord() const;

 private:
  bool Has96() const { return model_id_ == 337 || model_id_ == 340; }
  // The lock must be held by the callers of everything below.
  std::uint32_t ScanValues() const { return IsAnalogOutBoard() ? count_ : 1; }
  void TakeList(std::span<const std::int32_t> flags);
  void Defaults();
  // Clear under the lock; `from_worker` on the completion worker's own thread.
  std::int32_t ClearLocked(bool reset, bool from_worker);
  std::uint32_t OutputBase() const { return OutputStartBase(model_id_); }
  // Rate and divisor at start; the rate written back.
  float StartClock(float rate, std::int16_t mode);
  std::uint32_t BufferValues() const;
  void ReleaseBuffer();
  // Refills the transfer buffer from `data`; the values per channel copied.
  std::uint32_t Refill(std::uint32_t wanted, const std::uint32_t* data);
  std::int32_t WaitEvents(std::uint32_t timeout_ms);

  static std::int32_t CompletionWorker(void* task);
  static std::int32_t WriterWorker(void* task);
  void WriterLoop();
  // The writer's end on an error: `code` for the next write, the transfer stopped, the task
  // released.
  void WriterFails(std::int32_t code);
  void StopBufferedTransfer();

  // From the board description.
  std::uint32_t channels_ = 0;
  std::uint32_t max_rate_ = 0;
  std::uint32_t fifo_size_ = 0;
  std::uint32_t description_fifo_ = 0;
  std::uint16_t data_xor_ = 0;
  std::uint16_t data_mask_ = 0xFFFF;
  std::uint32_t board_class_ = 0;
  std::uint32_t model_id_ = 0;

  mutable std::mutex lock_;

  // The configuration and the transfer (defaults after every clear).
  std::array<std::uint32_t, kListEntries> list_{};
  std::uint32_t count_ = 0;
  std::uint32_t config_word_ = 0;
  std::uint32_t update_rate_ = 0;
  std::uint32_t buffer_bytes_ = 1024;
  std::uint32_t divisor_ = 110000;
  std::uint32_t values_per_frame_ = 0;
  std::uint32_t frames_ = 4;
  void* buffer_ = nullptr;
  std::uint32_t buffer_scan_values_ = 0;  // values per scan of the registered buffer
  std::int32_t wait_handle_ = kNoHandle;
  std::uint32_t event_mask_ = 0x4120;
  std::uint32_t events_read_ = 0;
  std::int32_t total_values_ = 0;
  std::uint32_t output_mode_ = 1;
  std::int32_t keep_outputs_ = 0;
  std::uint32_t repetitions_ = 0;
  bool update_channel_mode_ = false;
  bool trigger_first_ = false, trigger_second_ = false;
  bool large_dsp_ = false;
  bool dsp_flag_a_ = false, dsp_flag_b_ = false;
  std::int32_t update_channel_ = -1;
  std::uint32_t dsp_base_ = 0;
  std::uint32_t base_clock_ = kBoardClockHz;
  std::vector<std::uint32_t> dsp_words_;  // the tagged copy of a DSP-memory update

  // The buffered style: the state word, and what the writer worker shares with the writes under
  // positions_lock_.
  std::atomic<std::uint32_t> state_{0};  // read by the writes without the task's lock
  std::uint32_t values_per_write_ = 0, writes_ = 0;
  std::uint32_t ring_scans_ = 0;
  std::atomic<std::int32_t> writer_error_{0};
  std::mutex positions_lock_;
  std::uint32_t pending_ = 0, consumed_ = 0, write_position_ = 0;
  std::uint64_t consumed_total_ = 0;
  CLvEvent data_event_;

  // The software waveform sets: kept from one configuration to the next, also across clears.
  LvWaveformSet swf_;
  std::uint32_t swf_channels_ = 0;
  // The set a playback call names: a negative one is the player's active set (above 7: 0).
  std::uint32_t SwfSet(std::int32_t set) const;
  // DSP-memory playback: a control word of the player (mode 6 only).
  std::int32_t WritePlaybackControl(std::uint32_t control, std::uint32_t value);
  std::uint32_t SwfRecordCommand(std::uint32_t set, std::uint32_t channel) const {
    return kSwfParameterCommand + set * kSwfSetStride + channel * kSwfRecordWords;
  }

  // Set while an export ends the worker: the worker then leaves the task as it is.
  std::atomic<bool> ending_worker_{false};

  // Last: a destroyed task stops its worker before anything the worker uses goes.
  CLvWorker worker_;
};

}  // namespace cvlv
