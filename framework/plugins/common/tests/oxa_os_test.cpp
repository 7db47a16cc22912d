// The lock, the event and the worker thread of the plug-ins' OS layer.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "oxaplugin/OxaOs.h"
#include "wait_until.h"

namespace {

TEST(OxaOsMutex, KeepsThreadsApartAndForgivesStrayUnlocks) {
  COxaOsMutex mutex;
  EXPECT_TRUE(mutex.Unlock());  // not locked: nothing happens

  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        mutex.Lock();
        ++counter;
        mutex.Unlock();
        mutex.Unlock();  // an error path's extra Unlock leaves nobody else's lock
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 20000);
}

TEST(OxaOsMutex, AnUnlockByAnotherThreadDoesNotLeaveTheHoldersLock) {
  COxaOsMutex mutex;
  mutex.Lock();
  std::thread([&] { EXPECT_TRUE(mutex.Unlock()); }).join();
  // Still ours: locking again nests, and two Unlocks leave it for others.
  mutex.Lock();
  mutex.Unlock();
  mutex.Unlock();
  bool taken = false;
  std::thread([&] {
    mutex.Lock();
    taken = true;
    mutex.Unlock();
  }).join();
  EXPECT_TRUE(taken);
}

TEST(OxaOsEvent, AutoResetSignalIsConsumedByOneWait) {
  COxaOsEvent event;
  EXPECT_FALSE(event.Wait(0));
  EXPECT_TRUE(event.Set());
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));  // consumed
  event.Set();
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));  // two sets, one signal
  event.Set();
  EXPECT_TRUE(event.Reset());
  EXPECT_FALSE(event.Wait(0));
}

