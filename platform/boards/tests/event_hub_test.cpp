// The board's event hub on its own: what its sinks may rely on.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/cv_lvrt.h"
#include "transfer/event_hub.h"
#include "wait_until.h"

namespace cv::lvrt {
namespace {

// Whether thread `tid` of this process is asleep (blocked in the kernel, as a wait on a
// condition variable leaves it).
bool Asleep(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state follows the name, which is in parentheses and may hold spaces.
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// A sink that is still inside its signal when the test detaches it. It stays inside until the
// detaching thread is asleep in detach, or detach has returned (the fault), so that a detach
// that does not wait is sure to return first however the threads are scheduled.
class SlowSink : public EventSink {
 public:
  void signal(std::uint32_t, std::uint32_t) override {
    entered = true;
    EXPECT_TRUE(test_support::WaitUntil([this] { return detaching.load(); })) << "the detach never began";
    EXPECT_TRUE(test_support::WaitUntil([this] { return returned || Asleep(detacher); }))
        << "detach neither returned nor waited";
    finished = true;
  }
  pid_t detacher = gettid();
  std::atomic<bool> entered{false}, detaching{false}, returned{false}, finished{false};
};

TEST(EventHubSinks, DetachReturnsOnlyOnceNoRaiseIsCallingTheSink) {
  EventHub hub;
  auto sink = std::make_unique<SlowSink>();
  hub.attach(sink.get(), 1u << AnalogIn);
  hub.arm(AnalogIn, eDataReady);
  std::thread raiser([&] { hub.raise(AnalogIn, eDataReady); });
  ASSERT_TRUE(test_support::WaitUntil([&] { return sink->entered.load(); })) << "the raise never called the sink";
  sink->detaching = true;
  hub.detach(sink.get());
  sink->returned = true;
  EXPECT_TRUE(sink->finished) << "detach returned while the sink was being called";
  raiser.join();
  sink.reset();  // safe now: nothing calls it again
  hub.arm(AnalogIn, eDataReady);
  hub.raise(AnalogIn, eDataReady);
  EXPECT_EQ(hub.take(AnalogIn), eDataReady);
}

class RecordingSink : public EventSink {
 public:
  void signal(std::uint32_t kind, std::uint32_t bits) override { told.emplace_back(kind, bits); }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> told;
};

// The pacing thread's raises are pending at once but told to the sinks, in order, only when its
// deferral ends; another thread's raise meanwhile is told at once, and the sink stays attached.
TEST(EventHubSinks, DeferredRaisesAreToldInOrderWhenTheDeferralEnds) {
  EventHub hub;
  RecordingSink sink;
  hub.attach(&sink, 1u << AnalogIn | 1u << AnalogOut | 1u << DigitalIn);
  hub.arm(AnalogIn, eDataReady | eAcqStopped);
  hub.arm(AnalogOut, eDataReady);
  hub.arm(DigitalIn, eDataReady);
  {
    const EventHub::DeferredSignals deferral(hub);
    hub.raise(AnalogIn, eDataReady);
    hub.raise(AnalogOut, eDataReady);
    hub.raise(AnalogIn, eAcqStopped);
    EXPECT_TRUE(sink.told.empty());
    EXPECT_EQ(hub.pending_for(nullptr, AnalogIn), eDataReady | eAcqStopped);
    std::thread other([&] { hub.raise(DigitalIn, eDataReady); });
    other.join();
    ASSERT_EQ(sink.told.size(), 1u);
    EXPECT_EQ(sink.told[0].first, static_cast<std::uint32_t>(DigitalIn));
  }
  using Told = std::pair<std::uint32_t, std::uint32_t>;
  const std::vector<Told> want{{DigitalIn, eDataReady}, {AnalogIn, eDataReady}, {AnalogOut, eDataReady}, {AnalogIn, eAcqStopped}};
  EXPECT_EQ(sink.told, want);
  hub.detach(&sink);  // returns: nothing is left to tell
  hub.arm(AnalogIn, eDataReady);
  hub.raise(AnalogIn, eDataReady);
  EXPECT_EQ(sink.told.size(), want.size());
}

// Waits that bring their board up to time defer their raises as the pacing thread does, each
// thread its own: one deferral ending tells the sinks its raises only.
TEST(EventHubSinks, ThreadsDeferringAtOnceEachTellTheirOwnRaises) {
  EventHub hub;
  RecordingSink sink;
  hub.attach(&sink, 1u << AnalogIn | 1u << AnalogOut);
  hub.arm(AnalogIn, eDataReady);
  hub.arm(AnalogOut, eDataReady);
  using Told = std::pair<std::uint32_t, std::uint32_t>;
  {
    const EventHub::DeferredSignals mine(hub);
    hub.raise(AnalogIn, eDataReady);
    std::thread other([&] {
      const EventHub::DeferredSignals theirs(hub);
      hub.raise(AnalogOut, eDataReady);
      EXPECT_TRUE(sink.told.empty());
    });
    other.join();
    EXPECT_EQ(sink.told, (std::vector<Told>{{AnalogOut, eDataReady}}));
  }
  EXPECT_EQ(sink.told, (std::vector<Told>{{AnalogOut, eDataReady}, {AnalogIn, eDataReady}}));
  hub.detach(&sink);  // returns: both deferrals are done with the sink
}

}  // namespace
}  // namespace cv::lvrt
