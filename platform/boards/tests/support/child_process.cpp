/*
 * Runs a program with its three standard streams on pipes, so a test can talk to it and read what
 * it printed. The constructor builds the environment and spawns, read_line and write work on the
 * running program, and wait closes its input, drains both outputs and reaps it. A Child dropped
 * without wait is killed.
 */
#include "child_process.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cv::test {
namespace {

// A variable named in `changes` is left out of the copy even when it gets a new value, so its name
// appears once; nullopt adds nothing back.
std::vector<std::string> merged_environment(const EnvChanges& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    if (changes.count(name) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

// The pointers lead into `strings`, which must outlive them unchanged.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const EnvChanges& env) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the child from inheriting the parent's ends: holding the write end of its
  // own input, it would never see end of file. The dup2 copies lose the flag and stay open.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = merged_environment(env);
  std::vector<char*> arg_p = pointers(args);
  std::vector<char*> env_p = pointers(envs);
  const int rc = ::posix_spawn(&pid_, arg_p[0], &actions, nullptr, arg_p.data(), env_p.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
}

Child::~Child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
}

std::string Child::read_line() {
  std::string line;
  char c;
  while (true) {
    // One byte at a time, so nothing behind the newline is taken from a later read_line or wait.
    ssize_t n = ::read(out_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line.push_back(c);
  }
  return line;
}

void Child::write(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void Child::close_input() { close_fd(in_); }

Finished Child::wait() {
  // A program that reads its input to the end would otherwise never finish, and the reads below
  // would block with it.
  close_input();
  Finished f;
  f.out = read_all(out_);
  f.err = read_all(err_);
  int status = 0;
  if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) f.exit_code = WEXITSTATUS(status);
  // Already reaped: the destructor must not send SIGKILL to a number the system may have given to
  // another process.
  pid_ = -1;
  return f;
}

Finished run(const std::vector<std::string>& argv, const EnvChanges& env) {
  Child child(argv, env);
  return child.wait();
}

}  // namespace cv::test
