/*
 * Runs the handle, version, board count, PCI configuration and EEPROM calls against emulated
 * boards and checks both their results and the requests they send. Acquiring a subsystem opens a
 * channel and sends reservation request 1415; releasing it sends 1416 and closes the channel. The
 * tests follow this path through the shared request log, clearing it where only later calls
 * matter. Injected faults show which driver results reach the caller and which are replaced or
 * ignored. The last test runs the same cycle from several threads.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"

namespace {

using cv::emu::request_log;

// Two boards, so 0 and 1 are valid board numbers and 2 is the first that cannot be opened.
class Frame : public test_support::EmulatedBoards {
 protected:
  Frame() : EmulatedBoards("0x111,0x24B", test_support::EmulatorClock::Real) {}
};

// Opening and closing appear in the log as entries with codes of their own, next to the driver
// requests.
constexpr int kOpen = cv::emu::kOpenCode, kClose = cv::emu::kCloseCode;

TEST_F(Frame, VersionIsWrittenWithoutTouchingTheDriver) {
  // Filled with nines so that the expected 0 in the first word must have been written by the call.
  CvVersionInfo info{{9, 9, 9, 9}};
  EXPECT_EQ(CvGetVersion(&info), 1);
  EXPECT_EQ(info.words[0], 0u);
  EXPECT_EQ(info.words[1], 1u);
  EXPECT_EQ(info.words[2], 3u);
  EXPECT_EQ(info.words[3], 1u);
  EXPECT_EQ(CvGetVersion(nullptr), CvBadArgument);
  EXPECT_TRUE(request_log().empty());
}

// The count comes from one request on a channel opened for this call alone. An empty board set
// still goes through all three steps and gives 0, so 0 is a valid count and not an error.
TEST_F(Frame, AdapterCountOpensSendsAndClosesOnBoardZeroLevel) {
  for (auto [boards, count] : {std::pair{"", 0}, {"0x111", 1}, {"0x111,0x24B,0x14E", 3}}) {
    UseBoards(boards);
    EXPECT_EQ(CvGetNumberAdapters(), count) << boards;
    EXPECT_EQ(RequestCodes(), (std::vector<int>{kOpen, 521, kClose}));
    EXPECT_EQ(request_log()[1].size, 4);
    EXPECT_EQ(request_log()[1].board, 0u);
  }
  // Any failing step, even the close after a good answer, turns the result into CvBadArgument; the
  // driver's own code is not passed on.
  for (int failing : {kOpen, 521, kClose}) {
    cv::emu::inject_fault(failing, cv::kDrvIoError, 1);
    EXPECT_EQ(CvGetNumberAdapters(), CvBadArgument) << failing;
  }
}

TEST_F(Frame, AcquireSendsTheHandleAndKindAndReleaseGivesItBack) {
  const int h = CvAcquireSubsystem(1, AnalogOut, 1);
  ASSERT_GT(h, 0);
  auto log = request_log();
  ASSERT_EQ(RequestCodes(), (std::vector<int>{kOpen, 1415}));
  EXPECT_EQ(log[1].board, 1u);
  // The handle travels in the reservation, so its number is already fixed before the driver
  // answers.
  EXPECT_EQ(log[1].words[0], static_cast<std::uint32_t>(h));
  EXPECT_EQ(log[1].words[1], static_cast<std::uint32_t>(AnalogOut));
  EXPECT_EQ(log[1].words[2], 0u);  // the record starts zeroed
  EXPECT_EQ(cv::emu::reservation(1, AnalogOut).holder, cv::emu::Holder::ThisProcess);

  cv::emu::clear_request_log();
  // With 0 as last argument the first one is the handle, no longer the board number.
  EXPECT_EQ(CvAcquireSubsystem(h, AnalogOut, 0), 0);
  log = request_log();
  ASSERT_EQ(RequestCodes(), (std::vector<int>{1416, kClose}));
  EXPECT_EQ(log[0].words[0], static_cast<std::uint32_t>(h));
  EXPECT_EQ(cv::emu::reservation(1, AnalogOut).holder, cv::emu::Holder::None);
}

TEST_F(Frame, EveryKindUpToSevenOpensAndHigherKindsOpenNothing) {
  for (std::uint32_t kind = 0; kind <= 7; ++kind) {
    const int h = CvAcquireSubsystem(0, kind, 1);
    EXPECT_GT(h, 0) << kind;
    EXPECT_EQ(CvAcquireSubsystem(h, kind, 0), 0) << kind;
  }
  cv::emu::clear_request_log();
  for (std::uint32_t kind : {8u, 9u, 0xFFFFFFFFu}) {
    EXPECT_EQ(CvAcquireSubsystem(0, kind, 1), CvBadKind) << kind;
    // No handle is live here, yet the answer is CvBadKind and not CvBadHandle: the kind is checked
    // before the handle is looked up.
    EXPECT_EQ(CvAcquireSubsystem(1, kind, 0), CvBadKind) << kind;
  }
  EXPECT_TRUE(request_log().empty());
}

// A refused kind must not use up the handle, or the caller could no longer release it; the second
// call proves that it can.
TEST_F(Frame, ReleaseWithAKindAboveSevenLeavesTheHandleLive) {
  const int h = CvAcquireSubsystem(0, DigitalIn, 1);
  ASSERT_GT(h, 0);
  EXPECT_EQ(CvAcquireSubsystem(h, 8, 0), CvBadKind);
  EXPECT_EQ(CvAcquireSubsystem(h, DigitalIn, 0), 0);
}

TEST_F(Frame, ReleaseOfAnUnknownOrReleasedHandleSendsNothing) {
  const int h = CvAcquireSubsystem(0, AnalogIn, 1);
  ASSERT_GT(h, 0);
  ASSERT_EQ(CvAcquireSubsystem(h, AnalogIn, 0), 0);
  cv::emu::clear_request_log();
  // Covers a handle already released, zero, a negative one and numbers not handed out.
  for (int handle : {h, 0, -1, h + 1000, 0x7FFFFFFF}) {
    EXPECT_EQ(CvAcquireSubsystem(handle, AnalogIn, 0), CvBadHandle) << handle;
  }
  EXPECT_TRUE(request_log().empty());
}

// The result of the reservation request is not reported: the caller gets a positive handle even
// when the driver answers busy. Only the open decides whether there is a handle.
TEST_F(Frame, ARefusedReservationStillYieldsAHandle) {
  cv::emu::inject_fault(1415, cv::kDrvBusy, 1);
  const int h = CvAcquireSubsystem(0, CounterTimer, 1);
  ASSERT_GT(h, 0);
  EXPECT_EQ(request_log().back().code, 1415);
  EXPECT_EQ(request_log().back().result, cv::kDrvBusy);
  CvPciConfig pci{};
  EXPECT_EQ(CvGetPciConfiguration(h, &pci), 0);  // the channel works
  EXPECT_EQ(CvAcquireSubsystem(h, CounterTimer, 0), 0);
}

TEST_F(Frame, ASecondAcquireOfAHeldSubsystemIsRefusedAtTheDriverButStillYieldsAHandle) {
  const int first = CvAcquireSubsystem(0, AnalogIn, 1);
  const int second = CvAcquireSubsystem(0, AnalogIn, 1);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(request_log().back().result, cv::kDrvBusy);
  // Releasing the second handle succeeds although it never held the reservation, and must not free
  // what the first one holds.
  EXPECT_EQ(CvAcquireSubsystem(second, AnalogIn, 0), 0);
  EXPECT_EQ(cv::emu::reservation(0, AnalogIn).holder, cv::emu::Holder::ThisProcess);  // still the first's
  EXPECT_EQ(CvAcquireSubsystem(first, AnalogIn, 0), 0);
}

TEST_F(Frame, AFailedOpenHandsOutNothing) {
  EXPECT_EQ(CvAcquireSubsystem(2, AnalogIn, 1), CvBadArgument);   // no third board
  EXPECT_EQ(CvAcquireSubsystem(-1, AnalogIn, 1), CvBadArgument);
  cv::emu::inject_fault(kOpen, cv::kDrvIoError, 1);
  EXPECT_EQ(CvAcquireSubsystem(0, AnalogIn, 1), CvBadArgument);
  // Three opens and nothing else: a failed open is followed by neither a reservation nor a close.
  EXPECT_EQ(RequestCodes(), (std::vector<int>{kOpen, kOpen, kOpen}));
}

TEST_F(Frame, ReleaseWithAnotherKindReleasesWhatWasAcquired) {
  const int h = CvAcquireSubsystem(0, DigitalOut, 1);
  ASSERT_GT(h, 0);
  EXPECT_EQ(CvAcquireSubsystem(h, AnalogIn, 0), 0);
  // The close is the last entry, so the release request is the one before it. It carries the kind
  // given at release, although the subsystem freed is the one acquired.
  EXPECT_EQ(request_log()[request_log().size() - 2].words[1], static_cast<std::uint32_t>(AnalogIn));
  EXPECT_EQ(cv::emu::reservation(0, DigitalOut).holder, cv::emu::Holder::None);
}

TEST_F(Frame, ReleaseReturnsTheReleaseRequestsResult) {
  const int h = CvAcquireSubsystem(0, AnalogIn, 1);
  // The fault hits the release request only. Its result is returned, but the channel is closed and
  // the handle is dead, so a caller cannot retry the release.
  cv::emu::inject_fault(1416, -77, 1);
  EXPECT_EQ(CvAcquireSubsystem(h, AnalogIn, 0), -77);
  EXPECT_EQ(request_log().back().code, kClose);  // closed all the same
  EXPECT_EQ(CvAcquireSubsystem(h, AnalogIn, 0), CvBadHandle);
}

TEST_F(Frame, PciConfigurationCarriesEachBoardsModelId) {
  for (auto [board, model] : {std::pair{0, 0x111u}, {1, 0x24Bu}}) {
    const int h = CvAcquireSubsystem(board, BoardLevel, 1);
    CvPciConfig pci{};
    ASSERT_EQ(CvGetPciConfiguration(h, &pci), 0);
    // The id is stored low byte first: 0x4B and 0x02 join to 0x24B. The mask drops bits that are
    // not part of the model id.
    EXPECT_EQ((pci.bytes[cv::kPciSubsystemId] | pci.bytes[cv::kPciSubsystemId + 1] << 8) & cv::kModelIdMask, model);
    EXPECT_EQ(CvGetPciConfiguration(h, nullptr), CvBadArgument);
    EXPECT_EQ(CvAcquireSubsystem(h, BoardLevel, 0), 0);
    // A released handle gives CvBadArgument here, whereas releasing it again gives CvBadHandle.
    EXPECT_EQ(CvGetPciConfiguration(h, &pci), CvBadArgument);  // released
  }
  // Unlike the board count, this call hands the driver's error code through unchanged.
  cv::emu::inject_fault(514, -66, 1);
  const int h = CvAcquireSubsystem(0, BoardLevel, 1);
  CvPciConfig pci{};
  EXPECT_EQ(CvGetPciConfiguration(h, &pci), -66);
  EXPECT_EQ(CvAcquireSubsystem(h, BoardLevel, 0), 0);
}

TEST_F(Frame, EepromReadCopiesAtMostWhatTheCallerAllows) {
  const int h = CvAcquireSubsystem(0, BoardLevel, 1);
  const std::vector<std::uint16_t> image = cv::emu::eeprom_image(0);
  std::vector<std::uint16_t> words(300, 0xEEEE);
  std::uint32_t read = 0;
  EXPECT_EQ(_CvAdapterEepromRead(h, 256, words.data(), &read), 0);
  EXPECT_EQ(read, 128u);
  // Asking for 256 words yields 128, so from index 128 on the filler must still be there.
  for (std::size_t i = 0; i < words.size(); ++i) ASSERT_EQ(words[i], i < 128 ? image[i] : 0xEEEE) << i;
  // Refilled, because the first read already put image words where the shorter read must leave the
  // array alone.
  std::fill(words.begin(), words.end(), 0xEEEE);
  EXPECT_EQ(_CvAdapterEepromRead(h, 6, words.data(), &read), 0);
  EXPECT_EQ(read, 6u);
  EXPECT_EQ(words[5], image[5]);
  EXPECT_EQ(words[6], 0xEEEE);
  EXPECT_EQ(CvAcquireSubsystem(h, BoardLevel, 0), 0);
  EXPECT_EQ(_CvAdapterEepromRead(h, 6, words.data(), &read), CvBadArgument);
}

TEST_F(Frame, HandlesFromManyThreadsStayDistinct) {
  std::vector<std::thread> threads;
  std::vector<int> failures(7, 0);
  // Each thread has a kind of its own, odd ones on board 1 and even ones on board 0, so no two
  // compete for a subsystem.
  for (std::uint32_t kind = 1; kind <= 7; ++kind) {
    threads.emplace_back([kind, &failures] {
      for (int i = 0; i < 100; ++i) {
        const int h = CvAcquireSubsystem(static_cast<int>(kind % 2), kind, 1);
        CvPciConfig pci{};
        // Each thread counts in its own element of a vector that is not resized, so no lock is
        // needed. The checks stop at the first failure, so a bad handle is not used further.
        if (h <= 0 || CvGetPciConfiguration(h, &pci) != 0 || CvAcquireSubsystem(h, kind, 0) != 0) ++failures[kind - 1];
      }
    });
  }
  // The counts may be read only after all threads have ended.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(7, 0));
}

}  // namespace
