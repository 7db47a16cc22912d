// The analog-input task of a board (kind AnalogIn, handle board index + 0x1000000): the channel
// list and its gains, the driver ring the board fills, the clocks, triggers and the one worker
// of the task (the occurrence worker or the buffered reader). CLvAnalogIn.cpp holds the
// configuration, start, synchronous read and clear; CLvAnalogInAsync.cpp the occurrence worker
// and the asynchronous read; CLvAnalogInTrigger.cpp the triggers; CLvAnalogInBuffered.cpp the
// step-by-step buffered calls.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>

#include "LvClock.h"
#include "CLvTask.h"
#include "LvHost.h"
#include "LvOs.h"
#include "LvStreamFile.h"

namespace cvlv {

class CLvDigitalIO;

// What the analog-input workers and reads say of the driver's failures.
inline constexpr const char* kTextAiBufferError = "CV AI Read error - eBufferError";
inline constexpr const char* kTextAiTimeout = "Driver detects timeout (AI Read)";
inline constexpr const char* kTextAiDataError = "CV AI Read error - data error (out-of-range)";
inline constexpr const char* kTextAiOverrun = "CV AI Read error - Buffer Overrun";

class CLvAnalogIn final : public CLvTask {
 public:
  static constexpr std::uint32_t kMaxEntries = 64;
  static constexpr std::uint32_t kBaseClock = kBoardClockHz;
  static constexpr std::uint32_t kArmedEvents = 0x34520;
  static constexpr std::uint16_t kNoBufferCode = 999;

  CLvAnalogIn(std::uint32_t board, const CCorvaneLvAPI& api, CLvAdapterHandle& adapter, CLvDigitalIO& digital_in,
              LvOccurFunction occur)
      : CLvTask(board, CvSubsystem::AnalogIn, api, adapter), digital_in_(digital_in), occur_(occur) {}
  // The worker ends before anything it uses goes; the digital partner may be gone already, so
  // nothing here touches it.
  ~CLvAnalogIn() override;

  void TakeDescription(const CvAdapterInfo& info) override {
    board_channels_ = info.analog_in.channels;
    board_max_rate_ = info.analog_in.rate;
    data_xor_ = info.analog_in.data_xor;
    data_mask_ = info.analog_in.data_mask;
    fifo_size_ = info.analog_in.fifo_size;
    board_class_ = info.board_class;
  }
  void StopWorker() override;
  // Ends the reads in flight: each answers as its stage failed, and so does every read begun
  // from then on.
  void EndCalls() override;

  std::uint32_t BoardChannels() const { return board_channels_; }
  std::uint32_t BoardMaxRate() const { return board_max_rate_; }
  std::uint16_t DataXor() const { return data_xor_; }
  std::uint16_t DataMask() const { return data_mask_; }
  std::uint32_t FifoSize() const { return fifo_size_; }
  std::uint32_t BoardClass() const { return board_class_; }
  LvOccurFunction Occurrence() const { return occur_; }
  CLvDigitalIO& DigitalIn() const { return digital_in_; }

  // --- Configuration, start, reads, clear ---------------------------------------------------
  struct Configuration {
    std::int32_t buffer_size = 0;
    std::int16_t range = 0;
    std::span<const std::int32_t> gains;  // one per board channel the flags cover
    std::int32_t input_mode = 0;
    std::span<const std::int32_t> use_flags;
    std::int16_t code = 0;
  };
  std::int32_t Configure(const Configuration& c);

  struct StartArguments {
    std::int32_t total = 0;
    std::uint16_t conversion_clock = 0;
    float* rate = nullptr;  // in/out
    std::uint16_t scan_clock = 0;
    float scan_rate = 0.0f;
  };
  std::int32_t Start(const StartArguments& s);

  // What the caller's arrays hold: `scans` x channel count values each; either may be null.
  struct Output {
    float* volts = nullptr;
    std::uint16_t* raw = nullptr;
  };
  struct ReadResult {
    std::uint32_t delivered = 0;
    bool done = false;
    std::int32_t backlog = 0;
  };
  std::int32_t Read(std::uint32_t scans_wanted, float timeout_seconds, std::int32_t wait_mode, Output out,
                    ReadResult& result);
  // *scans in: wanted; out: read (0 on a failure).
  std::int32_t ReadAsync(std::uint32_t* scans, float timeout_seconds, std::int32_t read_mode, Output out);
  std::int32_t Clear();

  std::int32_t SetOccurrence(std::uint32_t refnum, std::int16_t kind);
  std::int32_t ClearOccurrence();

