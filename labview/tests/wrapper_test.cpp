// The board-API wrapper over the real C form and the emulated boards: what throws, with which
// code and text, and the operations of their own shape.
#include <vector>

#include <gtest/gtest.h>

#include "CCorvaneLvAPI.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"

namespace cvlv {
namespace {

// The fixture puts two emulated boards, numbered 0 and 1, under one wrapper object, and each test
// drives the wrapper and checks either its result or the code and text of the ECorvane it throws.
// Faults are injected in the emulator for a single request, so the call after a failing one works
// again. Handles taken through Hold() are remembered and given back at the end of the test.
class Wrapper : public test_support::EmulatedBoards {
 protected:
  Wrapper() : EmulatedBoards("0x111,0x14B", test_support::EmulatorClock::Real) {}
  void TearDown() override {
    // Faults go first, so that one a test left unused cannot hit the releases. These use the C
    // form, whose results are dropped, and come before the base class takes the boards down.
    cv::emu::clear_faults();
    for (std::int32_t h : held_) (void)CvAcquireSubsystem(h, 0, 0);
    EmulatedBoards::TearDown();
  }
  std::int32_t Hold(std::uint32_t board, std::uint32_t kind) {
    std::int32_t handle = -1;
    (void)api.CvAdapterAcquireSubsystem(&handle, board, kind, CCorvaneLvAPI::kAcquire);
    // A refused acquisition throws before this line, so only handles that were granted are
    // released later.
    held_.push_back(handle);
    return handle;
  }

  CCorvaneLvAPI api;
  std::vector<std::int32_t> held_;
};

TEST_F(Wrapper, ARefusedAcquisitionThrowsCodeZeroAndLeavesNoHandle) {
  cv::emu::inject_fault(cv::emu::kOpenCode, -1, 1);
  // Starting from an arbitrary value shows that the -1 checked below was written by the refused
  // call.
  std::int32_t handle = 12345;
  try {
    (void)api.CvAdapterAcquireSubsystem(&handle, 0, 1, CCorvaneLvAPI::kAcquire);
    FAIL() << "no exception";
  } catch (const ECorvane& e) {
    EXPECT_EQ(e.Code(), 0);
    EXPECT_EQ(e.Text(), "Error 0  in CvAdapterAcquireSubsystem");
  }
  EXPECT_EQ(handle, -1);
  std::int32_t none = -1;
  EXPECT_THROW((void)api.CvAdapterAcquireSubsystem(&none, 0, 1, CCorvaneLvAPI::kRelease), ECorvane);
}

TEST_F(Wrapper, AFailingFunctionThrowsItsResultWithItsMessageName) {
  const std::int32_t handle = Hold(0, 0);
  ASSERT_GT(handle, 0);
  char text[CvTextChars];
  // The call succeeds once before the fault is set, so the exception that follows comes from the
  // fault and not from the handle.
  EXPECT_EQ(api.CvGetManufactureDate(handle, text), 0);
  cv::emu::inject_fault(static_cast<int>(cv::Request::ManufactureDate), -1, 1);
  try {
    (void)api.CvGetManufactureDate(handle, text);
    FAIL() << "no exception";
  } catch (const ECorvane& e) {
    EXPECT_LT(e.Code(), 0);
    // The text carries this function's name with a leading underscore, unlike the method's own
    // name.
    EXPECT_EQ(e.Text(), "Error " + std::to_string(e.Code()) + "  in _CvGetManufactureDate");
  }
  // A handle that is not live: the board API's -1.
  try {
    (void)api.CvAInReset(9999);
    FAIL() << "no exception";
  } catch (const ECorvane& e) {
    EXPECT_EQ(e.Code(), -1);
    EXPECT_EQ(e.Text(), "Error -1  in CvAInReset");
  }
}

TEST_F(Wrapper, TheDriverOpensWithTheBoardCount) {
  std::int32_t driver = -1;
  std::uint32_t count = 0;
  EXPECT_EQ(api.CvDriverOpen(&driver, &count), 0);
  EXPECT_EQ(count, 2u);
  cv::emu::inject_fault(cv::emu::kOpenCode, -1, 1);
  EXPECT_THROW((void)api.CvDriverOpen(&driver, &count), ECorvane);
  std::int32_t adapter = -1;
  // The fault was used up by the open that threw. The adapter handle is simply the board's number.
  EXPECT_EQ(api.CvAdapterOpen(1, &adapter), 0);
  EXPECT_EQ(adapter, 1);
}

TEST_F(Wrapper, AWaitThatTimesOutThrowsMinusOneAndAFailedWaitItsResult) {
  const std::int32_t handle = Hold(0, 1);
  try {
    (void)api.CvWaitForEvent(handle, 0x20, 0);
    FAIL() << "no exception";
  } catch (const ECorvane& e) {
    EXPECT_EQ(e.Code(), -1);
    EXPECT_EQ(e.Text(), "Error -1  in CvWaitForEvent");
  }
  // A failed wait is no event either: it throws the board API's result.
  try {
    (void)api.CvWaitForEvent(9999, 0x20, 0);
    FAIL() << "no exception";
  } catch (const ECorvane& e) {
    // This is the same -1 as for a time-out, so the code alone does not tell a caller which of the
    // two happened.
    EXPECT_EQ(e.Code(), -1);  // the board API's answer to an unknown handle
  }
}

TEST_F(Wrapper, TheCounterAddressesNeverThrow) {
  std::int32_t address = 0;
  // The result is 0 even for a counter without an address; only the -1 in the output shows it. The
  // PXI line state likewise reports through its 0xFF, so callers must check the value.
  EXPECT_EQ(api.CvDspCtGetCountAddr(3, &address), 0);
  EXPECT_EQ(address, -1);
  EXPECT_EQ(api.CvDspCtGetLoadAddr(0, &address), 0);
  EXPECT_GE(address, 0);
  std::int32_t line = 0;
  EXPECT_EQ(api.CvPXIGetLineState(7, 0, &line), 0);
  EXPECT_EQ(line, 0xFF);
}

TEST_F(Wrapper, EventHandlesAreTheSubsystemHandles) {
  std::int32_t event = 0;
  // No subsystem is held in this test: the number is passed through without a check that it is
  // live.
  EXPECT_EQ(api.EventHandle(42, &event), 0);
  EXPECT_EQ(event, 42);
  EXPECT_EQ(api.EventRelease(42, 0), 0);
}

TEST_F(Wrapper, TheEssiPortResetWritesThePortRegistersInOrder) {
  const std::int32_t handle = Hold(1, 3);
  // Cleared after Hold(), so the requests made by the acquisition are not counted.
  cv::emu::clear_request_log();
  EXPECT_EQ(api.EssiPortReset(handle), 0);
  std::vector<std::uint32_t> writes;
  int reads = 0;
  for (const cv::emu::LoggedRequest& r : cv::emu::request_log()) {
    if (r.code == static_cast<int>(cv::Request::DspRegWrite)) writes.push_back(r.words[0]);
    if (r.code == static_cast<int>(cv::Request::DspRegRead)) ++reads;
  }
  // The log keeps the order of the requests, so comparing whole vectors checks the sequence as
  // well as the registers. The two reads are only counted; where they fall is not checked.
  EXPECT_EQ(writes, (std::vector<std::uint32_t>{0xFFFFBF, 0xFFFFBE, 0xFFFFBD, 0xFFFFAF, 0xFFFFAE, 0xFFFFAD}));
  EXPECT_EQ(reads, 2);
}

}  // namespace
}  // namespace cvlv
