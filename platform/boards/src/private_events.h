// The Windows form's private events on one board: platform events that the driver signals
// whenever an event bit of their kinds becomes pending. The client owns each event; the channel
// that attached it keeps it attached until it detaches it or closes. Under the board's lock.
//
// Each attached event carries a pacer: a thread that waits on the event brings the board up to
// its frames and time-outs itself, when they are due, so that no thread of the driver has to
// wake for them while somebody waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "corvane/cv_protocol.h"
#include "transfer/event_hub.h"
#include "win/winevent.h"

namespace cv::lvrt {

class Board;

class PrivateEvents {
 public:
  PrivateEvents(EventHub& hub, Board& board) : hub_(hub), board_(board) {}
  PrivateEvents(const PrivateEvents&) = delete;
  PrivateEvents& operator=(const PrivateEvents&) = delete;
  ~PrivateEvents();

  // kinds: bit k for kind k. Attaching an attached event again replaces its kinds.
  void attach(const CvIoContext* context, void* event, std::uint32_t kinds);
  // False when the channel did not attach that event.
  [[nodiscard]] bool detach(const CvIoContext* context, void* event);
  void drop(const CvIoContext* context);

  // The kinds of the events that somebody waits on now, or whose last wait was answered (its
  // client comes back for the next): those waits meet the kinds' deadlines themselves.
  [[nodiscard]] std::uint32_t waited_kinds() const;
  // The board's deadlines moved: the waits on the events ask again when they fall, and no wait
  // counts as met until one is.
  void repace() const;

 private:
  // Asked by the waits on one event; outlives its notifier while a wait still holds it.
  class Pacer final : public win::EventPacer {
   public:
    Pacer(Board& board, std::uint32_t kinds) : board_(board), kinds_(kinds) {}
    std::optional<Clock::time_point> Pace() override;
    void WaitBegins() override { waits_.fetch_add(1, std::memory_order_relaxed); }
    void WaitEnds(bool signalled) override;
    [[nodiscard]] bool waited() const {
      return waits_.load(std::memory_order_relaxed) > 0 || answered_.load(std::memory_order_relaxed);
    }
    void forget_answers() { answered_.store(false, std::memory_order_relaxed); }
    void detached() { attached_.store(false, std::memory_order_release); }

   private:
    Board& board_;  // reached only while attached_, under the board set's lock
    const std::uint32_t kinds_;
    std::atomic<bool> attached_{true};
    std::atomic<int> waits_{0};
    std::atomic<bool> answered_{false};  // the last wait to end was signalled
  };
  struct Notifier final : EventSink {
    Notifier(const CvIoContext* c, void* e, std::uint32_t k, std::shared_ptr<Pacer> p)
        : context(c), event(e), kinds(k), pacer(std::move(p)) {}
    void signal(std::uint32_t kind, std::uint32_t bits) override;
    const CvIoContext* context;
    void* event;  // a platform event handle
    std::uint32_t kinds;
    std::shared_ptr<Pacer> pacer;
  };
  void remove(Notifier& n);

  EventHub& hub_;
  Board& board_;
  std::vector<std::unique_ptr<Notifier>> attached_;
};

}  // namespace cv::lvrt
