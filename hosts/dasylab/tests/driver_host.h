// The test host: the built libdlcorvane.so loaded through the DASYLab host's driver side, over
// emulated boards on the manual clock.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "corvane/corvane32.h"
#include "corvane/emulator_control.h"
#include "dasylab/DlabDriver.h"
#include "emulated_boards.h"
#include "wait_until.h"

namespace dlctest {

namespace drv = dlab::drv;
// The driver's workers run on their own threads.
using test_support::WaitUntil;

// Boards: a first-generation 12-bit multifunction board (data XOR 0x800), a 16-bit one, a 32-channel analog-output board.
inline constexpr const char* kBoards = "0x101,0x121,0x152";

class DriverHost : public test_support::EmulatedBoards {
 protected:
  DriverHost() : EmulatedBoards(kBoards, test_support::EmulatorClock::Manual) {}
  void SetUp() override {
    EmulatedBoards::SetUp();
    std::string error;
    ASSERT_TRUE(driver.Load(DLCORVANE_LIBRARY, &error)) << error;
  }
  void TearDown() override {
    driver.Unload();
    EmulatedBoards::TearDown();
  }
  const dlab::BoardDriver::EntryPoints& Drv() { return driver.Calls(); }
  drv::DriverStructView S() { return driver.Struct(); }
  std::int32_t Error() { return driver.ErrorCode(); }
  void ClearError() { S().Put<std::int32_t>(drv::kErrorCode, 0); }
  // DRV_InitDevice, then the settings block's adapter set to `adapter`.
  void Init(std::int32_t adapter = 0) {
    ASSERT_EQ(driver.InitDevice(), 1) << Error();
    S().Put<std::int32_t>(drv::kSettings + 4, adapter);
  }
  // Analog input on `channels` with blocks of `block` samples at `rate` conversions a second.
  void SetInput(std::initializer_list<std::uint32_t> channels, std::uint32_t block, double rate) {
    for (std::uint32_t c : channels) S().SetAiEnabled(c, true);
    S().Put<std::uint32_t>(drv::kInputBlock, block);
    S().Put<double>(drv::kSampleRate, rate);
  }
  static CvAdapterInfo Board(DWORD adapter) {
    CvAdapterInfo info{};
    DWORD error = 0;
    EXPECT_TRUE(_CvGetAdapterInfo(adapter, &error, &info));
    return info;
  }

  dlab::BoardDriver driver;
};

}  // namespace dlctest
