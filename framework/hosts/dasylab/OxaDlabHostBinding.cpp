/*
 * Asks the host, by messages to its main window, for the variables and functions the extension
 * needs, and links the extension's own storage to host variables. Answers are kept at the same
 * index as their name, which is how CallHost finds a function. LookUpHostNames must therefore
 * succeed before LinkVariables, whose calls go through that table.
 */
#include "OxaDlabHostBinding.h"

#include <dlfcn.h>

#include <algorithm>

namespace oxadl {
namespace {

HostBindings g_bindings;
LinkedVariables g_linked;
HINSTANCE g_instance = nullptr;

bool IsFormatValue(const char* name) {
  // The string_view makes this compare text; two plain pointers would compare addresses, and the
  // names come from different arrays.
  return std::any_of(kHostFormatValues.begin(), kHostFormatValues.end(),
                     [&](const char* format) { return std::string_view(format) == name; });
}

// The name travels as a pointer in the message's last argument. The main window must already be
// set.
std::intptr_t Ask(std::uint32_t message, const char* name) {
  return DlabSendMessage(g_bindings.mainWindow, message, 0, reinterpret_cast<std::intptr_t>(name));
}

// The library's entry point at load: it keeps the instance and does nothing else.
__attribute__((constructor)) void KeepInstance() {
  // dladdr reports the base address of the loaded object that contains the given function, here
  // this library. If it fails, the instance stays null.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&KeepInstance), &info) != 0) g_instance = info.dli_fbase;
}

}  // namespace

HostBindings& Bindings() { return g_bindings; }
HINSTANCE LibraryInstance() { return g_instance; }
LinkedVariables& Linked() { return g_linked; }

bool LookUpHostNames(HWND mainWindow) {
  g_bindings.mainWindow = mainWindow;
  for (std::size_t i = 0; i < kHostVariableNames.size(); ++i) {
    g_bindings.variables[i] = Ask(WM_DLAB_GETVARIABLE, kHostVariableNames[i]);
    // A 0 for "bTime24h" is a valid answer and the loop goes on; a 0 for "MainMenu" refuses the
    // binding.
    if (g_bindings.variables[i] == 0 && !IsFormatValue(kHostVariableNames[i])) return false;
  }
  for (std::size_t i = 0; i < kHostFunctionNames.size(); ++i) {
    // Functions have no such exception: the first null ends the look-up.
    g_bindings.functions[i] = reinterpret_cast<void*>(Ask(WM_DLAB_GETFUNCTION, kHostFunctionNames[i]));
    if (g_bindings.functions[i] == nullptr) return false;
  }
  return true;
}

// The module is defined first, and a 0 there ends the step before any variable is linked.
bool LinkVariables() {
  if (CallHost<DlabDefineDllModuleFn>(kDefineDllModule) == 0) return false;
  LinkedVariables& v = g_linked;
  // The addresses point into g_linked, which has static storage, so they hold while the library is
  // loaded. Sizes come from the fields themselves and follow a change of type.
  const struct {
    const char* name;
    void* address;
    std::uint32_t size;
  } links[] = {
      {"fGlobalMilliSecondsPerSample", &v.fGlobalMilliSecondsPerSample, sizeof v.fGlobalMilliSecondsPerSample},
      {"uiGlobalBlockSize", &v.uiGlobalBlockSize, sizeof v.uiGlobalBlockSize},
      {"bAnimation", &v.bAnimation, sizeof v.bAnimation},
      {"bExperimentIsRunning", &v.bExperimentIsRunning, sizeof v.bExperimentIsRunning},
      {"bExperimentIsPaused", &v.bExperimentIsPaused, sizeof v.bExperimentIsPaused},
      {"dwExperimentStartTimeTicks", &v.dwExperimentStartTimeTicks, sizeof v.dwExperimentStartTimeTicks},
      {"BBoxModul", &v.BBoxModul, sizeof v.BBoxModul},
  };
  // Stops at the first refusal; links made before it are not undone here.
  for (const auto& link : links)
    if (CallHost<DlabDefineDllVariableFn>(kDefineDllVariable, link.name, link.address, link.size) == 0) return false;
  return true;
}

}  // namespace oxadl
