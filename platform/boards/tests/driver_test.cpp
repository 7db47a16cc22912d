/*
 * Exercises the driver entry points cv_io_open, cv_io_devctl and cv_io_close against emulated
 * boards, mostly through their return codes. A context names a subsystem kind and a board; it must
 * be opened before requests are accepted, and replacing the board set invalidates it. The tests
 * cover which opens succeed, how records are checked, what the PCI header holds, and how injected
 * faults, the request log and the clock behave. The board set, faults and log belong to the
 * emulator rather than to a context.
 */
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/cv_lvrt.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"

namespace {

using cv::Request;

int devctl(CvIoContext& ctx, Request code, void* record, int size) {
  return cv_io_devctl(&ctx, static_cast<int>(code), record, size);
}

class Driver : public test_support::EmulatedBoards {
 protected:
  // Board 0 is the PCI model 0x111 and board 1 the PXI model 0x24B; tests that use index 1 depend
  // on this order.
  Driver() : EmulatedBoards("0x111,0x24B", test_support::EmulatorClock::Real) {}
};

TEST_F(Driver, OpenRefusesMissingBoardsButBoardZeroLevelOpensForTheCount) {
  struct Case {
    const char* boards;
    std::uint32_t kind, board;
    // Board-level access to board 0 succeeds even with no boards, so that a caller can ask for the
    // count. Board 1 gets no such exception, and kind 8 is refused although board 0 exists.
    int result;
  } cases[] = {
      {"", BoardLevel, 0, 0},          {"", AnalogIn, 0, cv::kDrvNoBoard},
      {"", BoardLevel, 1, cv::kDrvNoBoard}, {"0x111", AnalogIn, 0, 0},
      {"0x111", DSPCounter, 0, 0},     {"0x111", BoardLevel, 1, cv::kDrvNoBoard},
      {"0x111", 8, 0, cv::kDrvBadArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "boards '" << c.boards << "' kind " << c.kind << " board " << c.board);
    UseBoards(c.boards);
    CvIoContext ctx{c.kind, c.board};
    EXPECT_EQ(cv_io_open(&ctx), c.result);
    // A failed open leaves nothing to close, so closing then reports that the context is not open.
    EXPECT_EQ(cv_io_close(&ctx), c.result == 0 ? 0 : cv::kDrvNotOpen);
  }
}

TEST_F(Driver, AdapterCountIsTheBoardSet) {
  for (const char* boards : {"", "0x111", "0x111,0x24B,0x14E"}) {
    UseBoards(boards);
    CvIoContext ctx{BoardLevel, 0};
    ASSERT_EQ(cv_io_open(&ctx), 0);
    // Starts at a value no set here has, so a count that was not written back shows up, even for
    // the empty set.
    std::uint32_t count = 99;
    EXPECT_EQ(devctl(ctx, Request::AdapterCount, &count, 4), 0);
    EXPECT_EQ(static_cast<int>(count), cv::emu::board_count());
    EXPECT_EQ(cv_io_close(&ctx), 0);
  }
  EXPECT_EQ(cv::emu::board_count(), 3);
}

TEST_F(Driver, RecordSizesAreCheckedPerRequestAndBadOnesLeaveTheRecordAlone) {
  struct Case {
    Request code;
    int size;
    bool accepted;
  } cases[] = {
      {Request::PciConfiguration, 80, true},   {Request::PciConfiguration, 520, false},
      {Request::PciConfiguration, 4, false},   {Request::AdapterCount, 4, true},
      {Request::AdapterCount, 520, false},     {Request::AdapterCount, 0, false},
      {Request::EepromRead, 520, true},        {Request::EepromRead, 80, false},
      {Request::AcquireSubsystem, 520, true},  {Request::AcquireSubsystem, 0, false},
      {Request::ReleaseSubsystem, 4, false},   {Request::ReleaseSubsystem, -520, false},
  };
  CvIoContext ctx{AnalogIn, 0};
  ASSERT_EQ(cv_io_open(&ctx), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.code) << " size " << c.size);
    // Larger than the biggest size tried, 520, so the fill pattern also covers bytes past the
    // stated record size.
    std::uint8_t record[600];
    std::memset(record, 0xAA, sizeof record);
    const int rc = devctl(ctx, c.code, record, c.size);
    if (c.accepted) {
      // Only acceptance matters here, so a result of zero or above will do; refusals are negative
      // codes.
      EXPECT_GE(rc, 0);
    } else {
      EXPECT_EQ(rc, cv::kDrvBadSize);
      for (std::uint8_t b : record) ASSERT_EQ(b, 0xAA);
    }
  }
  // The size is right for this request, so it is the null record alone that gets the size error.
  EXPECT_EQ(devctl(ctx, Request::PciConfiguration, nullptr, 80), cv::kDrvBadSize);
  EXPECT_EQ(cv_io_close(&ctx), 0);
}

