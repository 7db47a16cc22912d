/*
 * Ties client-owned platform events to a board's event hub and to the waits made on them.
 * Attaching registers a notifier with the hub, which sets the event, and a pacer with the event,
 * which lets a waiting thread do the board's timed work. Removal undoes both before the notifier
 * is freed, because the hub holds a plain pointer to it.
 */
#include "private_events.h"

#include <algorithm>

#include "emulator.h"

namespace cv::lvrt {

void PrivateEvents::Notifier::signal(std::uint32_t, std::uint32_t) { (void)SetEvent(event); }

std::optional<win::EventPacer::Clock::time_point> PrivateEvents::Pacer::Pace() {
  try {
    return Emulator::instance().pace_for_event(board_, kinds_, attached_);
  } catch (...) {
    // An exception must not escape into the client's wait, so a failure reads as no deadline.
    return std::nullopt;  // the pacing thread still meets the deadlines nobody paces
  }
}

void PrivateEvents::Pacer::WaitEnds(bool signalled) {
  answered_.store(signalled, std::memory_order_relaxed);
  // A wait that gave up leaves its deadlines to the pacing thread again.
  if (waits_.fetch_sub(1, std::memory_order_relaxed) == 1 && !signalled) Emulator::instance().kick_pacing();
}

PrivateEvents::~PrivateEvents() {
  for (const auto& n : attached_) remove(*n);
}

void PrivateEvents::remove(Notifier& n) {
  // A wait may still share the pacer after this, so it is marked as detached before anything is
  // taken apart.
  n.pacer->detached();
  (void)win::DetachPacer(n.event, n.pacer.get());
  hub_.detach(&n);
}

void PrivateEvents::attach(const CvIoContext* context, void* event, std::uint32_t kinds) {
  (void)detach(context, event);
  auto n = std::make_unique<Notifier>(context, event, kinds, std::make_shared<Pacer>(board_, kinds));
  // The hub keeps the raw pointer; moving the unique_ptr into the vector below does not change the
  // notifier's address.
  hub_.attach(n.get(), kinds);
  (void)win::AttachPacer(event, n->pacer);
  attached_.push_back(std::move(n));
}

bool PrivateEvents::detach(const CvIoContext* context, void* event) {
  auto it = std::find_if(attached_.begin(), attached_.end(),
                         [&](const auto& n) { return n->context == context && n->event == event; });
  if (it == attached_.end()) return false;
  // Must precede the erase, which destroys the notifier the hub still points to.
  remove(**it);
  attached_.erase(it);
  return true;
}

void PrivateEvents::drop(const CvIoContext* context) {
  // The predicate also detaches, which works because erase_if applies it exactly once to each
  // element.
  std::erase_if(attached_, [&](const auto& n) {
    if (n->context != context) return false;
    remove(*n);
    return true;
  });
}

std::uint32_t PrivateEvents::waited_kinds() const {
  std::uint32_t kinds = 0;
  for (const auto& n : attached_) {
    if (n->pacer->waited()) kinds |= n->kinds;
  }
  return kinds;
}

void PrivateEvents::repace() const {
  for (const auto& n : attached_) {
    // Old answers are forgotten first, so waited() counts just the waits in progress until another
    // one ends signalled.
    n->pacer->forget_answers();
    (void)win::RepaceWaits(n->event);
  }
}

}  // namespace cv::lvrt
