// The built driver as the host holds it: loaded once per process, exports called by name.
#pragma once
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "corvane/emulator_control.h"
#include "vee/VeeRecord.h"
#include "wait_until.h"

// An integer array (or, with doubles, a real array) as the host passes it.
template <typename T>
struct HostValues {
  std::vector<T> values;
  std::int32_t size;
  VeeContainer c{};
  explicit HostValues(std::vector<T> v, std::uint16_t type = std::is_same_v<T, double> ? kVeeReal : kVeeInteger)
      : values(std::move(v)), size(std::int32_t(values.size())) {
    c.type = type;
    c.dimensions = 1;
    c.sizes = &size;
    c.data = values.data();
  }
  HostValues(const HostValues&) = delete;
};
using HostArray = HostValues<std::int32_t>;
using HostReals = HostValues<double>;

// The boards of the test program: by default a multifunction board, the fastest board and a
// digital board.
#ifndef HPCORVANE_TEST_BOARDS
#define HPCORVANE_TEST_BOARDS "0x111,0x16D,0x14B"
#endif

// An export as the host calls it: from a call site of its own, which an unwinding veeRaiseError
// (the services' Unwind mode, VEE_RAISE=unwind) comes back to.
template <typename F>
struct HostCall;
template <typename R, typename... Params>
struct HostCall<R (*)(Params...)> {
  R (*exported)(Params...) = nullptr;
  R operator()(Params... args) const { return vee::CallExport(exported, args...); }
};

// The driver as the host holds it: one load per process, exports by name.
struct Driver {
  void* library = nullptr;
  template <typename F>
  HostCall<F> Get(const char* name) {
    void* symbol = dlsym(library, name);
    EXPECT_NE(symbol, nullptr) << name;
    return {reinterpret_cast<F>(symbol)};
  }
};

inline Driver& TheDriver() {
  static Driver driver = [] {
    setenv("CORVANE_BOARDS", HPCORVANE_TEST_BOARDS, 1);
    Driver d;
    d.library = dlopen(HPCORVANE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return d;
  }();
  return driver;
}

// The exit code of a child process, or -1 when it was ended by a signal or did not end within
// the bound (it hung; it is then ended).
inline int ExitCodeWithinBound(pid_t child) {
  if (child < 0) return -1;
  int status = 0;
  pid_t ended = 0;
  const auto reaped = [&] { return (ended = waitpid(child, &status, WNOHANG)) != 0; };
  (void)test_support::WaitUntil(reaped, std::chrono::seconds(60));
  if (ended != child) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A host of its own in a child process, forked from this one with the driver loaded: its exit
// code, or -1 when it was ended by a signal or did not end within the bound (it hung). The child
// starts no thread (ThreadSanitizer refuses them after a fork).
inline int AsHostInChild(const std::function<int()>& host) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int code = host();
    std::fflush(nullptr);
    _exit(code);
  }
  return ExitCodeWithinBound(child);
}

// A host of its own in a new process that runs the current test of this program alone (forked
// and started afresh, so that its host may start threads): there `host` runs, its result the
// exit code. Here: that code, or -1 as for AsHostInChild.
inline int AsHostInOwnProcess(const std::function<int()>& host) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  constexpr const char* kOwn = "HPCORVANE_OWN_PROCESS=";
  const char* own = std::getenv("HPCORVANE_OWN_PROCESS");
  if (own && name == own) {
    const int code = host();
    std::fflush(nullptr);
    _exit(code);
  }
  // All the new process needs is made before the fork: the child only starts the program.
  const std::string filter = "--gtest_filter=" + name, mark = kOwn + name;
  std::vector<char*> environment{const_cast<char*>(mark.c_str())};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, kOwn, std::strlen(kOwn)) != 0) environment.push_back(*e);
  environment.push_back(nullptr);
  char* const arguments[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()), nullptr};
  const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);  // its test report: the exit code says it
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
    execve(arguments[0], arguments, environment.data());
    _exit(127);
  }
  if (quiet >= 0) close(quiet);
  return ExitCodeWithinBound(child);
}

using Fn0 = std::int32_t (*)();
using FnI = std::int32_t (*)(std::int32_t);
using FnV = void (*)(std::int32_t);
using FnII = void (*)(std::int32_t, std::int32_t);

class DriverTest : public ::testing::Test {
 public:
  template <typename F>
  HostCall<F> Get(const char* name) {
    return TheDriver().Get<F>(name);
  }

 protected:
  void SetUp() override {
    ASSERT_NE(TheDriver().library, nullptr) << dlerror();
    vee::ClearRecord();
  }
  void TearDown() override {
    for (int n = 0; n < kOpened; ++n)
      if (handles_[n] != -1) Get<FnV>("CloseAdapter")(handles_[n]);
  }
  std::int32_t Open(int n) { return handles_[n] = Get<FnI>("OpenAdapter")(n); }
  // The request log's entries of `code`, oldest first.
  static std::vector<cv::emu::LoggedRequest> Logged(int code) {
    std::vector<cv::emu::LoggedRequest> found;
    for (const auto& entry : cv::emu::request_log())
      if (entry.code == code) found.push_back(entry);
    return found;
  }
  static std::vector<std::int32_t> Errors() {
    std::vector<std::int32_t> numbers;
    for (const auto& e : vee::RaisedErrors()) numbers.push_back(e.number);
    return numbers;
  }
  static constexpr int kOpened = 3;
  std::int32_t handles_[kOpened] = {-1, -1, -1};
};

// The boards on the emulator's manual clock: time moves only when a test advances it.
class ManualClockTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    cv::emu::use_manual_clock(true);
  }
  void TearDown() override {
    DriverTest::TearDown();
    cv::emu::use_manual_clock(false);
  }
};
