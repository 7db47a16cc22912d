// The library's threads, events and critical sections, over the standard library, and the one
// protocol every worker of a task follows (CLvWorker): created on first use with the run flag
// set, never a second one while it exists, and always stopped and joined before its task lets go
// of what the worker uses.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "com/outgoing.h"

namespace cvlv {

// An automatic-reset event, created unsignalled.
class CLvEvent {
 public:
  static constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

  bool Set();
  bool Reset();
  // True only when the event was signalled within `milliseconds` (kInfinite: no limit); a
  // successful wait resets it.
  bool Wait(std::uint32_t milliseconds);

 private:
  std::mutex lock_;
  std::condition_variable signalled_;
  bool set_ = false;
};

// A recursive lock, as a critical section is; also usable with std::lock_guard.
class CLvCriticalSection {
 public:
  bool Enter();
  bool Leave();
  void lock() { (void)Enter(); }
  void unlock() { (void)Leave(); }

 private:
  std::recursive_mutex lock_;
};

// A worker thread. Unlike a detached thread, it stays joinable, and it counts as running from
// Start on, so that an owner that stops it at once still waits for the routine to end.
//
// Its calls into the host (a LabVIEW occurrence) pass a gate that its owner's stop closes. The
// host may hold such a call until the thread that stops this worker has come back (another
// worker's occurrence that clears this task while this one clears that), so a stop made inside a
// call of ours into a host lets a worker inside its host go rather than wait for it: the worker
// then touches nothing of its task again, and the thread is joined once it has ended (Orphan).
class CLvThread {
 public:
  using Routine = std::int32_t (*)(void* argument);

  explicit CLvThread(Routine routine);
  CLvThread(const CLvThread&) = delete;
  CLvThread& operator=(const CLvThread&) = delete;
  // Joins a thread still running; never leaves one behind that could touch the object.
  ~CLvThread();

  // Starts the routine once; false when a thread could not be created or was started before.
  bool Start(void* argument);
  // Waits for the routine to end and joins the thread; at once when called from the worker
  // itself or when nothing was started.
  bool Join();
  bool IsRunning() const { return running_.load(std::memory_order_acquire); }
  bool IsOwnThread() const { return std::this_thread::get_id() == id_.load(); }

  // The thread object whose routine runs on the calling thread; null on any other thread.
  static CLvThread* Current() noexcept;
  // From the routine: one call into the host, marked as a call into a client for every library
  // of ours, unless the owner has closed the gate. False when it was not made or the gate was
  // closed during it: the routine then ends at once, touching nothing of its task.
  template <class Call>
  bool CallHost(Call&& call) {
    {
      const std::lock_guard guard(host_lock_);
      if (host_closed_) return false;
      in_host_ = true;
    }
    {
      const com::OutgoingCall outgoing;
      call();
    }
    const std::lock_guard guard(host_lock_);
    in_host_ = false;
    return !host_closed_;
  }
  // The owner's stop: no call into the host begins from now on. Whether one is under way.
  bool CloseHost();

  // Takes over a thread whose owner lets it go inside its host: joined, and the object freed, once
  // its routine has ended (by the next Orphan, or by ReapOrphans).
  static void Orphan(std::unique_ptr<CLvThread> thread);
  // Joins the orphans whose routines have ended; waits for the others until `until`, except one
  // on the calling thread (an exit from inside its host's call). Those still in their host then
  // stay, never joined: the process ends around them.
  static void ReapOrphans(std::chrono::steady_clock::time_point until);

 private:
  void Trampoline();

  Routine routine_;
  void* argument_ = nullptr;
  CLvEvent done_;
  std::atomic<std::thread::id> id_{};
  std::atomic<bool> running_{false};
  std::mutex join_lock_;  // one joiner at a time
  std::mutex host_lock_;  // the gate of the calls into the host
  bool in_host_ = false;
  bool host_closed_ = false;
  std::thread thread_;
};

// The single worker field of a task with its run flag and last result.
class CLvWorker {
 public:
  enum class Start { Started, AlreadyThere, Failed };

  CLvWorker() = default;
  CLvWorker(const CLvWorker&) = delete;
  CLvWorker& operator=(const CLvWorker&) = delete;
  ~CLvWorker() { Stop(); }

  // Creates the worker with the run flag set, unless one exists already (then nothing starts).
  // A thread that cannot be created leaves no worker behind.
  Start StartWorker(CLvThread::Routine routine, void* argument);
  // Drops the run flag, joins the worker and deletes it. From the worker itself it only drops the
  // flag: the thread object stays until its owner stops it.
  void Stop();
  // Only drops the run flag, so that the owner can wake the worker's wait before it joins.
  void RequestStop() { run_.store(false, std::memory_order_release); }
  // For a worker that blocks in a board wait: drops the run flag, then calls `wake` (which ends
  // the wait) until the routine has ended, so that a wait entered just after a wake-up ends too;
  // then joins as Stop does. A worker that calls its host has its gate closed first; one inside
  // that call is let go, not waited for (CLvThread::Orphan), when `let_go` says so or the caller
  // is the worker itself: its task is then free of it at once, and a new worker may start.
  template <typename Wake>
  void StopWaking(Wake&& wake, bool let_go = false) {
    RequestStop();
    if (thread_ != nullptr && thread_->CloseHost() && (let_go || thread_->IsOwnThread())) {
      CLvThread::Orphan(std::move(thread_));
      return;
    }
    while (thread_ != nullptr && !thread_->IsOwnThread() && thread_->IsRunning()) {
      wake();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Stop();
  }

  bool Exists() const { return thread_ != nullptr; }
  bool IsRunning() const { return thread_ != nullptr && thread_->IsRunning(); }
  // Read by the routine on every pass.
  bool ShouldRun() const { return run_.load(std::memory_order_acquire); }
  void SetResult(std::int32_t result) { result_.store(result, std::memory_order_release); }
  std::int32_t Result() const { return result_.load(std::memory_order_acquire); }

 private:
  std::unique_ptr<CLvThread> thread_;
  std::atomic<bool> run_{false};
  std::atomic<std::int32_t> result_{0};
};

// One export in flight for its whole course, counted so that the driver's destruction (at unload
// or at a host's exit, whose thread may be one of ours) lets go of nothing that a call on another
// thread still uses.
class CallInFlight {
 public:
  CallInFlight() noexcept {
    ++here_;
    calls_.fetch_add(1);
  }
  ~CallInFlight() {
    calls_.fetch_sub(1);
    --here_;
  }
  CallInFlight(const CallInFlight&) = delete;
  CallInFlight& operator=(const CallInFlight&) = delete;

  // The calls in flight on threads other than the caller's.
  static std::int32_t OnOtherThreads() noexcept { return calls_.load() - here_; }

 private:
  static inline std::atomic<std::int32_t> calls_{0};
  static inline thread_local std::int32_t here_ = 0;
};

}  // namespace cvlv
