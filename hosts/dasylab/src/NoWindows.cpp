// Without a window layer nobody can press OK: each form is shown and closed as cancelled.
#include "SetupForms.h"
#include "SetupWindows.h"

namespace dlcorvane {

std::int32_t ShowHardwareSetupWindow(THardwareSetup& form) {
  form.FormShow();
  form.CancelClose();
  return 2;
}

std::int32_t ShowCounterSetupWindow(TTimerSetup&) { return 2; }

}  // namespace dlcorvane
