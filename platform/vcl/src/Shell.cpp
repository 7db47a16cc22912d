/*
 * Opens targets and starts programs through one process-wide shell that can be replaced.
 * CurrentShell answers the installed object, or a built-in SystemShell when none is installed.
 * SystemShell's Open and Explore wait for the opener to end, while Start returns as soon as the
 * program is spawned. A RecordingShell takes the installed place for its lifetime, starts nothing,
 * keeps each request and answers with the results queued for it.
 */
#include "vcl/Shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform_files/safe_files.h"

extern char** environ;

namespace vcl {
namespace {

std::atomic<Shell*>& InstalledShell() {
  static std::atomic<Shell*> installed{nullptr};
  return installed;
}

// Starts `program` with `arguments` (argv[0] is the program's name); its process id, or -errno.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder) {
  // argv points into these strings, so they are all in place before the first data() is taken:
  // growing the vector later could move them.
  std::vector<std::string> texts{program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The folder changes in the child only; the caller's working folder stays as it is.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number instead of setting errno. ENOENT (2) leaves here as -2,
  // and the callers report it as 2.
  return error == 0 ? pid : -error;
}

// A signal may interrupt the wait, which is then repeated. A program ended by a signal has no exit
// code and gives -1, as a failed wait does.
int ExitCodeOf(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The opener takes a leading "-" as the start of an option; "./" keeps such a name a path.
std::string AsOperand(const std::string& target) { return !target.empty() && target[0] == '-' ? "./" + target : target; }

LaunchResult RunToEnd(const std::string& program, const std::vector<std::string>& arguments) {
  const pid_t pid = Spawn(program, arguments, {});
  if (pid < 0) return LaunchResult{false, -pid, -1};
  const int code = ExitCodeOf(pid);
  return LaunchResult{code == 0, 0, code};
}

}  // namespace

// The acquire load pairs with InstallShell's release store. The pointer is not owned, so an
// installed shell must outlive its use; null brings the system shell back.
Shell& CurrentShell() {
  static SystemShell system;
  Shell* shell = InstalledShell().load(std::memory_order_acquire);
  return shell != nullptr ? *shell : system;
}

void InstallShell(Shell* shell) { InstalledShell().store(shell, std::memory_order_release); }

LaunchResult SystemShell::Open(const std::string& target) { return RunToEnd(opener_, {AsOperand(target)}); }

LaunchResult SystemShell::Explore(const std::string& folder) {
  return RunToEnd(opener_, {folder.empty() ? corvane::files::home_folder() : AsOperand(folder)});
}

LaunchResult SystemShell::Start(const std::string& program, const std::vector<std::string>& arguments,
                                const std::string& folder) {
  const pid_t pid = Spawn(program, arguments, folder);
  if (pid < 0) return LaunchResult{false, -pid, -1};
  // Nobody waits for the program; this thread collects it when it ends.
  std::thread([pid] { ExitCodeOf(pid); }).detach();
  // The program may still be running, so its exit code is given as unknown (-1).
  return LaunchResult{true, 0, -1};
}

// Nested recorders must end in reverse order, since each puts back the shell it found.
RecordingShell::RecordingShell() : previous_(InstalledShell().exchange(this)) {}

RecordingShell::~RecordingShell() { InstalledShell().store(previous_); }

// Results go out in queued order, one per request of whatever kind; with none queued, the request
// succeeds.
LaunchResult RecordingShell::Record(Request request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
  if (results_.empty()) return LaunchResult{true, 0, 0};
  const LaunchResult result = results_.front();
  results_.erase(results_.begin());
  return result;
}

LaunchResult RecordingShell::Open(const std::string& target) { return Record({"open", target, {}, {}}); }

LaunchResult RecordingShell::Explore(const std::string& folder) { return Record({"explore", folder, {}, {}}); }

LaunchResult RecordingShell::Start(const std::string& program, const std::vector<std::string>& arguments,
                                   const std::string& folder) {
  return Record({"start", program, arguments, folder});
}

void RecordingShell::QueueResult(LaunchResult result) {
  std::lock_guard lock(mutex_);
  results_.push_back(result);
}

std::vector<RecordingShell::Request> RecordingShell::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace vcl
