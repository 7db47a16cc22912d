#include "LvOs.h"

#include <chrono>
#include <system_error>
#include <vector>

namespace cvlv {

namespace {

thread_local CLvThread* tCurrent = nullptr;

// The threads let go inside their host, made before the driver (which reaps them as it goes), so
// that it goes after it; one still in its host then (at an exit) is never joined or freed.
struct Orphans {
  ~Orphans() {
    for (auto& thread : threads) (void)thread.release();
  }
  std::mutex lock;
  std::vector<std::unique_ptr<CLvThread>> threads;
};
Orphans& TheOrphans() {
  static Orphans orphans;
  return orphans;
}

// Joins (by destroying them) the orphans whose routines have ended; gives back the others.
std::vector<std::unique_ptr<CLvThread>> JoinEnded(std::vector<std::unique_ptr<CLvThread>> threads) {
  std::vector<std::unique_ptr<CLvThread>> alive;
  for (auto& thread : threads)
    if (thread->IsRunning() || thread->IsOwnThread()) alive.push_back(std::move(thread));
  return alive;
}

}  // namespace

bool CLvEvent::Set() {
  {
    const std::lock_guard guard(lock_);
    set_ = true;
  }
  signalled_.notify_one();
  return true;
}

bool CLvEvent::Reset() {
  const std::lock_guard guard(lock_);
  set_ = false;
  return true;
}

bool CLvEvent::Wait(std::uint32_t milliseconds) {
  std::unique_lock guard(lock_);
  if (milliseconds == kInfinite) {
    signalled_.wait(guard, [this] { return set_; });
  } else if (!signalled_.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return set_; })) {
    return false;
  }
  set_ = false;
  return true;
}

bool CLvCriticalSection::Enter() {
  lock_.lock();
  return true;
}

bool CLvCriticalSection::Leave() {
  lock_.unlock();
  return true;
}

CLvThread::CLvThread(Routine routine) : routine_(routine) {}

CLvThread::~CLvThread() {
  if (thread_.joinable()) {
    // A worker deleting its own thread object cannot join itself; the design never does this.
    if (IsOwnThread()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

bool CLvThread::Start(void* argument) {
  const std::lock_guard guard(join_lock_);
  if (thread_.joinable() || routine_ == nullptr) return false;
  argument_ = argument;
  {
    const std::lock_guard host(host_lock_);
    host_closed_ = false;
  }
  (void)done_.Reset();
  running_.store(true, std::memory_order_release);
  try {
    thread_ = std::thread(&CLvThread::Trampoline, this);
  } catch (const std::system_error&) {
    running_.store(false, std::memory_order_release);
    return false;
  }
  id_.store(thread_.get_id());
  return true;
}

void CLvThread::Trampoline() {
  // Before the routine runs, so that a Join from the routine itself always sees its own thread.
  id_.store(std::this_thread::get_id());
  tCurrent = this;
  (void)routine_(argument_);
  tCurrent = nullptr;
  running_.store(false, std::memory_order_release);
  (void)done_.Set();
}

bool CLvThread::Join() {
  if (IsOwnThread()) return true;
  const std::lock_guard guard(join_lock_);
  if (thread_.joinable()) thread_.join();
  return true;
}

CLvThread* CLvThread::Current() noexcept { return tCurrent; }

bool CLvThread::CloseHost() {
  const std::lock_guard guard(host_lock_);
  host_closed_ = true;
  return in_host_;
}

void CLvThread::Orphan(std::unique_ptr<CLvThread> thread) {
  Orphans& orphans = TheOrphans();
  std::vector<std::unique_ptr<CLvThread>> ended;
  {
    const std::lock_guard guard(orphans.lock);
    orphans.threads.push_back(std::move(thread));
    ended.swap(orphans.threads);
  }
  // Joined outside the lock; what is still running goes back.
  std::vector<std::unique_ptr<CLvThread>> alive = JoinEnded(std::move(ended));
  const std::lock_guard guard(orphans.lock);
  for (auto& t : alive) orphans.threads.push_back(std::move(t));
}

void CLvThread::ReapOrphans(std::chrono::steady_clock::time_point until) {
  Orphans& orphans = TheOrphans();
  for (;;) {
    std::vector<std::unique_ptr<CLvThread>> threads;
    {
      const std::lock_guard guard(orphans.lock);
      threads.swap(orphans.threads);
    }
    std::vector<std::unique_ptr<CLvThread>> alive = JoinEnded(std::move(threads));
    bool waiting = false;
    for (const auto& t : alive) waiting = waiting || !t->IsOwnThread();
    {
      const std::lock_guard guard(orphans.lock);
      for (auto& t : alive) orphans.threads.push_back(std::move(t));
    }
    if (!waiting || std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

CLvWorker::Start CLvWorker::StartWorker(CLvThread::Routine routine, void* argument) {
  if (thread_ != nullptr) return Start::AlreadyThere;
  // In the field before the thread runs: the routine may look at its own worker.
  thread_ = std::make_unique<CLvThread>(routine);
  run_.store(true, std::memory_order_release);
  if (!thread_->Start(argument)) {
    run_.store(false, std::memory_order_release);
    thread_.reset();
    return Start::Failed;
  }
  return Start::Started;
}

void CLvWorker::Stop() {
  run_.store(false, std::memory_order_release);
  // The worker itself only ends its loop; its owner joins and deletes it later.
  if (thread_ == nullptr || thread_->IsOwnThread()) return;
  (void)thread_->Join();
  thread_.reset();
}

}  // namespace cvlv
