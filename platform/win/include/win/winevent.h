// Waitable events behind HANDLE values, with the Windows calls' names and results, for the
// places where a Windows form hands out events or waits on them together with its caller's.
//
// A handle points at the event object itself and every call works on that object alone: the
// library keeps no table, so copies of it linked into several shared objects of one process
// (the driver stand-in, corvane32, a program) all work on the same handles. A closed event's
// memory is kept (a few dozen bytes), so a stale handle fails instead of reaching freed memory
// or a later event.
#pragma once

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
