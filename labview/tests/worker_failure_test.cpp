// What the workers and the calls they feed say of a failure the emulated board gives them: the
// code the caller gets and the task's latest failure, in the form of the board-API wrapper's
// exception, for the buffered analog input, the analog output (writer and waveform refills) and
// the ESSI ports.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CLvDriver.h"
#include "LvErrors.h"
#include "corvane/cv_protocol.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "wait_until.h"

namespace cvlv {
namespace {

// How a case makes the board fail: events the driver raises, or a wait that fails as a timed-out
// one does.
struct InjectedFailure {
  std::uint32_t events = 0;
  bool failed_wait = false;
};

struct WorkerFailureCase {
  const char* name;
  InjectedFailure injected;
  std::int32_t code;
  const char* text;
};

class WorkerFailures : public test_support::EmulatedBoards {
 protected:
  using Case = WorkerFailureCase;
  WorkerFailures() : EmulatedBoards("0x111") {}
  static constexpr int kWaitRequest = static_cast<int>(cv::Request::WaitForEvents);
  static constexpr std::uint32_t kAiKind = static_cast<std::uint32_t>(CvSubsystem::AnalogIn);
  static constexpr std::uint32_t kAoKind = static_cast<std::uint32_t>(CvSubsystem::AnalogOut);
  static constexpr std::uint32_t kDiKind = static_cast<std::uint32_t>(CvSubsystem::DigitalIn);
  static constexpr std::uint32_t kDoKind = static_cast<std::uint32_t>(CvSubsystem::DigitalOut);

  void SetUp() override {
    EmulatedBoards::SetUp();
    driver_ = std::make_unique<CLvDriver>(nullptr);
    ASSERT_TRUE(driver_->Ready());
    board_ = driver_->Board(0);
  }
  void TearDown() override {
    driver_.reset();
    EmulatedBoards::TearDown();
  }
  static void Inject(const InjectedFailure& injected, std::uint32_t kind) {
    if (injected.failed_wait) cv::emu::inject_fault(kWaitRequest, -1, 1);
    if (injected.events != 0) {
      ASSERT_TRUE(cv::emu::raise_user_events(0, kind, injected.events));
    }
  }
  // The failure with `code` that a worker records on its own thread.
  static std::optional<ECorvane> RecordedBy(const CLvTask& task, std::int32_t code) {
    EXPECT_TRUE(test_support::WaitUntil([&] {
      const std::optional<ECorvane> failure = task.LastFailure();
      return failure && failure->Code() == code;
    }));
    return task.LastFailure();
  }
  // The code and the words, as the wrapper's exception carries them.
  static void ExpectCarries(const std::optional<ECorvane>& failure, std::int32_t code, const char* text) {
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->Code(), code);
    EXPECT_EQ(failure->Text(), "Error " + std::to_string(code) + "  in " + text);
  }

  std::unique_ptr<CLvDriver> driver_;
  CLvBoard* board_ = nullptr;
};

// The buffered reader ends on the driver's buffer error and time-out, and on scans that land on
// unread ones; the next read answers with the reader's code.
TEST_F(WorkerFailures, TheBufferedAnalogInputReaderSaysWhatEndedIt) {
  const Case cases[] = {
      {"buffer error", {eBufferError, false}, kErrDeviceOverflow, "CV AI Read error - eBufferError"},
      {"driver time-out", {eTimeout, false}, kErrTimeout, "Driver detects timeout (AI Read)"},
      {"failed wait", {0, true}, kErrTimeout, "Driver detects timeout (AI Read)"},
      {"overrun", {}, kErrClockTooFast, "CV AI Read error - Buffer Overrun"},
  };
  CLvAnalogIn& task = *board_->AnalogIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::int32_t> four{1, 1, 1, 1};
    std::int32_t handle = 0, channels = 0;
    ASSERT_EQ(task.GroupConfig(four, &handle, &channels), 0);
    CLvAnalogIn::ClockResult clock;
    ASSERT_EQ(task.ClockConfig(2, 0, 40000.0f, clock), 0);
    ASSERT_EQ(task.ClockConfig(1, 0, 0.0f, clock), 0);
    ASSERT_EQ(task.BufferConfig(16, 0), 0);
    ASSERT_FALSE(task.LastFailure().has_value());
    if (c.injected.failed_wait) Inject(c.injected, kAiKind);  // before the reader's first wait
    ASSERT_EQ(task.Control(0, 16, 0), 0);
    if (c.injected.events != 0) Inject(c.injected, kAiKind);
    if (c.code == kErrClockTooFast) {
      // Blocks left unread fill the ring; the block after it has no room.
      for (int block = 0; block < 64 && !task.LastFailure(); ++block) {
        cv::emu::advance_clock(std::chrono::microseconds(1600));  // 16 scans at 10,000 a second
        ASSERT_TRUE(test_support::WaitUntil(
            [&] { return cv::emu::input_scans_waiting(0, kAiKind) == 0 || task.LastFailure().has_value(); }));
      }
    }
    ExpectCarries(RecordedBy(task, c.code), c.code, c.text);
    std::vector<float> volts(16 * 4);
    CLvAnalogIn::BufferReadResult read;
    EXPECT_EQ(task.BufferRead(16, 1.0f, 0, {volts.data(), nullptr}, read), c.code);
    EXPECT_EQ(task.Clear(), 0);
    EXPECT_FALSE(task.LastFailure().has_value());
  }
}

