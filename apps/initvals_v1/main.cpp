// Initvals_v1: the older build of the power-on-state wizard, for the older EEPROM layout, with
// its service page.
#include "OlderWizard.h"
#include "windows/Program.h"
#include "windows/ServicePageWindow.h"

int main(int argc, char** argv) {
  return initvals::RunProgram(
      argc, argv,
      {"Initvals_v1", [] { return std::make_unique<initvals_v1::OlderWizard>(); },
       [](initvals::WizardWindow& window) -> initvals::HiddenPage* {
         return new initvals_v1::ServicePageWindow(window, static_cast<initvals_v1::OlderWizard&>(window.Model()));
       }});
}