TEST_F(Driver, UnknownAndUnservedCodesAreRefused) {
  CvIoContext ctx{AnalogIn, 0};
  ASSERT_EQ(cv_io_open(&ctx), 0);
  cv::IoRecord r{};
  for (int code : {0, 513, 515, 536, 1417, -7, 99999}) {
    EXPECT_EQ(cv_io_devctl(&ctx, code, &r, sizeof r), cv::kDrvBadRequest) << code;
  }
  EXPECT_EQ(cv_io_close(&ctx), 0);
}

TEST_F(Driver, RequestsNeedAnOpenContext) {
  CvIoContext ctx{AnalogIn, 0};
  cv::IoRecord r{};
  EXPECT_EQ(devctl(ctx, Request::AcquireSubsystem, &r, sizeof r), cv::kDrvNotOpen);
  ASSERT_EQ(cv_io_open(&ctx), 0);
  EXPECT_EQ(cv_io_open(&ctx), cv::kDrvBadArgument);  // already open
  UseBoards("0x111");                                // a new board set drops every channel
  // The context was opened successfully and still looks open to its owner, but its channel went
  // with the old board set. The close below fails for the same reason.
  EXPECT_EQ(devctl(ctx, Request::AcquireSubsystem, &r, sizeof r), cv::kDrvNotOpen);
  EXPECT_EQ(cv_io_close(&ctx), cv::kDrvNotOpen);
  EXPECT_EQ(cv_io_open(nullptr), cv::kDrvBadArgument);
}

TEST_F(Driver, PciHeaderCarriesTheModelIdAndThePxiBit) {
  struct Case {
    std::uint32_t board, model;
    bool pxi;
  } cases[] = {{0, 0x111, false}, {1, 0x24B, true}};
  for (const Case& c : cases) {
    CvIoContext ctx{BoardLevel, c.board};
    ASSERT_EQ(cv_io_open(&ctx), 0);
    CvPciConfig pci{};
    ASSERT_EQ(devctl(ctx, Request::PciConfiguration, &pci, sizeof pci), 0);
    // The ID is stored low byte first: for board 1, 0x4B comes first and 0x02 second, giving
    // 0x24B.
    const unsigned subsystem = pci.bytes[cv::kPciSubsystemId] | pci.bytes[cv::kPciSubsystemId + 1] << 8;
    EXPECT_EQ(subsystem & cv::kModelIdMask, c.model);
    EXPECT_EQ((subsystem & cv::kPxiModelBit) != 0, c.pxi);
    EXPECT_EQ(pci.bytes[cv::kPciVendorId] | pci.bytes[cv::kPciVendorId + 1] << 8,
              pci.bytes[cv::kPciSubsystemVendor] | pci.bytes[cv::kPciSubsystemVendor + 1] << 8);
    EXPECT_EQ(pci.bytes[11], 0x11);  // data-acquisition controller
    EXPECT_EQ(cv_io_close(&ctx), 0);
  }
}

TEST_F(Driver, BoardAndKindComeFromTheOpenedContextNotFromLaterChanges) {
  CvIoContext ctx{AnalogOut, 1};
  ASSERT_EQ(cv_io_open(&ctx), 0);
  // Overwriting the fields after the open must have no effect: the request still goes to board 1,
  // whose ID has low byte 0x4B, and the log still shows AnalogOut.
  ctx.board = 0;
  ctx.kind = DigitalIn;
  CvPciConfig pci{};
  ASSERT_EQ(devctl(ctx, Request::PciConfiguration, &pci, sizeof pci), 0);
  EXPECT_EQ(pci.bytes[cv::kPciSubsystemId], 0x4B);
  const auto log = cv::emu::request_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().board, 1u);
  EXPECT_EQ(log.back().kind, static_cast<std::uint32_t>(AnalogOut));
  EXPECT_EQ(cv_io_close(&ctx), 0);
}

