#include "vcl/Thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "vcl/Messages.h"

#include <gtest/gtest.h>

#include "wait_until.h"

namespace {

using test_support::WaitFor;
using test_support::WaitUntil;

// Waits for a stop that Terminate's wake-up gives, as a worker waits on its stop event.
class Waiter : public vcl::TThread {
 public:
  Waiter() {
    SetWakeUp([this] {
      std::lock_guard lock(mutex_);
      woken_ = true;
      wake_.notify_all();
    });
  }
  ~Waiter() override {
    Terminate();
    WaitFor();
  }

 protected:
  void Execute() override {
    std::unique_lock lock(mutex_);
    while (!Terminated()) {
      wake_.wait(lock, [this] { return woken_; });
    }
    ReturnValue = 7;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
};

TEST(TThread, SuspendedUntilResumedTerminatedAndJoined) {
  Waiter worker;
  EXPECT_FALSE(worker.Finished());
  EXPECT_EQ(worker.WaitFor(), 0);  // never started: returns at once
  bool ended = false;
  worker.SetOnTerminate([&] { ended = true; });
  ASSERT_TRUE(worker.Resume());
  ASSERT_TRUE(worker.Resume());  // once only
  worker.Terminate();
  EXPECT_EQ(worker.WaitFor(), 7);
  EXPECT_TRUE(worker.Finished());
  EXPECT_TRUE(ended);
  EXPECT_EQ(worker.WaitFor(), 7);
}

class Thrower : public vcl::TThread {
 public:
  ~Thrower() override { WaitFor(); }

 protected:
  void Execute() override { throw std::runtime_error("_CvAInGetScans failed with error 12"); }
};

TEST(TThread, AnExceptionEndsTheWorkerAndIsKept) {
  Thrower worker;
  ASSERT_TRUE(worker.Resume());
  worker.WaitFor();
  EXPECT_TRUE(worker.Finished());
  EXPECT_EQ(worker.FatalMessage(), "_CvAInGetScans failed with error 12");
}

TEST(TThread, TwoWaitersBothSeeTheEnd) {
  Waiter worker;
  ASSERT_TRUE(worker.Resume());
  std::thread other([&] { EXPECT_EQ(worker.WaitFor(), 7); });
  worker.Terminate();
  EXPECT_EQ(worker.WaitFor(), 7);
  other.join();
}

// Sends its steps to the thread window one after another; a step that throws ends it.
class Syncer : public vcl::TThread {
 public:
  explicit Syncer(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) {}
  ~Syncer() override {
    Terminate();
    WaitFor();
  }
  std::vector<bool> results;  // read after WaitFor

 protected:
  void Execute() override {
    for (const auto& step : steps_) results.push_back(Synchronize(step));
  }

