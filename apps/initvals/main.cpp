// Initvals: stores the state in which a board's analog outputs or digital ports come up after
// power-on or reset, in the board's EEPROM.
#include "windows/CalibrationPageWindow.h"
#include "windows/Program.h"

int main(int argc, char** argv) {
  return initvals::RunProgram(
      argc, argv,
      {"Initvals", [] { return std::make_unique<initvals::Wizard>(initvals::NewerLayout()); },
       [](initvals::WizardWindow& window) -> initvals::HiddenPage* { return new initvals::CalibrationPageWindow(window); }});
}
