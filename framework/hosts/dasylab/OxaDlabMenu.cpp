#include "OxaDlabMenu.h"

#include "OxaDlabDeviceList.h"
#include "OxaDlabHostBinding.h"
#include "OxaDlabUi.h"

namespace oxadl {
namespace {

struct MenuItem {
  std::uint32_t id;  // 0 with no text: a separator
  const char* text;
};

// The popup of the extension's menu resource. The items numbered like the module classes'
// string ids have no handler: the host's module bar serves them.
constexpr MenuItem kPopupItems[] = {
    {kMeasurementSetupCommand, "Measurement Setup"},
    {kHardwareSetupCommand, "Hardware Setup"},
    {0, nullptr},
    {2950, "Analog Input"},
    {2951, "Analog Output"},
    {0, nullptr},
    {2952, "Digital Input"},
    {2953, "Digital Output"},
    {0, nullptr},
    {2954, "Counter Input"},
    {2955, "Frequency Output"},
};

constexpr std::uint32_t kMenuPosition = 3;

HMENU MakePopup() {
  HMENU popup = DlabCreateMenu();
  for (const MenuItem& item : kPopupItems)
    DlabAppendMenu(popup, item.text == nullptr ? DLAB_MF_SEPARATOR : DLAB_MF_STRING, item.id, item.text);
  return popup;
}

// Both commands need a device that a module of the worksheet uses.
bool AnyModuleInUse() {
  if (Devices().EntriesWithState() > 0) return true;
  Ui().MessageBox(Bindings().mainWindow, "There is no OxaDaq module in the current worksheet", "OxaDaq",
                  DLAB_MB_OK | DLAB_MB_ICONERROR);
  return false;
}

}  // namespace

void AddExtensionMenu() {
  HMENU popup = MakePopup();
  if (!DlabInsertMenu(HostVariable<HMENU>(kMainMenu), kMenuPosition, DLAB_MF_BYPOSITION | DLAB_MF_POPUP,
                      reinterpret_cast<std::uintptr_t>(popup), "OxaDA&Q"))
    DlabDestroyMenu(popup);  // the host's menu did not take it
  CallHost<DlabRegisterMenuEntryFn>(kRegisterMenuEntry, kHardwareSetupCommand, &OnHardwareSetup);
  CallHost<DlabRegisterMenuEntryFn>(kRegisterMenuEntry, kMeasurementSetupCommand, &OnMeasurementSetup);
}

void OnHardwareSetup() {
  if (AnyModuleInUse()) Ui().HardwareSetup(Bindings().mainWindow);
}

void OnMeasurementSetup() {
  if (AnyModuleInUse()) CallHost<DlabTimeBaseDialogFn>(kTimeBaseDialog, Bindings().mainWindow, 1);
}

}  // namespace oxadl
