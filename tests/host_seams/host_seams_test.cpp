// One case for each act of each row of the seam table.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <corvane/emulator_control.h>

#include "com/com.h"

#include "seam_table.h"

// The host's own COM objects (its event sinks).
COM_DEFINE_MODULE()

namespace host_seams {

const char* NameOf(Act act) {
  switch (act) {
    case Act::Stop: return "Stop";
    case Act::StopThenStart: return "StopThenStart";
    case Act::LastRelease: return "LastRelease";
    case Act::Exit: return "Exit";
    case Act::NoReturn: return "NoReturn";
    case Act::OtherThreadStop: return "OtherThreadStop";
    case Act::OtherThreadRelease: return "OtherThreadRelease";
    case Act::OtherThreadSet: return "OtherThreadSet";
    case Act::Properties: return "Properties";
    case Act::CrossStop: return "CrossStop";
    case Act::ExitInFlight: return "ExitInFlight";
    case Act::OtherThreadExit: return "OtherThreadExit";
  }
  return "?";
}

namespace {
std::atomic<bool> exitAsked{false}, hostParked{false};
std::thread::id hostThread;
}  // namespace

void ExitFromSeam() {
  exitAsked = true;
  // A host thread inside one of our calls that waits for this very thread never parks: the
  // process exits under it after a while, as it would under a host's.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  if (std::this_thread::get_id() != hostThread)
    while (!hostParked && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  std::exit(0);
}

bool ExitAsked() { return exitAsked.load(); }

void ParkIfExitAsked() {
  if (!exitAsked) return;
  hostParked = true;
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

bool RunsInChild(Act act) {
  switch (act) {
    case Act::Stop:
    case Act::StopThenStart:
    case Act::LastRelease:
    case Act::NoReturn: return false;
    default: return true;
  }
}

std::chrono::steady_clock::duration HangBound() {
  static const std::chrono::seconds bound = [] {
    const char* given = std::getenv("HOST_SEAMS_HANG_BOUND");
    const long seconds = given ? std::strtol(given, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 30);
  }();
  return bound;
}

namespace {
std::atomic<const char*> stage{"the row's set-up"};
}  // namespace

void SeamStage(const char* where) { stage = where; }

namespace {
constexpr const char* kRegistered = "HOST_SEAMS_REGISTERED";  // the parent's servers, a line each
std::mutex registeredMutex;
std::string registered;  // as kRegistered lists them
}  // namespace

void NoteRegistered(const std::string& path) {
  std::lock_guard lock(registeredMutex);
  registered += path + "\n";
}

bool RegisteredByParent(const std::string& path) {
  const char* parent = std::getenv(kRegistered);
  return parent && std::string(parent).find(path + "\n") != std::string::npos;
}

void Hung(const std::string& what) {
  ADD_FAILURE() << "hung: " << what << " (at " << stage.load() << ")";
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

HostThread::HostThread(std::function<void()> call)
    : thread_([this, call = std::move(call)] {
        call();
        returned_ = true;
      }) {}

HostThread::~HostThread() { Join("thread's call"); }

bool HostThread::WaitReturned(std::chrono::steady_clock::duration bound) const {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!returned_ && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return returned_.load();
}

void HostThread::Join(const std::string& name) {
  if (!thread_.joinable()) return;
  if (!WaitReturned(HangBound())) Hung("the host's " + name + " never returned");
  thread_.join();
}

void HostThread::Leave() {
  if (WaitReturned(kActGrace)) Join("thread's call");
  else thread_.detach();
}

void UseOneBoard() {
  static const bool set = [] {
    cv::emu::configure_boards("0x111,0x111");
    cv::emu::use_manual_clock(true);
    return true;
  }();
  (void)set;
}

namespace {

struct SeamCase {
  const SeamRow* row;
  Act act;
};

// One family's cases, those awaiting a mend of their library or the others; its rows stay for
// the program's life.
std::vector<SeamCase> Cases(std::vector<SeamRow> (*family)(), bool awaiting = false) {
  static std::list<std::vector<SeamRow>> tables;
  const std::vector<SeamRow>& rows = tables.emplace_back(family());
  std::vector<SeamCase> cases;
  for (const SeamRow& row : rows)
    for (Act act : row.acts)
      if ((std::find(row.awaiting.begin(), row.awaiting.end(), act) != row.awaiting.end()) == awaiting)
        cases.push_back({&row, act});
  return cases;
}

void PrintTo(const SeamCase& c, std::ostream* os) { *os << c.row->name << " " << NameOf(c.act); }

class HostSeam : public ::testing::TestWithParam<SeamCase> {};

// The child of a case names it here: it runs the case itself.
constexpr const char* kChildCase = "HOST_SEAMS_CASE";

bool ExitsInside(Act act) { return act == Act::Exit || act == Act::ExitInFlight || act == Act::OtherThreadExit; }

std::string TestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

// In the child: the case as the host does it, under a watchdog of its own that names where a
// hang stands (the parent's bound is the last resort).
void RunHere(const SeamCase& c) {
  std::thread([] {
    std::this_thread::sleep_for(2 * HangBound());
    std::fprintf(stderr, "hung: the case never ended (at %s)\n", stage.load());
    std::fflush(stdout);
    std::_Exit(1);
  }).detach();
  c.row->run(c.act);
  if (ExitsInside(c.act)) std::_Exit(3);  // came back from the run: the seam was never called
}

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The environment of a case's child: this process's, with the child's board-state folder and
// the case named, and without what would make its GoogleTest write this run's report or skip
// the case (a shard of its own).
std::vector<std::string> ChildEnvironment(const std::string& name, const std::string& folder, Act act) {
  std::vector<std::string> env;
  std::string asan;
  for (char** e = environ; *e; ++e) {
    const std::string item(*e);
    const std::string variable = item.substr(0, item.find('='));
    if (variable == "CORVANE_STATE_DIR" || variable == kChildCase || variable == kRegistered ||
        variable.rfind("GTEST_", 0) == 0)
      continue;
    if (variable == "ASAN_OPTIONS") asan = item.substr(item.find('=') + 1);
    else env.push_back(item);
  }
  env.push_back("CORVANE_STATE_DIR=" + folder);
  env.push_back(std::string(kChildCase) + "=" + name);
  {
    std::lock_guard lock(registeredMutex);
    if (!registered.empty()) env.push_back(std::string(kRegistered) + "=" + registered);
  }
  // Memory still held by the threads an exit cuts short is no leak.
  if (ExitsInside(act)) asan += ":detect_leaks=0";
  if (!asan.empty()) env.push_back("ASAN_OPTIONS=" + asan);
  return env;
}

// The case in a child process of its own, which runs this program for it alone. Its board state
// is its own (the emulated driver refuses a board another process holds), in a folder made here
// under the test's temporary folder and removed here once the child has ended.
void RunInChild(const SeamCase& c) {
  if (c.row->beforeChild) c.row->beforeChild();
  const std::string name = TestName();
  std::string folder = (std::filesystem::path(::testing::TempDir()) / "host-seams-child.XXXXXX").string();
  ASSERT_TRUE(mkdtemp(folder.data())) << folder << ": " << std::strerror(errno);
  const std::filesystem::path output = std::filesystem::path(folder) / "output";
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args{program, "--gtest_filter=" + name, "--gtest_also_run_disabled_tests",
                                "--gtest_color=no"};
  std::vector<std::string> env = ChildEnvironment(name, folder + "/state", c.act);
  std::filesystem::create_directory(folder + "/state");
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &files, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  ASSERT_EQ(spawned, 0) << std::strerror(spawned);
  // The child's own watchdog ends it after twice the bound; this one is for a child that cannot.
  const auto until = std::chrono::steady_clock::now() + 3 * HangBound();
  int status = 0;
  bool ended = false;
  while (!(ended = waitpid(child, &status, WNOHANG) == child) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!ended) {
    (void)kill(child, SIGKILL);
    (void)waitpid(child, &status, 0);
  }
  const std::string said = ReadAll(output);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  EXPECT_TRUE(ended) << "the child never ended; it wrote:\n" << said;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the child ended with " << (WIFEXITED(status) ? "exit code " : "signal ")
      << (WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status)) << "; it wrote:\n"
      << said;
  for (const char* report :
       {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer", "runtime error:"})
    EXPECT_EQ(said.find(report), std::string::npos) << "a sanitizer's report in the child:\n" << said;
}

TEST_P(HostSeam, TheLibrarySurvivesWhatTheHostDoesThere) {
  const SeamCase& c = GetParam();
  hostThread = std::this_thread::get_id();
  const char* childCase = std::getenv(kChildCase);
  if (childCase && TestName() == childCase) RunHere(c);
  else if (RunsInChild(c.act)) RunInChild(c);
  else c.row->run(c.act);
}

std::string CaseName(const ::testing::TestParamInfo<SeamCase>& info) {
  return info.param.row->name + "_" + NameOf(info.param.act);
}

// A family a prefix: each is a CTest entry of its own (GTEST_FILTER).
#define HOST_SEAMS_FAMILY(prefix, rows)                                                   \
  INSTANTIATE_TEST_SUITE_P(prefix, HostSeam, ::testing::ValuesIn(Cases(rows)), CaseName); \
  INSTANTIATE_TEST_SUITE_P(DISABLED_##prefix, HostSeam, ::testing::ValuesIn(Cases(rows, true)), CaseName)
HOST_SEAMS_FAMILY(Toolbox, ToolboxRows);
HOST_SEAMS_FAMILY(ActiveX, ActiveXRows);
HOST_SEAMS_FAMILY(LabView, LabViewRows);
HOST_SEAMS_FAMILY(Dasylab, DasylabRows);
HOST_SEAMS_FAMILY(Vee, VeeRows);
HOST_SEAMS_FAMILY(Excel, ExcelRows);

}  // namespace
}  // namespace host_seams