// A clear whose board request fails keeps that failure, where it forgot it as a clear that
// succeeds does; the next clear that succeeds forgets it.
TEST_F(WorkerFailures, AFailedAnalogInputClearKeepsItsFailure) {
  CLvAnalogIn& task = *board_->AnalogIn();
  const std::vector<std::int32_t> gains(64, 0);
  std::vector<std::int32_t> flags(64, 0);
  flags[0] = 1;
  CLvAnalogIn::Configuration configuration;
  configuration.buffer_size = 2048;
  configuration.range = 3;
  configuration.gains = gains;
  configuration.use_flags = flags;
  ASSERT_EQ(task.Configure(configuration), 0);
  float rate = 1000.0f;
  ASSERT_EQ(task.Start({0, 1, &rate, 4, 0.0f}), 0);
  cv::emu::inject_fault(static_cast<int>(cv::Request::InputAsyncStop), -1, 1);
  EXPECT_EQ(task.Clear(), kErrInvalidNumeric);
  const std::optional<ECorvane> failure = task.LastFailure();
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->Text().find("  in CvAInAsyncStop"), std::string::npos) << failure->Text();
  EXPECT_EQ(task.Clear(), 0);
  EXPECT_FALSE(task.LastFailure().has_value());
}

// The writer of the buffered style ends on the driver's buffer error and time-out, and the next
// write answers with its code; a waveform refill whose wait fails is the driver's time-out.
TEST_F(WorkerFailures, TheAnalogOutputWriterAndRefillsSayWhatEndedThem) {
  const Case cases[] = {
      {"buffer error", {eBufferError, false}, kErrDeviceOverflow, "CV AO Write error - eBufferError"},
      {"driver time-out", {eTimeout, false}, kErrTimeout, "Driver detects timeout (AO Write)"},
      {"failed wait", {0, true}, kErrTimeout, "Driver detects timeout (AO Write)"},
  };
  CLvAnalogOut& task = *board_->AnalogOut();
  const std::vector<std::int32_t> both{1, 1};
  const std::vector<float> volts(2 * 16, 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLvAnalogOut::Configured configured;
    ASSERT_EQ(task.GroupConfig(both, 2, configured), 0);
    CLvAnalogOut::ClockConfig clock;
    ASSERT_EQ(task.ClockConfigure(1, 1000.0f, clock), 0);
    ASSERT_EQ(task.BufferConfig(16, 0), 0);
    if (c.injected.failed_wait) Inject(c.injected, kAoKind);
    ASSERT_EQ(task.Control(0, -1), 0);
    if (c.injected.events != 0) Inject(c.injected, kAoKind);
    ExpectCarries(RecordedBy(task, c.code), c.code, c.text);
    // The writer records its failure, then hands its code to the writes.
    EXPECT_TRUE(test_support::WaitUntil(
        [&] { return task.BufferWrite(volts.data(), static_cast<std::uint32_t>(volts.size()), 1.0f) == c.code; }));
    (void)task.Control(4, 0);
    EXPECT_EQ(task.Clear(false), 0);
    EXPECT_FALSE(task.LastFailure().has_value());
  }

  const std::vector<std::int32_t> first{1, 0};
  CLvAnalogOut::Configured configured;
  ASSERT_EQ(task.Configure(1024, first, 0, 0, 0, configured), 0);
  float rate = 1000.0f;
  ASSERT_EQ(task.Start(0, 2, &rate), 0);
  std::vector<std::uint32_t> words(64, 0x800);
  std::int32_t values = 64;
  ASSERT_EQ(task.WaveInit(&values, words.data()), 0);
  cv::emu::inject_fault(kWaitRequest, -1, 1);
  values = 64;
  EXPECT_EQ(task.Wave(&values, 1.0f, words.data()), kErrTimeout);
  EXPECT_EQ(values, 0);
  ExpectCarries(task.LastFailure(), kErrTimeout, "CV AO Wave - Driver detects timeout");
  EXPECT_EQ(task.Clear(false), 0);
}

