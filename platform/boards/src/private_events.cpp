#include "private_events.h"

#include <algorithm>

#include "win/winevent.h"

namespace cv::lvrt {

void PrivateEvents::Notifier::signal(std::uint32_t, std::uint32_t) { (void)SetEvent(event); }

PrivateEvents::~PrivateEvents() {
  for (const auto& n : attached_) hub_.detach(n.get());
}

void PrivateEvents::attach(const CvIoContext* context, void* event, std::uint32_t kinds) {
  (void)detach(context, event);
  auto n = std::make_unique<Notifier>(context, event);
  hub_.attach(n.get(), kinds);
  attached_.push_back(std::move(n));
}

bool PrivateEvents::detach(const CvIoContext* context, void* event) {
  auto it = std::find_if(attached_.begin(), attached_.end(),
                         [&](const auto& n) { return n->context == context && n->event == event; });
  if (it == attached_.end()) return false;
  hub_.detach(it->get());
  attached_.erase(it);
  return true;
}

void PrivateEvents::drop(const CvIoContext* context) {
  std::erase_if(attached_, [&](const auto& n) {
    if (n->context != context) return false;
    hub_.detach(n.get());
    return true;
  });
}

}  // namespace cv::lvrt
