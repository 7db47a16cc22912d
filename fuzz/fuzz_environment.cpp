// A fuzzing run starts its process again at once, with its scratch folder in the environment
// from the first instruction on. The framework's library starts its plug-ins as it is loaded,
// before main, and each opens its reservation table in the runtime folder of that moment: a
// folder set later left the run in the user's table, shared with every other process, where a
// subsystem another program held failed the set-up with "already reserved by another session".
#include <unistd.h>

#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** argv) {
  if (fuzz::OwnsScratch()) {
    (void)fuzz::ScratchDir();  // removed at exit, also by targets that keep no files
    return 0;
  }
  const std::string dir = fuzz::MakeScratch();
  fuzz::Check(::setenv(fuzz::kScratchVariable, dir.c_str(), 1) == 0 &&
              ::setenv(fuzz::kScratchOwnerVariable, std::to_string(::getpid()).c_str(), 1) == 0);
  ::execv("/proc/self/exe", *argv);
  fuzz::Check(false);  // the run must not go on in the user's folders
  return 0;
}