 private:
  std::vector<std::function<void()>> steps_;
};

constexpr std::chrono::seconds kLongEnough{20};

TEST(TThread, SynchronizedStepsRunOnTheWindowsThreadWhenItProcessesMessages) {
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id ranOn;
  std::atomic<int> ran{0};
  Syncer first({});  // made here: this thread owns the window while it lives
  std::unique_ptr<Syncer> second;
  std::thread([&] {
    second = std::make_unique<Syncer>(std::vector<std::function<void()>>{
        [&] {
          ranOn = std::this_thread::get_id();
          ++ran;
        },
        [] { throw std::runtime_error("_CvGetUserEvents failed with error 3"); }});
  }).join();
  ASSERT_TRUE(second->Resume());
  ASSERT_TRUE(vcl::WaitMessage(kLongEnough));
  EXPECT_EQ(ran, 0);  // waits until this thread processes its messages
  EXPECT_EQ(vcl::PendingMessages(self), 1u);
  EXPECT_EQ(vcl::ProcessMessages(), 1);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(ranOn, self);
  ASSERT_TRUE(vcl::WaitMessage(kLongEnough));
  EXPECT_EQ(vcl::ProcessMessages(), 1);
  second->WaitFor();
  EXPECT_EQ(second->results, std::vector<bool>{true});
  EXPECT_EQ(second->FatalMessage(), "_CvGetUserEvents failed with error 3");
  // To the calling thread itself a message runs at once.
  EXPECT_TRUE(vcl::SendThreadMessage(self, [&] { ++ran; }, {}));
  EXPECT_EQ(ran, 2);
}

// A stop from the window's thread, which then processes no messages, still ends the worker: the
// step it waited with never runs, now or later.
TEST(TThread, ATerminatedWorkerGivesUpTheStepItWaitsWith) {
  bool ran = false;
  Syncer worker({[&] { ran = true; }});
  ASSERT_TRUE(worker.Resume());
  ASSERT_TRUE(vcl::WaitMessage(kLongEnough));
  worker.Terminate();
  worker.WaitFor();
  EXPECT_EQ(worker.results, std::vector<bool>{false});
  EXPECT_EQ(vcl::PendingMessages(std::this_thread::get_id()), 0u);
  EXPECT_EQ(vcl::ProcessMessages(), 0);
  EXPECT_FALSE(ran);
  // Terminated before it sends, it sends nothing.
  Syncer late({[&] { ran = true; }});
  late.Terminate();
  ASSERT_TRUE(late.Resume());
  late.WaitFor();
  EXPECT_EQ(late.results, std::vector<bool>{false});
  EXPECT_FALSE(ran);
}

// A window whose thread ends is gone: the step sent to it is given up (false, the worker not
// terminated), and the next worker made makes the window again, on its own thread.
TEST(TThread, AWindowWhoseThreadEndedIsMadeAgainByTheNextWorker) {
  std::unique_ptr<Syncer> first;
  std::atomic<bool> made{false}, end{false};
  std::thread owner([&] {
    first = std::make_unique<Syncer>(std::vector<std::function<void()>>{});
    made = true;
    EXPECT_TRUE(WaitUntil([&] { return end.load(); })) << "the window's thread was never let end";
  });
  ASSERT_TRUE(WaitUntil([&] { return made.load(); }));
  bool ran = false;
  Syncer stranded({[&] { ran = true; }});
  ASSERT_TRUE(stranded.Resume());
  EXPECT_TRUE(WaitUntil([&] { return vcl::PendingMessages(owner.get_id()) != 0; }))
      << "the step never reached the window's thread";
  end = true;
  owner.join();
  ASSERT_TRUE(WaitUntil([&] { return stranded.Finished(); })) << "a step left waiting for a thread that has ended";
  EXPECT_EQ(stranded.results, std::vector<bool>{false});
  EXPECT_FALSE(stranded.Terminated());
  EXPECT_FALSE(ran);

  std::thread::id ranOn;
  Syncer next({[&] { ranOn = std::this_thread::get_id(); }});
  ASSERT_TRUE(next.Resume());
  ASSERT_TRUE(vcl::WaitMessage(kLongEnough));
  EXPECT_EQ(vcl::ProcessMessages(), 1);
  next.WaitFor();
  EXPECT_EQ(next.results, std::vector<bool>{true});
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  first.reset();
}

// A step under way when the stop comes is finished before the worker gives up waiting.
TEST(TThread, AStepUnderWayEndsBeforeTheWorkerDoes) {
  std::atomic<bool> inside{false}, release{false};
  Syncer worker({[&] {
    inside = true;
    EXPECT_TRUE(WaitUntil([&] { return release.load(); })) << "the step was never released";
  }});
  ASSERT_TRUE(worker.Resume());
  ASSERT_TRUE(vcl::WaitMessage(kLongEnough));
  std::thread stopper([&] {
    EXPECT_TRUE(WaitUntil([&] { return inside.load(); })) << "the step never began";
    worker.Terminate();
    EXPECT_FALSE(worker.Finished());  // it still waits for the step
    release = true;
    worker.WaitFor();
  });
  EXPECT_EQ(vcl::ProcessMessages(), 1);
  stopper.join();
  EXPECT_EQ(worker.results, std::vector<bool>{true});
}

// Runs its body on its own thread, or hands it to the window's thread; tells when it is deleted.
class Caller : public vcl::TThread {
 public:
  Caller(std::function<void(Caller&)> body, bool synchronized, std::atomic<bool>& deleted)
      : body_(std::move(body)), synchronized_(synchronized), deleted_(deleted) {}
  ~Caller() override {
    Terminate();
    WaitFor();
    deleted_ = true;
  }
  std::atomic<int> ranAfter{0};  // whether Execute went on after the body returned
  std::atomic<bool> given_up{false};

 protected:
  void Execute() override {
    if (synchronized_) {
      given_up = !Synchronize([this] { body_(*this); });
    } else {
      body_(*this);
    }
    ranAfter = 1;  // the object must still be alive here
  }

