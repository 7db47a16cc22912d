#include "win/winevent.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "wait_until.h"

namespace {

using win::UniqueHandle;

UniqueHandle MakeEvent(bool manual, bool initial = false) {
  UniqueHandle h(CreateEvent(nullptr, manual ? TRUE : FALSE, initial ? TRUE : FALSE, nullptr));
  EXPECT_TRUE(h);
  return h;
}

// Whether `n` waits came to be registered on the event within the shared bound.
::testing::AssertionResult AwaitWaiters(HANDLE event, DWORD n) {
  if (test_support::WaitUntil([&] { return win::WaitingThreads(event) == n; })) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << win::WaitingThreads(event) << " waits on the event, not " << n;
}

// A long time-out that still ends a broken test instead of hanging it.
constexpr DWORD kLong = 60'000;

TEST(WinEvents, ResetModesAndTheZeroTimeOut) {
  struct Case {
    bool manual;
    bool initial;
    DWORD first, second;  // two zero-time-out waits in a row
  } cases[] = {
      {false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {false, true, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {true, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {true, true, WAIT_OBJECT_0, WAIT_OBJECT_0},
  };
  for (const Case& c : cases) {
    UniqueHandle e = MakeEvent(c.manual, c.initial);
    EXPECT_EQ(WaitForSingleObject(e.get(), 0), c.first) << c.manual << c.initial;
    EXPECT_EQ(WaitForSingleObject(e.get(), 0), c.second) << c.manual << c.initial;
    ASSERT_TRUE(SetEvent(e.get()));
    ASSERT_TRUE(SetEvent(e.get()));  // signals do not add up
    EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e.get(), 0), c.manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    ASSERT_TRUE(ResetEvent(e.get()));
    EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_TIMEOUT);
    // A pulse with nobody waiting leaves nothing behind.
    ASSERT_TRUE(PulseEvent(e.get()));
    EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_TIMEOUT);
  }
}

TEST(WinEvents, AWaitWithALongTimeOutIsWokenBySet) {
  for (bool manual : {false, true}) {
    UniqueHandle e = MakeEvent(manual);
    DWORD result = WAIT_FAILED;
    std::thread waiter([&] { result = WaitForSingleObject(e.get(), kLong); });
    ASSERT_TRUE(AwaitWaiters(e.get(), 1));
    ASSERT_TRUE(SetEvent(e.get()));
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e.get(), 0), manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
  }
}

TEST(WinEvents, WaitAnyAnswersTheLowestSignalledIndex) {
  UniqueHandle a = MakeEvent(false), b = MakeEvent(true), c = MakeEvent(false);
  HANDLE set[] = {a.get(), b.get(), c.get(), b.get()};
  EXPECT_EQ(WaitForMultipleObjects(4, set, FALSE, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(c.get()));
  ASSERT_TRUE(SetEvent(b.get()));
  EXPECT_EQ(WaitForMultipleObjects(4, set, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(4, set, FALSE, 0), WAIT_OBJECT_0 + 1);  // manual: still set
  ASSERT_TRUE(ResetEvent(b.get()));
  EXPECT_EQ(WaitForMultipleObjects(4, set, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(4, set, FALSE, 0), WAIT_TIMEOUT);  // c consumed once only

  // A blocked wait-any is woken by the one event that is set, and says which.
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] { result = WaitForMultipleObjects(3, set, FALSE, INFINITE); });
  ASSERT_TRUE(AwaitWaiters(c.get(), 1));
  ASSERT_TRUE(SetEvent(c.get()));
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForSingleObject(c.get(), 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(a.get(), 0), WAIT_TIMEOUT);
}

TEST(WinEvents, SetAndPulseReleaseEveryWaiterOrExactlyOne) {
  constexpr int kWaiters = 4;
  for (bool manual : {true, false}) {
    for (bool pulse : {false, true}) {
      UniqueHandle e = MakeEvent(manual);
      std::atomic<int> released{0};
      std::vector<std::thread> threads;
      for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&] {
          if (WaitForSingleObject(e.get(), INFINITE) == WAIT_OBJECT_0) ++released;
        });
      }
      ASSERT_TRUE(AwaitWaiters(e.get(), kWaiters));
      ASSERT_TRUE(pulse ? PulseEvent(e.get()) : SetEvent(e.get()));
      int expected = manual ? kWaiters : 1;
      ASSERT_TRUE(AwaitWaiters(e.get(), kWaiters - expected));
      ASSERT_TRUE(test_support::WaitUntil([&] { return released.load() == expected; }))
          << released.load() << " released";
      // Whatever a pulse released, the event is unsignalled afterwards; a manual Set stays.
      EXPECT_EQ(WaitForSingleObject(e.get(), 0), manual && !pulse ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
      ASSERT_TRUE(SetEvent(e.get()));  // nothing else was lost: the rest are released one each
      for (int i = expected; i < kWaiters; ++i) {
        ASSERT_TRUE(test_support::WaitUntil([&] { return released.load() > i; }))
            << "waiter " << i << " never released";
        if (!manual) {
          ASSERT_TRUE(SetEvent(e.get()));
        }
      }
      for (auto& t : threads) t.join();
      EXPECT_EQ(released.load(), kWaiters);
    }
  }
}

