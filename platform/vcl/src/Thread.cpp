#include "vcl/Thread.h"

#include <pthread.h>

#include <atomic>
#include <exception>
#include <new>
#include <system_error>
#include <type_traits>

#include "vcl/Messages.h"

namespace vcl {
namespace {

// The thread window: made on the thread that makes the first live worker, gone with the last or
// with its thread, and then made again on the thread that makes the next live worker.
struct ThreadWindow {
  std::mutex mutex;
  int workers = 0;
  std::thread::id owner;
};

// Nothing to destroy, so a worker may still end while the process or the library unloads.
static_assert(std::is_trivially_destructible_v<ThreadWindow>);
ThreadWindow& Window() {
  static ThreadWindow window;
  return window;
}

// The window's thread, or none when it has ended (w.mutex held).
std::thread::id LiveOwner(ThreadWindow& w) {
  if (w.owner != std::thread::id() && ThreadEnded(w.owner)) w.owner = std::thread::id();
  return w.owner;
}

// The threads of this library (each deliverable carries its own run time) still running. A
// worker freed from inside a callback ends after its owner is gone, so the library answers
// whether it may be unloaded from this count too. A thread whose owner joins it drops out as its
// last step (that owner is still an object of this library); one that freed itself, once joined.
std::atomic<int> runningThreads{0};
static_assert(std::is_trivially_destructible_v<std::atomic<int>>);

// A thread that freed its own worker still runs this library's code after its last step (the
// rest of Run, its start routine and that routine's state): it is handed over here instead of
// detached and counts as running until it is joined. Each ended thread's stack stays mapped until
// then, so the library joins them at its next chance: the next worker's making, start or free,
// a count, and the next thread that frees itself, which joins the one before it.
struct EndedThread {
  EndedThread(std::thread&& t, EndedThread* after) : thread(std::move(t)), next(after) {}
  // Joined through its handle, so std::thread's destructor (which would end the process) never runs.
  ~EndedThread() {}
  union {
    std::thread thread;
  };
  EndedThread* next;
};
struct EndedThreads {
  std::mutex mutex;
  EndedThread* first = nullptr;  // what is left at exit or unload is only memory
};
static_assert(std::is_trivially_destructible_v<EndedThreads>);
EndedThreads& Ended() {
  static EndedThreads ended;
  return ended;
}

// Joins those that have ended, without waiting for the others.
void JoinEndedThreads() {
  EndedThreads& e = Ended();
  std::lock_guard lock(e.mutex);
  for (EndedThread** link = &e.first; *link;) {
    EndedThread* ended = *link;
    if (pthread_tryjoin_np(ended->thread.native_handle(), nullptr) != 0) {
      link = &ended->next;
      continue;
    }
    *link = ended->next;
    delete ended;
    runningThreads.fetch_sub(1, std::memory_order_release);
  }
}

// The calling thread, whose worker freed itself, at its very end: kept to be joined, while those
// kept before it are joined now (they have ended or are about to), so that at most one ended
// thread waits for the library's next chance.
void KeepEndedThread(std::thread&& self) {
  EndedThreads& e = Ended();
  EndedThread* before = nullptr;
  {
    std::lock_guard lock(e.mutex);
    before = e.first;
    e.first = new (std::nothrow) EndedThread(std::move(self), nullptr);
    if (!e.first) {
      self.detach();
      runningThreads.fetch_sub(1, std::memory_order_release);
    }
  }
  while (before) {
    EndedThread* next = before->next;
    before->thread.join();
    delete before;
    runningThreads.fetch_sub(1, std::memory_order_release);
    before = next;
  }
}

bool OnWindowThread() {
  ThreadWindow& w = Window();
  std::lock_guard lock(w.mutex);
  return LiveOwner(w) == std::this_thread::get_id();
}

}  // namespace

TThread::TThread() {
  JoinEndedThreads();
  ThreadWindow& w = Window();
  std::lock_guard lock(w.mutex);
  if (w.workers++ == 0 || LiveOwner(w) == std::thread::id()) {
    w.owner = std::this_thread::get_id();
    WatchThreadEnd();
  }
}

TThread::~TThread() {
  // The wake-up belongs to the derived object, which is gone by now: only the flag is set, and a
  // Synchronize waiting for the window gives up.
  terminated_.store(true, std::memory_order_release);
  WakeSenders();
  // A plain delete from its own thread leaves its thread joinable and so ends the process: Run
  // would go on with a freed object. Run takes its thread out before it deletes itself.
  WaitFor();
  ThreadWindow& w = Window();
  std::lock_guard lock(w.mutex);
  if (--w.workers == 0) w.owner = std::thread::id();
}

bool TThread::Synchronize(const std::function<void()>& method) {
  std::thread::id owner;
  {
    ThreadWindow& w = Window();
    std::lock_guard lock(w.mutex);
    owner = LiveOwner(w);
  }
  if (owner == std::thread::id()) return false;  // no window: its thread has ended
  const auto step = [this, &method] {
    stepThread_.store(std::this_thread::get_id());
    struct Clear {
      std::atomic<std::thread::id>& thread;
      ~Clear() { thread.store(std::thread::id()); }
    } clear{stepThread_};
    method();
  };
  // Given up also when the window's thread ends while the step waits for it.
  return SendThreadMessage(owner, step, [this] { return Terminated() || windowWaits_.load() > 0; });
}

bool TThread::InSynchronizedStep() const { return stepThread_.load() == std::this_thread::get_id(); }

bool TThread::Resume() {
  JoinEndedThreads();
  std::lock_guard lock(mutex_);
  if (started_) return true;
  runningThreads.fetch_add(1, std::memory_order_relaxed);
  try {
    thread_ = std::thread([this] { Run(); });
    worker_ = thread_.get_id();
  } catch (const std::system_error&) {
    runningThreads.fetch_sub(1, std::memory_order_release);
    return false;
  }
  started_ = true;
  return true;
}

void TThread::Run() {
  try {
    Execute();
  } catch (const std::exception& e) {
    std::lock_guard lock(mutex_);
    fatal_ = e.what();
  } catch (...) {
    std::lock_guard lock(mutex_);
    fatal_ = "unknown exception";
  }
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    handler = onTerminate_;
  }
  if (handler) handler();
  std::thread self;
  {
    std::lock_guard lock(mutex_);
    finished_.store(true, std::memory_order_release);
    done_.notify_all();
    if (freeAtEnd_) self = std::move(thread_);
  }
  if (!self.joinable()) {
    // Its owner joins it.
    runningThreads.fetch_sub(1, std::memory_order_release);
    return;
  }
  delete this;
  KeepEndedThread(std::move(self));
}

