/*
 * Turns a task handle or a one-based board number, together with an event kind, into the task,
 * mask and enable flag for an event call. A value that FindBoard recognises is treated as a
 * handle, and its flag bits choose the task. Anything else must be a board number, which the
 * counter kinds turn into a counter handle so that both forms share the same flag tests. A refusal
 * comes back as a route with a null task and an error, so callers must test the task first.
 */
#include "LvBoardEvents.h"

#include <iterator>

#include "LvErrors.h"

namespace cvlv {

namespace {

constexpr std::int32_t kDigitalEdgeKind = 4;

// Kinds 6, 7 and 8 are the counter-timer's events.
bool IsCounterKind(std::int32_t kind) { return kind >= 6 && kind <= 8; }

EventRoute Refused(std::int32_t error) {
  EventRoute route;
  route.error = error;
  return route;
}

}  // namespace

std::uint32_t EventMask(std::int32_t kind) {
  static constexpr std::uint32_t kMasks[] = {0x20, 0x100, 0x4000, 0x20000, 0x1, 0x1, 0x2, 0x4, 0x8, 0xFFFFF};
  if (kind < 0 || kind >= static_cast<std::int32_t>(std::size(kMasks))) return 0;
  return kMasks[kind];
}

EventRoute RouteEvent(const CLvDriver& driver, std::uint32_t value, std::int32_t kind) {
  if (!driver.Ready()) return Refused(kErrNoDriver);
  CLvBoard* board = nullptr;
  bool by_number = false;
  if (const std::int32_t owner = driver.FindBoard(value); owner >= 0) {
    board = driver.Board(static_cast<std::uint32_t>(owner));
  } else {
    if (value < 1 || value > kMaxBoards) return Refused(kErrInvalidNumeric);
    board = driver.Board(value - 1);
    by_number = true;
    // Board 3 with kind 7 becomes 2 + kHandleDspCounter, which lets the flag tests below reach the
    // counter-timer task. Other kinds keep the plain number.
    if (IsCounterKind(kind)) value = (value - 1) + kHandleDspCounter;
  }

  EventRoute route;
  route.mask = EventMask(kind);
  CLvTask* task = nullptr;
  if ((value & kHandleAnalogIn) != 0) {
    task = board->AnalogIn();
  } else if ((value & kHandleAnalogOut) != 0) {
    return Refused(kErrInvalidNumeric);
  } else if ((value & kHandleDigitalIn) != 0) {
    task = board->DigitalIn();
    route.enable_flag = kind == kDigitalEdgeKind ? 1 : 0;
  } else if ((value & kHandleDigitalOut) != 0 || (value & kHandleDspCounter) == 0) {
    return Refused(kErrMode);
  } else {
    task = board->CounterTimer();
  }
  // Checked after the flag tests, so an error they return takes precedence over kErrNoDevice for a
  // disabled board.
  if (by_number && !board->Enabled()) return Refused(kErrNoDevice);
  // Only a slot without a board lacks its tasks, and such a slot is never enabled.
  if (task == nullptr) return Refused(kErrNoDevice);
  route.task = task;
  return route;
}

}  // namespace cvlv
