// A fuzzing run starts its process again at once, with its scratch folder in the environment
// from the first instruction on (see private_folders.h).
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** argv) {
  if (fuzz::OwnsScratch()) {
    (void)fuzz::ScratchDir();  // removed at exit, also by targets that keep no files
    return 0;
  }
  const std::string dir = fuzz::MakeScratch();
  fuzz::Check(::setenv(fuzz::kScratchVariable, dir.c_str(), 1) == 0);
  private_folders::Restart(fuzz::kScratchOwnerVariable, *argv);
  fuzz::Check(false);  // the run must not go on in the user's folders
  return 0;
}
