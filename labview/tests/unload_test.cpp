// A host that holds neither form of the board API itself: loading the library brings the C form
// in with it, and unloading takes both out again. Each load and unload over emulated boards
// must give back what the two libraries made, however often a host does it.
#include <dlfcn.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "lv_host.h"

// Defined by the sanitizers' allocators, which take the place of the C library's in those builds.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace cvlv {
namespace {

std::size_t AllocatedBytes() {
  if (__sanitizer_get_current_allocated_bytes != nullptr) return __sanitizer_get_current_allocated_bytes();
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

bool BoardApiLoaded() {
  void* still = dlopen("libcv_lib.so", RTLD_NOW | RTLD_NOLOAD);
  if (still == nullptr) return false;
  dlclose(still);
  return true;
}

// One host session: load, describe every board (which the board API keeps), unload.
void LoadDescribeUnload() {
  test::LvLibrary library;
  ASSERT_TRUE(library.Loaded()) << dlerror();
  for (std::uint32_t board = 1; board <= 2; ++board) {
    test::PStr model, serial, calibrated, manufactured;
    std::int32_t n[8] = {};
    EXPECT_EQ(LV_FN(library, CVGetCapabilities)(board, 0, model.data(), serial.data(), calibrated.data(),
                                                manufactured.data(), &n[0], &n[1], &n[2], &n[3], &n[4], &n[5],
                                                &n[6], &n[7]),
              0);
  }
  ASSERT_TRUE(library.Unload()) << "the library stayed loaded";
  ASSERT_FALSE(BoardApiLoaded()) << "the board API stayed loaded";
  cv::emu::clear_request_log();  // the emulator's own record of the session
}

class Unload : public test_support::EmulatedBoards {
 protected:
  Unload() : EmulatedBoards(test_support::EmulatorClock::Real) {}
};

TEST_F(Unload, RepeatedLoadsAndUnloadsWithBoardsGiveBackWhatTheyMade) {
  UseBoards("0x111,0x14B");
  ASSERT_FALSE(BoardApiLoaded());
  // The first sessions may leave what the process keeps once (the loader's and the emulator's).
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(LoadDescribeUnload());
  constexpr int kCycles = 20;
  const std::size_t before = AllocatedBytes();
  for (int i = 0; i < kCycles; ++i) ASSERT_NO_FATAL_FAILURE(LoadDescribeUnload());
  const std::size_t after = AllocatedBytes();
  // Each session left about 89 KB behind while the board API's tables stayed on the heap.
  EXPECT_LT(after, before + 16 * 1024) << (after - before) / kCycles << " bytes a session stayed allocated";
}

}  // namespace
}  // namespace cvlv
