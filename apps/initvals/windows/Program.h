// What both wizard programs do from main: the arguments ("/c" or "/C" for the hidden page, as
// each build reads them; --quit-after MS for unattended runs, which also closes open boxes;
// --info to print the information page once the boards are read; --help; any other argument,
// options too, ignored), the window, its run.
#pragma once

#include <functional>
#include <memory>

#include "WizardWindow.h"

namespace initvals {

struct ProgramParts {
  const char* name;  // the program's, for its usage and messages
  std::function<std::unique_ptr<Wizard>()> model;
  std::function<HiddenPage*(WizardWindow&)> hiddenPage;
};

int RunProgram(int argc, char** argv, const ProgramParts& parts);

}  // namespace initvals