TEST(OxaOsEvent, AWaitIsWokenBySetFromAnotherThread) {
  for (int timeout : {-1, 60'000}) {
    COxaOsEvent event;
    bool result = false;
    std::thread waiter([&] { result = event.Wait(timeout); });
    event.Set();
    waiter.join();
    EXPECT_TRUE(result) << timeout;
    EXPECT_FALSE(event.Wait(0));
  }
}

struct Gate {
  COxaOsEvent begun, release;
  std::atomic<int> runs{0};
  void* seen = nullptr;
};

int GatedBody(void* argument) {
  auto* gate = static_cast<Gate*>(argument);
  gate->seen = argument;
  gate->begun.Set();
  gate->release.Wait(-1);
  ++gate->runs;
  return 7;
}

// Every behaviour holds whether the thread ends with each run or is kept between runs.
class OxaOsThreadLives : public testing::TestWithParam<COxaOsThread::Life> {};

TEST_P(OxaOsThreadLives, RunsTheBodyAndReportsItWhileItRuns) {
  COxaOsThread thread(GetParam());
  Gate gate;
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_TRUE(thread.Join());  // nothing started: returns at once
  ASSERT_TRUE(thread.Start(&GatedBody, &gate));
  ASSERT_TRUE(gate.begun.Wait(-1));
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_FALSE(thread.Start(&GatedBody, &gate));  // its body still runs
  gate.release.Set();
  EXPECT_TRUE(thread.Join());
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(gate.runs.load(), 1);
  EXPECT_EQ(gate.seen, &gate);
  EXPECT_TRUE(thread.Join());  // a second Join returns at once
  EXPECT_FALSE(thread.Start(nullptr, nullptr));
}

TEST_P(OxaOsThreadLives, IsReusedForEveryRun) {
  COxaOsThread thread(GetParam());
  std::atomic<int> runs{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(thread.Start([](void* a) { return ++*static_cast<std::atomic<int>*>(a); }, &runs));
    // No Join between the runs: Start reaps the finished run itself.
    // A run counts as finished once IsRunning says so, not when its body has counted.
    ASSERT_TRUE(test_support::WaitUntil([&] { return runs.load() == i + 1 && !thread.IsRunning(); }))
        << "run " << i + 1;
  }
  thread.Join();
  EXPECT_EQ(runs.load(), 3);
}

// An owner whose worker destroys it: the worker must not touch the freed object afterwards
// (AddressSanitizer reports it when it does).
TEST_P(OxaOsThreadLives, MayBeDestroyedByItsOwnWorker) {
  struct Owner {
    Owner(COxaOsThread::Life life, std::atomic<bool>* flag) : thread(life), done(flag) {}
    COxaOsThread thread;
    std::atomic<bool>* done;
  };
  std::atomic<bool> done{false};
  auto* owner = new Owner(GetParam(), &done);
  ASSERT_TRUE(owner->thread.Start(
      [](void* a) {
        auto* self = static_cast<Owner*>(a);
        std::atomic<bool>* flag = self->done;
        delete self;
        flag->store(true);
        return 0;
      },
      owner));
  ASSERT_TRUE(test_support::WaitUntil([&] { return done.load(); })) << "the worker never ran";
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the detached worker finish
}

struct SelfJoin {
  explicit SelfJoin(COxaOsThread::Life life) : thread(life) {}
  COxaOsThread thread;
  bool joined = false;
  bool restarted = true;
};

TEST_P(OxaOsThreadLives, AWorkerJoiningOrRestartingItselfReturnsAtOnce) {
  SelfJoin self(GetParam());
  ASSERT_TRUE(self.thread.Start(
      [](void* a) {
        auto* s = static_cast<SelfJoin*>(a);
        s->joined = s->thread.Join();
        s->restarted = s->thread.Start([](void*) { return 0; }, nullptr);
        return 0;
      },
      &self));
  self.thread.Join();
  EXPECT_TRUE(self.joined);
  EXPECT_FALSE(self.restarted);
}

TEST_P(OxaOsThreadLives, DestroyingTheObjectWaitsForARunStillThere) {
  std::atomic<bool> finished{false};
  {
    auto thread = std::make_unique<COxaOsThread>(GetParam());
    ASSERT_TRUE(thread->Start(
        [](void* a) {
          auto* f = static_cast<std::atomic<bool>*>(a);
          f->store(true);
          return 0;
        },
        &finished));
    // Destroyed without a Join: the run is waited for, not left behind on a freed object.
  }
  EXPECT_TRUE(finished.load());
}

// The threads the bodies given it ran on, in order.
struct ThreadsSeen {
  std::mutex lock;
  std::vector<std::thread::id> threads;
  static int Note(void* a) {
    auto* seen = static_cast<ThreadsSeen*>(a);
    const std::lock_guard hold(seen->lock);
    seen->threads.push_back(std::this_thread::get_id());
    return 0;
  }
};

// A kept thread serves every run, one after the other, and runs nothing more once the object
// ends, also when it ends between runs or with a run handed over just before.
TEST(OxaOsThread, AKeptThreadServesEveryRunAndEndsWithItsObject) {
  ThreadsSeen seen;
  {
    COxaOsThread thread(COxaOsThread::Life::KeptBetweenRuns);
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(thread.Start(&ThreadsSeen::Note, &seen));
      ASSERT_TRUE(thread.Join());
      EXPECT_FALSE(thread.IsRunning());
    }
    ASSERT_TRUE(thread.Start(&ThreadsSeen::Note, &seen));  // destroyed with this run handed over, not joined
  }
  ASSERT_EQ(seen.threads.size(), 51U);
  for (const std::thread::id id : seen.threads) EXPECT_EQ(id, seen.threads.front());
  EXPECT_NE(seen.threads.front(), std::this_thread::get_id());
}

// A kept thread made ready before its first Start serves that Start and the next on itself, and
// one never started ends with its object; a thread per run has nothing to make ready.
TEST(OxaOsThread, AThreadMadeReadyServesItsFirstStartAndEndsWithItsObjectUnstarted) {
  {
    COxaOsThread unstarted(COxaOsThread::Life::KeptBetweenRuns);
    EXPECT_TRUE(unstarted.Ready());
  }
  COxaOsThread perRun(COxaOsThread::Life::PerRun);
  EXPECT_FALSE(perRun.Ready());

  ThreadsSeen runs;
  COxaOsThread thread(COxaOsThread::Life::KeptBetweenRuns);
  ASSERT_TRUE(thread.Ready());
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_TRUE(thread.Join());  // nothing handed over yet: returns at once
  ASSERT_TRUE(thread.Ready());  // already there
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(thread.Start(&ThreadsSeen::Note, &runs));
    ASSERT_TRUE(thread.Join());
  }
  ASSERT_EQ(runs.threads.size(), 2U);  // each body ran once, the first not twice
  EXPECT_EQ(runs.threads[0], runs.threads[1]);
  EXPECT_NE(runs.threads[0], std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(EachLife, OxaOsThreadLives,
                         testing::Values(COxaOsThread::Life::PerRun, COxaOsThread::Life::KeptBetweenRuns),
                         [](const testing::TestParamInfo<COxaOsThread::Life>& info) {
                           return info.param == COxaOsThread::Life::PerRun ? "PerRun" : "KeptBetweenRuns";
                         });

}  // namespace
