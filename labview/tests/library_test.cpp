// The built library on emulated boards, loaded and called as a host does: readiness, board
// numbers, and what CVGetCapabilities reports.
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LvErrors.h"
#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"
#include "lv_host.h"

namespace cvlv {
namespace {

// The fourteen arguments of CVGetCapabilities, each output exactly as large as the call may
// touch, with guards behind it.
struct Capabilities {
  // A fresh PStr is filled with its guard byte throughout, which lets Untouched tell an output
  // that was never written from one set to an empty string.
  test::PStr model, serial, calibrated, manufactured;
  // Each output is a single element holding -7 with guards of -99 behind it. The two values differ
  // so that an unwritten output and an overrun can be told apart. GuardedArray has no default
  // constructor, so all eight elements need an initializer.
  std::array<test::GuardedArray<std::int32_t>, 8> numbers{
      test::GuardedArray<std::int32_t>(1, -7, -99), test::GuardedArray<std::int32_t>(1, -7, -99),
      test::GuardedArray<std::int32_t>(1, -7, -99), test::GuardedArray<std::int32_t>(1, -7, -99),
      test::GuardedArray<std::int32_t>(1, -7, -99), test::GuardedArray<std::int32_t>(1, -7, -99),
      test::GuardedArray<std::int32_t>(1, -7, -99), test::GuardedArray<std::int32_t>(1, -7, -99)};
  // These are indices into numbers, in the order in which Call passes the arrays. A change to one
  // order needs the same change in the other.
  enum { kAiChannels, kGainSet, kAoChannels, kDigitalLines, kCounters, kMaxAiRate, kAoRate, kBoardClass };