// Many threads wait on two auto-reset events (with zero, short and endless time-outs) while the
// events are set one round at a time: every set releases exactly one wait, none is lost, none
// is counted twice, and a wait never consumes both events.
TEST(WinEvents, AutoResetWaitAnyConsumesExactlyOneSignal) {
  UniqueHandle a = MakeEvent(false), b = MakeEvent(false), stop = MakeEvent(true);
  HANDLE set[] = {a.get(), b.get(), stop.get()};
  constexpr int kThreads = 6, kRounds = 400;
  std::atomic<int> consumed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      constexpr DWORD kTimeOuts[] = {0, 1, INFINITE};
      for (int n = 0;; ++n) {
        DWORD r = WaitForMultipleObjects(3, set, FALSE, kTimeOuts[(t + n) % 3]);
        if (r == WAIT_OBJECT_0 + 2) return;
        if (r == WAIT_OBJECT_0 || r == WAIT_OBJECT_0 + 1) {
          ++consumed;
        } else {
          EXPECT_EQ(r, WAIT_TIMEOUT);
        }
      }
    });
  }
  for (int round = 1; round <= kRounds; ++round) {
    ASSERT_TRUE(SetEvent(a.get()));
    ASSERT_TRUE(SetEvent(b.get()));
    ASSERT_TRUE(test_support::WaitUntil([&] { return consumed.load() >= 2 * round; })) << "round " << round;
    ASSERT_EQ(consumed.load(), 2 * round);
  }
  ASSERT_TRUE(SetEvent(stop.get()));
  for (auto& t : threads) t.join();
  EXPECT_EQ(consumed.load(), 2 * kRounds);
  EXPECT_EQ(WaitForSingleObject(a.get(), 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(b.get(), 0), WAIT_TIMEOUT);
}

TEST(WinEvents, AHandleClosedDuringAWaitStaysValidForThatWait) {
  UniqueHandle a = MakeEvent(false);
  HANDLE b = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE set[] = {b, a.get()};
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] { result = WaitForMultipleObjects(2, set, FALSE, kLong); });
  ASSERT_TRUE(AwaitWaiters(b, 1));
  ASSERT_TRUE(CloseHandle(b));
  EXPECT_FALSE(CloseHandle(b));  // the wait still holds the object: the second close is caught
  EXPECT_FALSE(SetEvent(b));
  ASSERT_TRUE(SetEvent(a.get()));
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
}

