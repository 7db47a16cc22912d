/*
 * Judges from three environment variables whether windows can be shown; an empty value counts as
 * unset, and forgetting the display removes all three.
 */
#include "vcl/Display.h"

#include <cstdlib>

namespace vcl {
namespace {

constexpr const char* kDisplayVariables[] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"};

}  // namespace

bool HasDisplay() {
  for (const char* name : kDisplayVariables) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

void ForgetDisplay() {
  for (const char* name : kDisplayVariables) unsetenv(name);
}

}  // namespace vcl