  std::int32_t Call(const test::LvLibrary& library, std::uint32_t board) {
    // The second argument gets an arbitrary value, and calls still return 0 with it, so its
    // content does not decide whether the call succeeds.
    return LV_FN(library, CVGetCapabilities)(board, 0xDEADBEEF, model.data(), serial.data(), calibrated.data(),
                                             manufactured.data(), numbers[0].data(), numbers[1].data(),
                                             numbers[2].data(), numbers[3].data(), numbers[4].data(),
                                             numbers[5].data(), numbers[6].data(), numbers[7].data());
  }
  std::int32_t operator[](int i) { return numbers[static_cast<std::size_t>(i)][0]; }
  // The check relies on -7 not being a real result: an output that legitimately became -7 would
  // pass for unwritten.
  bool Untouched() {
    for (auto& n : numbers)
      if (n[0] != -7) return false;
    return model.Untouched() && serial.Untouched() && calibrated.Untouched() && manufactured.Untouched();
  }
  bool GuardsIntact() {
    for (auto& n : numbers)
      if (!n.GuardsIntact()) return false;
    return model.GuardsIntact() && serial.GuardsIntact() && calibrated.GuardsIntact() && manufactured.GuardsIntact();
  }
};

using Library = test::BoardsTest;

// Having no boards is not the same as having no driver: the library is ready and answers
// kErrNoDevice, for plain numbers and for numbers in the form of a handle.
TEST_F(Library, WithoutBoardsItIsReadyAndRefusesEveryBoardNumber) {
  test::LvLibrary& library = Load("");
  for (std::uint32_t board : {0u, 1u, 8u, 9u, 0x1000000u, 0x1000001u, 0xFFFFFFFFu}) {
    Capabilities caps;
    EXPECT_EQ(caps.Call(library, board), kErrNoDevice) << board;
    EXPECT_TRUE(caps.Untouched());
  }
}

TEST_F(Library, ADriverThatCannotBeOpenedLeavesTheLibraryNotReady) {
  // The fault must stand before Load, because the driver is opened while the library is being
  // loaded.
  cv::emu::inject_fault(cv::emu::kOpenCode, -1);
  test::LvLibrary& library = Load("0x111");
  // The fault is gone before the first call, yet the calls below still fail: a failed opening at
  // load is not tried again by a later call.
  cv::emu::clear_faults();
  // Number 9 is out of range, but the missing driver is reported first.
  for (std::uint32_t board : {1u, 9u}) {
    Capabilities caps;
    EXPECT_EQ(caps.Call(library, board), kErrNoDriver);
    EXPECT_TRUE(caps.Untouched());
  }
  // The texts need no driver.
  test::PStr source = test::PStr::From("CVGetCapabilities");
  test::PStr out;
  EXPECT_EQ(LV_FN(library, CVError)(kErrNoDriver, source.data(), out.data()), 0);
  EXPECT_EQ(out.Str(), "Source : CVGetCapabilities ; Message : The driver interface could not locate or open the driver.");
}

TEST_F(Library, CapabilitiesComeFromTheBoardDescription) {
  test::LvLibrary& library = Load("0x111:serial=123456,0x14B,0x14E");
  CvAdapterInfo info{};
  // The test asks the board API itself for the description, so the expected model name is not
  // written out here.
  ASSERT_GE(__CvGetAdapterInfo(0, &info), 0);
  Capabilities caps;
  ASSERT_EQ(caps.Call(library, 1), 0);
  EXPECT_TRUE(caps.GuardsIntact());
  // The name sits in an array of fixed size and may fill it without a terminator, so its length is
  // bounded by the array.
  EXPECT_EQ(caps.model.Str(), std::string(info.name, strnlen(info.name, sizeof info.name)));
  EXPECT_EQ(caps.serial.Str(), "123456");
  EXPECT_FALSE(caps.calibrated.Str().empty());
  EXPECT_FALSE(caps.manufactured.Str().empty());
  EXPECT_EQ(caps[Capabilities::kAiChannels], 16);
  EXPECT_EQ(caps[Capabilities::kGainSet], 1);  // 1, 10, 100, 1000
  EXPECT_EQ(caps[Capabilities::kAoChannels], 2);
  EXPECT_EQ(caps[Capabilities::kDigitalLines], 16);
  EXPECT_EQ(caps[Capabilities::kCounters], 3);
  EXPECT_EQ(caps[Capabilities::kMaxAiRate], 250000);
  EXPECT_EQ(caps[Capabilities::kAoRate], 200000);
  EXPECT_EQ(caps[Capabilities::kBoardClass], 0x1);

  Capabilities digital;  // a digital-I/O board: its lines are its DigitalIn channel count
  ASSERT_EQ(digital.Call(library, 2), 0);
  EXPECT_EQ(digital[Capabilities::kDigitalLines], 4);
  EXPECT_EQ(digital[Capabilities::kAiChannels], 0);
  // A board without analog inputs reports set 3, the same value as a board whose gains are 1 1 1
  // 1.
  EXPECT_EQ(digital[Capabilities::kGainSet], 3);
  EXPECT_EQ(digital[Capabilities::kBoardClass], 0x20);

  Capabilities analog_out;  // an analog-output board: 8 lines and the class's update limit
  ASSERT_EQ(analog_out.Call(library, 3), 0);
  EXPECT_EQ(analog_out[Capabilities::kDigitalLines], 8);
  EXPECT_EQ(analog_out[Capabilities::kAoChannels], 8);
  EXPECT_EQ(analog_out[Capabilities::kAoRate], 450000);
}

TEST_F(Library, TheGainSetFollowsTheThirdGain) {
  test::LvLibrary& library = Load("0x112,0x111,0x143,0x12F");
  // The third gain separates the four sets: 4 gives 0, 100 gives 1, 5 gives 2 and 1 gives 3. The
  // second gain could not, since it is 2 in both the first and the third list.
  const std::int32_t expected[] = {0, 1, 2, 3};  // 1 2 4 8; 1 10 100 1000; 1 2 5 10; 1 1 1 1
  for (std::uint32_t board = 1; board <= 4; ++board) {
    Capabilities caps;
    ASSERT_EQ(caps.Call(library, board), 0);
    EXPECT_EQ(caps[Capabilities::kGainSet], expected[board - 1]) << board;
  }
}

// CVGetCapabilities accepts 0x1000000 plus an index without any task having been given that
// handle; only the board has to exist.
TEST_F(Library, AnAnalogInputHandleNamesItsOwnBoard) {
  test::LvLibrary& library = Load("0x111,0x14B,0x14E");
  Capabilities caps;
  ASSERT_EQ(caps.Call(library, 0x1000000 + 2), 0);  // board index 2, board number 3
  EXPECT_EQ(caps[Capabilities::kBoardClass], 0x10);
  Capabilities beyond;
  // Index 3 is one past the last board. The value is treated as a board number, so the answer is
  // kErrNoDevice and not kErrInvalidNumeric.
  EXPECT_EQ(beyond.Call(library, 0x1000000 + 3), kErrNoDevice);
}

TEST_F(Library, ABoardWhoseDescriptionCannotBeReadIsDisabled) {
  // The first description's configuration read fails; the second board is described.
  cv::emu::inject_fault(static_cast<int>(cv::Request::PciConfiguration), -1, 1);
  test::LvLibrary& library = Load("0x111,0x14B");
  Capabilities first, second;
  // The board that failed keeps its place: the second board is still number 2 and does not move up
  // to 1.
  EXPECT_EQ(first.Call(library, 1), kErrNoDevice);
  EXPECT_TRUE(first.Untouched());
  EXPECT_EQ(second.Call(library, 2), 0);
}

TEST_F(Library, ANullOutputIsRefusedBeforeAnythingIsWritten) {
  test::LvLibrary& library = Load("0x111");
  Capabilities caps;
  // The null stands in the place of the gain set, after four strings and one number. Those five
  // must stay unwritten too, so every pointer has to be checked before the first output is stored.
  EXPECT_EQ(LV_FN(library, CVGetCapabilities)(1, 0, caps.model.data(), caps.serial.data(), caps.calibrated.data(),
                                              caps.manufactured.data(), caps.numbers[0].data(), nullptr,
                                              caps.numbers[2].data(), caps.numbers[3].data(), caps.numbers[4].data(),
                                              caps.numbers[5].data(), caps.numbers[6].data(), caps.numbers[7].data()),
            kErrInvalidNumeric);
  EXPECT_TRUE(caps.Untouched());
}

TEST_F(Library, HostThreadsMayCallAtOnce) {
  test::LvLibrary& library = Load("0x111,0x14B,0x14E");
  std::vector<std::thread> threads;
  for (std::uint32_t t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing it. The outputs are
    // local to each pass, so the library is all the threads share; t % 3 + 1 sends threads 0 and 3
    // to board 1 together.
    threads.emplace_back([&library, t] {
      for (int i = 0; i < 50; ++i) {
        Capabilities caps;
        EXPECT_EQ(caps.Call(library, t % 3 + 1), 0);
        test::PStr source = test::PStr::From("thread");
        test::PStr out;
        EXPECT_EQ(LV_FN(library, CVError)(kErrNoDevice, source.data(), out.data()), 0);
      }
    });
  }
  // The threads must end before TearDown unloads the library whose code they run.
  for (std::thread& t : threads) t.join();
}

// The Windows form of the board API carries many of the same names; a host that holds it too
// (as the framework's plug-in does) must not make the library call into it.
TEST_F(Library, AHostHoldingTheWindowsFormStillReachesTheCForm) {
  // The Windows form is opened first, so it is already in the process when the library is loaded
  // and its references are bound.
  void* windows_form = dlopen(CORVANE32_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(windows_form, nullptr) << dlerror();
  test::LvLibrary& library = Load("0x111,0x14B");
  Capabilities caps;
  EXPECT_EQ(caps.Call(library, 2), 0);
  EXPECT_EQ(caps[Capabilities::kBoardClass], 0x20);
  // The emulator counts boards from 0, so board number 2 is its board 1.
  EXPECT_EQ(caps.serial.Str(), cv::emu::board_serial(1));
  // The library goes first, so the Windows form is present for its whole life. The unload check is
  // made here because TearDown skips it once library_ is empty.
  EXPECT_TRUE(library_->Unload());
  library_.reset();
  dlclose(windows_form);
}

}  // namespace
}  // namespace cvlv
