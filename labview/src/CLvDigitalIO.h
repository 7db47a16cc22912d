// The digital tasks of a board: one on DigitalIn (handle board index + 0x4000000), one on
// DigitalOut (board index + 0x8000000). Configuration, single and port operations, the
// software-timed pollers over a ring of 16-bit values, and clear.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "CLvTask.h"
#include "LvOs.h"
#include "LvStreamFile.h"

namespace cvlv {

class CLvDigitalIO final : public CLvTask {
 public:
  static constexpr std::uint32_t kDirectionIn = 1;
  static constexpr std::uint32_t kDirectionOut = 2;
  static constexpr std::uint32_t kFrames = 8;
  static constexpr std::uint32_t kMaxPollRate = 450000;
  static constexpr std::uint32_t kEntryFlagged = 0x800000;  // line entries of flags below 100

  CLvDigitalIO(std::uint32_t board, CvSubsystem kind, const CCorvaneLvAPI& api, CLvAdapterHandle& adapter)
      : CLvTask(board, kind, api, adapter) {}
  ~CLvDigitalIO() override { StopWorker(); }

  void TakeDescription(const CvAdapterInfo& info) override;
  // The board-level event calls: change detection on the configured lines (rising edges with a
  // non-zero `edge`), its events armed with `mask`; -10033 while the task is not configured.
  std::int32_t EnableEvent(std::uint32_t mask, std::int32_t edge) override;
  std::int32_t WaitForEvent(std::uint32_t mask, float timeout_seconds) override;
  std::int32_t DisableEvent(std::uint32_t mask) override;
  void StopWorker() override { JoinWorker(); }

  struct Configuration {
    std::int32_t buffer_values = 0;
    std::int32_t values_per_frame = 0;
    std::int32_t line_count = 0;
  };
  // `flags` holds one flag per board line. The outputs are written where the configuration
  // says, also on some refusals (the output line count).
  std::int32_t Configure(std::int32_t block_size, std::span<const std::uint32_t> flags, Configuration& out);

  struct PolledStart {
    double timeout_seconds = -1.0;
    std::int32_t total = 0;
    float rate = 0.0f;
  };
  // Starts the poller of the task's direction; the rate it polls at into *actual_rate.
  std::int32_t StartPolled(const PolledStart& start, float* actual_rate);
  // Clocked transfers: which boards have them at all.
  bool ClockedStartSupported() const;
  struct ClockedStart {
    double timeout_seconds = -1.0;
    std::int32_t total = 0;
    float rate = 0.0f;
    bool values_16bit = true;
    bool use_list = false;  // output: the transfer takes the line list
    std::array<std::uint32_t, 2> dsp_values{};  // model 390's input: DSP registers base + 37 and + 45
  };
  // The clocked input of a digital-I/O board (without a stream file): the driver buffer, the
  // transfer and, with a DSP clock, the DSP prescaler and counter 0.
  std::int32_t StartClockedInput(const ClockedStart& start);
  // Model 390's part of it, once the driver buffer is registered.
  void StartModel390Transfer(const ClockedStart& start, std::uint32_t lines);
  bool Model390Input() const;
  // The events the clocked input's transfer is armed for.
  std::uint32_t ClockedInputEvents() const;
  // --- Stream files (CLvDigitalStream.cpp input, CLvDigitalOutStream.cpp output) ------------
  // The clocked input writing the stream file `path` (empty: none) from its stream worker;
  // -10854 when a file is open already or cannot be created (then nothing starts).
  std::int32_t StartClockedInputStream(const ClockedStart& start, std::string_view path);
  // Starts the stream worker unless the task has one or has stopped; the stream result, -10803
  // while another kind of worker holds the task.
  std::int32_t InputStream(std::int32_t* blocks, std::int32_t* values);
  struct StreamReadResult {
    std::uint8_t stopped = 0;
    std::uint8_t wait_failed = 0;
    std::int32_t blocks = 0;
    std::int32_t values = 0;
  };
  // *scans in: wanted, `data` holding scans x lines values; out: scans copied.
  std::int32_t InputStreamRead(StreamReadResult& out, std::uint32_t* scans, std::int16_t* data);
  // The clocked output of a digital-I/O board, played from the stream file `path` (checked and
  // its first buffer-full loaded), or with an empty path from what the buffered calls give.
  std::int32_t StartClockedOutput(const ClockedStart& start, std::string_view path, float* actual_rate);
  // `data` holds *count values (null with a count of 0); *count out: the values taken.
  std::int32_t OutputStream(std::int32_t* cycles, std::int32_t* blocks, std::uint32_t* count,
                            const std::uint32_t* data);
  // The read ring's state: 0 idle, 5 starting, 1 running, 4 overrun.
  std::uint32_t StreamState() const;

