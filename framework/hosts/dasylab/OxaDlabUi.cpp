/*
 * Picks the service that shows the extension's dialogs and supplies a plain one built on desktop
 * message boxes. Callers go through Ui(), which takes an installed service, then the window
 * layer's, then g_desktopUi. A failed step arrives as an ErrorReport, and ErrorTexts turns it into
 * the texts that the default error box joins line by line.
 */
#include "OxaDlabUi.h"

#include <cstdio>

#include <oxadaq/OxaDaqFlat.h>

#include "OxaDlabDeviceList.h"
#include "OxaDlabSessions.h"

namespace oxadl {
namespace {

constexpr std::size_t kReasonRoom = 499;

class DesktopUi final : public OxaDlabUi {
 public:
  std::int32_t MessageBox(HWND owner, const std::string& text, const std::string& caption,
                          std::uint32_t type) override {
    return DlabMessageBox(owner, text.c_str(), caption.c_str(), type);
  }
  // The dialog belongs to the window layer; without one there is nothing to edit.
  std::int32_t HardwareSetup(HWND) override { return 0; }
  // Without a window layer the choice a user makes first: the first free group of the kind.
  std::optional<std::string> ChooseChannelGroup(HWND, std::int32_t kind) override {
    // Devices are tried in list order. An empty list, or one without a free group, answers like a
    // cancelled dialog.
    for (std::size_t i = 0; i < Devices().Count(); ++i)
      for (const ChannelGroup& group : ChannelGroupsOf(*Devices().At(i), kind))
        if (!group.inUse) return group.resource;
    return std::nullopt;
  }
  // Answers OK and leaves the parameter block as it is.
  std::int32_t ModuleSetup(DlabModule*, std::int32_t) override { return 1; }
  void ShowErrorReport(HWND owner, const ErrorReport& report) override {
    const ErrorDialogTexts texts = ErrorTexts(report);
    const std::string text = "Possible Reason:\n" + texts.reason + "\n" + texts.place + "\n" + texts.version;
    DlabMessageBox(owner, text.c_str(), "OXADAQ Error message", DLAB_MB_OK | DLAB_MB_ICONERROR);
  }
};

DesktopUi g_desktopUi;
OxaDlabUi* g_ui = nullptr;

}  // namespace

ErrorDialogTexts ErrorTexts(const ErrorReport& report) {
  ErrorDialogTexts texts;
  const char* meaning = OxaDaqTranslateError(report.code);
  // The limit covers step, line break and meaning together, so a long step shortens the meaning. A
  // code without a text leaves the step and the break.
  texts.reason = (report.step + "\n" + (meaning != nullptr ? meaning : "")).substr(0, kReasonRoom);
  // "C:\src\OxaDaqAI" becomes "OxaDaqAI"; a name without a backslash stays whole.
  const std::size_t slash = report.file.find_last_of('\\');
  const std::string file = slash == std::string::npos ? report.file : report.file.substr(slash + 1);
  texts.place = "File " + file + ", Line " + std::to_string(report.line);
  char version[256] = {};
  OxaDaqGetVersion(version, sizeof version);
  texts.version = std::string("Module OxaDaq, Version ") + version;
  return texts;
}

// The choice is made anew at each call, so a change through SetUi counts from the next call on.
OxaDlabUi& Ui() {
  if (g_ui != nullptr) return *g_ui;
  OxaDlabUi* windows = WindowUi();
  return windows != nullptr ? *windows : g_desktopUi;
}

void SetUi(OxaDlabUi* ui) { g_ui = ui; }

std::uintptr_t& DialogFont() {
  static std::uintptr_t font = 0;
  return font;
}

void ShowError(const std::string& text) { Ui().MessageBox(nullptr, text, "OxaDaq", DLAB_MB_OK | DLAB_MB_ICONERROR); }

}  // namespace oxadl
