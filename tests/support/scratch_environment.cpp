// A test program run by hand, outside CTest, has no TEST_SCRATCH_DIR, and its state, registry and
// runtime folders would be the user's own: it makes a folder of its own (0700) for them, says so,
// starts again with them (see private_folders.h), and removes the folder at exit. Under CTest
// nothing changes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "private_folders.h"

namespace {

constexpr const char* kOwnerVariable = "TEST_SCRATCH_OWNER";

std::string* scratch = nullptr;  // never destroyed: the removal runs after the statics' destructors

void RemoveScratch() {
  if (!private_folders::Owned(kOwnerVariable)) return;  // a forked child that exits leaves it to its parent
  std::error_code ignored;
  std::filesystem::remove_all(*scratch, ignored);
}

[[noreturn]] void Refuse(const char* what, const std::string& path) {
  std::fprintf(stderr, "test program: TEST_SCRATCH_DIR is not set, and %s %s failed: %s\n", what, path.c_str(),
               std::strerror(errno));
  std::_Exit(2);
}

// glibc hands a program's constructors its arguments, as it does main.
__attribute__((constructor(101))) void ProvideScratch(int /*argc*/, char** argv, char** /*envp*/) {
  const char* given = std::getenv("TEST_SCRATCH_DIR");
  if (private_folders::Owned(kOwnerVariable) && given != nullptr) {
    scratch = new std::string(given);
    std::atexit(RemoveScratch);
    return;
  }
  if (given != nullptr && *given != '\0') return;
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  std::string pattern = (error ? std::string("/tmp") : temp.string()) + "/suite-test.XXXXXX";
  std::string failed;
  if (!private_folders::Make(pattern, failed)) Refuse("making", failed);
  ::setenv("TEST_SCRATCH_DIR", pattern.c_str(), 1);
  std::fprintf(stderr, "test program: TEST_SCRATCH_DIR is not set (CTest sets it): using %s until the end\n",
               pattern.c_str());
  private_folders::Restart(kOwnerVariable, argv);
  const int reason = errno;
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  errno = reason;
  Refuse("starting again with", pattern);
}

}  // namespace
