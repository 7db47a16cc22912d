// A test program run by hand, outside CTest, has no TEST_SCRATCH_DIR, and its state, registry and
// runtime folders would be the user's own: before anything else runs, it makes a folder of its
// own (0700) for them, says so, and removes it at exit. Under CTest nothing changes.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

std::string* scratch = nullptr;  // never destroyed: the removal runs after the statics' destructors
pid_t owner = 0;                 // a forked child that exits leaves the folder to its parent

void RemoveScratch() {
  if (::getpid() != owner) return;
  std::error_code ignored;
  std::filesystem::remove_all(*scratch, ignored);
}

[[noreturn]] void Refuse(const char* what, const std::string& path) {
  std::fprintf(stderr, "test program: TEST_SCRATCH_DIR is not set, and %s %s failed: %s\n", what, path.c_str(),
               std::strerror(errno));
  std::_Exit(2);
}

__attribute__((constructor(101))) void ProvideScratch() {
  if (const char* given = std::getenv("TEST_SCRATCH_DIR"); given != nullptr && *given != '\0') return;
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  std::string pattern = (error ? std::string("/tmp") : temp.string()) + "/suite-test.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) Refuse("making", pattern);
  scratch = new std::string(pattern);
  owner = ::getpid();
  std::atexit(RemoveScratch);
  for (const auto& [variable, below] : {std::pair{"CORVANE_STATE_DIR", "/state"}, std::pair{"CORVANE_REGISTRY_DIR", "/registry"},
                                        std::pair{"OXADAQ_RUNTIME_DIR", "/run"}, std::pair{"XDG_RUNTIME_DIR", "/run"}}) {
    const std::string path = pattern + below;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) Refuse("making", path);
    ::setenv(variable, path.c_str(), 1);
  }
  ::setenv("TEST_SCRATCH_DIR", pattern.c_str(), 1);
  std::fprintf(stderr, "test program: TEST_SCRATCH_DIR is not set (CTest sets it): using %s until the end\n",
               pattern.c_str());
}

}  // namespace
