// How the three board-level event calls find the task that answers them: by a task handle (its
// flags name the task) or by a board number (the counter-timer task for the counter kinds).
#pragma once

#include <cstdint>

#include "CLvDriver.h"

namespace cvlv {

// The user-event mask of an event kind (0 for kinds without one).
std::uint32_t EventMask(std::int32_t kind);

struct EventRoute {
  CLvTask* task = nullptr;  // null when `error` refuses the call
  std::int32_t error = 0;
  std::uint32_t mask = 0;
  std::int32_t enable_flag = 0;  // what EnableEvent passes on: 1 for DigitalIn with kind 4
};

EventRoute RouteEvent(const CLvDriver& driver, std::uint32_t handle_or_board, std::int32_t kind);

}  // namespace cvlv
