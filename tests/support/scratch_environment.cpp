// A test program run by hand, outside CTest, has no TEST_SCRATCH_DIR, and its state, registry and
// runtime folders would be the user's own: it makes a folder of its own (0700) for them, says so,
// and runs itself again with them in its environment (see private_folders.h) as a child that it
// waits for, so that the folder goes however the run ends, by an abort or a signal too. The
// caller's variables that its CTest entry clears or sets (a display, where a dialog the test
// expects none of would wait for ever) are cleared or set the same way, from
// "<program>.environment" beside it, and what its CTest fixture prepares in its folders
// ("<program>.setup" beside it) is prepared first. Under CTest nothing changes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "private_folders.h"

namespace {

constexpr const char* kFolderMark = "@TEST_SCRATCH_DIR@";

volatile sig_atomic_t child_pid = 0;

std::string ProgramPath() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : program.string();
}

// Lines "NAME" (cleared) and "NAME=value" (set), as the build wrote them for this program.
void TakeTestEnvironment(const std::string& program) {
  std::ifstream lines(program + ".environment");
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    if (const std::size_t equals = line.find('='); equals == std::string::npos) {
      ::unsetenv(line.c_str());
    } else {
      ::setenv(line.substr(0, equals).c_str(), line.c_str() + equals + 1, 1);
    }
  }
}

// Waits for the child, retrying where a signal interrupted the wait; its status, or -1.
int Reap(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// The set-up command of "<program>.setup", one argument a line (the program first), with the
// folder's mark replaced by `folder`; true where there is none or it succeeded.
bool RunSetUp(const std::string& program, const std::string& folder) {
  std::ifstream lines(program + ".setup");
  std::vector<std::string> words;
  for (std::string line; std::getline(lines, line);) {
    for (std::size_t at; (at = line.find(kFolderMark)) != std::string::npos;)
      line.replace(at, std::strlen(kFolderMark), folder);
    words.push_back(line);
  }
  if (words.empty()) return true;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execv(argv[0], argv.data());
    std::fprintf(stderr, "test program: cannot run %s: %s\n", argv[0], std::strerror(errno));
    std::_Exit(127);
  }
  if (child < 0) return false;
  const int status = Reap(child);
  if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::fprintf(stderr, "test program: preparing its folder by %s failed\n", argv[0]);
  return false;
}

void RemoveFolder(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

[[noreturn]] void Refuse(const char* what, const std::string& path, int reason) {
  std::fprintf(stderr, "test program: TEST_SCRATCH_DIR is not set, and %s %s failed: %s\n", what, path.c_str(),
               std::strerror(reason));
  std::_Exit(2);
}

// A stop asked of this process (a time limit's SIGTERM) is meant for the run.
void PassOn(int signal) {
  if (child_pid > 0) ::kill(child_pid, signal);
}

// Ends this process as the child ended: with its exit code, or by its signal.
[[noreturn]] void EndAs(int status) {
  if (status != -1 && WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::raise(WTERMSIG(status));
  }
  std::_Exit(status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// glibc hands a program's constructors its arguments, as it does main.
__attribute__((constructor(101))) void ProvideScratch(int /*argc*/, char** argv, char** /*envp*/) {
  const char* given = std::getenv("TEST_SCRATCH_DIR");
  if (given != nullptr && *given != '\0') return;
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  std::string folder = (error ? std::string("/tmp") : temp.string()) + "/suite-test.XXXXXX";
  std::string failed;
  if (!private_folders::Make(folder, failed)) Refuse("making", failed, errno);
  ::setenv("TEST_SCRATCH_DIR", folder.c_str(), 1);
  ::setenv("TEST_TMPDIR", (folder + "/").c_str(), 1);  // ::testing::TempDir(), which is /tmp/ otherwise
  const std::string program = ProgramPath();
  TakeTestEnvironment(program);
  if (!RunSetUp(program, folder)) {
    RemoveFolder(folder);
    std::_Exit(2);
  }
  std::fprintf(stderr, "test program: TEST_SCRATCH_DIR is not set (CTest sets it): using %s until the end\n",
               folder.c_str());
  std::fflush(stderr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execv("/proc/self/exe", argv);
    std::fprintf(stderr, "test program: starting again with %s failed: %s\n", folder.c_str(), std::strerror(errno));
    std::_Exit(2);
  }
  if (child < 0) {
    const int reason = errno;
    RemoveFolder(folder);
    Refuse("starting again with", folder, reason);
  }
  child_pid = child;
  // A terminal's interrupt reaches the child itself.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGQUIT, SIG_IGN);
  ::signal(SIGTERM, PassOn);
  ::signal(SIGHUP, PassOn);
  const int status = Reap(child);
  RemoveFolder(folder);
  EndAs(status);
}

}  // namespace
