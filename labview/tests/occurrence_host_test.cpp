// Host programs and the run time's occurrence function: one that exports its own, one that hosts
// the run time in its library (liblvrt.so, named by exporting LVRTTable), and one whose run time
// offers the other entry points but no occurrence function.
#include <dlfcn.h>

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "CLvDriver.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"

#if defined(LV_HOST_OWN_OCCUR)
namespace {
std::mutex g_lock;
std::vector<std::uint32_t> g_fired;
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t Occur(uint32_t occurrence) {
  const std::lock_guard guard(g_lock);
  g_fired.push_back(occurrence);
  return 0;
}
#elif defined(LV_HOST_RUNTIME_LIBRARY)
#include <labview/lvstandin.h>

extern "C" __attribute__((visibility("default"))) const int32_t LVRTTable[1] = {0};
#endif

namespace cvlv {
namespace {

class OccurrenceHost : public test_support::EmulatedBoards {
 protected:
  OccurrenceHost() : EmulatedBoards(test_support::EmulatorClock::Real) {}
};

#if defined(LV_HOST_OWN_OCCUR)
TEST_F(OccurrenceHost, TheLibraryFindsTheProgramsFunctionAndFiresThroughIt) {
  const LvOccurFunction occur = FindHostOccurrence();
  ASSERT_EQ(occur, &Occur);
  UseBoards("0x111");
  CLvDriver driver(occur);
  ASSERT_TRUE(driver.Ready());
  const LvOccurFunction given = driver.Board(0)->AnalogIn()->Occurrence();
  EXPECT_EQ(given, &Occur);
  FireOccurrence(given, 42);
  FireOccurrence(given, 7);
  const std::lock_guard guard(g_lock);
  EXPECT_EQ(g_fired, (std::vector<std::uint32_t>{42, 7}));
}
#elif defined(LV_HOST_RUNTIME_LIBRARY)
TEST_F(OccurrenceHost, TheLibraryFindsTheFunctionInTheLoadedRunTime) {
  lvstandin::Reset();  // a call into the run time's library, so that the program really loads it
  void* runtime = dlopen(LV_RUNTIME_LIBRARY, RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(runtime, nullptr);
  const auto expected = reinterpret_cast<LvOccurFunction>(dlsym(runtime, LV_NAME_OCCUR));
  dlclose(runtime);
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(FindHostOccurrence(), expected);
}
#else
TEST_F(OccurrenceHost, ARunTimeWithoutTheFunctionGivesNone) {
  EXPECT_EQ(FindHostOccurrence(), nullptr);
  UseBoards("0x111");
  CLvDriver driver(FindHostOccurrence());
  EXPECT_EQ(driver.Board(0)->AnalogIn()->Occurrence(), nullptr);
}
#endif

}  // namespace
}  // namespace cvlv
