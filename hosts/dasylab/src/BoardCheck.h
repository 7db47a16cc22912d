// The board exception of the board programs, and the check after every corvane32 call: a zero
// result raises with the call's name and code.
#pragma once

#include "TCorvaneException.h"
#include "win/wintypes.h"

namespace dlcorvane {

using apps::Fail;
using apps::TCorvaneException;

}  // namespace dlcorvane