  struct FineTuning {
    bool stop_on_buffer_error = false;
    std::uint32_t scans_per_block = 0;
    std::uint32_t stop_mode = 0;
    std::int32_t worker_switch = 0;
    std::span<const std::int32_t> gains;  // one per list position; -1 keeps
    bool double_fetch = true;
  };
  std::int32_t FineTune(const FineTuning& f);
  std::int32_t SingleScan(std::int16_t selector, float delay_seconds, Output out);
  std::int32_t DataCount(std::int32_t* count);

  struct TriggerArguments {
    std::uint16_t type = 0;
    std::int16_t edge = 1;
    std::string_view tokens;
    float* level = nullptr;
    float* hysteresis = nullptr;
    float* delay = nullptr;
    std::uint32_t count = 0;
    float timeout_seconds = 0.0f;
    std::int32_t pre_trigger = 0;
    std::int32_t post_trigger = 0;
  };
  std::int32_t SetTrigger(const TriggerArguments& t);

  // --- The step-by-step buffered calls ------------------------------------------------------
  std::int32_t GroupConfig(std::span<const std::int32_t> flags, std::int32_t* task_handle, std::int32_t* channels);
  std::int32_t HardwareConfig(std::span<const std::int32_t> flags, std::int16_t range, std::int32_t input_mode,
                              std::span<const std::int32_t> gains);
  struct ClockResult {
    float actual_rate = 0.0f;
    float period = 0.0f;
    float base_clock = 0.0f;
    std::int32_t divisor = 0;
  };
  std::int32_t ClockConfig(std::int16_t which, std::int16_t source, float rate, ClockResult& out);
  std::int32_t BufferConfig(std::int32_t scans, std::int16_t action);
  std::int32_t Control(std::uint16_t code, std::int32_t scans_per_read, std::int32_t reads);
  struct BufferReadResult {
    std::int32_t values = 0;
    std::int32_t backlog = 0;
    std::int16_t status = 0;
  };
  std::int32_t BufferRead(std::uint32_t scans, float timeout_seconds, std::int32_t mode, Output out,
                          BufferReadResult& result);

  // --- The raw stream (CLvAnalogInStream.cpp) ----------------------------------------------
  // Creates the stream file; -10854 when one is open already (it stays) or the file cannot be
  // created.
  std::int32_t StreamInit(std::int32_t block_limit, std::string_view path);
  // Starts the stream worker unless the task has one; the stream result, -10803 while another
  // kind of worker holds the task.
  std::int32_t Stream(std::int32_t* blocks, std::int32_t* scans);

  // --- What the counting exports and the tests see --------------------------------------------
  std::uint32_t ChannelCount() const { return channel_count_; }
  std::uint32_t ScansPerBlock() const { return scans_per_block_; }
  // The buffered reader's scans per read once set, else scans per block.
  std::uint32_t ScansPerRead() const;
  std::uint32_t Frames() const { return frames_; }
  std::uint32_t ConfigWord() const { return config_word_; }
  std::uint32_t ConversionDivisor() const { return conversion_divisor_; }
  std::uint32_t ChannelListDivisor() const { return channel_list_divisor_; }
  std::uint32_t Entry(std::size_t i) const { return entries_[i]; }
  float Gain(std::size_t i) const { return gains_[i]; }
  std::uint32_t StopMode() const { return stop_mode_; }
  bool WorkerMode() const { return worker_mode_; }
  bool HasBuffer() const { return buffer_ != nullptr; }
  std::uint32_t BufferedState() const { return buffered_state_.load(); }
  float TriggerLevel() const { return trigger_.level; }
  std::uint32_t StartTriggerBits() const { return trigger_.start_bits; }
  std::uint32_t StopTriggerBits() const { return trigger_.stop_bits; }
  std::int32_t TriggerPosition() const { return trigger_.position; }

  // Entry bits and scaling gain of a gain code.
  static std::uint32_t GainBits(std::int32_t code);
  static float GainOf(std::int32_t code);
  // Span and offset of a configuration word's range.
  static void RangeOf(std::uint32_t config_word, double& span, double& offset);

 private:
  // One list entry: raw code to volts.
  float Volts(std::uint16_t raw, std::size_t position) const;
  std::uint16_t Code(std::uint16_t raw) const { return static_cast<std::uint16_t>((raw & data_mask_) ^ data_xor_); }
  // Converts `scans` whole scans of the ring from sample `first` (wrapping at the ring's end)
  // into the caller's arrays from scan `at` on.
  void Convert(std::uint64_t first_sample, std::uint32_t scans, Output out, std::uint64_t at) const;
  std::uint32_t RingScans() const { return frames_ * scans_per_block_; }

