// The window layer of the two setup forms: shows a form modally and answers 1 (OK) or 2
// (Cancel). The hardware form's remembered choices are taken at show and restored on Cancel.
#pragma once

#include <cstdint>

namespace dlcorvane {

class THardwareSetup;
class TTimerSetup;

std::int32_t ShowHardwareSetupWindow(THardwareSetup& form);
std::int32_t ShowCounterSetupWindow(TTimerSetup& form);

}  // namespace dlcorvane
