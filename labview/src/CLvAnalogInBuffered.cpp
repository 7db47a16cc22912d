// The step-by-step buffered analog input: group, hardware, clock and buffer set-up, control, and
// the read of what the reader worker gathered. The worker and the read meet under the buffered
// lock and the data event.
#include <algorithm>
#include <cmath>

#include "CLvAnalogIn.h"
#include "LvErrors.h"
#include "LvNumeric.h"

namespace cvlv {

namespace {

constexpr std::uint32_t kAnalogIn = static_cast<std::uint32_t>(CvSubsystem::AnalogIn);
// The set-up calls combine these three bits in `buffered_state_`, and Control starts a transfer
// when at least one of them is set.
constexpr std::uint32_t kStateClock = 2, kStateGroup = 4, kStateBuffer = 8;
// 14 is 2 + 4 + 8, so a paused task looks fully set up and can be started again. 16 and 64 share
// no bit with those three, so a running or finished task has to be stopped before another start.
constexpr std::uint32_t kStatePaused = 14, kStateRunning = 16, kStateFinished = 64;
constexpr std::uint32_t kAllEvents = 0xFFFFF;

}  // namespace

// Rebuilds the channel list from the flags, where the index of a flag is the board channel, then
// leaves the state at the group bit alone. Clock and buffer bits from an earlier set-up are
// dropped here.
std::int32_t CLvAnalogIn::GroupConfig(std::span<const std::int32_t> flags, std::int32_t* task_handle,
                                      std::int32_t* channels) {
  // The list about to be rewritten may still be in use by a transfer or a worker, so both are
  // stopped first. An ECorvane from the stop does not prevent the new configuration.
  if (started_ || worker_.Exists()) {
    try {
      StopTransfer(true);
    } catch (const ECorvane&) {
    }
  }
  channel_count_ = 0;
  const std::size_t board = std::min<std::size_t>(board_channels_, kMaxEntries);
  const std::size_t flagged = std::min(flags.size(), board);
  // Flags {0, 1, 1} select channels 1 and 2. Flags beyond the board's channel count or kMaxEntries
  // are ignored.
  for (std::size_t i = 0; i < flagged; ++i)
    if (flags[i] == 1) AppendEntry(static_cast<std::uint32_t>(i), 0);
  // With no flag set to 1, the list takes in the board's channels from 0 up.
  if (channel_count_ == 0)
    for (std::size_t i = 0; i < board; ++i) AppendEntry(static_cast<std::uint32_t>(i), 0);
  if (channel_count_ == 0) return kErrScanList;
  if (AcquireWithBuffer(false) != 0) return kErrMemory;
  SetTaskHandle(Board() + kHandleAnalogIn);
  *task_handle = static_cast<std::int32_t>(TaskHandle());
  *channels = static_cast<std::int32_t>(channel_count_);
  buffered_state_ = kStateGroup;
  return 0;
}

// With flags, each flagged channel takes the gain at its own index, so `gains` must reach as far
// as the last flag set to 1. Without flags, the first gain applies to the whole list; with
// neither, the gains stay as they are.
std::int32_t CLvAnalogIn::HardwareConfig(std::span<const std::int32_t> flags, std::int16_t range,
                                         std::int32_t input_mode, std::span<const std::int32_t> gains) {
  auto set_gain = [&](std::uint32_t p, std::int32_t code) {
    // The low six bits of an entry hold the channel number and must survive a change of gain.
    entries_[p] = (entries_[p] & 0x3F) | GainBits(code);
    gains_[p] = GainOf(code);
  };
  if (!flags.empty()) {
    for (std::size_t i = 0; i < flags.size(); ++i) {
      if (flags[i] != 1) continue;
      // Gains are stored by list position, not by channel: in a list of channels 2 and 5, flag 5
      // changes position 1. A flagged channel that is not in the list is an error.
      std::uint32_t p = 0;
      while (p < channel_count_ && (entries_[p] & 0x3F) != i) ++p;
      if (p == channel_count_ || i >= kMaxEntries) return kErrChannelOutOfRange;
      set_gain(p, gains[i]);
    }
  } else if (!gains.empty()) {
    for (std::uint32_t p = 0; p < channel_count_; ++p) set_gain(p, gains[0]);
  }
  // The word is assigned afresh, which also wipes the clock bits ClockConfig puts there, so the
  // clock set-up has to come after this call.
  config_word_ = input_mode == 2 ? 0x1 : 0;
  if (range == 1) config_word_ |= 0x4;
  if (range == 2) config_word_ |= 0x2;
  if (range == 3) config_word_ |= 0x6;
  buffered_state_ |= kStateGroup;
  return 0;
}

// Sets the channel-list clock (`which` 1) or the conversion clock (2) and reports the rate its
// divisor really gives. Another value of `which` returns 0 and leaves `out` untouched.
std::int32_t CLvAnalogIn::ClockConfig(std::int16_t which, std::int16_t source, float rate, ClockResult& out) {
  if (channel_count_ == 0) return kErrScanList;
  if (which != 1 && which != 2) return 0;
  if (source != 0 && source != 1) return kErrInvalidNumeric;
  const bool given = rate > 0.0f;  // NaN counts as none: the continuous clock
  // Caps the wanted rate at the board's maximum before deriving the divisor, and sets the 0x600
  // bits in the configuration word as a side effect.
  auto divisor_from = [&] {
    config_word_ |= 0x600;
    const double r = std::min<double>(rate, board_max_rate_);
    return r > 0 ? FloorDivisor(kBaseClock, r, 2) : 2u;
  };
  std::uint32_t divisor = 0;
  if (which == 1) {
    // The old selection is cleared first, since the new one is only or-ed in and would otherwise
    // mix with it.
    config_word_ &= ~0xC0u;
    // If no conversion clock has been chosen yet, one is filled in with divisor 2; an earlier
    // choice is kept.
    if ((config_word_ & 0x18) == 0) {
      conversion_divisor_ = 2;
      config_word_ |= 0x18;
    }
    if (source == 0 && given) {
      channel_list_divisor_ = divisor_from();
      config_word_ |= 0x40;
    } else {
      config_word_ |= source == 0 ? 0xC0 : 0x80;
    }
    divisor = channel_list_divisor_;
    // BufferRead divides by this rate to work out its automatic time-out, hence the lower bound of
    // one.
    integer_rate_ = AtLeastOne(FloorToInteger<std::uint32_t>(DividedRate(kBaseClock, divisor)));
  } else {
    config_word_ &= ~0x18u;
    if (source == 0 && given) {
      conversion_divisor_ = divisor_from();
      config_word_ |= 0x08;
    } else {
      config_word_ |= source == 0 ? 0x18 : 0x10;
    }
    divisor = conversion_divisor_;
  }
  const double actual = DividedRate(kBaseClock, divisor);
  out.actual_rate = static_cast<float>(actual);
  out.period = static_cast<float>(1.0 / actual);
  out.base_clock = static_cast<float>(kBaseClock);
  out.divisor = static_cast<std::int32_t>(divisor);
  buffered_state_ |= kStateClock;
  return 0;
}

// Action 1 only releases the buffer, and succeeds when there is none. Other actions replace the
// buffer with a ring for the new block size.
std::int32_t CLvAnalogIn::BufferConfig(std::int32_t scans, std::int16_t action) {
  if (action == 1) {
    if (buffer_ != nullptr && !ReleaseBuffer()) {
      (void)ReleaseAll();
      return kErrDeviceOverflow;
    }
    return 0;
  }
  (void)ReleaseBuffer();
  scans_per_block_ = scans > 0 ? static_cast<std::uint32_t>(scans) : 0;
  if (RegisterRing() != 0) {
    (void)ReleaseAll();
    return kErrMemory;
  }
  buffered_state_ |= kStateBuffer;
  return 0;
}

void CLvAnalogIn::StopBufferedReader() {
  // The reader's wait ends with the transfer; joined before the transfer is taken down.
  worker_.RequestStop();
  // The exchange lets a single caller take the transfer down; a second call finds false and only
  // joins the worker.
  const bool was_started = started_.exchange(false);
  if (was_started) (void)Api().CvAInAsyncStop(SubsystemHandle());
  JoinWorker();
  if (!was_started) return;
  (void)Api().CvClearUserEvents(SubsystemHandle(), kAnalogIn, kAllEvents);
  (void)Api().CvAInAsyncTerm(SubsystemHandle());
}

// Codes 0 and 3 start the transfer and its reader. Code 4 stops and resets the state to 0, while 1
// and 2 stop into the paused state, from which a start is possible. Without an acquired task
// nothing happens and 0 is returned.
std::int32_t CLvAnalogIn::Control(std::uint16_t code, std::int32_t scans_per_read, std::int32_t reads) {
  if (!Acquired()) return 0;
  if (code > 4) return kErrInvalidNumeric;
  const std::uint32_t state = buffered_state_;
  if (code == 0 || code == 3) {
    if ((state & (kStateClock | kStateGroup | kStateBuffer)) == 0) return kErrNotArmed;
    (void)data_event_.Reset();
    {
      // A new run starts with an empty ring and no error; a leftover error would make the next
      // BufferRead return at once.
      const std::lock_guard guard(buffered_lock_);
      buffered_.error = 0;
      buffered_.write = buffered_.read = 0;
      buffered_.backlog = 0;
      // -1 picks the configured block size here and `frames_` below. A zero in either field makes
      // ReaderLoop run without an end.
      buffered_.scans_per_read = scans_per_read == -1 ? scans_per_block_ : static_cast<std::uint32_t>(scans_per_read);
      buffered_.reads = reads == -1 ? frames_ : static_cast<std::uint32_t>(reads);
      buffered_.ring_scans = RingScans();
    }
    event_mask_ = kArmedEvents;
    try {
      (void)Api().CvAInAsyncInit(SubsystemHandle(), config_word_, trigger_.pre, trigger_.post,
                                 AtLeastOne(conversion_divisor_) - 1, AtLeastOne(channel_list_divisor_) - 1,
                                 kArmedEvents, channel_count_, entries_.data());
      // Set before the start call, so that if the start throws, StopBufferedReader still stops and
      // terminates the transfer already initialised.
      started_ = true;
      (void)Api().CvAInAsyncStart(SubsystemHandle());
    } catch (const ECorvane&) {
      try {
        StopBufferedReader();
      } catch (const ECorvane&) {
      }
      (void)ReleaseAll();
      return kErrReserved;
    }
    wait_handle_ = SubsystemHandle();
    // Set before the worker starts: a short finite run may set kStateFinished itself, and a later
    // assignment here would overwrite that.
    buffered_state_ = kStateRunning;
    if (!worker_.Exists() && worker_.StartWorker(&CLvAnalogIn::BufferedReader, this) == CLvWorker::Start::Failed) {
      buffered_state_ = state;
      try {
        StopBufferedReader();
      } catch (const ECorvane&) {
      }
      (void)ReleaseAll();
      return kErrReserved;
    }
    return 0;
  }
  // Nothing is running in these states, so a clear only has to reset the state.
  if (code == 4 && (state == 0 || state == kStatePaused)) {
    buffered_state_ = 0;
    return 0;
  }
  if (state != kStateRunning && state != kStateFinished) return kErrNotArmed;
  try {
    StopBufferedReader();
  } catch (const ECorvane&) {
    (void)ReleaseAll();
    buffered_state_ = 0;
    return kErrMode;
  }
  buffered_state_ = code == 4 ? 0 : kStatePaused;
  return 0;
}

std::uint32_t CLvAnalogIn::ScansPerRead() const {
  const std::lock_guard guard(buffered_lock_);
  return buffered_.scans_per_read != 0 ? buffered_.scans_per_read : scans_per_block_;
}

// The caller holds the buffered lock. Ring 1000, write 100 and read 900 give -800, plus 1000 makes
// 200 scans. Equal positions mean empty.
std::uint32_t CLvAnalogIn::BufferedAvailable() const {
  const std::int64_t there = std::int64_t{buffered_.write} - buffered_.read;
  return static_cast<std::uint32_t>(there < 0 ? there + buffered_.ring_scans : there);
}

std::int32_t CLvAnalogIn::BufferedReader(void* task) {
  static_cast<CLvAnalogIn*>(task)->ReaderLoop();
  return 0;
}

// Each pass waits for an event, rules out errors, fetches a block under the lock, wakes the read,
// fires the occurrence and rearms. It ends on a stop, an error or, in a finite run, once the goal
// is reached.
void CLvAnalogIn::ReaderLoop() {
  std::uint32_t per_read = 0, reads = 0, ring = 0;
  {
    const std::lock_guard guard(buffered_lock_);
    buffered_.write = buffered_.read = 0;
    buffered_.error = 0;
    if (buffered_.scans_per_read == 0 || buffered_.reads == 0) {
      buffered_.reads = 0;
      buffered_.scans_per_read = scans_per_block_;
    }
    per_read = buffered_.scans_per_read;
    reads = buffered_.reads;
    ring = buffered_.ring_scans;
  }
  const bool finite = reads != 0;
  // Ten reads of 500 scans make a goal of 5000. Whole blocks are fetched, so the last one may go
  // past it.
  const std::uint64_t goal = std::uint64_t{reads} * per_read;
  // The time one block takes plus two seconds: 1000 scans at 500 per second give 2000 + 2000 =
  // 4000 ms.
  const std::uint32_t timeout_ms = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{scans_per_block_} * 1000 / ScanRateForWaits() + 2000, 0xFFFFFFFE));
  std::uint64_t gathered = 0;
  // Takes the lock itself, so the overrun branch below, which already holds it, stores its error
  // directly.
  auto end_with = [&](std::int32_t code) {
    const std::lock_guard guard(buffered_lock_);
    buffered_.error = code;
    (void)data_event_.Set();  // a read waiting for data learns of the error at once
  };
  auto fail = [&](std::int32_t code, const char* text) { end_with(Fail(code, text)); };
  try {
    while (worker_.ShouldRun() && (!finite || gathered < goal)) {
      try {
        (void)Api().CvWaitForEvent(wait_handle_, kArmedEvents, timeout_ms);
      } catch (const ECorvane&) {
        fail(kErrTimeout, kTextAiTimeout);
        return;
      }
      if (!worker_.ShouldRun()) return;
      std::uint32_t events = 0;
      (void)Api().CvGetUserEvents(SubsystemHandle(), kAnalogIn, &events);
      // Errors are looked at before the 0x20 bit that leads to a fetch, so a block signalled
      // together with one is not taken.
      if ((events & 0x4000) != 0) return fail(kErrDeviceOverflow, kTextAiBufferError);
      if ((events & 0x20000) != 0) return fail(kErrTimeout, kTextAiTimeout);
      if ((events & 0x2000) != 0) return fail(kErrHardware, kTextAiDataError);
      if ((events & 0x20) != 0) {
        const std::lock_guard guard(buffered_lock_);
        const Fetched f = GetScans(scans_per_block_);
        gathered += f.valid;
        const std::uint32_t old = buffered_.write;
        std::uint32_t written = old + f.valid;
        if (written >= ring) written -= ring;
        // The new scans land on unread ones when the read position lies within them, a whole
        // ring behind included.
        // Scans the driver dropped before handing these out (its ring ran ahead of this worker)
        // are lost as well.
        const std::uint32_t ahead = buffered_.read >= old ? buffered_.read - old : buffered_.read + ring - old;
        // With ring 1000, write 900 and read 100, `ahead` is 200. A block of 199 fits, but one of
        // 200 would bring write onto read and make a full ring look empty, so it counts as an
        // overrun.
        if (f.valid > 0 && ((ahead > 0 && ahead <= f.valid) || f.index != old)) {
          (void)Fail(kErrClockTooFast, kTextAiOverrun);
          buffered_.error = kErrClockTooFast;
          (void)data_event_.Set();
          return;
        }
        buffered_.write = written;
        buffered_.backlog = static_cast<std::int32_t>(BufferedAvailable());
        (void)data_event_.Set();
      }
      // With no lock held: the host may clear this task, or another, from inside.
      if ((events & 0x20) != 0 && !FireFromWorker()) return;
      Rearm();
    }
  } catch (const ECorvane& e) {
    Fail(e);
    // A code of 0 would look like no error to BufferRead, so a hardware error stands in for it.
    end_with(e.Code() != 0 ? e.Code() : kErrHardware);
    return;
  }
  // Only a run that reached its goal is marked finished; after a stop, Control sets the state
  // itself.
  if (worker_.ShouldRun()) {
    const std::lock_guard guard(buffered_lock_);
    buffered_state_ = kStateFinished;
    (void)data_event_.Set();
  }
}

