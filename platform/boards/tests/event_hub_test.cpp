// The board's event hub on its own: what its sinks may rely on.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "corvane/cv_lvrt.h"
#include "transfer/event_hub.h"

namespace cv::lvrt {
namespace {

// A sink that is still inside its signal when the test detaches it.
class SlowSink : public EventSink {
 public:
  void signal(std::uint32_t, std::uint32_t) override {
    entered = true;
    while (!detaching) std::this_thread::yield();
    // Long enough that a detach that does not wait is sure to return first.
    for (int i = 0; i < 100000; ++i) std::this_thread::yield();
    finished = true;
  }
  std::atomic<bool> entered{false}, detaching{false}, finished{false};
};

TEST(EventHubSinks, DetachReturnsOnlyOnceNoRaiseIsCallingTheSink) {
  EventHub hub;
  auto sink = std::make_unique<SlowSink>();
  hub.attach(sink.get(), 1u << AnalogIn);
  hub.arm(AnalogIn, eDataReady);
  std::thread raiser([&] { hub.raise(AnalogIn, eDataReady); });
  while (!sink->entered) std::this_thread::yield();
  sink->detaching = true;
  hub.detach(sink.get());
  EXPECT_TRUE(sink->finished) << "detach returned while the sink was being called";
  raiser.join();
  sink.reset();  // safe now: nothing calls it again
  hub.arm(AnalogIn, eDataReady);
  hub.raise(AnalogIn, eDataReady);
  EXPECT_EQ(hub.take(AnalogIn), eDataReady);
}

}  // namespace
}  // namespace cv::lvrt