  std::uint32_t WaitTimeoutMs() const { return wait_timeout_ms_; }
  std::uint32_t Divisor() const { return divisor_; }

  std::int32_t SingleRead(std::uint32_t mask, std::int32_t* value);
  std::int32_t SingleWrite(std::uint32_t value, std::int32_t mask);
  std::int32_t PortRead(std::int32_t port, std::int16_t* value);
  std::int32_t PortWrite(std::int32_t port, std::int32_t value);

  struct BufferReadResult {
    std::int32_t count = 0;  // in: values wanted (0 or less: the ring's size); out: values copied
    std::int32_t read_index = 0;
    std::int32_t write_index = 0;
    std::int16_t status = 0;
    std::uint32_t remaining = 0;
  };
  // Copies io.count values into `values`, which holds at least that many (or the ring's size
  // when io.count asks for it).
  std::int32_t BufferRead(float timeout_seconds, BufferReadResult& io, std::int16_t* values);
  // `offset_count` in: a ring offset (1 .. ring values - 1) or anything else for none; out: the
  // values taken. Reads at most `count` values.
  std::int32_t BufferWrite(std::int32_t* blocks_done, std::int32_t* offset_count, std::int16_t* status,
                           const std::int16_t* values, std::int32_t count);

  // Digital-input interrupts: arms up to 8 masks and starts the interrupt watcher, which keeps
  // the latched data of the last interrupt for Status.
  std::int32_t ArmInterrupts(std::span<const std::int32_t> masks, bool re_enable, bool re_arm);
  // Waits up to the time-out for an interrupt's data; min(count, 8, lines) entries of each
  // output are written (zeros unless data came). Returns -10800 while *timed_out is 1.
  std::int32_t InterruptStatus(double timeout_seconds, std::uint32_t count, std::int32_t* first,
                               std::int32_t* second, std::uint8_t* timed_out);
  std::int32_t InterruptData(std::int32_t* first, std::int32_t* second);

  // Timed sequences. The sequence is configured and started on the DigitalOut task; the clock
  // parameter, the step copy and the status records live in the DigitalIn task.
  static constexpr std::size_t kSteps = 128;
  static constexpr std::size_t kStepWords = 16;
  static constexpr std::size_t kRecordWords = 12;
  using StatusRecord = std::array<std::uint32_t, kRecordWords>;
  std::int32_t ConfigureSequence();
  // Takes at most 128 steps of `steps`; board failures leave the sequence not running.
  void StartSequence(std::span<const std::uint32_t> steps);
  void TakeSteps(std::span<const std::uint32_t> steps);
  void SetDspClock(double hz);
  double DspClock() const { return dsp_clock_hz_; }
  // Copies min(out.size(), 128) records as they stand.
  std::size_t CopyStatus(std::span<StatusRecord> out) const;
  // One round of status gathering after a wait of the input stream: the steps the DSP passed
  // get their readings. Board failures leave the records as they were.
  void GatherSequenceStatus();

  // Not acquired: 0. Otherwise stops the worker, lets go of everything and returns to the
  // defaults; -10003 when the board refused a step. The task handle is 0 afterwards in any case.
  std::int32_t Clear(bool reset_outputs);