int TThread::RunningThreads() {
  JoinEndedThreads();
  return runningThreads.load(std::memory_order_acquire);
}

void TThread::Free(TThread* thread) {
  JoinEndedThreads();
  if (!thread) return;
  thread->Terminate();
  {
    std::lock_guard lock(thread->mutex_);
    // The worker waits for this very caller, so it ends only once the caller has returned.
    if (thread->started_ && (std::this_thread::get_id() == thread->worker_ || thread->InSynchronizedStep())) {
      thread->freeAtEnd_ = true;
      return;
    }
  }
  delete thread;
}

void TThread::FreeWhenEnded(TThread* thread) {
  JoinEndedThreads();
  if (!thread) return;
  thread->Terminate();
  {
    // Run reads the flag under the same lock as it marks its end.
    std::lock_guard lock(thread->mutex_);
    if (thread->started_ && !thread->Finished()) {
      thread->freeAtEnd_ = true;
      return;
    }
  }
  delete thread;
}

void TThread::Terminate() {
  terminated_.store(true, std::memory_order_release);
  std::function<void()> wakeUp;
  {
    std::lock_guard lock(mutex_);
    wakeUp = wakeUp_;
  }
  if (wakeUp) wakeUp();
  WakeSenders();
}

int TThread::WaitFor() {
  // The window's thread processes no messages while it waits here: the worker's steps give up.
  struct WindowWait {
    std::atomic<int>* waits = nullptr;
    void Begin(std::atomic<int>& count) {
      waits = &count;
      ++count;
      WakeSenders();
    }
    ~WindowWait() {
      if (waits) --*waits;
    }
  } windowWait;
  const bool fromWindow = OnWindowThread();
  std::thread joining;
  {
    std::unique_lock lock(mutex_);
    if (!started_ || std::this_thread::get_id() == worker_ || InSynchronizedStep()) return ReturnValue;
    if (fromWindow) windowWait.Begin(windowWaits_);
    if (!thread_.joinable()) {
      // Another caller is joining it: wait for the end with it.
      done_.wait(lock, [this] { return Finished(); });
      return ReturnValue;
    }
    joining = std::move(thread_);
  }
  joining.join();
  return ReturnValue;
}

std::string TThread::FatalMessage() const {
  std::lock_guard lock(mutex_);
  return fatal_;
}

void TThread::SetOnTerminate(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  onTerminate_ = std::move(handler);
}

void TThread::SetWakeUp(std::function<void()> wakeUp) {
  std::lock_guard lock(mutex_);
  wakeUp_ = std::move(wakeUp);
}

}  // namespace vcl
