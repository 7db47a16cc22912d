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

 private:
  void Trampoline();

  Routine routine_;
  void* argument_ = nullptr;
  CLvEvent done_;
  std::atomic<std::thread::id> id_{};
  std::atomic<bool> running_{false};
  std::mutex join_lock_;  // one joiner at a time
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
  // then joins as Stop does.
  template <typename Wake>
  void StopWaking(Wake&& wake) {
    RequestStop();
    while (thread_ != nullptr && !thread_->IsOwnThread() && thread_->IsRunning()) {
      wake();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Stop();
  }

  bool Exists() const { return thread_ != nullptr; }
  // The calling thread is this worker, asked to end: it ends once the call it is in returns.
  bool EndingOnThisThread() const { return thread_ != nullptr && thread_->IsOwnThread() && !ShouldRun(); }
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
