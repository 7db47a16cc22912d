// Threads, events, critical sections and the worker protocol.
#include <atomic>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "LvOs.h"
#include "wait_until.h"

namespace cvlv {
namespace {

TEST(Event, IsAutomaticResetAndStartsUnsignalled) {
  CLvEvent event;
  EXPECT_FALSE(event.Wait(0));
  EXPECT_TRUE(event.Set());
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));  // the successful wait reset it
  EXPECT_TRUE(event.Set());
  EXPECT_TRUE(event.Reset());
  EXPECT_FALSE(event.Wait(1));
}

TEST(Event, WakesAWaiterOnAnotherThread) {
  CLvEvent event;
  std::atomic<bool> woke{false};
  std::thread waiter([&] { woke = event.Wait(CLvEvent::kInfinite); });
  EXPECT_TRUE(event.Set());
  waiter.join();
  EXPECT_TRUE(woke);
}

TEST(CriticalSection, CanBeEnteredAgainByItsHolder) {
  CLvCriticalSection section;
  EXPECT_TRUE(section.Enter());
  EXPECT_TRUE(section.Enter());
  EXPECT_TRUE(section.Leave());
  EXPECT_TRUE(section.Leave());
  const std::lock_guard guard(section);
}

TEST(Thread, ARoutineThatReturnsAtOnceLeavesItNotRunning) {
  CLvThread thread([](void*) -> std::int32_t { return 0; });
  EXPECT_TRUE(thread.Join());  // nothing started: at once
  EXPECT_TRUE(thread.Start(nullptr));
  EXPECT_TRUE(thread.Join());
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_TRUE(thread.Join());
  EXPECT_TRUE(thread.Start(nullptr));  // a joined thread object may run again
  EXPECT_TRUE(thread.Join());
}

TEST(Thread, CountsAsRunningFromStartUntilTheRoutineEnds) {
  struct Gate {
    CLvEvent open;
    std::atomic<int> passes{0};
  } gate;
  CLvThread thread([](void* argument) -> std::int32_t {
    auto* g = static_cast<Gate*>(argument);
    (void)g->open.Wait(CLvEvent::kInfinite);
    ++g->passes;
    return 0;
  });
  ASSERT_TRUE(thread.Start(&gate));
  EXPECT_TRUE(thread.IsRunning());
  (void)gate.open.Set();
  EXPECT_TRUE(thread.Join());
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(gate.passes, 1);
}

TEST(Thread, AJoinFromTheWorkerItselfReturnsAtOnce) {
  struct Self {
    CLvThread* thread = nullptr;
    std::atomic<bool> joined{false};
  } self;
  CLvThread thread([](void* argument) -> std::int32_t {
    auto* s = static_cast<Self*>(argument);
    s->joined = s->thread->Join();
    return 0;
  });
  self.thread = &thread;
  ASSERT_TRUE(thread.Start(&self));
  EXPECT_TRUE(thread.Join());
  EXPECT_TRUE(self.joined);
}

// A task with one worker field, as every task of the library has.
// The worker field comes last, so that it is destroyed (and joined) first.
struct FakeTask {
  std::unique_ptr<int> resource = std::make_unique<int>(0);  // what the worker uses
  std::atomic<int> passes{0};
  CLvWorker worker;

  static std::int32_t Routine(void* argument) {
    auto* task = static_cast<FakeTask*>(argument);
    EXPECT_TRUE(test_support::WaitUntil([task] {
      if (!task->worker.ShouldRun()) return true;
      ++*task->resource;
      ++task->passes;
      return false;
    })) << "the worker was never stopped";
    task->worker.SetResult(-10599);
    return 0;
  }
  // The clear: stop and join the worker, then let go of what it used.
  void Clear() {
    worker.Stop();
    resource.reset();
  }
};

TEST(Worker, StartsOnceAndIsJoinedBeforeItsTaskLetsGo) {
  FakeTask task;
  EXPECT_EQ(task.worker.StartWorker(&FakeTask::Routine, &task), CLvWorker::Start::Started);
  EXPECT_EQ(task.worker.StartWorker(&FakeTask::Routine, &task), CLvWorker::Start::AlreadyThere);
  task.Clear();  // at once: the routine may not even have begun
  EXPECT_FALSE(task.worker.Exists());
  EXPECT_EQ(task.worker.Result(), -10599);
}

TEST(Worker, ARoutineThatEndsByItselfIsStillJoined) {
  FakeTask task;
  ASSERT_EQ(task.worker.StartWorker([](void* a) -> std::int32_t {
    static_cast<FakeTask*>(a)->worker.SetResult(7);
    return 0;
  }, &task), CLvWorker::Start::Started);
  task.Clear();
  EXPECT_EQ(task.worker.Result(), 7);
  // A new start after the clear makes a new worker.
  task.resource = std::make_unique<int>(0);
  EXPECT_EQ(task.worker.StartWorker(&FakeTask::Routine, &task), CLvWorker::Start::Started);
  task.Clear();
}

TEST(Worker, AWorkerThatStopsItselfOnlyEndsItsLoop) {
  FakeTask task;
  ASSERT_EQ(task.worker.StartWorker([](void* a) -> std::int32_t {
    auto* t = static_cast<FakeTask*>(a);
    t->worker.Stop();
    t->worker.SetResult(t->worker.ShouldRun() ? 1 : 2);
    return 0;
  }, &task), CLvWorker::Start::Started);
  task.Clear();
  EXPECT_EQ(task.worker.Result(), 2);
}

// A worker held inside its host (an occurrence the host keeps until the stop has come back): a
// stop that lets it go returns at once, a new worker starts in its field, and the held one learns,
// as its host's call returns, that its task is no longer its own.
TEST(Worker, AWorkerLetGoInsideItsHostIsNotWaitedForAndTouchesNothingAfter) {
  static std::atomic<bool> inside{false}, release{false};
  static std::atomic<int> came_back{0};  // 1: the gate was still open, 2: closed
  struct Held {
    static std::int32_t Routine(void*) {
      const bool open = CLvThread::Current()->CallHost([] {
        inside = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
      came_back = open ? 1 : 2;  // nothing of the task from here on
      return 0;
    }
  };
  CLvWorker worker;
  ASSERT_EQ(worker.StartWorker(&Held::Routine, nullptr), CLvWorker::Start::Started);
  ASSERT_TRUE(test_support::WaitUntil([] { return inside.load(); }));
  worker.StopWaking([] {}, true);
  EXPECT_FALSE(worker.Exists());
  EXPECT_EQ(came_back, 0) << "the stop waited for the worker inside its host";
  EXPECT_EQ(worker.StartWorker([](void*) -> std::int32_t { return 0; }, nullptr), CLvWorker::Start::Started);
  worker.Stop();
  release = true;
  CLvThread::ReapOrphans(std::chrono::steady_clock::now() + test_support::kWaitBound);
  EXPECT_EQ(came_back, 2);
}

TEST(Worker, ATaskDestroyedWithARunningWorkerJoinsIt) {
  auto task = std::make_unique<FakeTask>();
  ASSERT_EQ(task->worker.StartWorker(&FakeTask::Routine, task.get()), CLvWorker::Start::Started);
  // Without a clear: the worker field's destructor stops and joins before the task's memory goes.
  task.reset();
}

}  // namespace
}  // namespace cvlv
