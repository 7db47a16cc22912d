// A test program's helper: another program in a process of its own, driven line by line through
// its standard input and output. Tests of what holds across processes, or of what a library does
// as it is loaded, start one per scenario.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace test_support {

struct ChildOptions {
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> environment;  // set or replaced
  std::string directory;    // the child's current directory; "" keeps ours
  std::string errorOutput;  // a file for its standard error; "" keeps ours

  static ChildOptions WithArguments(std::vector<std::string> arguments) {
    ChildOptions options;
    options.arguments = std::move(arguments);
    return options;
  }
};

class ChildProcess {
 public:
  explicit ChildProcess(const std::string& program, const ChildOptions& options = {}) {
    signal(SIGPIPE, SIG_IGN);  // a child that died must fail the test, not end it
    // Everything the child needs is made before the fork: between fork and exec only
    // async-signal-safe calls are allowed.
    std::vector<std::string> args{program};
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      bool replaced = false;
      for (const auto& [name, value] : options.environment)
        replaced = replaced || (std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=');
      if (!replaced) env.emplace_back(*e);
    }
    for (const auto& [name, value] : options.environment) env.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      if (!options.errorOutput.empty()) {
        const int fd = open(options.errorOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) dup2(fd, STDERR_FILENO);
      }
      if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { (void)Wait(); }

  void Send(const std::string& line) {
    if (to_ == nullptr) return;
    std::fprintf(to_, "%s\n", line.c_str());
    std::fflush(to_);
  }
  // One line without its end; "<gone>" when the child closed its output.
  std::string ReadLine() {
    std::string line;
    for (int c; from_ != nullptr && (c = std::fgetc(from_)) != EOF;) {
      if (c == '\n') return line;
      line += static_cast<char>(c);
    }
    return line.empty() ? "<gone>" : line;
  }
  std::string Ask(const std::string& line) {
    Send(line);
    return ReadLine();
  }
  // Lines up to (not including) `last`, or to the end of the output.
  std::vector<std::string> ReadUntil(const std::string& last) {
    std::vector<std::string> lines;
    for (std::string line = ReadLine(); line != last && line != "<gone>"; line = ReadLine()) lines.push_back(line);
    return lines;
  }
  void Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    (void)Wait();
  }
  // Ends the child's input and waits for it: its exit status, or -1 when it did not exit.
  int Wait() {
    if (to_ != nullptr) std::fclose(to_);
    to_ = nullptr;
    if (from_ != nullptr) std::fclose(from_);
    from_ = nullptr;
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
  int status_ = -1;
};

}  // namespace test_support
