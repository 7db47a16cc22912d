#include "win/winevent.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kEventMagic = 0x45564E54;  // marks a live event object
constexpr int kWaiting = -1;
constexpr int kTimedOut = -2;

// One thread in one wait, registered with every event of the wait; the first event that claims
// it (outcome := its index) is the one consumed. Shared, so that a signal can wake it after
// letting go of the event's lock even if the wait has ended meanwhile.
struct Waiter {
  std::mutex m;
  std::condition_variable cv;
  std::atomic<int> outcome{kWaiting};
  bool repace = false;  // guarded by m: ask the pacers again
};

struct Registration {
  std::shared_ptr<Waiter> waiter;
  int index;
};

struct EventObject {
  EventObject(bool manual, bool initial) : manualReset(manual), signalled(initial) {}

  std::atomic<std::uint32_t> magic{kEventMagic};
  std::atomic<std::uint32_t> generation{0};  // of the event that now has this memory
  std::atomic<std::uint32_t> refs{1};        // the handle, plus one per wait in progress
  std::atomic<bool> closed{false};
  bool manualReset;                   // set before the handle is handed out
  std::mutex m;
  bool signalled;                     // guarded by m
  std::vector<Registration> waiters;  // guarded by m; in arrival order
  std::vector<std::shared_ptr<win::EventPacer>> pacers;  // guarded by m
  EventObject* nextDead = nullptr;    // in the tombstone list once dead
};

// A handle is the object's address with its generation in the top bits, which user-space
// addresses leave free. A dead object's memory is never freed, so that a stale handle always
// finds an event object: it stays a tombstone until a new event takes it under the next
// generation, and a stale handle then finds it closed or of another generation (FALSE,
// WAIT_FAILED). The memory kept is that of the most events alive at once, not of every event
// ever made. The list keeps the tombstones reachable for leak checkers.
constexpr unsigned kGenerationShift = 48;
constexpr std::uintptr_t kAddressMask = (std::uintptr_t{1} << kGenerationShift) - 1;
constexpr std::uint32_t kGenerations = 0x7FFF;  // bit 63 stays clear: no handle is INVALID_HANDLE_VALUE

std::mutex tombstoneLock;
EventObject* tombstones = nullptr;  // guarded by tombstoneLock

HANDLE ToHandle(EventObject* e) {
  const auto generation = static_cast<std::uintptr_t>(e->generation.load(std::memory_order_relaxed));
  return reinterpret_cast<HANDLE>(reinterpret_cast<std::uintptr_t>(e) | generation << kGenerationShift);
}

EventObject* FromHandle(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  const auto bits = reinterpret_cast<std::uintptr_t>(h);
  auto* e = reinterpret_cast<EventObject*>(bits & kAddressMask);
  if (e == nullptr || e->magic.load(std::memory_order_relaxed) != kEventMagic) return nullptr;
  if (e->closed.load(std::memory_order_acquire)) return nullptr;
  return e->generation.load(std::memory_order_acquire) == (bits >> kGenerationShift) ? e : nullptr;
}

// A tombstone made a new event under the next generation, or nothing when there is none.
EventObject* Recycle(bool manual, bool initial) {
  EventObject* e = nullptr;
  {
    const std::lock_guard hold(tombstoneLock);
    e = tombstones;
    if (e == nullptr) return nullptr;
    tombstones = e->nextDead;
  }
  {
    // A stale user may still hold the lock (a Signal through a handle closed meanwhile).
    const std::lock_guard lock(e->m);
    e->manualReset = manual;
    e->signalled = initial;
    e->waiters.clear();
    e->pacers.clear();
    e->nextDead = nullptr;
  }
  e->generation.store((e->generation.load(std::memory_order_relaxed) + 1) & kGenerations, std::memory_order_release);
  e->refs.store(1, std::memory_order_relaxed);
  e->closed.store(false, std::memory_order_release);
  return e;
}

