// The Windows form's private events on one board: platform events that the driver signals
// whenever an event bit of their kinds becomes pending. The client owns each event; the channel
// that attached it keeps it attached until it detaches it or closes. Under the board's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "corvane/cv_protocol.h"
#include "transfer/event_hub.h"

namespace cv::lvrt {

class PrivateEvents {
 public:
  explicit PrivateEvents(EventHub& hub) : hub_(hub) {}
  PrivateEvents(const PrivateEvents&) = delete;
  PrivateEvents& operator=(const PrivateEvents&) = delete;
  ~PrivateEvents();

  // kinds: bit k for kind k. Attaching an attached event again replaces its kinds.
  void attach(const CvIoContext* context, void* event, std::uint32_t kinds);
  // False when the channel did not attach that event.
  [[nodiscard]] bool detach(const CvIoContext* context, void* event);
  void drop(const CvIoContext* context);

 private:
  struct Notifier final : EventSink {
    Notifier(const CvIoContext* c, void* e) : context(c), event(e) {}
    void signal(std::uint32_t kind, std::uint32_t bits) override;
    const CvIoContext* context;
    void* event;  // a platform event handle
  };
  EventHub& hub_;
  std::vector<std::unique_ptr<Notifier>> attached_;
};

}  // namespace cv::lvrt
