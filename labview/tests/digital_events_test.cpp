// The digital tasks' event operations in process (the board-level event calls that use them come
// later): change detection on the configured lines, its events, and a task not configured. Also
// the sequence status gathering that the input stream's worker calls after each wait.
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "CLvDriver.h"
#include "LvErrors.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"

namespace cvlv {
namespace {

class DigitalEvents : public test_support::EmulatedBoards {
 protected:
  DigitalEvents() : EmulatedBoards(test_support::EmulatorClock::Real) {}
};

TEST_F(DigitalEvents, ChangeDetectionFollowsTheConfiguredLinesAndEdge) {
  UseBoards("0x111");
  CLvDriver driver(nullptr);
  ASSERT_TRUE(driver.Ready());
  CLvDigitalIO& in = *driver.Board(0)->DigitalIn();
  CLvDigitalIO& out = *driver.Board(0)->DigitalOut();
  EXPECT_EQ(in.EnableEvent(1, 1), kErrNotHeld);
  EXPECT_EQ(in.WaitForEvent(1, 0.01f), kErrNotHeld);
  EXPECT_EQ(in.DisableEvent(1), kErrNotHeld);

  std::vector<std::uint32_t> flags(16, 0);
  flags[1] = flags[9] = 1;  // line 9 lies beyond the eight lines with change detection
  CLvDigitalIO::Configuration config;
  ASSERT_EQ(in.Configure(8, flags, config), 0);
  ASSERT_EQ(out.Configure(8, flags, config), 0);
  ASSERT_EQ(in.EnableEvent(1, 1), 0);  // rising edges: bit 2 x 1
  ASSERT_EQ(out.SingleWrite(0x0002, 0xFFFF), 0);
  EXPECT_EQ(cv::emu::digital_state(0)->latched_change, 0x0002u);
  ASSERT_EQ(out.SingleWrite(0x0000, 0xFFFF), 0);  // a falling edge latches nothing
  EXPECT_EQ(cv::emu::digital_state(0)->latched_change, 0x0002u);
  EXPECT_EQ(in.DisableEvent(1), 0);

  ASSERT_EQ(in.EnableEvent(1, 0), 0);  // falling edges: bit 2 x 1 + 1
  ASSERT_EQ(out.SingleWrite(0x0002, 0xFFFF), 0);
  ASSERT_EQ(out.SingleWrite(0x0000, 0xFFFF), 0);
  EXPECT_EQ(cv::emu::digital_state(0)->latched_change, 0x0000u);
  EXPECT_EQ(in.WaitForEvent(1, 0.0f), kErrTimeout);  // nothing raised within the wait
  cv::emu::inject_fault(615, -1, 1);
  EXPECT_EQ(in.DisableEvent(1), kErrHardware);
  EXPECT_EQ(in.Clear(false), 0);
  EXPECT_EQ(out.Clear(false), 0);
}

TEST_F(DigitalEvents, GatheredSequenceStatusFollowsTheDspStepRegister) {
  UseBoards("0x14B");
  CLvDriver driver(nullptr);
  ASSERT_TRUE(driver.Ready());
  CLvDigitalIO& in = *driver.Board(0)->DigitalIn();
  CLvDigitalIO::Configuration config;
  const std::vector<std::uint32_t> lines{1, 1, 0, 0};
  ASSERT_EQ(in.Configure(16, lines, config), 0);
  in.SetDspClock(50000.0);
  std::vector<std::uint32_t> steps(CLvDigitalIO::kSteps * CLvDigitalIO::kStepWords, 0);
  steps[4 * CLvDigitalIO::kStepWords + 7] = 0x100000;  // step 4 asks for the interrupt data
  in.TakeSteps(steps);

  constexpr std::uint32_t kBase = 0x3000;
  ASSERT_TRUE(cv::emu::preset_dsp_register(0, 2, kBase));
  // The readings the DSP leaves for step i at DIO commands i x 16 + 18, + 3 and + 8.
  const auto reading = [](std::uint32_t step, std::uint32_t which) { return 0x10000 * (which + 1) + step; };
  for (std::uint32_t i = 0; i < 8; ++i)
    for (std::uint32_t w = 0; w < 3; ++w)
      ASSERT_TRUE(cv::emu::preset_dio_command(0, i * 16 + std::array{18u, 3u, 8u}[w], reading(i, w)));
  const auto records = [&] {
    std::array<CLvDigitalIO::StatusRecord, CLvDigitalIO::kSteps> out{};
    EXPECT_EQ(in.CopyStatus(out), CLvDigitalIO::kSteps);
    return out;
  };
  const auto expect_read_up_to = [&](std::int64_t last) {
    const auto r = records();
    for (std::uint32_t i = 0; i < 8; ++i) {
      const bool read = static_cast<std::int64_t>(i) <= last;
      EXPECT_EQ(r[i][1], i) << i;
      EXPECT_EQ(r[i][0], read ? reading(i, 0) : 0u) << i;
      EXPECT_EQ(r[i][2], read ? reading(i, 1) : 0u) << i;
      EXPECT_EQ(r[i][3], read ? 1u : 0u) << i;
      EXPECT_EQ(r[i][4], read ? reading(i, 2) : 0u) << i;
    }
  };

  // Without the steps-passed bit nothing is read, whatever the step register says.
  ASSERT_TRUE(cv::emu::preset_dsp_register(0, kBase + 2, 3));
  in.GatherSequenceStatus();
  expect_read_up_to(-1);  // none
  ASSERT_TRUE(cv::emu::set_digital_input_status(0, 0x40));

  // The register counts passed steps: 3 means steps 0..2 have their readings.
  in.GatherSequenceStatus();
  expect_read_up_to(2);
  // A record once read keeps its readings; later steps are added as the register moves on.
  ASSERT_TRUE(cv::emu::preset_dio_command(0, 0 * 16 + 18, 0xDEAD));
  ASSERT_TRUE(cv::emu::preset_dsp_register(0, kBase + 2, 5));
  EXPECT_EQ(cv::emu::digital_state(0)->interrupt_enable, 0u);
  in.GatherSequenceStatus();
  expect_read_up_to(4);
  EXPECT_EQ(cv::emu::digital_state(0)->interrupt_enable, 1u) << "step 4 re-enables the interrupt";

  // A step beyond the 128 stored has no record; a failing board leaves the records as they were.
  ASSERT_TRUE(cv::emu::preset_dsp_register(0, kBase + 2, CLvDigitalIO::kSteps + 1));
  in.GatherSequenceStatus();
  expect_read_up_to(4);
  ASSERT_TRUE(cv::emu::preset_dsp_register(0, kBase + 2, 8));
  cv::emu::inject_fault(913, -1, 1);  // the input status request
  in.GatherSequenceStatus();
  expect_read_up_to(4);
  EXPECT_EQ(in.Clear(false), 0);
}

}  // namespace
}  // namespace cvlv