// A process that makes and closes events for ever keeps the memory of the most alive at once:
// a dead event's memory serves the next one, under a handle of its own.
TEST(WinEvents, ADeadEventsMemoryServesTheNextEvent) {
  const auto address = [](HANDLE h) { return reinterpret_cast<std::uintptr_t>(h) & ((std::uintptr_t{1} << 48) - 1); };
  std::set<std::uintptr_t> addresses;
  std::set<HANDLE> handles;
  for (int i = 0; i < 1000; ++i) {
    HANDLE h = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(h, nullptr);
    addresses.insert(address(h));
    handles.insert(h);
    ASSERT_TRUE(CloseHandle(h));
  }
  EXPECT_LE(addresses.size(), 2u);
  EXPECT_EQ(handles.size(), 1000u);
}

TEST(WinEvents, AClosedHandleStaysDeadAndIsNeverReused) {
  HANDLE stale = CreateEvent(nullptr, FALSE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(stale));
  std::vector<UniqueHandle> later;
  for (int i = 0; i < 32; ++i) {
    later.push_back(MakeEvent(false));
    EXPECT_NE(later.back().get(), stale);
  }
  EXPECT_FALSE(SetEvent(stale));
  EXPECT_FALSE(ResetEvent(stale));
  EXPECT_FALSE(CloseHandle(stale));
  EXPECT_EQ(WaitForSingleObject(stale, 0), WAIT_FAILED);
  HANDLE mixed[] = {later.front().get(), stale};
  EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_FAILED);
}

