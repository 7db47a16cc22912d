// The LabVIEW run time's occurrence function, which the library's occurrence worker calls once per
// block of an analog input. This program is the host: it exports Occur, and the act comes from
// inside it, on the worker's thread, or from another host thread while it is in progress.
// LabVIEW keeps no references to a task (clearing it is its only end, the Stop act), its Occur
// always returns, and a task has no property a diagram sets while it runs: those acts are not a
// LabVIEW host's.
#include <dlfcn.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <corvane/emulator_control.h>

#include "cvaqlv32/cvaqlv32.h"
#include "seam_table.h"
#include "wait_until.h"

namespace {
// The refnum of each board's task's occurrence: kFirstRefnum + the board's index.
constexpr std::uint32_t kFirstRefnum = 9;
constexpr int kBoards = 2;

std::mutex g_occurMutex;
std::function<void(int board)> g_occurAct;              // what the host does when an occurrence is set
std::array<std::atomic<int>, kBoards> g_occurrences{};  // set, per board
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t Occur(uint32_t refnum) {
  const int board = static_cast<int>(refnum - kFirstRefnum);
  if (board < 0 || board >= kBoards) return 0;
  ++g_occurrences[static_cast<std::size_t>(board)];
  std::function<void(int)> act;
  {
    std::lock_guard lock(g_occurMutex);
    act = g_occurAct;
  }
  if (act) act(board);
  return 0;
}

namespace host_seams {
// Named, as the rows' files are built as one unit.
namespace labview_seams {

using namespace std::chrono_literals;

// The library as a LabVIEW diagram calls it: loaded once, its exports reached by name.
void* Library() {
  static void* library = [] {
    UseOneBoard();
    return dlopen(CVAQLV32_PATH, RTLD_NOW | RTLD_LOCAL);
  }();
  return library;
}

template <class F>
F* Export(const char* name) {
  return reinterpret_cast<F*>(dlsym(Library(), name));
}
#define LV(name) Export<decltype(::name)>(#name)

void SetAct(std::function<void(int board)> act) {
  std::lock_guard lock(g_occurMutex);
  g_occurAct = std::move(act);
}

constexpr int kChannels = 2;
constexpr float kSampleRate = 10000.0f;  // samples a second: 5000 scans

// An analog input of two channels on the board (its index; LabVIEW numbers the devices from
// 1), started, with the occurrence worker where asked: its handle (0 when it was refused) and
// the first refusal's code.
struct Started {
  std::int32_t handle = 0;
  std::int32_t result = 0;
};
Started StartInput(int board = 0, bool occurrence = true) {
  std::int32_t gains[16] = {}, flags[16] = {1, 1};
  Started s;
  std::int32_t count = 0;
  s.result =
      LV(CVAIConfig)(static_cast<std::int16_t>(board + 1), 2048, 0, &s.handle, &count, 3, gains, 0, flags, 0, 16);
  std::int32_t refnum = static_cast<std::int32_t>(kFirstRefnum) + board;
  const std::uint8_t none[1] = {0};
  if (s.result == 0 && occurrence)
    s.result = LV(CVOccurrence)(static_cast<std::uint32_t>(s.handle), 1, 0, none, 0, 0, 0, 0, 0, &refnum);
  float rate = kSampleRate;
  if (s.result == 0) s.result = LV(CVAIStart)(static_cast<std::uint32_t>(s.handle), 0, 1, 0, &rate, 4, 0.0f);
  return s;
}

// The same input in the step-by-step style, its buffered reader firing the occurrence: the
// conversion clock at the sample rate, the scan clock continuous, a ring of 16 blocks of 16 scans,
// read on without end.
Started StartBuffered(int board) {
  std::int32_t flags[kChannels] = {1, 1};
  Started s;
  std::int32_t count = 0;
  s.result = LV(CVAI_Group_Config)(static_cast<std::int16_t>(board + 1), 0, flags, kChannels, &s.handle, &count);
  const auto handle = [&] { return static_cast<std::uint32_t>(s.handle); };
  const std::uint8_t none[1] = {0};
  float actual = 0, period = 0, base = 0;
  std::int32_t divisor = 0;
  for (const auto& [clock, rate] : {std::pair<std::int16_t, float>{2, kSampleRate}, {1, 0.0f}})
    if (s.result == 0)
      s.result = LV(CVAI_Clock_Config)(handle(), clock, 0, none, rate, 0, 0, &actual, &period, &base, &divisor);
  if (s.result == 0) s.result = LV(CVAI_Buffer_Config)(handle(), 16, 0, 0);
  std::int32_t refnum = static_cast<std::int32_t>(kFirstRefnum) + board;
  if (s.result == 0) s.result = LV(CVOccurrence)(handle(), 1, 0, none, 0, 0, 0, 0, 0, &refnum);
  if (s.result == 0) s.result = LV(CVAI_Control)(handle(), 0, -1, 0, 0);
  return s;
}
using Starter = Started (*)(int board);
Started StartWorkerInput(int board) { return StartInput(board); }

// The emulated time of one block of the task.
std::chrono::nanoseconds BlockTime(std::int32_t handle) {
  const std::int32_t scans = LV(CVAIRecommendedScans)(static_cast<std::uint32_t>(handle));
  return std::chrono::nanoseconds(std::int64_t(scans > 0 ? scans : 1) * 1'000'000'000 * kChannels /
                                  std::int64_t(kSampleRate));
}

// Moves the emulated time a block at a time until `done` holds, each block only once the
// occurrence workers of `boards` have answered the last (set their occurrence and wait on their
// board again): a worker held up on a loaded machine would otherwise find its ring overrun. A
// worker that does not answer within the bound fails the row by name.
template <class Done>
bool Drive(Done isDone, std::chrono::nanoseconds block, std::vector<int> boards = {0}) {
  const auto done = [&] { return isDone() || ExitAsked(); };
  for (int n = 0; n < 50 && !done(); ++n) {
    const bool waiting = test_support::WaitUntil([&] {
      for (int b : boards)
        if (cv::emu::waiting_threads(b) == 0) return done();
      return true;
    });
    if (!waiting) {
      ADD_FAILURE() << "an occurrence worker does not wait for block " << n;
      return false;
    }
    if (done()) break;
    std::vector<int> before;
    for (int b : boards) before.push_back(g_occurrences[std::size_t(b)]);
    cv::emu::advance_clock(block);
    const bool answered = test_support::WaitUntil([&] {
      for (std::size_t i = 0; i < boards.size(); ++i)
        if (g_occurrences[std::size_t(boards[i])] == before[i]) return done();
      return true;
    });
    if (!answered) {
      ADD_FAILURE() << "an occurrence worker set no occurrence for block " << n;
      return false;
    }
  }
  ParkIfExitAsked();
  return done();
}

// The first scans of an occurrence task, as its host reads them (volts, scan by scan).
std::vector<float> FirstScans(std::int32_t handle) {
  constexpr std::uint32_t kScans = 16;
  std::vector<float> volts(kScans * kChannels, -99.0f);
  std::vector<std::uint16_t> raw(volts.size());
  std::uint32_t scans = kScans;
  const std::int32_t result =
      LV(CVAIReadAsync)(static_cast<std::uint32_t>(handle), &scans, 5.0f, 0, 0, 0, volts.data(), raw.data(), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(scans, kScans);
  return volts;
}

// A fresh task on the board serves, its first scans those of the emulator's signal from its
// first scan; `restarted`, where given, are the first scans of the task started from inside.
void ExpectAFreshTaskServes(int board, const std::vector<float>* restarted = nullptr) {
  EXPECT_TRUE(test_support::WaitUntil([&] { return cv::emu::waiting_threads(board) == 0; }))
      << "a thread of the cleared task waits on, board " << board;
  Started next = StartInput(board);
  ASSERT_EQ(next.result, 0) << "board " << board;
  const int before = g_occurrences[std::size_t(board)];
  EXPECT_TRUE(Drive([&] { return g_occurrences[std::size_t(board)] > before; }, BlockTime(next.handle), {board}));
  if (restarted) {
    const std::vector<float> fresh = FirstScans(next.handle);
    ASSERT_EQ(fresh.size(), restarted->size());
    for (std::size_t i = 0; i < fresh.size(); ++i)
      EXPECT_NEAR((*restarted)[i], fresh[i], 0.01)
          << "the restarted task's scan " << i / kChannels << ", channel " << i % kChannels << " is not a fresh task's";
  }
  EXPECT_EQ(LV(CVAIClear)(&next.handle), 0);
}

void RunOccurrence(Act act, Starter start) {
  ASSERT_TRUE(Library()) << dlerror();
  const Started first = start(0);
  ASSERT_EQ(first.result, 0);
  std::int32_t handle = first.handle;
  const std::chrono::nanoseconds block = BlockTime(handle);
  Started fresh;
  std::atomic<bool> entered{false}, acted{false};
  std::int32_t cleared = -1;
  std::atomic<bool> clearAsked{false}, clearReturned{false};
  std::thread other;
  if (act == Act::OtherThreadStop) {
    // Another host thread clears the task once the occurrence is in progress.
    other = std::thread([&] {
      if (!test_support::WaitUntil([&] { return clearAsked.load(); })) return;
      cleared = LV(CVAIClear)(&handle);
      clearReturned = true;
    });
  }
  // For the exit with a call in flight: another host thread waits in a read of a task on the
  // other board.
  if (act == Act::ExitInFlight) {
    const Started reading = StartInput(1, false);
    ASSERT_EQ(reading.result, 0);
    // Detached, as the host's own thread is: the process ends with it, never joined.
    std::thread([handle = static_cast<std::uint32_t>(reading.handle)] {
      std::vector<float> volts(100000 * kChannels);
      std::vector<std::uint16_t> raw(volts.size());
      std::uint32_t scans = 100000;
      std::uint8_t done = 0;
      std::int32_t backlog = 0;
      (void)LV(CVAIRead)(handle, &scans, 10.0f, 0, &done, &backlog, volts.data(), raw.data(), 0);
    }).detach();
  }
  // For the exit of another host thread: it ends the process once the occurrence is in progress,
  // and the occurrence stays in the host until the process has ended. Static, as the thread is
  // never joined.
  static std::atomic<bool> inOccurrence{false};
  if (act == Act::OtherThreadExit) {
    std::thread([] {
      if (test_support::WaitUntil([] { return inOccurrence.load(); })) ExitFromSeam();
      std::fputs("no occurrence came for the other host thread to exit in\n", stderr);
      std::_Exit(4);
    }).detach();
  }
  SetAct([&](int) {
    if (act == Act::Exit) ExitFromSeam();
    if (act == Act::OtherThreadExit) {
      inOccurrence = true;
      for (;;) std::this_thread::sleep_for(1s);
    }
    if (act == Act::ExitInFlight) {
      // Only once the read is inside its wait on the other board.
      if (!test_support::WaitUntil([] { return cv::emu::waiting_threads(1) > 0; })) {
        std::fputs("the other host thread never waited in its read\n", stderr);
        std::_Exit(4);
      }
      ExitFromSeam();
    }
    if (entered.exchange(true)) return;
    switch (act) {
      case Act::OtherThreadStop:
        clearAsked = true;
        // The clear may wait for this very call to return: it lands inside it, however long it
        // takes to come.
        (void)test_support::WaitUntil([&] { return clearReturned.load(); }, 1s);
        break;
      case Act::StopThenStart:
        cleared = LV(CVAIClear)(&handle);
        fresh = StartInput();
        break;
      default: cleared = LV(CVAIClear)(&handle); break;
    }
    acted = true;
  });
  const bool reached = Drive([&] { return acted.load(); }, block);
  if (other.joinable()) other.join();
  ASSERT_TRUE(reached) << "no occurrence was set";
  EXPECT_EQ(cleared, 0);
  EXPECT_EQ(handle, 0);
  std::vector<float> restarted;
  if (act == Act::StopThenStart) {
    // A task started from inside the occurrence runs: its worker sets occurrences of its own.
    ASSERT_EQ(fresh.result, 0) << "the task started from inside the occurrence was refused";
    const int before = g_occurrences[0];
    SetAct({});
    EXPECT_TRUE(Drive([&] { return g_occurrences[0] > before; }, block))
        << "the task started from inside the occurrence never ran";
    restarted = FirstScans(fresh.handle);
    EXPECT_EQ(LV(CVAIClear)(&fresh.handle), 0);
  }
  SetAct({});
  // Nothing of the cleared task runs on: the board's input serves the next one, as a fresh task.
  ExpectAFreshTaskServes(0, act == Act::StopThenStart ? &restarted : nullptr);
}

// Each board's task clears the other's from inside its own occurrence, the two occurrences in
// progress at once.
void RunCrossClear(Starter start) {
  ASSERT_TRUE(Library()) << dlerror();
  Started tasks[kBoards] = {start(0), start(1)};
  ASSERT_EQ(tasks[0].result, 0);
  ASSERT_EQ(tasks[1].result, 0);
  std::atomic<bool> entered[kBoards] = {false, false};
  std::atomic<int> acted{0};
  std::int32_t cleared[kBoards] = {-1, -1};
  SetAct([&](int board) {
    if (entered[board].exchange(true)) return;
    const int other = 1 - board;
    // Each clear comes once the other's occurrence is under way too.
    (void)test_support::SpinUntil([&] { return entered[other].load(); }, 5s);
    cleared[other] = LV(CVAIClear)(&tasks[other].handle);
    ++acted;
  });
  const bool reached = Drive([&] { return acted == kBoards; }, BlockTime(tasks[0].handle), {0, 1});
  SetAct({});
  ASSERT_TRUE(reached) << "the two occurrences did not both clear the other's task";
  for (int b = 0; b < kBoards; ++b) {
    EXPECT_EQ(cleared[b], 0) << "board " << b;
    EXPECT_EQ(tasks[b].handle, 0) << "board " << b;
  }
  for (int b = 0; b < kBoards; ++b) ExpectAFreshTaskServes(b);
}

}  // namespace labview_seams

std::vector<SeamRow> LabViewRows() {
  using namespace labview_seams;
  return {{"cvaqlv32_analog_input_Occur",
           {Act::Stop, Act::StopThenStart, Act::Exit, Act::OtherThreadStop, Act::ExitInFlight, Act::OtherThreadExit},
           [](Act act) { RunOccurrence(act, StartWorkerInput); }},
          {"cvaqlv32_two_boards_Occur", {Act::CrossStop}, [](Act) { RunCrossClear(StartWorkerInput); }},
          // The step-by-step style's reader fires the occurrence too.
          {"cvaqlv32_buffered_input_Occur", {Act::Stop, Act::CrossStop}, [](Act act) {
             if (act == Act::CrossStop) RunCrossClear(StartBuffered);
             else RunOccurrence(act, StartBuffered);
           }}};
}

}  // namespace host_seams
