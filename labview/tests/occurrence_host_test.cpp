// A host program that offers the run time's occurrence function: the library finds it by name and
// fires occurrences through it.
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "CLvDriver.h"
#include "corvane/emulator_control.h"

namespace {

std::mutex g_lock;
std::vector<std::uint32_t> g_fired;

}  // namespace

// The host's run-time entry point, exported by this program.
extern "C" __attribute__((visibility("default"))) int32_t Occur(uint32_t occurrence) {
  const std::lock_guard guard(g_lock);
  g_fired.push_back(occurrence);
  return 0;
}

namespace cvlv {
namespace {

TEST(OccurrenceHost, TheLibraryFindsTheHostsFunctionAndFiresThroughIt) {
  const LvOccurFunction occur = FindHostOccurrence();
  ASSERT_EQ(occur, &Occur);
  cv::emu::configure_boards("0x111");
  CLvDriver driver(occur);
  ASSERT_TRUE(driver.Ready());
  const LvOccurFunction given = driver.Board(0)->AnalogIn()->Occurrence();
  EXPECT_EQ(given, &Occur);
  FireOccurrence(given, 42);
  FireOccurrence(given, 7);
  const std::lock_guard guard(g_lock);
  EXPECT_EQ(g_fired, (std::vector<std::uint32_t>{42, 7}));
}

}  // namespace
}  // namespace cvlv