 private:
  std::function<void(Caller&)> body_;
  bool synchronized_;
  std::atomic<bool>& deleted_;
};

// A host that frees a worker from inside the worker's callback, on the worker's own thread or on
// the thread its step runs on: the call returns, the worker ends what it was doing and deletes
// itself as it ends, whoever waits for it meanwhile returns at once.
TEST(TThread, AWorkerFreedFromInsideItsOwnCallbackEndsAndDeletesItself) {
  for (bool synchronized : {false, true}) {
    std::atomic<bool> deleted{false}, returned{false};
    vcl::ThreadPtr<Caller> worker;
    worker = vcl::MakeThread<Caller>(
        [&](Caller& self) {
          EXPECT_EQ(self.WaitFor(), 0);  // it waits for this caller: at once
          worker.reset();
          EXPECT_FALSE(deleted);
          returned = true;
        },
        synchronized, deleted);
    ASSERT_TRUE(worker->Resume());
    const bool deletedInTime = WaitUntil([&] {
      vcl::ProcessMessages();
      return deleted.load();
    });
    EXPECT_TRUE(returned) << synchronized;
    EXPECT_TRUE(deletedInTime) << synchronized;
    EXPECT_FALSE(worker);
    // Its thread is counted until its very end, so that its library stays loaded until then.
    EXPECT_EQ(WaitFor(vcl::TThread::RunningThreads, [](auto n) { return n == 0; }), 0) << synchronized;
  }
}

// What a thread runs at its very end, after its start routine has returned: here it waits.
std::atomic<bool> lingering{false}, mayEnd{false};
struct Lingering {
  bool used = false;
  ~Lingering() {
    if (!used) return;
    lingering = true;
    // No assertion here, after the thread's start routine: the test checks what it waited for.
    (void)WaitUntil([] { return mayEnd.load(); });
  }
};
thread_local Lingering lingeringEnd;

// A worker that freed itself still runs after its object is gone: the library that made it must
// not count it as ended (and be unloaded) before its thread has really ended.
TEST(TThread, AWorkerFreedFromItsOwnThreadIsCountedUntilItsThreadHasEnded) {
  std::atomic<bool> deleted{false};
  vcl::ThreadPtr<Caller> worker;
  worker = vcl::MakeThread<Caller>(
      [&](Caller&) {
        lingeringEnd.used = true;
        worker.reset();
      },
      false, deleted);
  ASSERT_TRUE(worker->Resume());
  ASSERT_TRUE(WaitUntil([&] { return deleted && lingering; }));
  EXPECT_EQ(vcl::TThread::RunningThreads(), 1);
  mayEnd = true;
  EXPECT_EQ(WaitFor(vcl::TThread::RunningThreads, [](auto n) { return n == 0; }), 0);
}

// Elsewhere freeing waits for the end, and a worker that never ran is deleted at once.
TEST(TThread, FreeingElsewhereWaitsForTheEnd) {
  std::atomic<bool> deleted{false};
  auto idle = vcl::MakeThread<Caller>([](Caller&) {}, false, deleted);
  idle.reset();
  EXPECT_TRUE(deleted);
  deleted = false;
  auto waiter = vcl::MakeThread<Caller>(
      [](Caller& self) {
        EXPECT_TRUE(WaitUntil([&] { return self.Terminated(); })) << "freeing never stopped the worker";
      },
      false, deleted);
  ASSERT_TRUE(waiter->Resume());
  waiter.reset();
  EXPECT_TRUE(deleted);
}

// A worker let go of without waiting, from a thread it waits for: the call returns at once, the
// worker goes on until it is let go of and deletes itself as it ends; one that never ran, or has
// ended, is deleted at once.
TEST(TThread, FreeWhenEndedNeverWaits) {
  std::atomic<bool> deleted{false}, mayGoOn{false};
  vcl::TThread::FreeWhenEnded(new Caller([](Caller&) {}, false, deleted));
  EXPECT_TRUE(deleted);
  deleted = false;
  auto* ended = new Caller([](Caller&) {}, false, deleted);
  ASSERT_TRUE(ended->Resume());
  ASSERT_TRUE(WaitUntil([&] { return ended->Finished(); }));
  vcl::TThread::FreeWhenEnded(ended);
  EXPECT_TRUE(deleted);
  deleted = false;
  auto* held = new Caller(
      [&](Caller& self) { EXPECT_TRUE(WaitUntil([&] { return self.Terminated() && mayGoOn; })) << "never let go of"; },
      false, deleted);
  ASSERT_TRUE(held->Resume());
  vcl::TThread::FreeWhenEnded(held);
  EXPECT_FALSE(deleted);
  mayGoOn = true;
  EXPECT_TRUE(WaitUntil([&] { return deleted.load(); }));
  EXPECT_EQ(WaitFor(vcl::TThread::RunningThreads, [](auto n) { return n == 0; }), 0);
}

// The window's thread waiting for a worker processes no messages: the step the worker sends
// meanwhile is given up (false, not run), so a worker that then ends by itself is joined.
TEST(TThread, AStepSentWhileTheWindowsThreadWaitsForTheWorkerIsGivenUp) {
  std::atomic<bool> deleted{false}, ran{false};
  {
    Caller worker([&](Caller&) { ran = true; }, true, deleted);
    ASSERT_TRUE(worker.Resume());
    worker.WaitFor();
    EXPECT_TRUE(worker.given_up);
    EXPECT_FALSE(worker.Terminated());
    EXPECT_EQ(worker.ranAfter, 1);
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(vcl::PendingMessages(std::this_thread::get_id()), 0u);
}

}  // namespace
