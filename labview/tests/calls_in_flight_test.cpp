// A host whose threads are inside the library's calls while another of its threads ends them: a
// clear of the task a read waits on, made from inside another task's occurrence, and an exit from
// inside an occurrence while another host thread waits in a read. This program is the host: it
// exports the run time's occurrence function and loads the built library by path.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LvErrors.h"
#include "corvane/cv_protocol.h"
#include "corvane/emulator_control.h"
#include "lv_host.h"

namespace {
std::mutex g_act_lock;
std::function<void()> g_act;  // what the host does when an occurrence is set
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t Occur(uint32_t) {
  std::function<void()> act;
  {
    const std::lock_guard guard(g_act_lock);
    act = g_act;
  }
  if (act) act();
  return 0;
}

namespace cvlv {
namespace {

using namespace std::chrono_literals;

void SetAct(std::function<void()> act) {
  const std::lock_guard guard(g_act_lock);
  g_act = std::move(act);
}

// The codes of the synchronous read's stages: wait, event check, get scans, re-arm.
const std::vector<std::int32_t> kStageCodes = {kErrTimeout, kErrOverwritten, kErrNotYetAcquired, kErrNotArmed};

// The two analog inputs of a host on two multifunction boards: board 1 runs the occurrence worker
// on the internal clock, board 2 waits for an external clock that never comes, so that a read of
// it stays in its board wait until something ends it.
class TwoInputs {
 public:
  explicit TwoInputs(test::LvLibrary& library) : library_(library) {}

  std::int32_t Config(std::int16_t board) {
    std::int32_t gains[16] = {}, flags[16] = {1, 1};
    std::int32_t handle = 0, count = 0;
    EXPECT_EQ(LV_FN(library_, CVAIConfig)(board, 2048, 0, &handle, &count, 3, gains, 0, flags, 0, 16), 0);
    return handle;
  }
  // Board 1's input with the occurrence worker; 0 when a step was refused.
  std::int32_t StartWithOccurrence() {
    std::int32_t handle = Config(1);
    std::int32_t refnum = 9;
    const std::uint8_t none[1] = {0};
    float rate = 10000.0f;
    if (LV_FN(library_, CVOccurrence)(static_cast<std::uint32_t>(handle), 1, 0, none, 0, 0, 0, 0, 0, &refnum) != 0 ||
        LV_FN(library_, CVAIStart)(static_cast<std::uint32_t>(handle), 0, 1, 0, &rate, 4, 0.0f) != 0)
      return 0;
    return handle;
  }
  // Board 2's input on the external conversion clock, or on the internal one; 0 when refused.
  std::int32_t StartWaiting() { return StartOnBoard2(true); }
  std::int32_t StartOnBoard2(bool external) {
    std::int32_t handle = Config(2);
    float rate = 10000.0f;
    if (LV_FN(library_, CVAIStart)(static_cast<std::uint32_t>(handle), 0, external ? 0 : 1, 0, &rate, 4, 0.0f) != 0)
      return 0;
    return handle;
  }
  // A read of far more scans than will come, with a time-out far beyond the test's bounds.
  std::int32_t ReadForLong(std::int32_t handle) {
    std::uint32_t scans = 1000;
    std::uint8_t done = 0;
    std::int32_t backlog = 0;
    std::vector<float> volts(2000);
    std::vector<std::uint16_t> raw(2000);
    return LV_FN(library_, CVAIRead)(static_cast<std::uint32_t>(handle), &scans, 60.0f, 0, &done, &backlog,
                                     volts.data(), raw.data(), 0);
  }
  // Board 2's input on the external clock with the occurrence worker gathering its scans.
  std::int32_t StartWaitingInWorkerMode() {
    std::int32_t handle = Config(2);
    std::int32_t keep[16];
    std::fill(std::begin(keep), std::end(keep), -1);
    float rate = 10000.0f;
    if (LV_FN(library_, CVAIFineTune)(static_cast<std::uint32_t>(handle), 0, 0, 1, 1, keep, 1, 0, 0) != 0 ||
        LV_FN(library_, CVAIStart)(static_cast<std::uint32_t>(handle), 0, 0, 0, &rate, 4, 0.0f) != 0)
      return 0;
    return handle;
  }
  std::int32_t ReadAsyncForLong(std::int32_t handle) {
    std::uint32_t scans = 1000;
    std::vector<float> volts(2000);
    std::vector<std::uint16_t> raw(2000);
    return LV_FN(library_, CVAIReadAsync)(static_cast<std::uint32_t>(handle), &scans, 60.0f, 0, 0, 0, volts.data(),
                                          raw.data(), 0);
  }
  // Board 2's input in the step-by-step calls, on the external conversion clock, its reader
  // started.
  std::int32_t StartWaitingBuffered() {
    const std::int32_t flags[2] = {1, 1};
    std::int32_t handle = 0, count = 0;
    const std::uint8_t none[1] = {0};
    float rate = 0.0f, period = 0.0f, base = 0.0f;
    std::int32_t divisor = 0;
    if (LV_FN(library_, CVAI_Group_Config)(2, 0, flags, 2, &handle, &count) != 0 ||
        LV_FN(library_, CVAI_Clock_Config)(static_cast<std::uint32_t>(handle), 2, 1, none, 0.0f, 0, 0, &rate, &period,
                                           &base, &divisor) != 0 ||
        LV_FN(library_, CVAI_Buffer_Config)(static_cast<std::uint32_t>(handle), 32, 0, 0) != 0 ||
        LV_FN(library_, CVAI_Control)(static_cast<std::uint32_t>(handle), 0, -1, 0, -1) != 0)
      return 0;
    return handle;
  }
  std::int32_t BufferReadForLong(std::int32_t handle) {
    std::vector<float> volts(200);
    std::vector<std::uint16_t> raw(200);
    std::int32_t values = 0, backlog = 0;
    std::int16_t status = 0;
    return LV_FN(library_, CVAI_Buffer_Read)(static_cast<std::uint32_t>(handle), 100, 0, 0, 60.0f, 0, 0, 0, 0, 0, 0, 0,
                                             0, 0, volts.data(), raw.data(), &values, &backlog, &status, 0, 0, 0, 0);
  }
  // Moves the emulator's time on until `until` holds (board 1's blocks fire its occurrences).
  static bool AdvanceUntil(const std::function<bool()>& until) {
    for (int step = 0; step < 200 && !until(); ++step) {
      cv::emu::advance_clock(10ms);
      (void)test::WaitUntil(until, 50ms);
    }
    return until();
  }

