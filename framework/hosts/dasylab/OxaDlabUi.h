// Everything the extension shows goes through this service, so that its logic runs the same
// under a window layer, under the plain desktop services and under a test's script. Dialogs of
// the window layer replace the seams of the default service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dasylab/DlabDesktop.h"
#include "dasylab/DlabRecords.h"

namespace oxadl {

// A failed step of a module, as the error dialog shows it.
struct ErrorReport {
  std::string step;  // "Go_OXADAQ_AI"
  std::int32_t code = 0;
  std::string file;  // the module's source, "OxaDaqAI"
  std::int32_t line = 0;
};

// The error dialog's three texts.
struct ErrorDialogTexts {
  std::string reason;   // the step, a line break and the framework's text of the code (at most 499)
  std::string place;    // "File OxaDaqAI, Line 120"
  std::string version;  // "Module OxaDaq, Version ..."
};
ErrorDialogTexts ErrorTexts(const ErrorReport& report);

class OxaDlabUi {
 public:
  virtual ~OxaDlabUi() = default;
  // A message box (`owner` may be null); answers the button pressed.
  virtual std::int32_t MessageBox(HWND owner, const std::string& text, const std::string& caption,
                                  std::uint32_t type) = 0;
  // The Hardware Setup dialog over `owner`: 1 for OK, 0 for Cancel.
  virtual std::int32_t HardwareSetup(HWND owner) = 0;
  // "Select Channel Group" for a new module of the kind (0 AI, 1 AO, 2 DI, 3 DO): the chosen
  // group's resource, or nothing when cancelled.
  virtual std::optional<std::string> ChooseChannelGroup(HWND owner, std::int32_t kind) = 0;
  // The module's setup dialog, editing its parameter block: 1 for OK, 0 for Cancel.
  virtual std::int32_t ModuleSetup(DlabModule* module, std::int32_t kind) = 0;
  // The error dialog for a failed step.
  virtual void ShowErrorReport(HWND owner, const ErrorReport& report) = 0;
};

// The service in use: the one installed, else the window layer's when a display or the host's
// QApplication serves it, else the default: desktop message boxes, the error dialog's texts in a
// message box, the first free channel group, no other dialogs.
OxaDlabUi& Ui();
// The window layer's service, null when the extension was built without one or nothing can show
// its windows.
OxaDlabUi* WindowUi();
// Installs a service (null restores the default); the caller keeps it alive while installed.
void SetUi(OxaDlabUi* ui);

// The dialogs' shared font, made through the host when a dialog first needs it (0: none made).
std::uintptr_t& DialogFont();

// The extension's error message box: no owner, caption "OxaDaq", the error icon.
void ShowError(const std::string& text);

}  // namespace oxadl
