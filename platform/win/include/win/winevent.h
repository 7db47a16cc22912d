// Waitable events behind HANDLE values, with the Windows calls' names and results, for the
// places where a Windows form hands out events or waits on them together with its caller's.
//
// A handle points at the event object itself and every call works on that object alone: the
// library keeps no table, so copies of it linked into several shared objects of one process
// (the driver stand-in, corvane32, a program) all work on the same handles. A closed event's
// memory is kept (a few dozen bytes), so a stale handle fails instead of reaching freed memory
// or a later event.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "win/wintypes.h"

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;  // never returned: events cannot be abandoned
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// An unnamed event: `attributes` and `name` must be null (NULL result otherwise; named events
// shared between processes are not offered). Manual reset: stays signalled until ResetEvent
// and releases every waiter. Auto reset: one released wait consumes the signal.
HANDLE CreateEvent(void* attributes, BOOL manualReset, BOOL initialState, const char* name);

// FALSE for a null or closed handle.
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Releases the waiters waiting now (an auto-reset event: at most one) and leaves the event
// unsignalled.
BOOL PulseEvent(HANDLE event);
// The handle may still be in waits on other threads; the object lives until they return.
BOOL CloseHandle(HANDLE object);

// WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED. A time-out of 0 tests and returns at once.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
// Wait-any: WAIT_OBJECT_0 + the lowest index among the signalled events, consuming the signal of
// that one event only when it is auto-reset. `waitAll` must be FALSE (WAIT_FAILED otherwise);
// 1 to MAXIMUM_WAIT_OBJECTS handles, repeats allowed.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds);

namespace win {

// How many waits are blocked on the event now (0 for a bad handle): lets a test or a
// diagnostic see that a worker has reached its wait, without sleeping.
DWORD WaitingThreads(HANDLE event);

// What sets an event at times of its own and can tell when (the emulated boards): the waits on
// the event ask it rather than have a thread of its own wake for each of those times. A wait asks
// it before it tests the event, again when the time it was given comes, and when told to ask
// again; so while anyone waits the event is set on time, and only the waiting thread wakes.
class EventPacer {
 public:
  using Clock = std::chrono::steady_clock;
  // Brings what sets the event up to now (it may set the event then) and answers when to ask
  // next; nothing: not before RepaceWaits. Called with no lock of the event held; never throws.
  virtual std::optional<Clock::time_point> Pace() = 0;
  // A wait blocks relying on it, and ends: with one of its events set (`signalled`) or not. A
  // wait that does not block (a poll, an event already set) only asks.
  virtual void WaitBegins() = 0;
  virtual void WaitEnds(bool signalled) = 0;

 protected:
  ~EventPacer() = default;
};

// FALSE for a null or closed handle. An event may have several pacers; the waits blocked on it
// take a new one at once.
BOOL AttachPacer(HANDLE event, std::shared_ptr<EventPacer> pacer);
// FALSE when the event has no such pacer. A wait that asked it before may still ask it once.
BOOL DetachPacer(HANDLE event, const EventPacer* pacer);
// The waits blocked on the event ask its pacers again (a time they answered came earlier).
BOOL RepaceWaits(HANDLE event);

// Owns one handle and closes it; for C++ callers that create events for themselves.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  [[nodiscard]] HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (h_ != nullptr) (void)CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace win
