// The LabVIEW run time's occurrence function, which the library's occurrence worker calls once per
// block of an analog input. This program is the host: it exports Occur, and the act comes from
// inside it, on the worker's thread. LabVIEW keeps no references to a task (clearing it is its
// only end, the Stop act) and its Occur always returns: those acts are not a LabVIEW host's.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include <corvane/emulator_control.h>

#include "cvaqlv32/cvaqlv32.h"
#include "seam_table.h"
#include "wait_until.h"

namespace {
std::mutex g_occurMutex;
std::function<void()> g_occurAct;  // what the host does when an occurrence is set
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t Occur(uint32_t) {
  std::function<void()> act;
  {
    std::lock_guard lock(g_occurMutex);
    act = g_occurAct;
  }
  if (act) act();
  return 0;
}

namespace host_seams {
namespace {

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

// An analog input of two channels with the occurrence worker, started: its handle (0 when it
// was refused) and the first refusal's code.
struct Started {
  std::int32_t handle = 0;
  std::int32_t result = 0;
};
Started StartInput() {
  std::int32_t gains[16] = {}, flags[16] = {1, 1};
  Started s;
  std::int32_t count = 0;
  s.result = LV(CVAIConfig)(1, 2048, 0, &s.handle, &count, 3, gains, 0, flags, 0, 16);
  std::int32_t refnum = 9;
  const std::uint8_t none[1] = {0};
  if (s.result == 0)
    s.result = LV(CVOccurrence)(static_cast<std::uint32_t>(s.handle), 1, 0, none, 0, 0, 0, 0, 0, &refnum);
  float rate = 10000.0f;
  if (s.result == 0) s.result = LV(CVAIStart)(static_cast<std::uint32_t>(s.handle), 0, 1, 0, &rate, 4, 0.0f);
  return s;
}

void RunOccurrence(Act act) {
  ASSERT_TRUE(Library()) << dlerror();
  const Started first = StartInput();
  ASSERT_EQ(first.result, 0);
  std::int32_t handle = first.handle;
  Started fresh;
  std::atomic<bool> entered{false}, acted{false};
  std::int32_t cleared = -1;
  {
    std::lock_guard lock(g_occurMutex);
    g_occurAct = [&] {
      if (act == Act::Exit) ExitFromSeam();
      if (entered.exchange(true)) return;
      cleared = LV(CVAIClear)(&handle);
      if (act == Act::StopThenStart) fresh = StartInput();
      acted = true;
    };
  }
  for (int block = 0; block < 50 && !acted && !ExitAsked(); ++block) {
    cv::emu::advance_clock(10ms);
    (void)test_support::WaitUntil([&] { return acted.load() || ExitAsked(); }, 100ms);
  }
  ParkIfExitAsked();
  ASSERT_TRUE(acted) << "no occurrence was set";
  EXPECT_EQ(cleared, 0);
  EXPECT_EQ(handle, 0);
  // A task started from inside the occurrence either runs (its worker sets occurrences of its
  // own) or is refused with a code.
  if (act == Act::StopThenStart && fresh.result == 0) {
    std::atomic<int> more{0};
    {
      std::lock_guard lock(g_occurMutex);
      g_occurAct = [&] { ++more; };
    }
    for (int block = 0; block < 50 && more == 0; ++block) {
      cv::emu::advance_clock(10ms);
      (void)test_support::WaitUntil([&] { return more > 0; }, 100ms);
    }
    EXPECT_GT(more, 0) << "the task started from inside the occurrence never ran";
  }
  if (fresh.handle != 0) {
    EXPECT_EQ(LV(CVAIClear)(&fresh.handle), 0);
  }
  {
    std::lock_guard lock(g_occurMutex);
    g_occurAct = {};
  }
  // Nothing of the cleared task runs on: the board's input serves the next one.
  EXPECT_TRUE(test_support::WaitUntil([] { return cv::emu::waiting_threads(0) == 0; }));
  Started next = StartInput();
  EXPECT_EQ(next.result, 0);
  EXPECT_EQ(LV(CVAIClear)(&next.handle), 0);
}

}  // namespace

std::vector<SeamRow> LabViewRows() {
  return {{"cvaqlv32_analog_input_Occur", {Act::Stop, Act::StopThenStart, Act::Exit}, RunOccurrence}};
}

}  // namespace host_seams
