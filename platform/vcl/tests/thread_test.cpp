#include "vcl/Thread.h"

#include <condition_variable>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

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

}  // namespace
