// How the analog-output and waveform-set exports find their task.
#pragma once

#include <cstdint>

#include "CLvDriver.h"
#include "LvErrors.h"

namespace cvlv {

// The AnalogOut task `handle` names, or the code that refuses the call (-10003: no such task).
using AnalogOutLookup = TaskLookup<CLvAnalogOut>;

inline AnalogOutLookup AnalogOutTask(std::uint32_t handle) {
  const BoardLookup found = Driver().BoardFromHandle(handle);
  if (!found) return {nullptr, found.error};
  CLvAnalogOut* task = found.board->AnalogOut();
  if (task->TaskHandle() != handle) return {nullptr, kErrInvalidNumeric};
  return {task, 0};
}

// The AnalogOut task of the board an analog-output handle was made for, configured or not
// (a task its completion worker cleared no longer carries the handle); null for other handles.
inline CLvAnalogOut* AnalogOutTaskOf(std::uint32_t handle) {
  if (handle < kHandleAnalogOut || handle - kHandleAnalogOut >= kMaxBoards) return nullptr;
  CLvBoard* board = Driver().Board(handle - kHandleAnalogOut);
  return board != nullptr && board->Enabled() ? board->AnalogOut() : nullptr;
}

}  // namespace cvlv
