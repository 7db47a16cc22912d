// The nine pairs of private events: platform events that the driver signals (through its
// notifier request) when an armed user event of the pair's subsystems occurs.
#include "adapters.h"
#include "request.h"
#include "win/winevent.h"

using namespace cv::win32;
using cv::Request;

namespace {

constexpr std::uint32_t bit(std::uint32_t kind) { return 1u << kind; }

// The subsystem kinds whose events each pair's event follows.
constexpr std::uint32_t kPairKinds[kEventPairs] = {
    0xFF,                                 // board level: every kind
    bit(AnalogIn),                        // AIn
    bit(AnalogOut),                       // AOut
    bit(AnalogOut),                       // AO: buffered output of analog-output boards
    bit(DigitalIn),                       // DI: buffered digital input
    bit(DigitalOut),                      // DO
    bit(DigitalIn),                       // DIn: change detection and port interrupts
    bit(CounterTimer) | bit(DSPCounter),  // CT
    bit(CounterTimer),                    // Uct
};

template <Request code>
[[nodiscard]] int notify(int channel, std::uint32_t kinds, HANDLE event) {
  cv::NotifierRecord r{.kinds = kinds};
  r.event.set(event);
  return cv::lib::send<code>(channel, r);
}

BOOL set_event(HANDLE adapter, HANDLE* out, EventPair pair) noexcept {
  if (out == nullptr) return FALSE;
  try {
    const auto slot = static_cast<std::size_t>(pair);
    // Under the table's lock, so that two threads setting one pair share one event.
    const auto event = AdapterTable::adapters().with(adapter, [&](Adapter& a) -> HANDLE {
      if (a.events[slot] != nullptr) return a.events[slot];
      win::UniqueHandle created(CreateEvent(nullptr, FALSE, FALSE, nullptr));
      if (!created || notify<Request::AttachNotifier>(a.board_channel, kPairKinds[slot], created.get()) < 0) {
        return nullptr;
      }
      a.events[slot] = created.release();
      return a.events[slot];
    });
    if (!event || *event == nullptr) return FALSE;
    *out = *event;
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

BOOL clear_event(HANDLE adapter, HANDLE* event, EventPair pair) noexcept {
  if (event == nullptr || *event == nullptr) return FALSE;
  try {
    const auto cleared = AdapterTable::adapters().with(adapter, [&](Adapter& a) {
      auto slot = static_cast<std::size_t>(pair);
      // The board-level clear gives back any pair's event: hosts clear them all through it.
      if (pair == EventPair::Board) {
        for (std::size_t i = 0; i < kEventPairs; ++i) {
          if (a.events[i] == *event) slot = i;
        }
      }
      if (a.events[slot] != *event) return false;
      // Detached before it is closed: the driver never signals a closed event.
      (void)notify<Request::DetachNotifier>(a.board_channel, 0, a.events[slot]);
      (void)CloseHandle(a.events[slot]);
      a.events[slot] = nullptr;
      return true;
    });
    if (!cleared.value_or(false)) return FALSE;
    *event = nullptr;
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

}  // namespace

namespace cv::win32 {

void clear_private_events(Adapter& adapter) noexcept {
  for (HANDLE& event : adapter.events) {
    if (event == nullptr) continue;
    (void)notify<Request::DetachNotifier>(adapter.board_channel, 0, event);
    (void)CloseHandle(event);
    event = nullptr;
  }
}

}  // namespace cv::win32

extern "C" {

#define CV32_EVENT_PAIR(set, clear, pair)                                                           \
  CORVANE32_API BOOL set(HANDLE adapter, HANDLE* event) { return set_event(adapter, event, pair); } \
  CORVANE32_API BOOL clear(HANDLE adapter, HANDLE* event) { return clear_event(adapter, event, pair); }

CV32_EVENT_PAIR(_CvSetPrivateEvent, _CvClearPrivateEvent, EventPair::Board)
CV32_EVENT_PAIR(_CvAInSetPrivateEvent, _CvAInClearPrivateEvent, EventPair::AIn)
CV32_EVENT_PAIR(_CvAOutSetPrivateEvent, _CvAOutClearPrivateEvent, EventPair::AOut)
CV32_EVENT_PAIR(_CvAOSetPrivateEvent, _CvAOClearPrivateEvent, EventPair::AO)
CV32_EVENT_PAIR(_CvDISetPrivateEvent, _CvDIClearPrivateEvent, EventPair::DI)
CV32_EVENT_PAIR(_CvDOSetPrivateEvent, _CvDOClearPrivateEvent, EventPair::DO)
CV32_EVENT_PAIR(_CvDInSetPrivateEvent, _CvDInClearPrivateEvent, EventPair::DIn)
CV32_EVENT_PAIR(_CvCTSetPrivateEvent, _CvCTClearPrivateEvent, EventPair::CT)
CV32_EVENT_PAIR(_CvUctSetPrivateEvent, _CvUctClearPrivateEvent, EventPair::Uct)
#undef CV32_EVENT_PAIR

}  // extern "C"