// Waits until the requested scans are in the ring, then converts them and moves the read position.
// The lock is held during the conversion, so the reader cannot fetch another block meanwhile.
std::int32_t CLvAnalogIn::BufferRead(std::uint32_t scans, float timeout_seconds, std::int32_t mode, Output out,
                                     BufferReadResult& result) {
  result = BufferReadResult{};
  const ReadInFlight reading(*this);
  // A reader that finished leaves its scans to be read.
  const std::uint32_t state = buffered_state_;
  if (state != kStateRunning && state != kStateFinished) return kErrNotArmed;
  std::unique_lock lock(buffered_lock_);
  if (buffered_.error != 0) return buffered_.error;
  const std::uint32_t per_read = buffered_.scans_per_read != 0 ? buffered_.scans_per_read : scans_per_block_;
  // 0xFFFFFFFF asks for one read's worth and 0 for 100 scans. In mode 2 the number counts reads: 3
  // with 500 scans per read gives 1500.
  std::uint64_t pending = scans == 0xFFFFFFFF ? per_read : scans == 0 ? 100 : mode == 2 ? std::uint64_t{scans} * per_read : scans;
  buffered_.pending = static_cast<std::uint32_t>(std::min<std::uint64_t>(pending, 0xFFFFFFFF));
  double timeout = timeout_seconds;
  // A negative time-out means the time the scans need plus one second: 2000 scans at 1000 per
  // second give 3 s.
  if (timeout < 0) timeout = static_cast<double>(pending) / AtLeastOne(integer_rate_) + 1.0;
  const std::uint32_t wait_ms = FloorToInteger<std::uint32_t>(timeout * 1000.0);
  for (;;) {
    if (buffered_.error != 0) return buffered_.error;
    // More than the ring can hold never comes.
    if (pending <= buffered_.ring_scans && BufferedAvailable() >= pending) break;
    // The reader needs this lock to add scans, so it must be free during the wait.
    lock.unlock();
    const bool woke = data_event_.Wait(wait_ms);
    // A clear or the unload ended the read; what it would take down is theirs.
    if (ReadsEnd()) return kErrTimeout;
    // A time-out ends the whole task. The error is copied out before the tear-down, and the lock
    // stays free because Control joins the reader, which may need it to finish.
    if (!woke) {
      std::int32_t error = 0;
      {
        const std::lock_guard guard(buffered_lock_);
        error = buffered_.error;
      }
      (void)Control(4, 0, 0);
      (void)ReleaseAll();
      return error != 0 ? error : kErrTimeout;
    }
    lock.lock();
  }
  // `pending` is no larger than the ring by now, so the narrowing loses nothing.
  const std::uint32_t count = static_cast<std::uint32_t>(pending);
  // Positions count scans, while Convert starts at a sample: scan 50 with 4 channels is sample
  // 200.
  Convert(std::uint64_t{buffered_.read} * channel_count_, count, out, 0);
  // Wraps at the end of the ring: 900 + 200 in a ring of 1000 gives 100.
  buffered_.read = static_cast<std::uint32_t>((std::uint64_t{buffered_.read} + count) % buffered_.ring_scans);
  buffered_.pending = 0;
  buffered_.backlog = static_cast<std::int32_t>(BufferedAvailable());
  result.values = static_cast<std::int32_t>(std::min<std::uint64_t>(std::uint64_t{count} * channel_count_, 0x7FFFFFFF));
  result.backlog = buffered_.backlog;
  const std::uint32_t now = buffered_state_;
  // 0 while the transfer runs, 2 when it has finished with scans still unread, 4 otherwise.
  result.status = now == kStateRunning ? 0 : (now == kStateFinished && buffered_.backlog > 0) ? 2 : 4;
  if (now == kStateFinished && buffered_.backlog == 0) buffered_.backlog = 0;
  return 0;
}

}  // namespace cvlv