TEST(WinEvents, BadArgumentsFailWithoutHarm) {
  UniqueHandle e = MakeEvent(false, true);
  int dummy = 0;
  EXPECT_EQ(CreateEvent(&dummy, FALSE, FALSE, nullptr), nullptr);
  EXPECT_EQ(CreateEvent(nullptr, FALSE, FALSE, "Named"), nullptr);
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_FALSE(ResetEvent(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(PulseEvent(nullptr));
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);

  HANDLE many[MAXIMUM_WAIT_OBJECTS + 1];
  for (HANDLE& h : many) h = e.get();
  EXPECT_EQ(WaitForMultipleObjects(0, many, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(1, nullptr, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(1, many, TRUE, 0), WAIT_FAILED);
  HANDLE withBad[] = {e.get(), nullptr};
  EXPECT_EQ(WaitForMultipleObjects(2, withBad, FALSE, 0), WAIT_FAILED);
  // None of the refused waits consumed the signal.
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(win::WaitingThreads(nullptr), 0u);
}

// What the emulated boards do: sets its event once its time has come, answering that time until
// then; counts how often it was asked and how many waits rely on it.
class TimedPacer final : public win::EventPacer {
 public:
  TimedPacer(HANDLE event, std::optional<Clock::time_point> at) : event_(event), at_(at) {}
  // Its time comes `delay` after it is first asked, however late the waiting thread starts.
  TimedPacer(HANDLE event, Clock::duration delay) : event_(event), delay_(delay) {}
  std::optional<Clock::time_point> Pace() override {
    ++asked;
    std::lock_guard hold(m_);
    if (delay_) at_ = Clock::now() + *std::exchange(delay_, std::nullopt);
    if (!at_ || Clock::now() < *at_) return at_;
    at_.reset();
    setter = std::this_thread::get_id();
    (void)SetEvent(event_);
    return std::nullopt;
  }
  void WaitBegins() override { ++relied; }
  void WaitEnds(bool signalled) override {
    --relied;
    (signalled ? served : unserved)++;
  }
  void Fire(Clock::time_point at) {
    std::lock_guard hold(m_);
    at_ = at;
  }
  std::atomic<int> asked{0}, relied{0}, served{0}, unserved{0};
  std::thread::id setter;  // the thread that set the event

 private:
  HANDLE event_;
  std::mutex m_;
  std::optional<Clock::time_point> at_;
  std::optional<Clock::duration> delay_;
};

TEST(WinEventPacers, AWaitMeetsItsPacersTimeOnItsOwnThreadAndTakesTheSignal) {
  UniqueHandle e = MakeEvent(false);
  auto pacer = std::make_shared<TimedPacer>(e.get(), std::chrono::milliseconds(20));
  ASSERT_TRUE(win::AttachPacer(e.get(), pacer));
  DWORD result = WAIT_FAILED;
  std::thread::id waiter_id;
  std::thread waiter([&] {
    waiter_id = std::this_thread::get_id();
    result = WaitForSingleObject(e.get(), kLong);
  });
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_EQ(pacer->setter, waiter_id) << "no other thread should have to wake for the pacer";
  EXPECT_GE(pacer->asked.load(), 2) << "asked as the wait began and when its time came";
  EXPECT_EQ(pacer->relied.load(), 0);
  EXPECT_EQ(pacer->served.load(), 1);
  EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_TIMEOUT) << "the auto-reset signal was consumed";

  // A poll asks first, so a time that has passed shows at once.
  pacer->Fire(TimedPacer::Clock::now());
  EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_OBJECT_0);
  // A time-out before the pacer's time ends the wait as usual.
  pacer->Fire(TimedPacer::Clock::now() + std::chrono::hours(1));
  EXPECT_EQ(WaitForSingleObject(e.get(), 30), WAIT_TIMEOUT);
  EXPECT_EQ(pacer->relied.load(), 0);
  EXPECT_EQ(pacer->served.load(), 1) << "polls are not waits that relied on it";
  EXPECT_EQ(pacer->unserved.load(), 1) << "the time-out";
}

TEST(WinEventPacers, ABlockedWaitTakesANewPacerAndAsksAgainWhenTold) {
  UniqueHandle e = MakeEvent(true);
  UniqueHandle other = MakeEvent(false);
  auto quiet = std::make_shared<TimedPacer>(e.get(), std::nullopt);
  ASSERT_TRUE(win::AttachPacer(e.get(), quiet));
  for (bool attach_new : {true, false}) {
    SCOPED_TRACE(attach_new ? "a pacer attached" : "asked again");
    ASSERT_TRUE(ResetEvent(e.get()));
    HANDLE set[] = {other.get(), e.get()};
    DWORD result = WAIT_FAILED;
    std::thread waiter([&] { result = WaitForMultipleObjects(2, set, FALSE, kLong); });
    ASSERT_TRUE(AwaitWaiters(e.get(), 1));
    ASSERT_TRUE(test_support::WaitUntil([&] { return quiet->relied.load() == 1; }))
        << "the wait never relied on its pacer";
    auto now = std::make_shared<TimedPacer>(e.get(), TimedPacer::Clock::now());
    if (attach_new) {
      ASSERT_TRUE(win::AttachPacer(e.get(), now));
    } else {
      quiet->Fire(TimedPacer::Clock::now());
      ASSERT_TRUE(win::RepaceWaits(e.get()));
    }
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
    EXPECT_EQ(quiet->relied.load(), 0);
    if (attach_new) {
      EXPECT_EQ(now->relied.load(), 0);
      ASSERT_TRUE(win::DetachPacer(e.get(), now.get()));
    }
  }
}

TEST(WinEventPacers, ADetachedOrClosedEventsPacerIsLetGo) {
  UniqueHandle e = MakeEvent(false);
  auto pacer = std::make_shared<TimedPacer>(e.get(), std::nullopt);
  EXPECT_FALSE(win::AttachPacer(nullptr, pacer));
  EXPECT_FALSE(win::AttachPacer(e.get(), nullptr));
  EXPECT_FALSE(win::RepaceWaits(nullptr));
  ASSERT_TRUE(win::AttachPacer(e.get(), pacer));
  EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_TIMEOUT);
  EXPECT_EQ(pacer->asked.load(), 1);
  ASSERT_TRUE(win::DetachPacer(e.get(), pacer.get()));
  EXPECT_FALSE(win::DetachPacer(e.get(), pacer.get()));
  EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_TIMEOUT);
  EXPECT_EQ(pacer->asked.load(), 1);
  EXPECT_EQ(pacer.use_count(), 1);

  ASSERT_TRUE(win::AttachPacer(e.get(), pacer));
  EXPECT_EQ(pacer.use_count(), 2);
  e.reset();
  EXPECT_EQ(pacer.use_count(), 1) << "a closed event keeps no pacer alive";
}

}  // namespace
