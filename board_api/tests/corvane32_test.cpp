// The Windows form's own operations over the emulated boards: driver and adapters, the
// subsystem locks, the records callers reserve, buffers, private events and a buffered
// acquisition driven by a private event on a worker thread.
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "corvane/corvane32.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "wait_until.h"
#include "win/winevent.h"

namespace {

// Also handed to the peer process through CORVANE_BOARDS, so both processes number the boards
// alike. The two entries are why the driver test counts 2 boards and finds number 2 refused.
constexpr const char* kBoards = "0x111,0x14B";

// The calls report through an unsigned DWORD while the expected codes are signed constants, so the
// value is turned back to int before the two are compared.
int code(DWORD error) { return static_cast<int>(error); }

// On the real clock, unless a test holds it.
class Corvane32 : public test_support::EmulatedBoards {
 protected:
  Corvane32() : EmulatedBoards(kBoards, test_support::EmulatorClock::Real) {}
  void SetUp() override {
    EmulatedBoards::SetUp();
    driver_ = OpenDriver(count_);
    ASSERT_TRUE(driver_);
    // Closed as it is at the end: a test may close it and open it again.
    ASSERT_TRUE(_CvAdapterOpen(0, &error_, &adapter_));
    // The lambda captures this and reads adapter_ when it runs, not now. A test that closes the
    // adapter therefore has to reopen it into adapter_, so that a live handle is left for this
    // close.
    AtEnd([this] { EXPECT_TRUE(_CvAdapterClose(adapter_, &error_)); });
  }
  // The acquisition test switches to the manual clock and never switches back itself. Doing it
  // here covers a test body that a failed ASSERT left early, and keeps the held clock from
  // reaching the next test.
  void TearDown() override {
    EmulatedBoards::TearDown();
    cv::emu::use_manual_clock(false);
  }

