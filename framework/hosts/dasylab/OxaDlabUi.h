// Everything the extension shows goes through this service, so that its logic runs the same
// under a window layer, under the plain desktop services and under a test's script. Dialogs of
// the window layer replace the seams of the default service.
#pragma once

#include <cstdint>
#include <string>

#include "dasylab/DlabDesktop.h"

namespace oxadl {

class OxaDlabUi {
 public:
  virtual ~OxaDlabUi() = default;
  // A message box (`owner` may be null); answers the button pressed.
  virtual std::int32_t MessageBox(HWND owner, const std::string& text, const std::string& caption,
                                  std::uint32_t type) = 0;
  // The Hardware Setup dialog over `owner`: 1 for OK, 0 for Cancel.
  virtual std::int32_t HardwareSetup(HWND owner) = 0;
};

// The service in use: the one installed, else the default (desktop message boxes; no dialogs).
OxaDlabUi& Ui();
// Installs a service (null restores the default); the caller keeps it alive while installed.
void SetUi(OxaDlabUi* ui);

// The dialogs' shared font, made through the host when a dialog first needs it (0: none made).
std::uintptr_t& DialogFont();

// The extension's error message box: no owner, caption "OxaDaq", the error icon.
void ShowError(const std::string& text);

}  // namespace oxadl
