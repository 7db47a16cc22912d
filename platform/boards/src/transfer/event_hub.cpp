/*
 * Keeps one armed word and one pending word per kind and lets threads block until a pending bit
 * they care about appears. A raise moves armed bits to pending under the mutex, wakes the blocked
 * waits, and calls the sinks only after letting the mutex go. A wait reports pending bits but does
 * not clear them; they stay until they are taken or disarmed, and must then be armed again to
 * fire. Each blocked wait is listed as a stack object, through which other threads end it or learn
 * that it has seen a clock tick.
 */
#include "event_hub.h"

#include <algorithm>
#include <utility>

#include "corvane/cv_lvrt.h"

namespace cv::lvrt {
namespace {

// A manual clock moves only by advance_clock, which ticks every hub; the bound only keeps a
// wait from sleeping forever should a tick ever be missed.
constexpr auto kManualRecheck = std::chrono::milliseconds(50);

// Folds an out-of-range kind onto slot 0, which keeps array indexes and bit shifts in bounds.
std::size_t slot(std::uint32_t kind) { return kind < kSubsystemCount ? kind : 0; }

}  // namespace

void EventHub::arm(std::uint32_t kind, std::uint32_t mask) {
  std::lock_guard guard(mutex_);
  armed_[slot(kind)] |= mask & eAllEvents;
}

void EventHub::disarm(std::uint32_t kind, std::uint32_t mask) {
  std::lock_guard guard(mutex_);
  armed_[slot(kind)] &= ~mask;
  pending_[slot(kind)] &= ~mask;
}

std::uint32_t EventHub::take(std::uint32_t kind) {
  std::lock_guard guard(mutex_);
  return std::exchange(pending_[slot(kind)], 0u);
}

std::uint32_t EventHub::armed(std::uint32_t kind) const {
  std::lock_guard guard(mutex_);
  return armed_[slot(kind)];
}

std::uint32_t EventHub::pending_for(const CvIoContext* context, std::uint32_t own_kind) const {
  std::lock_guard guard(mutex_);
  return pending_locked(context, own_kind);
}

std::uint32_t EventHub::pending_locked(const CvIoContext* context, std::uint32_t own_kind) const {
  const std::uint32_t kinds = kinds_of(context, own_kind);
  std::uint32_t events = 0;
  for (std::size_t k = 0; k < pending_.size(); ++k) {
    // Bits of several kinds merge into one word, so the result does not say which kind raised
    // them.
    if ((kinds >> k & 1) != 0) events |= pending_[k];
  }
  return events;
}

void EventHub::raise(std::uint32_t kind, std::uint32_t bits) {
  std::uint32_t fired;
  std::vector<std::pair<EventSink*, std::uint32_t>> sinks;
  {
    std::lock_guard guard(mutex_);
    const std::size_t k = slot(kind);
    // With 0x5 armed, raising 0x6 fires 0x4: armed keeps 0x1, pending gains 0x4, and 0x2 is
    // dropped.
    fired = bits & armed_[k];
    if (fired == 0) return;
    armed_[k] &= ~fired;
    pending_[k] |= fired;
    if (!sinks_.empty()) {
      const auto deferral = std::find_if(deferrals_.begin(), deferrals_.end(), [](const DeferredSignals* d) {
        return d->thread_ == std::this_thread::get_id();
      });
      if (deferral != deferrals_.end()) {
        std::vector<DeferredSignals::Deferred>& told = (*deferral)->told_;
        if (told.empty()) ++signalling_;  // until they are told, as below
        for (const auto& [sink, kinds] : sinks_) {
          if ((kinds >> k & 1) != 0) told.push_back({sink, kind, fired});
        }
      } else {
        // A copy, because the sinks are called without the mutex and the list may change
        // meanwhile.
        sinks.assign(sinks_.begin(), sinks_.end());
        ++signalling_;  // keeps detach from returning while a sink is called
      }
    }
  }
  changed_.notify_all();
  if (sinks.empty()) return;
  for (auto& [sink, kinds] : sinks) {
    if ((kinds >> slot(kind) & 1) != 0) sink->signal(kind, fired);
  }
  {
    std::lock_guard guard(mutex_);
    --signalling_;
  }
  settled_.notify_all();
}

EventHub::DeferredSignals::DeferredSignals(EventHub& hub) : hub_(hub) {
  std::lock_guard guard(hub_.mutex_);
  hub_.deferrals_.push_back(this);
}

EventHub::DeferredSignals::~DeferredSignals() {
  {
    std::lock_guard guard(hub_.mutex_);
    std::erase(hub_.deferrals_, this);
  }
  if (told_.empty()) return;
  // Told without the mutex, one call per recorded raise; bits of separate raises are not merged.
  for (const Deferred& d : told_) d.sink->signal(d.kind, d.bits);
  {
    std::lock_guard guard(hub_.mutex_);
    --hub_.signalling_;
  }
  hub_.settled_.notify_all();
}

void EventHub::bind(const CvIoContext* context, std::uint32_t kind) {
  std::lock_guard guard(mutex_);
  // Bindings add up and outlast a disarm; only release removes them.
  bound_[context] |= 1u << slot(kind);
}

// The caller holds mutex_. A null context matches every wait.
void EventHub::end_waits(const CvIoContext* context, int status) {
  for (Waiter* w : waiters_) {
    if (context == nullptr || w->context == context) w->ended = status;
  }
}

void EventHub::release(const CvIoContext* context, int status) {
  {
    std::lock_guard guard(mutex_);
    bound_.erase(context);
    end_waits(context, status);
  }
  changed_.notify_all();
}

void EventHub::wake(const CvIoContext* context) {
  {
    std::lock_guard guard(mutex_);
    end_waits(context, kDrvOk);
  }
  changed_.notify_all();
}

void EventHub::tick() {
  std::unique_lock lock(mutex_);
  // After the third tick this is 3, and a wait whose seen is still 2 holds the caller until it
  // looks again or leaves.
  const std::uint64_t generation = ++generation_;
  changed_.notify_all();
  // A wait that stays blocked has looked at the new time; one that ends has left the list.
  settled_.wait(lock, [&] {
    return std::all_of(waiters_.begin(), waiters_.end(), [&](const Waiter* w) { return w->seen >= generation; });
  });
}

void EventHub::repace() {
  {
    std::lock_guard guard(mutex_);
    // The changed count makes each paced wait call its pacing again even if the deadline it knew
    // has not come.
    ++repaces_;
    answered_ = 0;
  }
  changed_.notify_all();
}

void EventHub::shut_down() {
  std::unique_lock lock(mutex_);
  // Set under the same lock that wait holds while it checks and enlists, so a wait is either
  // refused or counted in waiters_ below.
  closed_ = true;
  end_waits(nullptr, kDrvNotOpen);
  changed_.notify_all();
  left_.wait(lock, [this] { return waiters_.empty(); });
}

int EventHub::waiting() const {
  std::lock_guard guard(mutex_);
  return static_cast<int>(waiters_.size());
}

std::uint32_t EventHub::listening_kinds(const CvIoContext* context, std::uint32_t own_kind) const {
  std::lock_guard guard(mutex_);
  return kinds_of(context, own_kind);
}

std::uint32_t EventHub::waited_kinds() const {
  std::lock_guard guard(mutex_);
  std::uint32_t kinds = answered_;
  for (const Waiter* w : waiters_) {
    // An ended wait is about to leave and will meet no further deadline, so its kinds do not
    // count.
    if (!w->ended) kinds |= w->paced;
  }
  return kinds;
}

void EventHub::attach(EventSink* sink, std::uint32_t kinds) {
  std::lock_guard guard(mutex_);
  sinks_.emplace_back(sink, kinds);
}

void EventHub::detach(EventSink* sink) {
  std::unique_lock lock(mutex_);
  // Removed first, so that later raises cannot pick it up; raises already counted in signalling_
  // may still hold the pointer.
  std::erase_if(sinks_, [sink](const auto& s) { return s.first == sink; });
  settled_.wait(lock, [this] { return signalling_ == 0; });
}

std::uint32_t EventHub::kinds_of(const CvIoContext* context, std::uint32_t own_kind) const {
  // The caller holds mutex_. Own kind 1 with kind 2 bound gives 0x2 | 0x4 = 0x6.
  std::uint32_t kinds = 1u << slot(own_kind);
  if (auto it = bound_.find(context); it != bound_.end()) kinds |= it->second;
  return kinds;
}

// Each pass checks in a fixed order: an end beats pending events, and events beat a deadline that
// has also passed.
EventHub::WaitResult EventHub::wait(const CvIoContext* context, std::uint32_t own_kind, std::uint32_t mask,
                                    std::optional<std::chrono::nanoseconds> deadline, const platform::SettableClock& clock,
                                    std::shared_lock<std::shared_mutex>& held, const Pacing& pace) {
  std::unique_lock lock(mutex_);
  // On this path `held` stays locked.
  if (closed_) return {kDrvNotOpen, 0};
  Waiter self{context, std::nullopt, 0, 0};
  waiters_.push_back(&self);
  held.unlock();
  std::optional<std::uint64_t> repaced;  // none: not paced yet
  std::optional<std::chrono::nanoseconds> due;
  WaitResult result{kDrvOk, 0};
  for (;;) {
    const std::uint64_t generation = generation_;
    if (self.ended) {
      result = {*self.ended, 0};
      break;
    }
    const std::uint32_t events = pending_locked(context, own_kind);
    if ((events & mask) != 0) {
      result = {kDrvOk, events & mask};
      break;
    }
    const std::chrono::nanoseconds now = clock.now();
    if (deadline && now >= *deadline) {
      result = {kDrvOk, eTimeout};
      break;
    }
    const bool real_time = !clock.manual();
    // The empty `repaced` differs from any count, so the first pass always paces, unless it has
    // already ended above.
    if (pace && real_time && (repaced != repaces_ || (due && now >= *due))) {
      // The board's next deadline came, or moved: bring it up to now here, with the hub let go
      // (the board's lock comes first), and look again at what that raised.
      repaced = repaces_;
      self.paced = kinds_of(context, own_kind);
      lock.unlock();
      due = pace(self.paced);
      lock.lock();
      continue;
    }
    // Published just before blocking; wait_for releases the mutex, which lets tick check it.
    self.seen = generation;
    settled_.notify_all();
    std::optional<std::chrono::nanoseconds> wake = deadline;
    // The earlier time wins: with a time-out at 10 ms and a board deadline at 4 ms, it wakes at 4
    // ms, paces, and goes round again.
    if (pace && real_time && due && (!wake || *due < *wake)) wake = due;
    if (!real_time) {
      changed_.wait_for(lock, kManualRecheck);
    } else if (!wake) {
      changed_.wait_for(lock, std::chrono::milliseconds(1000));
    } else {
      // Both times lie after `now` here, since a passed one was handled above. The cap keeps a
      // far-off time from overflowing when wait_for adds it to its own clock; waking early only
      // costs another pass.
      changed_.wait_for(lock, std::min<std::chrono::nanoseconds>(*wake - now, std::chrono::hours(1)));
    }
  }
  std::erase(waiters_, &self);
  // eTimeout alone counts as unanswered.
  const bool answered = result.events != 0 && result.events != eTimeout;
  if (answered) {
    answered_ |= self.paced;
  } else {
    answered_ &= ~self.paced;
    // Stays false for a wait that never paced, as on a manual clock.
    result.unpaced = self.paced != 0;
  }
  if (waiters_.empty()) left_.notify_all();
  // Leaving the list can also satisfy tick, which no longer has to wait for this one.
  settled_.notify_all();
  return result;
}

}  // namespace cv::lvrt
