// How the wizard speaks: plain messages under the program's title, the application's handler
// for a failure, and the confirmation before an EEPROM write.
#pragma once

#include <exception>
#include <string>

namespace initvals {

inline constexpr char kTitle[] = "Corvane(tm) Startup Configuration Wizard";

// ShowMessage: the text in a box under the program's title.
void ShowText(const std::string& text);
// The application's exception handler: the failure's message in an error box.
void ShowFailure(const std::exception& failure);
// A Yes/No question; true for Yes.
[[nodiscard]] bool Confirm(const std::string& question);

// Runs a handler as the application runs an event: an exception it raises is shown and ends it.
// True when it ran to its end.
template <typename Handler>
bool Guarded(Handler&& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& failure) {
    ShowFailure(failure);
    return false;
  }
}

}  // namespace initvals
