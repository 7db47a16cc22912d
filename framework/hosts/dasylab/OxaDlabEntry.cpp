// The extension's exports: the host binds it with SetupDlabDLL at start-up and lets it go with
// FinishDlabDLL. No export throws; none takes a lock, as the host calls one call at a time.
#include <cstdint>

#include "OxaDlabDeviceList.h"
#include "OxaDlabHostBinding.h"
#include "OxaDlabMenu.h"
#include "OxaDlabModuleClasses.h"
#include "OxaDlabUi.h"

#define OXADL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

template <typename Step>
std::int32_t Guarded(Step step) {
  try {
    return step();
  } catch (...) {
    return 0;  // out of memory while building: the host sees a refusal, never an exception
  }
}

}  // namespace

// 1 when bound; 0 at the first host name missing, with what was looked up kept and nothing
// else made.
OXADL_EXPORT std::int32_t SetupDlabDLL(HWND mainWindow) {
  return Guarded([&] {
    using namespace oxadl;
    if (!LookUpHostNames(mainWindow) || !LinkVariables()) return 0;
    AddExtensionMenu();
    Devices().Build();
    RegisterModuleClasses();
    RegisterWindowClasses();
    return 1;
  });
}

// Also after a refused binding: unregistering what was never registered does no harm.
OXADL_EXPORT std::int32_t FinishDlabDLL() {
  return Guarded([] {
    using namespace oxadl;
    UnregisterWindowClasses();
    if (DialogFont() != 0) {
      CallHost<DlabDeleteStackedObjectFn>(kDeleteStackedObject, DialogFont());
      DialogFont() = 0;
    }
    Devices().FreeAll();
    FreeClassBitmaps();
    return 1;
  });
}

OXADL_EXPORT std::int32_t WEP(std::int32_t) { return 1; }