// Fails once the last reference has gone, which a concurrent CloseHandle may have just done.
bool TryAddRef(EventObject* e) {
  std::uint32_t refs = e->refs.load(std::memory_order_relaxed);
  while (refs != 0) {
    if (e->refs.compare_exchange_weak(refs, refs + 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

void Release(EventObject* e) {
  if (e->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    {
      std::lock_guard lock(e->m);
      std::vector<Registration>().swap(e->waiters);
      std::vector<std::shared_ptr<win::EventPacer>>().swap(e->pacers);
    }
    const std::lock_guard hold(tombstoneLock);
    e->nextDead = tombstones;
    tombstones = e;
  }
}

void Notify(Waiter& w) {
  { std::lock_guard wl(w.m); }  // a waiter between its test and its sleep sees the claim
  w.cv.notify_one();
}

// Under the event's lock: its blocked waits ask their pacers again.
void RepaceLocked(EventObject* e) {
  for (const Registration& r : e->waiters) {
    {
      std::lock_guard wl(r.waiter->m);
      r.waiter->repace = true;
    }
    r.waiter->cv.notify_one();
  }
}

// The pacers one wait asks; once the wait blocks, it relies on them, and each is told when it
// ends, and whether `signalled`.
class PacerSet {
 public:
  using TimePoint = win::EventPacer::Clock::time_point;
  explicit PacerSet(const bool& signalled) : signalled_(signalled) {}
  PacerSet(const PacerSet&) = delete;
  PacerSet& operator=(const PacerSet&) = delete;
  ~PacerSet() {
    if (!blocked_) return;
    for (const auto& p : pacers_) p->WaitEnds(signalled_);
  }

  void Block() {
    blocked_ = true;
    for (const auto& p : pacers_) p->WaitBegins();
  }

  // Takes the events' pacers as they are now, asks each, and answers the earliest time to ask
  // again. No lock of an event is held while a pacer is asked: it may set the event.
  std::optional<TimePoint> Refresh(const std::vector<EventObject*>& events) {
    std::vector<std::shared_ptr<win::EventPacer>> now;
    for (EventObject* e : events) {
      std::lock_guard lock(e->m);
      for (const auto& p : e->pacers)
        if (std::find(now.begin(), now.end(), p) == now.end()) now.push_back(p);
    }
    if (blocked_) {
      for (const auto& p : now)
        if (std::find(pacers_.begin(), pacers_.end(), p) == pacers_.end()) p->WaitBegins();
      for (const auto& p : pacers_)
        if (std::find(now.begin(), now.end(), p) == now.end()) p->WaitEnds(false);  // detached meanwhile
    }
    pacers_.swap(now);
    std::optional<TimePoint> due;
    for (const auto& p : pacers_) {
      const std::optional<TimePoint> t = p->Pace();
      if (t && (!due || *t < *due)) due = t;
    }
    return due;
  }

 private:
  const bool& signalled_;
  bool blocked_ = false;
  std::vector<std::shared_ptr<win::EventPacer>> pacers_;
};

// Signals and hands the signal to registered waiters in arrival order: every waiter for a
// manual-reset event, the first unclaimed one for an auto-reset event (which is then reset).
// The first waiter claimed is woken once the event's lock is let go, so that it does not wake
// only to find that lock held when it unregisters; any further one is woken under it.
void Signal(EventObject* e, bool pulse) {
  std::shared_ptr<Waiter> first;
  {
    std::lock_guard lock(e->m);
    e->signalled = true;
    for (auto it = e->waiters.begin(); it != e->waiters.end() && e->signalled;) {
      int expected = kWaiting;
      if (!it->waiter->outcome.compare_exchange_strong(expected, it->index, std::memory_order_acq_rel)) {
        ++it;  // claimed by another event or timed out: it unregisters itself
        continue;
      }
      std::shared_ptr<Waiter> w = std::move(it->waiter);
      it = e->waiters.erase(it);
      if (!e->manualReset) e->signalled = false;
      if (first == nullptr) {
        first = std::move(w);
      } else {
        Notify(*w);
      }
    }
    if (pulse) e->signalled = false;
  }
  if (first != nullptr) Notify(*first);
}

DWORD WaitAny(const std::vector<EventObject*>& events, DWORD milliseconds) {
  using Clock = win::EventPacer::Clock;
  // Lock every distinct event in address order, so that two waits on overlapping sets cannot
  // deadlock, then test and, when nothing is signalled, register.
  std::vector<EventObject*> order(events);
  std::sort(order.begin(), order.end(), std::less<EventObject*>());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  std::optional<Clock::time_point> until;
  if (milliseconds != INFINITE) until = Clock::now() + std::chrono::milliseconds(milliseconds);

  // What sets the events at times of their own is brought up to now before they are tested.
  bool signalled = false;  // declared first: the pacers are told as the wait returns
  PacerSet pacers(signalled);
  std::optional<Clock::time_point> due;
  std::shared_ptr<Waiter> shared;
  bool registered = false;
  auto unregister = [&] {
    for (EventObject* e : order) {
      std::lock_guard lock(e->m);
      std::erase_if(e->waiters, [&](const Registration& r) { return r.waiter == shared; });
    }
  };
  try {
    due = pacers.Refresh(order);
    std::vector<std::unique_lock<std::mutex>> locks;
    locks.reserve(order.size());
    for (EventObject* e : order) locks.emplace_back(e->m);
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i]->signalled) {
        if (!events[i]->manualReset) events[i]->signalled = false;
        signalled = true;
        return WAIT_OBJECT_0 + static_cast<DWORD>(i);
      }
    }
    if (milliseconds == 0) return WAIT_TIMEOUT;
    shared = std::make_shared<Waiter>();
    registered = true;
    for (std::size_t i = 0; i < events.size(); ++i) {
      events[i]->waiters.push_back({shared, static_cast<int>(i)});
    }
    pacers.Block();
  } catch (...) {
    if (registered) unregister();
    return WAIT_FAILED;
  }

  Waiter& w = *shared;
  auto claimed = [&] { return w.outcome.load(std::memory_order_acquire) != kWaiting; };
  // Sleeps until a claim, the time-out, or the pacers' time (or a call to ask them again), and
  // stays registered while the pacers are asked, so that a signal they give is handed to it.
  for (;;) {
    {
      std::unique_lock lock(w.m);
      std::optional<Clock::time_point> wake = due;
      if (until && (!wake || *until < *wake)) wake = until;
      const auto woken = [&] { return claimed() || w.repace; };
      if (wake) {
        w.cv.wait_until(lock, *wake, woken);
      } else {
        w.cv.wait(lock, woken);
      }
      if (claimed()) break;
      const bool asked = std::exchange(w.repace, false);
      const Clock::time_point now = Clock::now();
      if (until && now >= *until) break;
      if (!asked && !(due && now >= *due)) continue;
    }
    try {
      due = pacers.Refresh(order);
    } catch (...) {
      due.reset();  // no room to ask them: the wait goes on as a plain one
    }
  }
  // A time-out races with a late claim: whichever sets the outcome first wins, so a signal
  // that was handed to us is never dropped.
  int outcome = kWaiting;
  if (w.outcome.compare_exchange_strong(outcome, kTimedOut, std::memory_order_acq_rel)) {
    outcome = kTimedOut;
  }
  unregister();
  signalled = outcome >= 0;
  return signalled ? WAIT_OBJECT_0 + static_cast<DWORD>(outcome) : WAIT_TIMEOUT;
}

}  // namespace

