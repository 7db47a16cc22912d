#include "OxaDlabUi.h"

namespace oxadl {
namespace {

class DesktopUi final : public OxaDlabUi {
 public:
  std::int32_t MessageBox(HWND owner, const std::string& text, const std::string& caption,
                          std::uint32_t type) override {
    return DlabMessageBox(owner, text.c_str(), caption.c_str(), type);
  }
  // The dialog belongs to the window layer; without one there is nothing to edit.
  std::int32_t HardwareSetup(HWND) override { return 0; }
};

DesktopUi g_desktopUi;
OxaDlabUi* g_ui = nullptr;

}  // namespace

OxaDlabUi& Ui() { return g_ui != nullptr ? *g_ui : g_desktopUi; }

void SetUi(OxaDlabUi* ui) { g_ui = ui; }

std::uintptr_t& DialogFont() {
  static std::uintptr_t font = 0;
  return font;
}

void ShowError(const std::string& text) { Ui().MessageBox(nullptr, text, "OxaDaq", DLAB_MB_OK | DLAB_MB_ICONERROR); }

}  // namespace oxadl
