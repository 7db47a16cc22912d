// What the programs ask of the desktop shell: open a document, folder or address, show a folder,
// start a program. Nothing goes through a command interpreter: the opener gets the target as its
// one argument, a program its arguments one by one, so that blanks, quotes or ";" in a path or a
// registry value are only ever part of that argument, and a target that begins with "-" reaches
// the opener as a path ("./-name"), never as an option.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace vcl {

struct LaunchResult {
  bool ok = false;
  int error = 0;      // errno when the program could not be started
  int exitCode = -1;  // of the opener, once it ran; -1 for a program left running
};

class Shell {
 public:
  virtual ~Shell() = default;
  // The shell's "open": the opener with the target; ok when it ran and exited with 0.
  virtual LaunchResult Open(const std::string& target) = 0;
  // The shell's "explore": the opener on a folder; an empty one is the user's home folder.
  virtual LaunchResult Explore(const std::string& folder) = 0;
  // Starts a program (looked up on PATH unless its name holds a "/") with these arguments in
  // `folder` ("" the current one) and leaves it running; ok once it runs.
  virtual LaunchResult Start(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& folder) = 0;
  // The program that opens and explores, as a message names it.
  [[nodiscard]] virtual std::string Opener() const = 0;
};

// The shell in force; never null. Installing null restores the system one.
Shell& CurrentShell();
void InstallShell(Shell* shell);

// xdg-open (or another opener of that contract) and posix_spawn; a started program is reaped by
// a thread of its own when it ends.
class SystemShell final : public Shell {
 public:
  explicit SystemShell(std::string opener = "xdg-open") : opener_(std::move(opener)) {}
  LaunchResult Open(const std::string& target) override;
  LaunchResult Explore(const std::string& folder) override;
  LaunchResult Start(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder) override;
  [[nodiscard]] std::string Opener() const override { return opener_; }

 private:
  std::string opener_;
};

// Keeps every request and answers from a queue (ok once it is empty). Installs itself for its
// lifetime.
class RecordingShell final : public Shell {
 public:
  struct Request {
    std::string verb;  // "open", "explore" or "start"
    std::string target;
    std::vector<std::string> arguments;
    std::string folder;
  };
  RecordingShell();
  ~RecordingShell() override;
  LaunchResult Open(const std::string& target) override;
  LaunchResult Explore(const std::string& folder) override;
  LaunchResult Start(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder) override;
  [[nodiscard]] std::string Opener() const override { return "the recording shell"; }

  void QueueResult(LaunchResult result);
  [[nodiscard]] std::vector<Request> Requests() const;

 private:
  LaunchResult Record(Request request);

  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::vector<LaunchResult> results_;
  Shell* previous_;
};

}  // namespace vcl