  void AppendEntry(std::uint32_t channel, std::int32_t gain_code);
  // Releases first; acquires; with `buffer` registers the driver ring of the stop mode.
  std::int32_t AcquireWithBuffer(bool buffer);
  // The driver ring of frames x scans per block x channels for the stop mode's buffer mode.
  std::int32_t RegisterRing();
  bool ReleaseBuffer();
  bool ReleaseAll();
  void Defaults();
  // The scans per second of the conversion clock over the list, never 0.
  std::uint32_t ScanRateForWaits() const;

  // Board stop; ending the worker first with `end_worker`. Throws ECorvane.
  void StopTransfer(bool end_worker);
  // After a buffer error or a driver stop: the transfer again, as it was started, keeping the
  // worker, its mode and the occurrence. Throws ECorvane with -10461.
  void Restart();
  void InitAndStart();
  std::uint32_t WithHardwareTrigger(std::uint32_t word) const;

  enum class Check { Ok, Restarted };
  // Reads the events; `ready` gets eDataReady. Throws ECorvane with the code and message of the
  // event that ends the read or the worker.
  Check CheckEvents(bool in_worker, bool& ready);
  // The number of scans one get-scans asks for.
  std::uint32_t FetchCount();
  // The driver's answer, checked to lie inside the ring.
  struct Fetched {
    std::uint32_t index = 0;
    std::uint32_t valid = 0;
  };
  // Notes where the next block should start; true when the driver's block `f` does not start
  // where the last one ended, the scans between having been overwritten before they were read.
  [[nodiscard]] bool SkippedScans(const Fetched& f);
  Fetched GetScans(std::uint32_t count);
  void Rearm();

  // Stops and joins the worker, waking a board wait it may be in (with or without a transfer);
  // one inside its host's occurrence is let go where the calling thread is inside a call of ours
  // into a host (it may be what that occurrence waits for), or with `let_go`.
  void JoinWorker(bool let_go = false);

  // Ends a read in flight on another thread and holds off the next one, until the lock goes;
  // what a read uses may change under the lock.
  [[nodiscard]] std::unique_lock<std::mutex> EndReads();
  // Ends a board wait a read may be in.
  void WakeReads();
  bool ReadsEnd() const { return reads_end_.load(); }

  // The stream worker: one pass, 0 to go on, else the result it ends with.
  static std::int32_t StreamWorker(void* task);
  std::int32_t StreamPass(std::uint32_t timeout_ms);
  std::int32_t StreamBlock();

  // The occurrence worker.
  static std::int32_t OccurrenceWorker(void* task);
  // From a worker: fires the occurrence when one is set. False when the worker was let go inside
  // it (CLvThread::CallHost): nothing of the task is the worker's from then on.
  [[nodiscard]] bool FireFromWorker();
  void WorkerGetScans();
  std::uint32_t AvailableAsync() const;  // under async_lock_

  // Triggers.
  bool TriggerPending() const;
  // Runs the digital wait, then the analog search over `scans` scans at ring scan `index`; true
  // when the trigger came, with its offset in samples.
  bool SearchTrigger(std::uint32_t index, std::uint32_t scans);
  bool DigitalWait();
  bool AnalogSearch(std::uint32_t index, std::uint32_t scans);
  void ReleaseDigitalLines();

  // The buffered reader.
  static std::int32_t BufferedReader(void* task);
  void ReaderLoop();
  std::uint32_t BufferedAvailable() const;  // under buffered_.lock
  void StopBufferedReader();

  CLvDigitalIO& digital_in_;  // the digital trigger's partner
  const LvOccurFunction occur_;
  // From the board description.
  std::uint32_t board_channels_ = 0;
  std::uint32_t board_max_rate_ = 0;
  std::uint16_t data_xor_ = 0x8000;
  std::uint16_t data_mask_ = 0xFFFF;
  std::uint32_t fifo_size_ = 0;
  std::uint32_t board_class_ = 0;