  bool IsDigitalIoBoard() const { return (board_class_ & CvClassDigitalIo) != 0; }
  std::int32_t BoardLines() const { return board_lines_; }
  std::uint32_t LineCount() const { return line_count_; }
  std::uint32_t LineMask() const { return line_mask_; }
  std::uint32_t RingValues() const { return ring_values_; }
  std::uint32_t Rate() const { return rate_; }
  std::span<const std::uint32_t> LineEntries() const { return line_entries_; }
  std::uint32_t MaxRate() const { return max_rate_; }
  std::uint32_t FifoSize() const { return fifo_size_; }
  std::uint16_t DataMask() const { return data_mask_; }
  std::uint16_t DataXor() const { return data_xor_; }
  std::uint32_t BoardClass() const { return board_class_; }
  std::uint32_t ModelId() const { return model_id_; }

 private:
  bool IsInput() const { return TaskKind() == CvSubsystem::DigitalIn; }
  // The one model outside the digital-I/O boards with a clocked input, paced by the analog-input
  // transfer requests.
  static constexpr std::uint32_t kClockedInputModel = 390;
  // The configured lines from the flags; a flag of exactly 1 configures its line.
  void TakeLines(std::span<const std::uint32_t> flags);
  std::int32_t AcquireForConfiguration();
  void Defaults();

  static std::int32_t InputPoller(void* task);
  static std::int32_t OutputPoller(void* task);
  // One pass over the ring; false when the worker is to end.
  bool PollPass(bool input);
  // Counts a value moved; true once the total is passed (the done flag). Under ring_lock_, so
  // that a reader that sees the value also sees the flag.
  bool CountValue();
  // Under ring_lock_: the values stored and not read yet, and the ring's own measure of them
  // (one less while any are there), which the reads report.
  std::uint32_t Stored() const;
  std::uint32_t Available() const;
  static std::int32_t InterruptWatcher(void* task);
  void WatchOnce();

  // From the board description.
  std::int32_t board_lines_ = 0;
  std::uint32_t max_rate_ = 0;
  std::uint32_t fifo_size_ = 0;
  std::uint16_t data_mask_ = 0xFFFF;
  std::uint16_t data_xor_ = 0;
  std::uint32_t board_class_ = 0;
  std::uint32_t model_id_ = 0;

  // The configuration.
  std::uint32_t line_mask_ = 0;
  std::vector<std::uint32_t> line_entries_;  // one per board line
  std::uint32_t line_count_ = 0;
  std::uint32_t ring_values_ = 512;
  std::uint32_t values_per_frame_ = 4096;
  bool digital_io_mode_ = false;

  // The start, read by the poller.
  std::uint32_t rate_ = 0;
  std::int32_t total_ = -1;

  // The polling ring and its positions, shared by the poller and the buffered calls. Its
  // capacity is its own: later starts that size driver buffers never change it.
  mutable std::mutex ring_lock_;
  std::vector<std::uint16_t> ring_;
  std::uint32_t ring_write_ = 0;
  std::uint32_t ring_read_ = 0;
  std::atomic<std::uint32_t> values_done_{0};
  std::atomic<std::uint32_t> blocks_done_{0};
  std::atomic<bool> done_{false};

  // The interrupts: masks and flags set by the arm before the watcher starts; the data and the
  // pending flag shared with it under irq_lock_.
  std::array<std::uint32_t, 8> irq_masks_{};
  bool irq_re_enable_ = false;
  bool irq_re_arm_ = false;
  std::mutex irq_lock_;
  std::array<std::uint32_t, 8> irq_first_{};
  std::array<std::uint32_t, 8> irq_second_{};
  std::atomic<bool> irq_pending_{false};

  // The clocked input: its driver buffer and transfer, apart from the polling ring.
  void* driver_buffer_ = nullptr;
  std::uint32_t divisor_ = 0;
  std::uint32_t wait_timeout_ms_ = 0xFFFFFFFF;
  std::uint32_t transfer_lines_ = 0;
  void StopClockedInput();
  // The clocked transfers' clock divisor for a whole rate, their line count (0 or more than 8
  // lines: 1) and their wait time-out.
  std::uint32_t ClockDivisor(std::uint32_t rate) const;
  std::uint32_t TransferLines() const { return line_count_ == 0 || line_count_ > 8 ? 1 : line_count_; }
  std::uint32_t ClockedWaitTimeout(const ClockedStart& start, std::uint32_t per_frame, std::uint32_t lines) const;

