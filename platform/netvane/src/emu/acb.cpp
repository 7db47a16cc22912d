/*
 * Holds scans in a ring and moves frames through it according to elapsed time, not by counting
 * calls. The set-up sizes the ring; enabling or the trigger fixes a start time, and run_until
 * works out from it how many frames are due and hands them to move_frame. Events gather under the
 * mask until taken. Nothing here locks, so callers serialise access, as the module does with its
 * mutex.
 */
#include "acb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "netvane/NtvnLib.h"

namespace ntvn::emu {

void Acb::initialise(Setup setup) {
  setup_ = std::move(setup);
  ring_.assign(static_cast<std::size_t>(capacity()) * static_cast<std::size_t>(scan_bytes()), 0);
  head_ = count_ = 0;
  initialised_ = true;
}

// Enabling twice keeps the first start time. The ring keeps its contents, so output scans put in
// beforehand are there for the first frame.
void Acb::enable(std::chrono::nanoseconds now) {
  if (enabled_) return;
  enabled_ = true;
  started_ = !setup_.needs_trigger;
  finished_ = false;
  start_ = now;
  frames_done_ = 0;
}

void Acb::disable() {
  enabled_ = started_ = false;
}

bool Acb::trigger(std::chrono::nanoseconds now) {
  if (!awaiting_trigger()) return false;
  started_ = true;
  // Time restarts here, so the wait for the trigger makes no frames due.
  start_ = now;
  return true;
}

int Acb::put(const std::uint8_t* scans, int count) {
  // Before set-up the capacity is 0, and the modulo below would divide by zero.
  if (capacity() == 0) return 0;
  const int n = std::min(count, capacity() - count_);
  const int sb = scan_bytes();
  for (int i = 0; i < n; ++i) {
    const int at = (head_ + count_ + i) % capacity();
    std::memcpy(&ring_[std::size_t(at) * sb], scans + std::size_t(i) * sb, std::size_t(sb));
  }
  count_ += n;
  return n;
}

int Acb::get(std::uint8_t* scans, int count) {
  if (capacity() == 0) return 0;
  const int n = std::min(count, count_);
  const int sb = scan_bytes();
  for (int i = 0; i < n; ++i) {
    const int at = (head_ + i) % capacity();
    std::memcpy(scans + std::size_t(i) * sb, &ring_[std::size_t(at) * sb], std::size_t(sb));
  }
  drop_oldest(n);
  return n;
}

void Acb::drop_oldest(int count) {
  const int n = std::min(count, count_);
  if (n == 0) return;
  head_ = (head_ + n) % capacity();
  count_ -= n;
}

// Rounds up to a whole nanosecond so that a caller waking at this time does not come just before
// the frame.
std::chrono::nanoseconds Acb::next_due() const {
  if (!running() || setup_.rate <= 0) return std::chrono::nanoseconds::max();
  const double seconds = static_cast<double>(frames_done_ + 1) * setup_.scans_per_frame / setup_.rate;
  return start_ + std::chrono::nanoseconds(static_cast<std::int64_t>(std::ceil(seconds * 1e9)));
}

void Acb::run_until(std::chrono::nanoseconds now, Frames& frames) {
  if (!running() || setup_.rate <= 0 || now < start_) return;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  // At 1000 scans per second and 100 per frame, 0.35 s gives 3.5, so 3 frames are due. The small
  // addend keeps a boundary that computes as 2.9999999999 from losing its frame.
  auto due = static_cast<std::uint64_t>(std::floor(elapsed * setup_.rate / setup_.scans_per_frame + 1e-9));
  const bool single = (setup_.mode & kModeContinuous) == 0;
  if (single) due = std::min<std::uint64_t>(due, 1);
  // After a long pause only the frames the buffer can hold are moved; the others would have
  // been overwritten (tolerated) or lost.
  const auto keep = static_cast<std::uint64_t>(setup_.frames) + 1;
  if (due > frames_done_ + keep) {
    if ((setup_.mode & kModeTolerant) == 0) {
      lost_ += due - keep - frames_done_;
      raise(NV_EVENT_XRUN);
    }
    // With 4 frames, 2 done and 20 due, keep is 5: 13 are skipped and the last 5 moved.
    frames_done_ = due - keep;
  }
  while (frames_done_ < due) {
    move_frame(frames);
    ++frames_done_;
  }
  if (single && frames_done_ >= 1) {
    finished_ = true;
    raise(NV_EVENT_DONE);
  }
}

void Acb::move_frame(Frames& frames) {
  const int spf = setup_.scans_per_frame;
  const int sb = scan_bytes();
  frame_.resize(std::size_t(spf) * sb);
  std::uint8_t* const scans = frame_.data();
  const bool tolerant = (setup_.mode & kModeTolerant) != 0;
  if (direction_ == 0) {
    // The index comes from frame times passed, so a skipped or lost frame leaves a gap in the
    // signal instead of shifting it.
    frames.make_input(*this, frames_done_ * static_cast<std::uint64_t>(spf), scans, spf);
    if (count_ + spf > capacity()) {
      if (!tolerant) {
        ++lost_;
        raise(NV_EVENT_XRUN);
        return;
      }
      drop_oldest(count_ + spf - capacity());
    }
    (void)put(scans, spf);
    ++moved_;
    raise(NV_EVENT_DATA);
    return;
  }
  if (count_ < spf && !tolerant) {
    ++lost_;
    raise(NV_EVENT_XRUN);
    return;
  }
  // A tolerant output may hand over fewer scans than a frame, even none, and still counts as
  // moved.
  const int n = get(scans, spf);
  frames.took_output(*this, scans, n);
  ++moved_;
  raise(NV_EVENT_DATA);
}

}  // namespace ntvn::emu