HANDLE CreateEvent(void* attributes, BOOL manualReset, BOOL initialState, const char* name) {
  if (attributes != nullptr || name != nullptr) return nullptr;
  EventObject* e = Recycle(manualReset != FALSE, initialState != FALSE);
  if (e == nullptr) e = new (std::nothrow) EventObject(manualReset != FALSE, initialState != FALSE);
  return e == nullptr ? nullptr : ToHandle(e);
}

BOOL SetEvent(HANDLE event) {
  EventObject* e = FromHandle(event);
  if (e == nullptr) return FALSE;
  Signal(e, false);
  return TRUE;
}

BOOL PulseEvent(HANDLE event) {
  EventObject* e = FromHandle(event);
  if (e == nullptr) return FALSE;
  Signal(e, true);
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  EventObject* e = FromHandle(event);
  if (e == nullptr) return FALSE;
  std::lock_guard lock(e->m);
  e->signalled = false;
  return TRUE;
}

BOOL CloseHandle(HANDLE object) {
  EventObject* e = FromHandle(object);
  if (e == nullptr || e->closed.exchange(true, std::memory_order_acq_rel)) return FALSE;
  Release(e);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || objects == nullptr || waitAll != FALSE) {
    return WAIT_FAILED;
  }
  std::vector<EventObject*> events;
  try {
    events.reserve(count);
  } catch (...) {
    return WAIT_FAILED;
  }
  for (DWORD i = 0; i < count; ++i) {
    EventObject* e = FromHandle(objects[i]);
    // A CloseHandle on another thread must not end it under this wait.
    if (e == nullptr || !TryAddRef(e)) {
      for (EventObject* held : events) Release(held);
      return WAIT_FAILED;
    }
    events.push_back(e);
  }
  DWORD result = WaitAny(events, milliseconds);
  for (EventObject* e : events) Release(e);
  return result;
}

BOOL win::AttachPacer(HANDLE event, std::shared_ptr<EventPacer> pacer) {
  EventObject* e = FromHandle(event);
  if (e == nullptr || pacer == nullptr) return FALSE;
  try {
    std::lock_guard lock(e->m);
    e->pacers.push_back(std::move(pacer));
    RepaceLocked(e);
  } catch (...) {
    return FALSE;
  }
  return TRUE;
}

BOOL win::DetachPacer(HANDLE event, const EventPacer* pacer) {
  EventObject* e = FromHandle(event);
  if (e == nullptr) return FALSE;
  std::lock_guard lock(e->m);
  return std::erase_if(e->pacers, [pacer](const auto& p) { return p.get() == pacer; }) > 0 ? TRUE : FALSE;
}

BOOL win::RepaceWaits(HANDLE event) {
  EventObject* e = FromHandle(event);
  if (e == nullptr) return FALSE;
  std::lock_guard lock(e->m);
  RepaceLocked(e);
  return TRUE;
}

DWORD win::WaitingThreads(HANDLE event) {
  EventObject* e = FromHandle(event);
  if (e == nullptr) return 0;
  std::lock_guard lock(e->m);
  // Registrations already claimed by another event of their wait are on their way out.
  return static_cast<DWORD>(std::count_if(e->waiters.begin(), e->waiters.end(), [](const Registration& r) {
    return r.waiter->outcome.load(std::memory_order_acquire) == kWaiting;
  }));
}
