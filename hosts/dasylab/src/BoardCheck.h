// The board exception of the board programs, and the check after every corvane32 call: a zero
// result raises with the call's name and code.
#pragma once

#include "TCorvaneException.h"
#include "win/wintypes.h"

namespace dlcorvane {

using apps::TCorvaneException;

inline void Check(BOOL ok, const char* funcName, DWORD error) {
  if (ok == FALSE) throw TCorvaneException(funcName, static_cast<std::int32_t>(error));
}

}  // namespace dlcorvane
