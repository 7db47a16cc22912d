// The lock, the event and the worker thread of the plug-ins' OS layer.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "oxaplugin/OxaOs.h"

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

TEST(OxaOsThread, RunsTheBodyAndReportsItWhileItRuns) {
  COxaOsThread thread;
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

TEST(OxaOsThread, IsReusedForEveryRun) {
  COxaOsThread thread;
  std::atomic<int> runs{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(thread.Start([](void* a) { return ++*static_cast<std::atomic<int>*>(a); }, &runs));
    // No Join between the runs: Start reaps the finished run itself.
    // A run counts as finished once IsRunning says so, not when its body has counted.
    while (runs.load() != i + 1 || thread.IsRunning()) std::this_thread::yield();
  }
  thread.Join();
  EXPECT_EQ(runs.load(), 3);
}

// An owner whose worker destroys it: the worker must not touch the freed object afterwards
// (AddressSanitizer reports it when it does).
TEST(OxaOsThread, MayBeDestroyedByItsOwnWorker) {
  struct Owner {
    COxaOsThread thread;
    std::atomic<bool>* done;
  };
  std::atomic<bool> done{false};
  auto* owner = new Owner{{}, &done};
  ASSERT_TRUE(owner->thread.Start(
      [](void* a) {
        auto* self = static_cast<Owner*>(a);
        std::atomic<bool>* flag = self->done;
        delete self;
        flag->store(true);
        return 0;
      },
      owner));
  while (!done.load()) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the detached worker finish
}

struct SelfJoin {
  COxaOsThread thread;
  bool joined = false;
  bool restarted = true;
};

TEST(OxaOsThread, AWorkerJoiningOrRestartingItselfReturnsAtOnce) {
  SelfJoin self;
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

TEST(OxaOsThread, DestroyingTheObjectWaitsForARunStillThere) {
  std::atomic<bool> finished{false};
  {
    auto thread = std::make_unique<COxaOsThread>();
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

}  // namespace