  // error_ keeps whatever the last call wrote to it. Tests set it to 0 before a call whose code
  // they check when an earlier call could have left the same value behind.
  HANDLE driver_ = nullptr, adapter_ = nullptr;
  DWORD error_ = 0, count_ = 0;
};

TEST_F(Corvane32, DriverReportsTheBoardsAndDescribesThemByNumber) {
  EXPECT_EQ(count_, 2u);
  CvVersionInfo version{};
  ASSERT_TRUE(CvGetVersion(driver_, &error_, &version));
  EXPECT_EQ(version.major, 3u);
  EXPECT_NE(version.build, 'D');
  // A length below the array size means the terminating zero lies inside the array, so the stamp
  // can be used as a C string.
  EXPECT_LT(std::strlen(version.stamp), sizeof version.stamp);
  EXPECT_FALSE(CvGetVersion(adapter_, &error_, &version));  // an adapter is no driver handle

  // The expected values come from the emulator's own view of each board, so a driver that mixed up
  // the board numbers would fail here.
  for (DWORD n = 0; n < 2; ++n) {
    CvAdapterInfo info{};
    ASSERT_TRUE(_CvGetAdapterInfo(n, &error_, &info));
    EXPECT_EQ(info.model_id, cv::emu::board_model(static_cast<int>(n)));
    EXPECT_EQ(std::string(info.serial), cv::emu::board_serial(static_cast<int>(n)));
  }
  // No such board: refused, the caller's zero-filled record stays "no board".
  CvAdapterInfo none{};
  error_ = 0;
  EXPECT_FALSE(_CvGetAdapterInfo(2, &error_, &none));
  EXPECT_EQ(code(error_), CvBadArgument);
  EXPECT_EQ(none.model_id, 0u);
  HANDLE other = nullptr;
  EXPECT_FALSE(_CvAdapterOpen(2, &error_, &other));
}

TEST_F(Corvane32, PciRecordIsTheCallersTwentyFourBytes) {
  // The guard bytes follow the record directly. Everything starts as 0xAB: a changed vendor_id
  // shows that the call filled the record, and 56 unchanged bytes show that it stopped at the
  // record's end.
  struct {
    CvPciConfig24 record;
    std::array<std::uint8_t, 56> beyond;
  } room;
  std::memset(&room, 0xAB, sizeof room);
  ASSERT_TRUE(CvGetPciConfiguration(adapter_, &error_, &room.record));
  // Only the low 12 bits of the subsystem id are compared, as they carry the board's model number.
  EXPECT_EQ(room.record.subsystem_id & 0xFFF, cv::emu::board_model(0));
  EXPECT_NE(room.record.vendor_id, 0xABAB);
  for (std::uint8_t b : room.beyond) ASSERT_EQ(b, 0xAB);
}

TEST_F(Corvane32, DiagnosticParametersKeepMinusOneFieldsAndRefuseBadModes) {
  CvDiagParameters p{2, {-1, -1, -1, 7, -1}};
  ASSERT_TRUE(_CvDiagSetPrm(adapter_, &error_, &p));
  // The structure goes both ways: a field of -1 leaves the setting alone and comes back holding
  // the current value. Sending -1 everywhere is thus a pure read, which returns the mode 2 and the
  // value 7 set just before.
  CvDiagParameters kept{-1, {-1, -1, -1, -1, -1}};
  ASSERT_TRUE(_CvDiagSetPrm(adapter_, &error_, &kept));
  EXPECT_EQ(kept.transfer_mode, 2);
  EXPECT_EQ(kept.values[3], 7);
  // Mode 4 is refused with the driver's own kDrvBadArgument, not with the CvBadArgument that a bad
  // handle or board number gives.
  CvDiagParameters bad{4, {-1, -1, -1, -1, -1}};
  EXPECT_FALSE(_CvDiagSetPrm(adapter_, &error_, &bad));
  EXPECT_EQ(code(error_), cv::kDrvBadArgument);
}

TEST_F(Corvane32, ASecondAcquireFailsWithTheDriversError) {
  ASSERT_TRUE(CvAdapterAcquireSubsystem(adapter_, &error_, AnalogIn, 1));
  // Cleared so that kDrvBusy must come from the second acquire. The lock does not nest: even the
  // adapter that already holds it is refused.
  error_ = 0;
  EXPECT_FALSE(CvAdapterAcquireSubsystem(adapter_, &error_, AnalogIn, 1));
  EXPECT_EQ(code(error_), cv::kDrvBusy);
  // Another adapter of this process on the same board is refused as well.
  HANDLE second = nullptr;
  ASSERT_TRUE(_CvAdapterOpen(0, &error_, &second));
  EXPECT_FALSE(CvAdapterAcquireSubsystem(second, &error_, AnalogIn, 1));
  EXPECT_EQ(code(error_), cv::kDrvBusy);
  // Given back, it is there for the other one; the board level is shared.
  ASSERT_TRUE(CvAdapterAcquireSubsystem(adapter_, &error_, AnalogIn, 0));
  EXPECT_TRUE(CvAdapterAcquireSubsystem(second, &error_, AnalogIn, 1));
  EXPECT_TRUE(CvAdapterAcquireSubsystem(second, &error_, BoardLevel, 1));
  EXPECT_TRUE(CvAdapterAcquireSubsystem(adapter_, &error_, BoardLevel, 1));
  EXPECT_TRUE(_CvAdapterClose(second, &error_));
  // The second adapter was closed while it still held AnalogIn. The emulator now shows no holder,
  // so closing gives back the locks of that adapter.
  EXPECT_EQ(cv::emu::reservation(0, AnalogIn).holder, cv::emu::Holder::None);

  EXPECT_FALSE(CvAdapterAcquireSubsystem(adapter_, &error_, 8, 1));
  EXPECT_EQ(code(error_), CvBadKind);
  EXPECT_FALSE(CvAdapterAcquireSubsystem(second, &error_, DigitalIn, 1));  // closed
  EXPECT_EQ(code(error_), CvBadArgument);
}

TEST_F(Corvane32, AnAdapterHeldByThisProcessIsRefusedToAnother) {
  // The peer exits with 0 even when the open is refused, because the outcome is what it prints. A
  // nonzero exit code means that it never got as far as trying, for example because the driver did
  // not open.
  auto peer = [] {
    auto r = cv::test::run({CORVANE32_PEER, "open", "0"}, {{"CORVANE_BOARDS", kBoards}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  };
  EXPECT_EQ(peer(), std::to_string(cv::kDrvBusy) + "\n");
  // The peer's result must change from busy to 0 by this close alone. The adapter is opened again
  // afterwards for the close registered in SetUp.
  ASSERT_TRUE(_CvAdapterClose(adapter_, &error_));
  EXPECT_EQ(peer(), "0\n");
  ASSERT_TRUE(_CvAdapterOpen(0, &error_, &adapter_));
}

TEST_F(Corvane32, ClientBuffersAreGuardedWhileTheDriverUsesThem) {
  void* buffer = nullptr;
  EXPECT_FALSE(_CvAllocateBuffer(&buffer, 0, 100, 2, &error_));
  // The size has to be worked out in more than 32 bits: 0x10000 * 0x10000 is 2^32, which would
  // wrap to 0 in a DWORD and make this request look tiny.
  EXPECT_FALSE(_CvAllocateBuffer(&buffer, 0x10000, 0x10000, 2, &error_));  // beyond 256 MiB
  // 2 frames of 100 scans on 2 channels are 400 samples, which is 800 bytes at 16 bits. Mode 0x13
  // below would need 1600.
  ASSERT_TRUE(_CvAllocateBuffer(&buffer, 2, 100, 2, &error_));
  ASSERT_TRUE(CvAdapterAcquireSubsystem(adapter_, &error_, AnalogIn, 1));
  // A 32-bit mode would need twice the room the buffer has.
  EXPECT_FALSE(_CvRegisterBuffer(adapter_, &error_, buffer, AnalogIn, 0x13));
  int local = 0;
  EXPECT_FALSE(_CvRegisterBuffer(adapter_, &error_, &local, AnalogIn, 3));  // not from _CvAllocateBuffer
  ASSERT_TRUE(_CvRegisterBuffer(adapter_, &error_, buffer, AnalogIn, 3));
  // From here the buffer goes through its states one by one: a registered buffer can be neither
  // registered again nor freed, and unregistering and freeing each succeed exactly once.
  EXPECT_FALSE(_CvRegisterBuffer(adapter_, &error_, buffer, AnalogIn, 3));
  EXPECT_FALSE(_CvFreeBuffer(buffer, &error_));
  EXPECT_EQ(code(error_), cv::kDrvBusy);
  ASSERT_TRUE(_CvUnregisterBuffer(adapter_, &error_, buffer));
  EXPECT_FALSE(_CvUnregisterBuffer(adapter_, &error_, buffer));
  EXPECT_TRUE(_CvFreeBuffer(buffer, &error_));
  EXPECT_FALSE(_CvFreeBuffer(buffer, &error_));

  // Closing the adapter ends the registration, so the buffer can be freed.
  ASSERT_TRUE(_CvAllocateBuffer(&buffer, 2, 100, 2, &error_));
  ASSERT_TRUE(_CvRegisterBuffer(adapter_, &error_, buffer, AnalogIn, 3));
  ASSERT_TRUE(_CvAdapterClose(adapter_, &error_));
  EXPECT_TRUE(_CvFreeBuffer(buffer, &error_));
  ASSERT_TRUE(_CvAdapterOpen(0, &error_, &adapter_));
}

TEST_F(Corvane32, DriverBuffersComeFromTheDriverAndGoBackToIt) {
  ASSERT_TRUE(CvAdapterAcquireSubsystem(adapter_, &error_, AnalogOut, 1));
  void* buffer = nullptr;
  // 2 frames of 50 scans on 1 channel give 100 elements, so index 99 is the last one. Finding it
  // zeroed shows that the clear reaches the end of the buffer at the 32-bit element size of mode
  // 0x11.
  ASSERT_TRUE(_CvAcquireBuffer(adapter_, &error_, &buffer, 2, 50, 1, AnalogOut, 0x11));
  ASSERT_NE(buffer, nullptr);
  static_cast<std::uint32_t*>(buffer)[99] = 0x123;  // 32-bit elements, 100 of them
  ASSERT_TRUE(_CvClearDaqBuf(adapter_, &error_, AnalogOut));
  EXPECT_EQ(static_cast<std::uint32_t*>(buffer)[99], 0u);
  // Driver buffers are looked up by subsystem kind, so the analog output buffer does not count for
  // AnalogIn.
  EXPECT_FALSE(_CvClearDaqBuf(adapter_, &error_, AnalogIn));
  EXPECT_EQ(code(error_), cv::kDrvNoBuffer);
  EXPECT_FALSE(_CvFreeBuffer(buffer, &error_));  // not a client buffer
  ASSERT_TRUE(_CvReleaseBuffer(adapter_, &error_, AnalogOut, buffer));
  EXPECT_FALSE(_CvReleaseBuffer(adapter_, &error_, AnalogOut, buffer));
}

TEST_F(Corvane32, ReleaseBufferTakesOnlyTheBufferTheDriverLent) {
  ASSERT_TRUE(CvAdapterAcquireSubsystem(adapter_, &error_, AnalogIn, 1));
  void* buffer = nullptr;
  // 4 frames of 16 scans on 2 channels give 128 words, which makes index 127, used below, the last
  // one.
  ASSERT_TRUE(_CvAcquireBuffer(adapter_, &error_, &buffer, 4, 16, 2, AnalogIn, 1));
  int local = 0;
  void* client = nullptr;
  ASSERT_TRUE(_CvAllocateBuffer(&client, 4, 16, 2, &error_));
  struct Wrong {
    DWORD kind;
    void* pointer;
    int error;
  };
  // The first three rows name the right kind with a pointer that the driver did not lend and get
  // CvBadArgument. The last has the lent pointer under a kind without a buffer and gets
  // kDrvNoBuffer, so the two mistakes can be told apart.
  for (const Wrong& w : {Wrong{AnalogIn, &local, CvBadArgument}, Wrong{AnalogIn, nullptr, CvBadArgument},
                         Wrong{AnalogIn, client, CvBadArgument}, Wrong{AnalogOut, buffer, cv::kDrvNoBuffer}}) {
    error_ = 0;
    EXPECT_FALSE(_CvReleaseBuffer(adapter_, &error_, w.kind, w.pointer)) << w.pointer;
    EXPECT_EQ(code(error_), w.error) << w.pointer;
  }
  // The driver still holds the buffer: clearing writes into live memory.
  static_cast<WORD*>(buffer)[127] = 0x55;
  ASSERT_TRUE(_CvClearDaqBuf(adapter_, &error_, AnalogIn));
  EXPECT_EQ(static_cast<WORD*>(buffer)[127], 0);
  ASSERT_TRUE(_CvReleaseBuffer(adapter_, &error_, AnalogIn, buffer));
  EXPECT_FALSE(_CvClearDaqBuf(adapter_, &error_, AnalogIn));
  EXPECT_TRUE(_CvFreeBuffer(client, &error_));
}

TEST_F(Corvane32, GivingBackASubsystemEndsTheBuffersOfItsChannel) {
  ASSERT_TRUE(CvAdapterAcquireSubsystem(adapter_, &error_, AnalogIn, 1));
  void* lent = nullptr;
  ASSERT_TRUE(_CvAcquireBuffer(adapter_, &error_, &lent, 4, 16, 2, AnalogIn, 1));
  ASSERT_TRUE(CvAdapterAcquireSubsystem(adapter_, &error_, AnalogIn, 0));
  // The driver freed its buffer with the channel: nothing is left to clear or release.
  EXPECT_FALSE(_CvClearDaqBuf(adapter_, &error_, AnalogIn));
  EXPECT_EQ(code(error_), cv::kDrvNoBuffer);
  // The pointer is stale by now. It is passed only as a value to be compared, and must not be read
  // or written through.
  EXPECT_FALSE(_CvReleaseBuffer(adapter_, &error_, AnalogIn, lent));

  // With a client buffer, giving back the subsystem ends only the registration. The memory still
  // belongs to the caller, who has to free it.
  ASSERT_TRUE(CvAdapterAcquireSubsystem(adapter_, &error_, AnalogIn, 1));
  void* client = nullptr;
  ASSERT_TRUE(_CvAllocateBuffer(&client, 4, 16, 2, &error_));
  ASSERT_TRUE(_CvRegisterBuffer(adapter_, &error_, client, AnalogIn, 3));
  ASSERT_TRUE(CvAdapterAcquireSubsystem(adapter_, &error_, AnalogIn, 0));
  EXPECT_FALSE(_CvUnregisterBuffer(adapter_, &error_, client));  // no longer registered
  EXPECT_TRUE(_CvFreeBuffer(client, &error_));
}

TEST_F(Corvane32, PrivateEventsAreHandedOutOncePerPairAndTakenBackByHandle) {
  HANDLE a = nullptr, b = nullptr, c = nullptr;
  ASSERT_TRUE(_CvAInSetPrivateEvent(adapter_, &a));
  // A pair is an adapter and a subsystem kind. Asking again returns the same handle, so b is an
  // alias of a and goes stale when the event is given back through a, as only the variable passed
  // in is set to null.
  ASSERT_TRUE(_CvAInSetPrivateEvent(adapter_, &b));
  EXPECT_EQ(a, b);
  ASSERT_TRUE(_CvDInSetPrivateEvent(adapter_, &c));
  EXPECT_NE(a, c);
  // A copy, because a successful clear nulls the variable it is given, and c is still needed for
  // the waits at the end.
  HANDLE wrong = c;
  EXPECT_FALSE(_CvAInClearPrivateEvent(adapter_, &wrong));
  EXPECT_FALSE(_CvAInSetPrivateEvent(driver_, &b));
  EXPECT_FALSE(_CvAInSetPrivateEvent(adapter_, nullptr));
  ASSERT_TRUE(_CvAInClearPrivateEvent(adapter_, &a));
  EXPECT_EQ(a, nullptr);
  EXPECT_FALSE(_CvAInClearPrivateEvent(adapter_, &b));  // already given back
  // The board-level clear gives back any pair's event.
  ASSERT_TRUE(_CvAInSetPrivateEvent(adapter_, &a));
  ASSERT_TRUE(_CvClearPrivateEvent(adapter_, &a));
  EXPECT_EQ(a, nullptr);
  b = c;
  EXPECT_FALSE(_CvAInClearPrivateEvent(adapter_, &b));
  // The digital-input event follows kind 3 only.
  ASSERT_TRUE(_CvSetUserEvents(adapter_, &error_, AnalogIn, eTimeout));
  ASSERT_TRUE(cv::emu::raise_user_events(0, AnalogIn, eTimeout));
  // A timeout of 0 only polls, so this and the wait below also require the event's state to be
  // settled by the time raise_user_events returns.
  EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(_CvSetUserEvents(adapter_, &error_, DigitalIn, eTimeout));
  ASSERT_TRUE(cv::emu::raise_user_events(0, DigitalIn, eTimeout));
  EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_OBJECT_0);
}

TEST_F(Corvane32, APrivateEventOutlivedByItsUsersFailsThemSafely) {
  // A worker still waits when the adapter closes: its next wait fails.
  HANDLE event = nullptr;
  ASSERT_TRUE(_CvAInSetPrivateEvent(adapter_, &event));
  // Manual reset, so it stays signalled once set. The worker's second wait therefore has a
  // signalled handle first in its list and must still fail, because the other handle is gone.
  win::UniqueHandle stop(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  DWORD woke = 0, next = 0;
  std::thread worker([&] {
    const HANDLE waits[] = {stop.get(), event};
    woke = WaitForMultipleObjects(2, waits, FALSE, 60000);
    next = WaitForMultipleObjects(2, waits, FALSE, 0);
  });
  // The adapter may close only once the worker is really waiting. Otherwise the first wait could
  // already meet the dead handle and fail, and woke would not be WAIT_OBJECT_0.
  ASSERT_TRUE(test_support::WaitUntil([&] { return win::WaitingThreads(event) != 0; })) << "the wait never began";
  ASSERT_TRUE(_CvAdapterClose(adapter_, &error_));
  ASSERT_TRUE(SetEvent(stop.get()));
  // woke and next have no lock; the join is what makes them readable here.
  worker.join();
  EXPECT_EQ(woke, WAIT_OBJECT_0);
  EXPECT_EQ(next, WAIT_FAILED);

  // The client closes the event the driver signals: the signal harms nothing.
  ASSERT_TRUE(_CvAdapterOpen(0, &error_, &adapter_));
  ASSERT_TRUE(_CvAInSetPrivateEvent(adapter_, &event));
  ASSERT_TRUE(CloseHandle(event));
  ASSERT_TRUE(_CvSetUserEvents(adapter_, &error_, AnalogIn, eTimeout));
  EXPECT_TRUE(cv::emu::raise_user_events(0, AnalogIn, eTimeout));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
}

// Opens neither driver nor adapter itself, so its test opens both as locals and closes them at the
// end.
class Corvane32Conversions : public test_support::EmulatedBoards {
 protected:
  Corvane32Conversions() : EmulatedBoards(kBoards, test_support::EmulatorClock::Real) {}
};

TEST_F(Corvane32Conversions, VoltsBecomeSixteenBitCodesClamped) {
  HANDLE driver = nullptr, adapter = nullptr;
  DWORD error = 0, count = 0;
  ASSERT_TRUE(CvDriverOpen(&driver, &error, &count));
  ASSERT_TRUE(_CvAdapterOpen(0, &error, &adapter));
  // The expected codes follow (volts + 10) * 3276: 0 V gives 32760 and 10 V gives 65520. 11 V
  // would be 68796 and is held at 65535, -11 V would be negative and becomes 0, and NaN becomes 0
  // as well.
  const double volts[] = {0.0, 10.0, -10.0, -11.0, 11.0, std::nan("")};
  WORD codes[6] = {};
  ASSERT_TRUE(CvAOVoltsToRaw16(adapter, volts, codes, 6));
  EXPECT_EQ(std::vector<WORD>(codes, codes + 6), (std::vector<WORD>{32760, 65520, 0, 0, 65535, 0}));
  EXPECT_FALSE(CvAOVoltsToRaw16(adapter, volts, codes, 0));
  EXPECT_FALSE(CvAOVoltsToRaw16(driver, volts, codes, 1));

  // A scan of two channels, the second at gain code 1 (gain 2 on this board).
  const DWORD list[] = {0, 1 | (1 << 6)};
  const WORD raw[] = {0xFFF, 0xFFF, 0x800, 0x800};
  double scan[4] = {};
  double plain[4] = {};
  ASSERT_TRUE(CvAInScanToVolts(adapter, 0x6, 2, list, raw, scan, 2));
  // This conversion takes no channel list and so applies no gain. That makes it the reference: the
  // gain 1 values must match it, and the second channel's must be its value divided by the board's
  // gain.
  ASSERT_TRUE(CvAInRawToVolts(adapter, 0x6, raw, plain, 4));
  CvAdapterInfo info{};
  ASSERT_TRUE(_CvGetAdapterInfo(0, &error, &info));
  EXPECT_DOUBLE_EQ(scan[0], plain[0]);
  EXPECT_DOUBLE_EQ(scan[1], plain[1] / info.analog_in.gains[1]);
  EXPECT_DOUBLE_EQ(scan[2], plain[2]);
  EXPECT_FALSE(CvAInScanToVolts(adapter, 0x6, 0, list, raw, scan, 2));
  EXPECT_TRUE(_CvAdapterClose(adapter, &error));
  EXPECT_TRUE(CvDriverClose(driver, &error));
}

// A board-side deliverable's buffered acquisition: client buffer, private event, a worker that
// waits on it beside its own stop event, reads the events and the buffer status, and re-arms.
TEST_F(Corvane32, ClientBufferAcquisitionRunsOnThePrivateEvent) {
  // Three of the four frames are awaited, so the driver has not wrapped round the buffer: the
  // first 600 of its 800 samples still hold the first pass when they are compared at the end.
  constexpr DWORD kFrames = 4, kScans = 100, kChannels = 2, kWanted = 3;
  constexpr DWORD kEvents = eDataReady | eBufferError | eAcqStopped;
  // The clock is held before the acquisition starts, so scans arise only from the advances below.
  cv::emu::use_manual_clock(true);
  ASSERT_TRUE(CvAdapterAcquireSubsystem(adapter_, &error_, AnalogIn, 1));
  void* memory = nullptr;
  ASSERT_TRUE(_CvAllocateBuffer(&memory, kFrames, kScans, kChannels, &error_));
  ASSERT_TRUE(_CvRegisterBuffer(adapter_, &error_, memory, AnalogIn, 3));
  HANDLE event = nullptr;
  ASSERT_TRUE(_CvAInSetPrivateEvent(adapter_, &event));
  ASSERT_TRUE(_CvSetUserEvents(adapter_, &error_, AnalogIn, kEvents));
  // +-10 V, internal clocks: 11 MHz / 11000 = 1000 scans per second.
  const DWORD list[] = {0, 1};
  ASSERT_TRUE(_CvAInAsyncInit(adapter_, &error_, 0x4E, 0, 0, 10, 10999, kEvents, kChannels, list));
  ASSERT_TRUE(_CvAInAsyncStart(adapter_, &error_));

  struct Run {
    DWORD first, valid;
  };
  std::mutex m;
  std::condition_variable changed;
  std::vector<Run> runs;
  DWORD seen = 0;
  win::UniqueHandle stop(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  std::thread worker([&] {
    const HANDLE waits[] = {stop.get(), event};
    // Index 1 is the private event. The stop event, a timeout or a failed wait ends the loop, and
    // with both signalled the stop event wins because it comes first.
    while (WaitForMultipleObjects(2, waits, FALSE, 10000) == WAIT_OBJECT_0 + 1) {
      DWORD events = 0, error = 0;
      if (!_CvGetUserEvents(adapter_, &error, AnalogIn, &events)) break;
      CvDaqBufStatus status{AnalogIn, kScans, 0, 0};
      if (!_CvGetDaqBufStatus(adapter_, &error, &status)) break;
      {
        std::lock_guard guard(m);
        seen |= events;
        // A wake-up without valid scans adds no run, so the main thread counts only wake-ups that
        // brought data.
        if (status.valid_scans != 0) runs.push_back({status.scan_index, status.valid_scans});
      }
      changed.notify_all();
      if (!_CvSetUserEvents(adapter_, &error, AnalogIn, kEvents)) break;
    }
  });
  for (DWORD frame = 1; frame <= kWanted; ++frame) {
    // 100 ms at 1000 scans per second is 100 scans, exactly one frame. Waiting for the worker
    // after each step keeps two frames from merging into one wake-up. The lock is taken after the
    // advance, and wait_for releases it while waiting, so the worker can record its run.
    cv::emu::advance_clock(std::chrono::milliseconds(100));
    std::unique_lock lock(m);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return runs.size() >= frame; }))
        << "frame " << frame;
  }
  ASSERT_TRUE(SetEvent(stop.get()));
  worker.join();

  // Taken down from the inside out: the acquisition ends before its events, and the events before
  // the buffer's registration. The memory itself is freed only after its samples have been
  // compared.
  EXPECT_TRUE(_CvAInAsyncStop(adapter_, &error_));
  EXPECT_TRUE(_CvAInAsyncTerm(adapter_, &error_));
  EXPECT_TRUE(_CvClearUserEvents(adapter_, &error_, AnalogIn, eAllEvents));
  EXPECT_TRUE(_CvAInClearPrivateEvent(adapter_, &event));
  EXPECT_TRUE(_CvUnregisterBuffer(adapter_, &error_, memory));

  EXPECT_EQ(seen & (eBufferError | eAcqStopped), 0u);
  EXPECT_NE(seen & eDataReady, 0u);
  ASSERT_GE(runs.size(), kWanted);
  for (DWORD i = 0; i < kWanted; ++i) {
    EXPECT_EQ(runs[i].first, i * kScans);
    EXPECT_EQ(runs[i].valid, kScans);
  }
  // What the driver wrote is what the inputs showed, scan by scan.
  const auto* raw = static_cast<const WORD*>(memory);
  std::vector<double> volts(kScans * kChannels * kWanted);
  ASSERT_TRUE(CvAInRawToVolts(adapter_, 0x6, raw, volts.data(), static_cast<DWORD>(volts.size())));
  for (std::size_t s = 0; s < volts.size(); ++s) {
    // Samples are interleaved by channel: with two channels, sample 5 is channel 1 of scan 2.
    const double expected = cv::emu::analog_signal_volts(0, static_cast<int>(s % kChannels), s / kChannels);
    // One step of a 12-bit code over 20 V is about 4.9 mV; the tolerance is one and a half steps,
    // about 7.3 mV.
    ASSERT_NEAR(volts[s], expected, 20.0 / 4096 * 1.5) << "sample " << s;
  }
  EXPECT_TRUE(_CvFreeBuffer(memory, &error_));
}

}  // namespace
