#include "vcl/Messages.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <unordered_set>

namespace vcl {
namespace {

struct Message {
  std::thread::id thread;
  const std::function<void()>* run;
  enum { kQueued, kRunning, kDone } state = kQueued;
  std::exception_ptr thrown;
};

struct Queues {
  std::mutex mutex;
  std::condition_variable changed;  // a message was sent, ended, or senders are to look again
  std::deque<Message*> waiting;     // every thread's, in the order sent
  std::unordered_set<std::thread::id> ended;  // watched threads that have ended
};

// Never destroyed: threads may still send or process while the process ends.
Queues& TheQueues() {
  static Queues* queues = new Queues;
  return *queues;
}

bool WaitsFor(const Queues& q, std::thread::id thread) {
  return std::any_of(q.waiting.begin(), q.waiting.end(), [&](const Message* m) { return m->thread == thread; });
}

// Marks its thread ended as the thread ends. This library stays loaded, so the hook can run at
// any thread's end.
struct EndWatch {
  bool watched = false;
  ~EndWatch() {
    if (!watched) return;
    Queues& q = TheQueues();
    {
      std::lock_guard lock(q.mutex);
      q.ended.insert(std::this_thread::get_id());
    }
    q.changed.notify_all();
  }
};
thread_local EndWatch endWatch;

}  // namespace

void WatchThreadEnd() {
  if (endWatch.watched) return;
  endWatch.watched = true;
  Queues& q = TheQueues();
  std::lock_guard lock(q.mutex);
  q.ended.erase(std::this_thread::get_id());  // an id the system gave again
}

bool ThreadEnded(std::thread::id thread) {
  Queues& q = TheQueues();
  std::lock_guard lock(q.mutex);
  return q.ended.count(thread) != 0;
}

bool SendThreadMessage(std::thread::id thread, const std::function<void()>& message,
                       const std::function<bool()>& abandon) {
  if (thread == std::this_thread::get_id()) {
    message();
    return true;
  }
  Queues& q = TheQueues();
  Message m{thread, &message, Message::kQueued, nullptr};
  std::unique_lock lock(q.mutex);
  const auto givenUp = [&] { return (abandon && abandon()) || q.ended.count(thread) != 0; };
  if (givenUp()) return false;
  q.waiting.push_back(&m);
  // Told with the lock free, so that the woken thread does not wake only to wait for the lock.
  lock.unlock();
  q.changed.notify_all();
  lock.lock();
  q.changed.wait(lock, [&] { return m.state == Message::kDone || (m.state == Message::kQueued && givenUp()); });
  if (m.state == Message::kQueued) {
    q.waiting.erase(std::find(q.waiting.begin(), q.waiting.end(), &m));
    return false;
  }
  if (m.thrown) std::rethrow_exception(m.thrown);
  return true;
}

void WakeSenders() {
  Queues& q = TheQueues();
  std::lock_guard lock(q.mutex);
  q.changed.notify_all();
}

int ProcessMessages() {
  Queues& q = TheQueues();
  const std::thread::id self = std::this_thread::get_id();
  int ran = 0;
  // A finished message's sender is told with the lock free, so that it does not wake only to wait
  // for the lock; but only once the next message is taken, so that what it sends next is left for
  // the next call, as when it could not go on before this thread let the lock go.
  bool finished = false;
  std::unique_lock lock(q.mutex);
  for (;;) {
    const auto next = std::find_if(q.waiting.begin(), q.waiting.end(), [&](const Message* m) { return m->thread == self; });
    if (next == q.waiting.end()) {
      lock.unlock();
      if (finished) q.changed.notify_all();
      return ran;
    }
    Message* m = *next;
    q.waiting.erase(next);
    m->state = Message::kRunning;
    lock.unlock();
    if (finished) q.changed.notify_all();
    finished = false;
    std::exception_ptr thrown;
    try {
      (*m->run)();
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    // The sender may return and drop its message as soon as it sees it done.
    m->thrown = thrown;
    m->state = Message::kDone;
    finished = true;
    ++ran;
  }
}

bool WaitMessage(std::chrono::milliseconds timeout) {
  Queues& q = TheQueues();
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock lock(q.mutex);
  return q.changed.wait_for(lock, timeout, [&] { return WaitsFor(q, self); });
}

std::size_t PendingMessages(std::thread::id thread) {
  Queues& q = TheQueues();
  std::lock_guard lock(q.mutex);
  return static_cast<std::size_t>(
      std::count_if(q.waiting.begin(), q.waiting.end(), [&](const Message* m) { return m->thread == thread; }));
}

}  // namespace vcl
