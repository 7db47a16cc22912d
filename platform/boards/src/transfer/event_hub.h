// The user events of one board: per subsystem kind an armed mask and a pending word, the waits
// of request 516 and the sinks that later forms of the driver signal (a client's private
// events). Arming is one-shot per bit: a raised bit that is armed moves to pending and wakes
// the waits; bits that are not armed are not kept.
//
// Lock order: the board's lock, then the hub's. A wait holds only the hub's lock, and only
// while it is not blocked, so no other thread ever waits on a blocked wait.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "corvane/cv_protocol.h"
#include "platform_clock/settable_clock.h"

namespace cv::lvrt {

// Told of every bit that becomes pending, while the board's lock is held (or just after the
// pacing round let it go, see DeferredSignals): it must not call back into the driver.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void signal(std::uint32_t kind, std::uint32_t bits) = 0;
};

class EventHub {
 public:
  struct WaitResult {
    int status;            // kDrvOk, or kDrvNotOpen when the channel or the board went away
    std::uint32_t events;  // the pending bits of the mask; eTimeout when the time-out passed
    bool unpaced = false;  // it met its kinds' deadlines and gave up: nobody may meet them now
  };

  void arm(std::uint32_t kind, std::uint32_t mask);
  // Disarms and drops what is pending of `mask`.
  void disarm(std::uint32_t kind, std::uint32_t mask);
  // Reads and clears the pending word.
  [[nodiscard]] std::uint32_t take(std::uint32_t kind);
  [[nodiscard]] std::uint32_t armed(std::uint32_t kind) const;
  // The pending bits a wait of the channel would see, on its own kind and the kinds it armed.
  [[nodiscard]] std::uint32_t pending_for(const CvIoContext* context, std::uint32_t own_kind) const;
  // The armed bits of `bits` become pending; the waits and sinks are told.
  void raise(std::uint32_t kind, std::uint32_t bits);

  // A channel that armed `kind` waits on it as well as on its own kind.
  void bind(const CvIoContext* context, std::uint32_t kind);
  // The channel is done: its bindings go and its waits end with `status` and no event.
  void release(const CvIoContext* context, int status);
  // Ends the channel's waits with no event (its transfer stopped, its events were cleared).
  void wake(const CvIoContext* context);
  // The clock moved: every wait looks at its time-out again; returns once each has looked.
  void tick();
  // The board's deadlines moved (a start, a trigger, the clock's kind): the waits ask their
  // pacing again, and no kind counts as waited on until a wait is blocked on it.
  void repace();
  // The board goes away: every wait ends with kDrvNotOpen; returns once none is inside.
  void shut_down();

  [[nodiscard]] int waiting() const;
  // The kinds a wait of the channel listens on: its own and those it armed.
  [[nodiscard]] std::uint32_t listening_kinds(const CvIoContext* context, std::uint32_t own_kind) const;
  // The kinds (bit k for kind k) that paced waits blocked now listen on, or that the last such
  // wait on them was answered with events (its client comes back for the next): those waits
  // bring the board up to the deadlines of their kinds themselves.
  [[nodiscard]] std::uint32_t waited_kinds() const;

  // While one lives, the sinks that this thread's raises would call are called when it ends
  // instead, in the same order: made before the board's lock is taken, it tells the sinks once
  // that lock is let go, so that a woken client does not run only to find the board held. Any
  // number of threads may defer at once, each its own raises; one deferral a thread at a time.
  class DeferredSignals {
   public:
    explicit DeferredSignals(EventHub& hub);
    ~DeferredSignals();
    DeferredSignals(const DeferredSignals&) = delete;
    DeferredSignals& operator=(const DeferredSignals&) = delete;

   private:
    friend class EventHub;
    struct Deferred {
      EventSink* sink;
      std::uint32_t kind;
      std::uint32_t bits;
    };
    EventHub& hub_;
    std::thread::id thread_ = std::this_thread::get_id();
    std::vector<Deferred> told_;  // counted in the hub's signalling_ while not empty
  };

  void attach(EventSink* sink, std::uint32_t kinds);  // kinds: bit k for kind k
  // Returns once no raise is calling any sink, so the sink may be deleted then; never call it
  // from inside a sink's signal.
  void detach(EventSink* sink);

  // Brings the board up to now and answers its next deadline (emulator time) of the kinds
  // given, or none; called with none of the hub's locks held, while the wait keeps the board.
  using Pacing = std::function<std::optional<std::chrono::nanoseconds>(std::uint32_t kinds)>;

  // Blocks until a pending bit of `mask` on the channel's kinds, the deadline (emulator time;
  // none: no time-out), or an end. `held` (the driver's board-set lock, which keeps this hub
  // alive) is let go once the wait is entered, so that shut_down sees it; no lock of the
  // driver is held while it blocks. On real time a wait given `pace` calls it as it begins and
  // again at each deadline it names, so that no other thread need wake for those times.
  [[nodiscard]] WaitResult wait(const CvIoContext* context, std::uint32_t own_kind, std::uint32_t mask,
                                std::optional<std::chrono::nanoseconds> deadline, const platform::SettableClock& clock,
                                std::shared_lock<std::shared_mutex>& held, const Pacing& pace = {});

 private:
  struct Waiter {
    const CvIoContext* context;
    std::optional<int> ended;  // set by release, wake and shut_down
    std::uint64_t seen = 0;    // the tick generation it last evaluated
    std::uint32_t paced = 0;   // the kinds whose deadlines it wakes for
  };
  [[nodiscard]] std::uint32_t kinds_of(const CvIoContext* context, std::uint32_t own_kind) const;
  [[nodiscard]] std::uint32_t pending_locked(const CvIoContext* context, std::uint32_t own_kind) const;
  void end_waits(const CvIoContext* context, int status);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable left_;
  std::condition_variable settled_;  // a wait evaluated a tick, or a raise is done with the sinks
  std::uint64_t generation_ = 0;     // ticks so far
  std::uint64_t repaces_ = 0;        // repace calls so far
  std::uint32_t answered_ = 0;       // kinds whose last paced wait ended with events
  int signalling_ = 0;               // raises calling sinks now
  std::array<std::uint32_t, kSubsystemCount> armed_{};
  std::array<std::uint32_t, kSubsystemCount> pending_{};
  std::unordered_map<const CvIoContext*, std::uint32_t> bound_;  // bit k: armed kind k
  std::vector<Waiter*> waiters_;
  std::vector<std::pair<EventSink*, std::uint32_t>> sinks_;
  std::vector<DeferredSignals*> deferrals_;  // of the threads deferring now
  bool closed_ = false;
};

}  // namespace cv::lvrt
