// A test program run by hand, outside CTest, has no TEST_SCRATCH_DIR, and its state, registry and
// runtime folders would be the user's own: it makes a folder of its own (0700) for them, says so,
// starts again with them (see private_folders.h), and removes the folder at exit. The caller's
// variables that its CTest entry clears or sets (a display, where a dialog the test expects none
// of would wait for ever) are cleared or set the same way, from "<program>.environment" beside
// it. Under CTest nothing changes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// Lines "NAME" (cleared) and "NAME=value" (set), as the build wrote them for this program.
void TakeTestEnvironment() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  std::ifstream lines(program.string() + ".environment");
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    if (const std::size_t equals = line.find('='); equals == std::string::npos) {
      ::unsetenv(line.c_str());
    } else {
      ::setenv(line.substr(0, equals).c_str(), line.c_str() + equals + 1, 1);
    }
  }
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
  ::setenv("TEST_TMPDIR", (pattern + "/").c_str(), 1);  // ::testing::TempDir(), which is /tmp/ otherwise
  TakeTestEnvironment();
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
