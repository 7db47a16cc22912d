// The scripted driver as a plug-in: the core loads it from a plug-in folder of its own, as it
// loads any driver, and the test program scripts it through the functions of
// session_plugin_hooks.h.
#include <exception>

#include "objects_test_driver.h"
#include "session_plugin_hooks.h"

using namespace OxaDaq;
using objects_test::CTestDriverSession;
using objects_test::Op;

#define SESSION_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

objects_test::CTestDriver& Driver() {
  static objects_test::CTestDriver driver;
  return driver;
}

// Runs `call` on the subsystem; -1 when there is no such subsystem or the call throws.
template <typename Call>
int OnSubsystem(int device, int kind, Call call) noexcept {
  if (device < 0 || device >= Driver().GetNumberOfDevices(0) || kind < 0 || kind >= OxaSubsystemKindCount) return -1;
  try {
    return call(*Driver().SubsystemOf(device, kind));
  } catch (const std::exception&) {
    return -1;
  }
}

bool IsOp(int op) { return op >= static_cast<int>(Op::Acquire) && op <= static_cast<int>(Op::Completion); }

}  // namespace

SESSION_PLUGIN_EXPORT IOxaDaqDriver* GetOxaDaqDriver() { return &Driver(); }

SESSION_PLUGIN_EXPORT int SessionPluginFailNext(int device, int kind, int op, int code) {
  if (!IsOp(op)) return -1;
  return OnSubsystem(device, kind, [&](CTestDriverSession& s) {
    s.FailNext(static_cast<Op>(op), code);
    return 0;
  });
}

SESSION_PLUGIN_EXPORT int SessionPluginEndRun(int device, int kind) {
  return OnSubsystem(device, kind, [](CTestDriverSession& s) {
    s.EndRun();
    return 0;
  });
}

SESSION_PLUGIN_EXPORT int SessionPluginWaitUntilIdle(int device, int kind) {
  return OnSubsystem(device, kind, [](CTestDriverSession& s) {
    s.WaitUntilIdle();
    return 0;
  });
}

SESSION_PLUGIN_EXPORT int SessionPluginCalls(int device, int kind, int op) {
  if (!IsOp(op)) return -1;
  return OnSubsystem(device, kind, [&](CTestDriverSession& s) { return static_cast<int>(s.CallsOf(static_cast<Op>(op)).size()); });
}