// A side whose subsystem is refused, a reader that ends on the driver's buffer error, and writes
// that meet the buffer error and the driver's time-out.
TEST_F(WorkerFailures, TheEssiPortsSayWhatFailed) {
  EssiSettings s;
  s.choice_a1 = s.word_length = s.choice_b1 = s.frame_sync_length = s.choice_b3 = s.choice_b4 = s.choice_b5 = 1;
  s.choice_b7 = s.choice_b9 = 1;
  s.choice_b2 = s.choice_b6 = s.choice_b8 = 2;
  s.auto_restart = 1;  // a buffer error ends the transfer
  const auto configure = [&](CLvESSIPort& side) {
    std::uint32_t size = 1024;
    double bit_rate = 1'000'000;
    std::int32_t handle = 0, ring_words = 0;
    return side.Configure(s, size, bit_rate, handle, ring_words);
  };
  for (CLvESSIPort* side : {board_->EssiReceive(), board_->EssiTransmit()}) {
    cv::emu::inject_fault(cv::emu::kOpenCode, -1, 1);
    EXPECT_EQ(configure(*side), kErrHardwareInit);
    ExpectCarries(side->LastFailure(), -1,
                  side->Receives() ? "AcquireSubSystem(DigitalIn)" : "AcquireSubSystem(DigitalOut)");
    cv::emu::clear_faults();
  }

  CLvESSIPort& receive = *board_->EssiReceive();
  ASSERT_EQ(configure(receive), 0);
  ASSERT_EQ(receive.Start(), 0);
  ASSERT_TRUE(test_support::WaitUntil([] { return cv::emu::waiting_threads(0) > 0; }));
  ASSERT_TRUE(cv::emu::raise_user_events(0, kDiKind, eBufferError));
  ExpectCarries(RecordedBy(receive, kErrClockTooFast), kErrClockTooFast, "CV ESSI Read Thread - eBufferError");
  ASSERT_TRUE(test_support::WaitUntil([&] { return receive.ReaderError() != 0; }));
  std::vector<std::uint16_t> words(16);
  std::uint32_t count = 16;
  EXPECT_EQ(receive.Read(count, words), kErrClockTooFast);
  EXPECT_EQ(receive.Clear(), 0);
  EXPECT_FALSE(receive.LastFailure().has_value());

  const Case writes[] = {
      {"buffer error", {eBufferError, false}, kErrNotArmed, "CV ESSI Write - eBufferError"},
      {"driver time-out", {eTimeout, false}, kErrTimeout, "CV ESSI Write - timeout detected by driver"},
      {"failed wait", {0, true}, kErrTimeout, "CV ESSI Write - timeout detected by driver"},
  };
  CLvESSIPort& transmit = *board_->EssiTransmit();
  for (const Case& c : writes) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(configure(transmit), 0);
    ASSERT_EQ(transmit.Start(), 0);
    std::uint32_t primed = 0;
    ASSERT_EQ(transmit.WriteInit(primed, words), 0);
    Inject(c.injected, kDoKind);
    count = 16;
    EXPECT_EQ(transmit.Write(count, 1.0f, words), c.code);
    EXPECT_EQ(count, 0u);
    ExpectCarries(transmit.LastFailure(), c.code, c.text);
    EXPECT_EQ(transmit.Clear(), 0);
  }
}

}  // namespace
}  // namespace cvlv