  // The stream workers and their files. The worker is the file's only user while it runs; the
  // counters, flags and result are read by the polling exports.
  static constexpr std::uint32_t kStreamIdle = 0, kStreamStarting = 5, kStreamRunning = 1, kStreamOverrun = 4;
  // Stops and joins the worker; a stream worker's board wait is ended by clearing its events.
  void JoinWorker();
  std::uint32_t StreamEventKind() const;
  // The stream worker `routine` in the worker field with the result 0; false when it could not
  // start.
  bool StartStreamWorker(CLvThread::Routine routine);
  // Waits for the armed events; false once the worker is to end.
  bool StreamWait();
  // The events of the stream's subsystem; false (-10606) when they cannot be read.
  bool ReadStreamEvents(std::uint32_t& events);
  // A buffer error, the driver's stop or its time-out: the stream result; true when the stream
  // ends with it.
  bool StreamEndsOn(std::uint32_t events);
  static std::int32_t InputStreamWorker(void* task);
  // One pass; false when the worker ends.
  bool InputStreamPass();
  void KeepReadRing(std::uint32_t count);
  std::int16_t Decode(std::uint16_t value, std::size_t position) const;
  static std::int32_t OutputStreamWorker(void* task);
  bool OutputStreamPass();
  // Fills `count` scans of the driver buffer from scan `index` from the file or the buffered
  // source as far as they reach; past their end each line holds its last value. The values
  // loaded, or nullopt when the driver's index lies outside the buffer.
  std::optional<std::uint64_t> Refill(std::uint32_t index, std::uint32_t count);
  // Up to `out.size()` values from the file or the buffered source; the number taken.
  std::size_t TakeData(std::span<std::uint32_t> out);
  std::size_t TakeSource(std::span<std::uint32_t> out);
  // `part` (starting at a scan) from value `from` on: each line's last value loaded.
  void HoldLastValues(std::span<std::uint32_t> part, std::size_t from) const;
  // Remembers each line's last value among the first `n` values of `part`.
  void NoteLastValues(std::span<const std::uint32_t> part, std::size_t n);
  void StopClockedOutput();
  std::size_t DriverValues() const { return std::size_t{kFrames} * values_per_frame_ * transfer_lines_; }

  CLvStreamFile stream_file_;
  std::uint64_t file_values_left_ = 0;  // of the output file's declared values
  // The output stream's worker alone, once it runs: values loaded into the driver buffer that the
  // board has not played yet, whether the data has ended, and each line's last value loaded.
  std::uint64_t unplayed_values_ = 0;
  bool data_ended_ = false;
  std::vector<std::uint32_t> last_values_;
  std::uint32_t event_mask_ = 0;
  std::vector<std::uint32_t> stream_entries_;  // the line entry of each transfer line
  std::atomic<bool> streaming_{false};         // the worker field holds a stream worker
  std::atomic<std::int32_t> stream_result_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> wait_failed_{false};
  std::atomic<std::uint32_t> cycles_{0};
  // The read ring of the input stream over the driver buffer (positions and the values there),
  // and the buffered source of the output (values not yet played), under stream_lock_.
  mutable std::mutex stream_lock_;
  std::uint32_t stream_state_ = kStreamIdle;
  std::uint32_t stream_write_ = 0;
  std::uint32_t stream_read_ = 0;
  std::uint32_t stream_used_ = 0;
  bool buffered_source_ = false;
  bool source_taken_ = false;
  std::int32_t caller_total_ = 0;
  std::deque<std::uint32_t> source_;

  // The timed sequence: its steps, the DSP clock, the transfer buffer (DigitalOut) and the
  // status records (DigitalIn), the records shared with the input stream's worker.
  std::vector<std::uint32_t> steps_ = std::vector<std::uint32_t>(kSteps * kStepWords, 0);
  double dsp_clock_hz_ = 100000.0;
  void* sequence_buffer_ = nullptr;
  mutable std::mutex status_lock_;
  std::array<StatusRecord, kSteps> status_ = InitialStatus();
  static std::array<StatusRecord, kSteps> InitialStatus();

  // Last: a destroyed task stops its worker before anything the worker uses goes.
  CLvWorker worker_;
};

}  // namespace cvlv
