// The window layer of the two setup forms: shows a form modally and answers 1 (OK) or 2
// (Cancel). The hardware form's remembered choices are taken at show and restored on Cancel.
#pragma once

#include <cstdint>

#include "vcl/Notifier.h"

namespace dlcorvane {

class THardwareSetup;
class TTimerSetup;

std::int32_t ShowHardwareSetupWindow(THardwareSetup& form);
std::int32_t ShowCounterSetupWindow(TTimerSetup& form);

// A message box of the host's calls: on the host's window when it has one (through the window
// layer), else through the notifier in force. Never from a worker: the host thread may be
// waiting for it.
int ShowHostMessage(const vcl::Message& message);

}  // namespace dlcorvane