  // The configuration.
  std::array<std::uint32_t, kMaxEntries> entries_{};
  std::array<float, kMaxEntries> gains_{};
  std::uint32_t channel_count_ = 0;
  std::uint32_t config_word_ = 0;
  std::uint32_t integer_rate_ = 10000;
  std::uint32_t conversion_divisor_ = 110;
  std::uint32_t channel_list_divisor_ = 110;
  std::uint32_t buffer_bytes_ = 10240;
  std::uint32_t buffer_samples_ = 0;
  std::uint32_t scans_per_block_ = 0;
  std::uint32_t frames_ = 16;
  std::uint16_t* buffer_ = nullptr;
  // Sample `i` of the ring. The driver may lap onto a run while it is read, as the board's DMA
  // would: the ring is shared memory, so it is read atomically, never as plain memory.
  std::uint16_t RingSample(std::uint64_t i) const {
    return std::atomic_ref<std::uint16_t>(buffer_[i]).load(std::memory_order_relaxed);
  }
  std::uint32_t event_mask_ = 0;
  std::int32_t total_scans_ = -1;
  std::uint32_t blocks_done_ = 0;
  std::uint32_t scans_done_ = 0;
  bool resynchronise_ = true;
  std::int32_t wait_handle_ = -1;
  bool stop_on_buffer_error_ = false;
  std::uint32_t stop_mode_ = 1;
  std::int16_t configuration_code_ = 0;
  bool double_fetch_ = true;
  std::int32_t scan_clock_code_ = 0;
  std::atomic<bool> started_{false};  // a transfer the board may still run
  bool worker_mode_ = false;
  std::int16_t occurrence_kind_ = 0;

  // Trigger settings (defaults restored by type 0 and by clear).
  struct Trigger {
    bool on = false, analog = false, digital = false, hardware = false;
    std::uint32_t offset = 0;
    std::uint32_t pre = 0, post = 0;
    std::int32_t timeout_ms = 0;
    std::uint32_t count = 0;
    std::uint32_t line_mask = 0xFFFFFFFF;
    std::uint32_t digital_held = 0;
    std::int32_t last_digital = 0;
    float hysteresis = -1.0f;
    std::int32_t position = -1;
    float level = 0.0f;
    bool rising = true;
    std::int32_t window = 0;
    std::uint32_t start_bits = 0, stop_bits = 0;
    std::uint32_t history_scans = 0, history_index = 0;
  };
  Trigger trigger_;
  bool trigger_latched_ = false;  // the trigger of this start came
  // Where the synchronous read's next block should start in the ring: the driver hands out the
  // scans in order, so a block that starts elsewhere follows scans it overwrote unread.
  std::uint32_t next_read_index_ = 0;

  // Shared by the occurrence worker and the asynchronous read, under async_lock_.
  mutable std::mutex async_lock_;
  std::uint32_t acquisition_position_ = 0;
  std::uint32_t read_position_ = 0;
  std::int32_t last_error_ = 0;
  bool wrap_ = false;
  std::uint32_t occurrence_refnum_ = 0;

  // The step-by-step buffered calls; positions, backlog and copy under `lock`.
  struct Buffered {
    std::uint32_t scans_per_read = 0;
    std::uint32_t reads = 0;
    std::uint32_t ring_scans = 0;
    std::uint32_t pending = 0;
    std::uint32_t write = 0;
    std::uint32_t read = 0;
    std::int32_t backlog = 0;
    std::int32_t error = 0;
  };
  Buffered buffered_;
  std::atomic<std::uint32_t> buffered_state_{0};
  mutable CLvCriticalSection buffered_lock_;
  CLvEvent data_event_;

  // The raw stream: the file and its limit set by the init, written by the stream worker only;
  // counters and result read by the polling export.
  CLvStreamFile stream_file_;
  std::uint32_t stream_block_limit_ = 0;
  std::uint32_t stream_events_ = 0;
  std::atomic<std::uint32_t> stream_blocks_{0};
  std::atomic<std::uint32_t> stream_scans_{0};
  std::atomic<std::int32_t> stream_result_{0};

  // A read (synchronous or asynchronous) holds read_lock_ for its whole course; a clear or the
  // unload sets reads_end_, which the read checks after each wait, and wakes it.
  std::mutex read_lock_;
  std::atomic<bool> reads_end_{false};
  std::atomic<bool> reading_{false};
  class ReadInFlight {
   public:
    explicit ReadInFlight(CLvAnalogIn& task) : task_(task), lock_(task.read_lock_) { task_.reading_ = true; }
    ~ReadInFlight() { task_.reading_ = false; }
    ReadInFlight(const ReadInFlight&) = delete;
    ReadInFlight& operator=(const ReadInFlight&) = delete;

   private:
    CLvAnalogIn& task_;
    const std::lock_guard<std::mutex> lock_;
  };

  // Last: a destroyed task stops its worker before anything the worker uses goes.
  CLvWorker worker_;
};

}  // namespace cvlv
