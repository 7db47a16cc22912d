// The worker-thread base of the VCL-era workers: made suspended (a worker made running is
// resumed by its maker once it is built), started by Resume,
// asked to end by Terminate (a flag that Execute checks, and an optional wake-up of its waits),
// joined by WaitFor. An exception that leaves Execute ends the thread and is kept as its fatal
// message. OnTerminate runs on the worker's own thread after Execute; a window that wants it on
// its thread queues it there. Synchronize runs a step of the worker on the thread that owns the
// thread window: the thread that made the first of the workers alive now, or, once that thread
// has ended, the thread that made the next.
//
// A worker that calls back into a host may be freed by that host from inside the callback: on its
// own thread, or on the thread its Synchronize waits for. Its owner holds it in a ThreadPtr,
// whose freeing never waits for a worker that waits for the caller.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace vcl {

class TThread {
 public:
  TThread();
  // Sets Terminated (without the wake-up) and waits. A derived class whose Execute uses its own
  // members must call Terminate and WaitFor in its own destructor, before those members go.
  // Deleting a worker from its own Execute or from one of its steps is undefined: free it through
  // Free (a ThreadPtr) there.
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts Execute; later calls do nothing. False when no thread could be made.
  bool Resume();
  // Sets Terminated and calls the wake-up, so that a wait of Execute returns early.
  void Terminate();
  // Joins the thread (at once when it never started) and returns ReturnValue. From the worker
  // itself, and from inside one of its Synchronize steps (which the worker waits for), it returns
  // at once. While the window's thread waits here, the steps the worker sends are given up.
  int WaitFor();

  // Terminates the worker and deletes it once it has ended. Called from the worker itself or from
  // inside one of its steps, where it cannot end first, it returns at once and the worker deletes
  // itself on its own thread as it ends; anywhere else it waits for the end. Such an ended thread
  // is joined at the library's next chance (the next worker made, started or freed, a count, the
  // next worker that frees itself): no more than one waits to be joined at a time.
  static void Free(TThread* thread);
  struct Deleter {
    void operator()(TThread* thread) const { Free(thread); }
  };
  // Terminates the worker and lets it delete itself as it ends, waiting for it on no thread: for a
  // worker that may be inside a host which waits for the caller. One that never started, or has
  // ended already, is deleted at once. Its thread is joined as Free's self-freed ones are.
  static void FreeWhenEnded(TThread* thread);
  // The workers of the calling library (its own copy of this run time) whose thread has not
  // ended yet: a library that hands out workers stays loaded while one runs. A worker that freed
  // itself counts until its thread has really ended; this call joins the ones that have.
  [[nodiscard]] static int RunningThreads();

  [[nodiscard]] bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  [[nodiscard]] bool Finished() const { return finished_.load(std::memory_order_acquire); }
  [[nodiscard]] std::string FatalMessage() const;
  // Whether the calling thread is running one of this worker's Synchronize methods now: the
  // worker waits for that very step, so a stop made from it must not wait for the worker.
  [[nodiscard]] bool InSynchronizedStep() const;

  void SetOnTerminate(std::function<void()> handler);
  // Called by Terminate on the terminating thread: typically sets the worker's stop event.
  void SetWakeUp(std::function<void()> wakeUp);

 protected:
  virtual void Execute() = 0;
  // From Execute: runs `method` on the thread window's thread when that thread processes its
  // messages, and waits for it (true; what it threw is thrown here). Returns false, the method
  // not run, once the worker is terminated while it waits, so that a stop never waits on a thread
  // that processes no messages, and when the window's thread has ended (before or during the
  // wait) and no live worker has been made since, whose thread would have the window. On the
  // window's own thread the method runs at once.
  [[nodiscard]] bool Synchronize(const std::function<void()>& method);
  std::atomic<int> ReturnValue{0};

 private:
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable done_;
  std::thread thread_;
  std::thread::id worker_;
  std::function<void()> onTerminate_;
  std::function<void()> wakeUp_;
  std::string fatal_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<std::thread::id> stepThread_{};
  std::atomic<int> windowWaits_{0};  // WaitFor calls of the window's thread under way
  bool started_ = false;
  bool freeAtEnd_ = false;
};

// The owner of a worker that may be freed from inside its own callbacks.
template <class T>
using ThreadPtr = std::unique_ptr<T, TThread::Deleter>;
template <class T, class... Args>
ThreadPtr<T> MakeThread(Args&&... args) {
  return ThreadPtr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace vcl