 private:
  test::LvLibrary& library_;
};

class CallsInFlight : public test::BoardsTest {
 protected:
  void SetUp() override {
    SetAct({});
    Load("0x111,0x111");
    cv::emu::use_manual_clock(true);
  }
  void TearDown() override {
    SetAct({});
    cv::emu::use_manual_clock(false);
    test::BoardsTest::TearDown();
  }
};

// The system call a thread of this process is in, read three times a millisecond apart, so that
// a passing lock wait is not taken for the wait it is in.
bool ThreadStaysIn(pid_t thread, long call) {
  for (int look = 0; look < 3; ++look) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    if (!(in >> number) || number != call) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Board 2's input waiting for an external clock, in each of the three ways a host reads it: the
// task's handle (0 when refused), the read that waits, how to see that it waits, and what the
// read answers once a clear ends it.
struct WaitingRead {
  const char* name;
  std::function<std::int32_t(TwoInputs&)> start;
  std::function<std::int32_t(TwoInputs&, std::int32_t handle)> read;
  std::function<bool(pid_t reader)> waits;
  std::int32_t ended;
};

const WaitingRead kWaitingReads[] = {
    // In the board's event wait.
    {"CVAIRead", &TwoInputs::StartWaiting, &TwoInputs::ReadForLong,
     [](pid_t) { return cv::emu::waiting_threads(1) == 1; }, kErrTimeout},
    // Between its looks at the worker's ring.
    {"CVAIReadAsync", &TwoInputs::StartWaitingInWorkerMode, &TwoInputs::ReadAsyncForLong,
     [](pid_t reader) { return ThreadStaysIn(reader, SYS_clock_nanosleep); }, kErrNotYetAcquired},
    // On the reader worker's data event.
    {"CVAI_Buffer_Read", &TwoInputs::StartWaitingBuffered, &TwoInputs::BufferReadForLong,
     [](pid_t reader) { return ThreadStaysIn(reader, SYS_futex); }, kErrTimeout},
};

// The clear lands while the read waits, every time: the occurrence that clears comes only once
// the reader waits.
TEST_F(CallsInFlight, AReadWhoseTaskIsClearedAnswersItsStagesCodeAndTheBoardServesAFreshTask) {
  TwoInputs inputs(*library_);
  for (const WaitingRead& r : kWaitingReads) {
    SCOPED_TRACE(r.name);
    std::int32_t waiting = r.start(inputs);
    ASSERT_NE(waiting, 0);
    std::atomic<std::int32_t> read{1};
    std::atomic<pid_t> reader_id{0};
    std::thread reader([&] {
      reader_id = gettid();
      read = r.read(inputs, waiting);
    });
    ASSERT_TRUE(test::WaitUntil([&] { return reader_id != 0 && r.waits(reader_id); })) << "the read never waited";
    std::atomic<std::int32_t> cleared{1};
    std::atomic<bool> acted{false};
    std::int32_t to_clear = waiting;
    SetAct([&] {
      if (acted.exchange(true)) return;
      cleared = LV_FN(*library_, CVAIClear)(&to_clear);
    });
    std::int32_t occurring = inputs.StartWithOccurrence();
    ASSERT_NE(occurring, 0);
    ASSERT_TRUE(TwoInputs::AdvanceUntil([&] { return cleared != 1; })) << "no occurrence was set";
    // Bounded by its time-out only when nothing ended it.
    ASSERT_TRUE(test::WaitUntil([&] { return read != 1; })) << "the read went on after its clear";
    reader.join();
    SetAct({});
    EXPECT_EQ(cleared, 0);
    EXPECT_EQ(to_clear, 0);
    EXPECT_EQ(read, r.ended);
    EXPECT_EQ(LV_FN(*library_, CVAIClear)(&occurring), 0);
  }
  // The board serves a fresh task: it starts, and its read delivers.
  std::int32_t fresh = inputs.StartOnBoard2(false);
  ASSERT_NE(fresh, 0);
  std::atomic<std::int32_t> fresh_read{1};
  std::thread again([&] {
    std::uint32_t scans = 16;
    std::uint8_t done = 0;
    std::int32_t backlog = 0;
    std::vector<float> volts(32);
    std::vector<std::uint16_t> raw(32);
    fresh_read = LV_FN(*library_, CVAIRead)(static_cast<std::uint32_t>(fresh), &scans, 10.0f, 0, &done, &backlog,
                                            volts.data(), raw.data(), 0);
  });
  EXPECT_TRUE(TwoInputs::AdvanceUntil([&] { return fresh_read != 1; }));
  again.join();
  EXPECT_EQ(fresh_read, 0);
  EXPECT_EQ(LV_FN(*library_, CVAIClear)(&fresh), 0);
}

// --- An exit with a read in flight, in a child process -------------------------------------------

std::atomic<std::int32_t> g_exit_read{1}, g_after_exit{1};
std::atomic<bool> g_reader_done{false};

// The host's exit handler, registered before the library loads and so run after its unload: it
// holds the exit until the reader's calls have come back, long enough for a sanitizer to report
// what the exit freed under them, and then says what they answered.
void HoldExitForTheReader() {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!g_reader_done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  if (!g_reader_done) {
    std::fputs("the read in flight never came back\n", stderr);
    std::_Exit(4);
  }
  std::fprintf(stderr, "read %d, then %d\n", g_exit_read.load(), g_after_exit.load());
  bool stage = false;
  for (std::int32_t code : kStageCodes) stage = stage || g_exit_read == code;
  // A call made once the library is gone finds no driver.
  if (!stage || g_after_exit != kErrNoDriver) std::_Exit(5);
}

// The child's host: its exit handler first, so that it runs after the library's unload, then the
// library over two boards, leaked, as the exit must find it loaded.
test::LvLibrary& LoadBeforeExit(void (*exit_handler)()) {
  (void)std::atexit(exit_handler);
  cv::emu::configure_boards("0x111,0x111");
  cv::emu::use_manual_clock(true);
  auto* library = new test::LvLibrary();
  if (!library->Loaded()) std::_Exit(6);
  return *library;
}

// Board 1's blocks until its occurrence exits.
[[noreturn]] void RunUntilTheExit() {
  (void)TwoInputs::AdvanceUntil([] { return false; });
  std::_Exit(10);  // no occurrence came
}

[[noreturn]] void ExitWhileAnotherThreadReads() {
  TwoInputs inputs(LoadBeforeExit(HoldExitForTheReader));
  const std::int32_t waiting = inputs.StartWaiting();
  if (waiting == 0) std::_Exit(7);
  std::thread([&inputs, waiting] {
    g_exit_read = inputs.ReadForLong(waiting);
    g_after_exit = inputs.ReadForLong(waiting);
    g_reader_done = true;
    for (;;) std::this_thread::sleep_for(1s);
  }).detach();
  if (!test::WaitUntil([] { return cv::emu::waiting_threads(1) == 1; })) std::_Exit(8);
  SetAct([] { std::exit(0); });
  if (inputs.StartWithOccurrence() == 0) std::_Exit(9);
  RunUntilTheExit();
}

// The host's exit handler when a call in flight never returns: it holds the exit a while, in
// which the call, still running, would meet what the exit freed under it within a millisecond.
void HoldExitAWhile() { std::this_thread::sleep_for(1s); }

// Another host thread clears the very task whose occurrence exits: the clear waits for the worker
// that is exiting, so it never returns, and the exit must leave it what it uses.
[[noreturn]] void ExitWhileAnotherThreadClearsTheExitingTask() {
  test::LvLibrary* library = &LoadBeforeExit(HoldExitAWhile);
  TwoInputs inputs(*library);
  static std::int32_t handle = 0;
  static std::atomic<bool> clear_now{false};
  std::thread([library] {
    while (!clear_now) std::this_thread::sleep_for(1ms);
    (void)LV_FN(*library, CVAIClear)(&handle);
  }).detach();
  SetAct([] {
    // Once the clear waits for this worker: it clears the board's events again and again.
    cv::emu::clear_request_log();
    clear_now = true;
    const bool joining = test::WaitUntil([] {
      int clears = 0;
      for (const cv::emu::LoggedRequest& r : cv::emu::request_log())
        if (r.code == static_cast<int>(cv::Request::ClearUserEvents) && r.board == 0) ++clears;
      return clears >= 2;
    });
    if (!joining) std::_Exit(11);
    std::exit(0);
  });
  handle = inputs.StartWithOccurrence();
  if (handle == 0) std::_Exit(9);
  RunUntilTheExit();
}

// The child's own state folder (the emulated driver refuses a board another process holds), and
// no leak check: memory held by threads an exit cuts short is no leak.
class ChildEnvironment {
 public:
  ChildEnvironment() : folder_(test::FreshScratchDir("exit-child")) {
    Set("CORVANE_STATE_DIR", folder_.string());
    const char* asan = std::getenv("ASAN_OPTIONS");
    Set("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
  }
  ~ChildEnvironment() {
    for (const auto& [name, value] : old_) {
      if (value.has_value()) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    std::filesystem::remove_all(folder_);
  }

 private:
  void Set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    old_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
  }
  std::filesystem::path folder_;
  std::vector<std::pair<std::string, std::optional<std::string>>> old_;
};

// The child ends with the code of its exit, and no sanitizer found a fault on the way.
void ExpectAWholeExit(void (*child)()) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ChildEnvironment environment;
  using ::testing::HasSubstr;
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0),
              ::testing::Not(::testing::AnyOf(HasSubstr("Sanitizer"), HasSubstr("runtime error"))));
}

TEST(CallsInFlightAtExit, AnExitFromAnOccurrenceEndsTheReadOfAnotherThreadBeforeItFreesTheTask) {
  ExpectAWholeExit(ExitWhileAnotherThreadReads);
}

TEST(CallsInFlightAtExit, AnExitFromAnOccurrenceLeavesAClearThatWaitsForItWhatItUses) {
  ExpectAWholeExit(ExitWhileAnotherThreadClearsTheExitingTask);
}

}  // namespace
}  // namespace cvlv