TEST_F(Driver, InjectedFaultsFailEveryTimeOrTheNextCalls) {
  CvIoContext ctx{BoardLevel, 0};
  ASSERT_EQ(cv_io_open(&ctx), 0);
  CvPciConfig pci{};
  // The last argument limits the fault to two calls, so the third request succeeds. Without it, as
  // further down, the fault stays in force.
  cv::emu::inject_fault(static_cast<int>(Request::PciConfiguration), -42, 2);
  EXPECT_EQ(devctl(ctx, Request::PciConfiguration, &pci, sizeof pci), -42);
  EXPECT_EQ(pci.bytes[0], 0);  // a failed request writes nothing back
  EXPECT_EQ(devctl(ctx, Request::PciConfiguration, &pci, sizeof pci), -42);
  EXPECT_EQ(devctl(ctx, Request::PciConfiguration, &pci, sizeof pci), 0);
  cv::emu::inject_fault(static_cast<int>(Request::PciConfiguration), -43);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(devctl(ctx, Request::PciConfiguration, &pci, sizeof pci), -43);
  // Closing releases the context even when it reports an error, so the second close finds nothing
  // open.
  cv::emu::inject_fault(cv::emu::kCloseCode, -44, 1);
  EXPECT_EQ(cv_io_close(&ctx), -44);
  EXPECT_EQ(cv_io_close(&ctx), cv::kDrvNotOpen);  // closed all the same

  cv::emu::inject_fault(cv::emu::kOpenCode, -45, 1);
  // An open that fails through a fault must not leave a usable context; the request below confirms
  // it.
  EXPECT_EQ(cv_io_open(&ctx), -45);
  EXPECT_EQ(devctl(ctx, Request::PciConfiguration, &pci, sizeof pci), cv::kDrvNotOpen);
}

TEST_F(Driver, RequestLogShowsEachCallWithItsWordsAndResult) {
  CvIoContext ctx{CounterTimer, 1};
  ASSERT_EQ(cv_io_open(&ctx), 0);
  cv::IoRecord r{};
  r.w[0] = 7;
  r.w[1] = CounterTimer;
  ASSERT_EQ(devctl(ctx, Request::AcquireSubsystem, &r, sizeof r), 0);
  // A refused call is logged as well, even with a null record and size 0.
  EXPECT_EQ(cv_io_devctl(&ctx, 999, nullptr, 0), cv::kDrvBadRequest);
  ASSERT_EQ(cv_io_close(&ctx), 0);
  const auto log = cv::emu::request_log();
  // Open, acquire, the refused code and close: one entry per call, in call order.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].code, cv::emu::kOpenCode);
  EXPECT_EQ(log[1].code, 1415);
  EXPECT_EQ(log[1].size, 520);
  EXPECT_EQ(log[1].words[0], 7u);
  EXPECT_EQ(log[1].words[1], static_cast<std::uint32_t>(CounterTimer));
  EXPECT_EQ(log[2].result, cv::kDrvBadRequest);
  EXPECT_EQ(log[3].code, cv::emu::kCloseCode);
  for (const auto& e : log) {
    EXPECT_EQ(e.kind, static_cast<std::uint32_t>(CounterTimer));
    EXPECT_EQ(e.board, 1u);
  }
}

TEST_F(Driver, ManualClockMovesOnlyWhenAdvanced) {
  cv::emu::use_manual_clock(true);
  const auto start = cv::emu::clock_now();
  // Two readings with no advance between them must be equal, which a running clock would not
  // guarantee.
  EXPECT_EQ(cv::emu::clock_now(), start);
  cv::emu::advance_clock(std::chrono::milliseconds(5));
  EXPECT_EQ(cv::emu::clock_now() - start, std::chrono::milliseconds(5));
  cv::emu::use_manual_clock(false);
  // Going back to real time must not move the clock behind a reading taken earlier.
  EXPECT_GE(cv::emu::clock_now(), start);
}

TEST_F(Driver, ThreadsOnTheirOwnContextsDoNotDisturbEachOther) {
  std::vector<std::thread> threads;
  // Each thread increments only its own slot and the vector is not resized while they run, so no
  // lock is needed.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      // Threads 0 to 3 each take a different kind and alternate between boards 0 and 1, so a
      // mixed-up context would show as the wrong ID byte, 0x11 or 0x4B.
      CvIoContext ctx{static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(t % 2)};
      if (cv_io_open(&ctx) != 0) ++failures[t];
      for (int i = 0; i < 300; ++i) {
        CvPciConfig pci{};
        if (devctl(ctx, Request::PciConfiguration, &pci, sizeof pci) != 0 ||
            pci.bytes[cv::kPciSubsystemId] != (t % 2 ? 0x4B : 0x11)) {
          ++failures[t];
        }
      }
      if (cv_io_close(&ctx) != 0) ++failures[t];
    });
  }
  // The counts may be read only after every thread has been joined.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
