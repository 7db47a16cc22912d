// The analog-input task's occurrence worker and the asynchronous read over the ring it keeps:
// the worker fetches each block the board completes and fires the host's occurrence; the read
// copies from where the caller left off.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "CLvAnalogIn.h"
#include "LvErrors.h"
#include "LvNumeric.h"

namespace cvlv {

std::int32_t CLvAnalogIn::SetOccurrence(std::uint32_t refnum, std::int16_t kind) {
  {
    const std::lock_guard guard(async_lock_);
    occurrence_refnum_ = refnum;
  }
  occurrence_kind_ = kind;
  worker_mode_ = true;
  return 0;
}

std::int32_t CLvAnalogIn::ClearOccurrence() {
  const std::lock_guard guard(async_lock_);
  occurrence_refnum_ = 0;
  return 0;
}

bool CLvAnalogIn::FireFromWorker() {
  std::uint32_t refnum = 0;
  {
    const std::lock_guard guard(async_lock_);
    refnum = occurrence_refnum_;
  }
  if (refnum == 0) return true;
  // The task may be cleared, even configured and started again, from inside the occurrence: once
  // the call has come back, `this` is no longer the worker's.
  const LvOccurFunction occur = occur_;
  return CLvThread::Current()->CallHost([&] { FireOccurrence(occur, static_cast<std::int32_t>(refnum)); });
}

std::int32_t CLvAnalogIn::OccurrenceWorker(void* task) {
  CLvAnalogIn& self = *static_cast<CLvAnalogIn*>(task);
  const std::uint32_t timeout_ms =
      self.channel_count_ == 0
          ? 0
          : RoundToInteger<std::uint32_t>(self.scans_per_block_ * 1000.0 / self.ScanRateForWaits()) + 2000;
  try {
    while (self.worker_.ShouldRun()) {
      (void)self.Api().CvWaitForEvent(self.wait_handle_, kArmedEvents, timeout_ms);
      // A clear stops the transfer to wake this wait: nothing more happens then.
      if (!self.worker_.ShouldRun()) break;
      if (!self.FireFromWorker()) return kErrOverwritten;
      bool ready = false;
      if (self.CheckEvents(true, ready) == Check::Restarted) continue;
      self.WorkerGetScans();
      self.Rearm();
    }
  } catch (const ECorvane&) {
  }
  return kErrOverwritten;
}

std::uint32_t CLvAnalogIn::AvailableAsync() const {
  const std::int64_t ring = RingScans();
  const std::int64_t there = std::int64_t{acquisition_position_} + (wrap_ ? ring : 0) - read_position_;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(there, 0, 0xFFFFFFFF));
}

void CLvAnalogIn::WorkerGetScans() {
  const Fetched f = GetScans(FetchCount());
  if (f.valid == 0) return;
  const std::lock_guard guard(async_lock_);
  const std::uint32_t ring = RingScans();
  // The driver says where the scans are; a ring that dropped scans moves the position with it.
  if (f.index != acquisition_position_) {
    if (f.index < acquisition_position_) wrap_ = !wrap_;
    acquisition_position_ = f.index;
  }
  acquisition_position_ += f.valid;
  if (acquisition_position_ >= ring) {
    acquisition_position_ -= ring;
    wrap_ = !wrap_;
  }
  const std::int64_t free_room = wrap_ ? std::int64_t{read_position_} - acquisition_position_
                                       : std::int64_t{ring} + read_position_ - acquisition_position_;
  if (free_room >= f.valid) return;
  if (resynchronise_) {
    read_position_ = acquisition_position_;
    wrap_ = false;
    return;
  }
  last_error_ = kErrClockTooFast;
  throw ECorvane(kErrClockTooFast, "AIReadGetScans buffer overflow");
}

std::int32_t CLvAnalogIn::ReadAsync(std::uint32_t* scans, float timeout_seconds, std::int32_t read_mode, Output out) {
  const ReadInFlight reading(*this);
  const std::uint32_t wanted = *scans;
  {
    const std::lock_guard guard(async_lock_);
    if (!worker_.Exists() || last_error_ != 0) {
      *scans = 0;
      return last_error_ != 0 ? last_error_ : kErrNoSetup;
    }
  }
  // Without a ring (the configuration without buffer) there is nothing to copy from.
  if (buffer_ == nullptr || channel_count_ == 0) {
    *scans = 0;
    return kErrNoSetup;
  }
  const std::uint32_t t_ms = FloorToInteger<std::uint32_t>(static_cast<double>(timeout_seconds) * 1000.0);
  const double per_read = std::floor(wanted * 1000.0 / ScanRateForWaits() + 0.5);
  const auto limit_ms = ClampToInteger<std::uint32_t>(std::floor(std::max<double>(per_read, t_ms) * 2.1));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  const std::uint32_t ring = RingScans();
  std::uint32_t needed = wanted;
  const bool whole_blocks = read_mode == 2 || read_mode == 4;
  if (whole_blocks) {
    const std::uint64_t blocks = std::max<std::uint64_t>(1, (std::uint64_t{wanted} + scans_per_block_ - 1) / scans_per_block_);
    needed = static_cast<std::uint32_t>(std::min<std::uint64_t>(blocks * scans_per_block_, 0xFFFFFFFF));
  }
  for (;;) {
    {
      // A worker that failed meanwhile is reported at once.
      const std::lock_guard guard(async_lock_);
      if (last_error_ != 0) {
        *scans = 0;
        return last_error_;
      }
    }
    std::int32_t code = kErrNotYetAcquired;
    bool latched = !TriggerPending();
    std::uint32_t offset_scans = 0;
    std::uint32_t read = 0, available = 0;
    {
      const std::lock_guard guard(async_lock_);
      read = read_position_;
      available = AvailableAsync();
    }
    if (!latched && available > 0) {
      // The trigger decides first: scans before it are passed over.
      if (SearchTrigger(read, available)) {
        trigger_latched_ = latched = true;
        offset_scans = std::min(trigger_.offset / channel_count_, available);
      } else {
        const std::lock_guard guard(async_lock_);
        read_position_ += available;
        if (read_position_ >= ring) {
          read_position_ -= ring;
          wrap_ = !wrap_;
        }
        code = kErrTimeout;
      }
    }
    if (latched && needed <= ring && std::uint64_t{available} >= std::uint64_t{needed} + offset_scans) {
      Convert(std::uint64_t{(read + offset_scans) % ring} * channel_count_, wanted, out, 0);
      const std::lock_guard guard(async_lock_);
      resynchronise_ = read_mode == 1 || read_mode == 4;
      read_position_ += offset_scans + needed;
      while (read_position_ >= ring) {
        read_position_ -= ring;
        wrap_ = !wrap_;
      }
      return 0;
    }
    if (timeout_seconds == 0.0f) {
      *scans = 0;
      return code;
    }
    if (std::chrono::steady_clock::now() >= limit) {
      *scans = 0;
      return kErrNoTrigger;
    }
    // A clear or the unload ended the read before the scans came.
    if (ReadsEnd()) {
      *scans = 0;
      return kErrNotYetAcquired;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace cvlv
