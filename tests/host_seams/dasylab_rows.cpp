// The DASYLab host functions that liboxadaqdl.so calls, in platform/dasylab's host: the block
// functions of a module's data callback (an analog input hands blocks out, an analog output takes
// them in) and the host's time-base dialog, which the extension's "Measurement Setup" command
// opens. The act comes from inside the host function, on the host's thread.
//
// The board driver libdlcorvane.so calls nothing of its host: the host polls its rings, and its
// seam is the hand-over of a block (DRV_GetInputBuf or DRV_GetAnalogOutputBuf gave it, its
// Advance has not yet given it back) while the driver's workers run on their threads. There the host
// stops the measurement, stops and starts it, makes the driver's exit (DRV_KillDevice, then
// the library closed) or exits; with no host service called, not returning is not an act.
//
// A DASYLab host function is a plain C call with no way back but its return: not returning is
// not a DASYLab host's act. Nor does a host unload an extension from inside a module's data
// callback: the module records the callback works on are the host's, removed first (the last
// release is the time-base dialog's act, where no module's call is under way).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <corvane/cv_protocol.h>
#include <corvane/emulator_control.h>

#include "OxaDlabParameterBlocks.h"
#include "dasylab/DlabDriver.h"
#include "dasylab/DlabHost.h"
#include "dasylab/DlabWorksheet.h"
#include "seam_table.h"
#include "wait_until.h"

namespace host_seams {
namespace {

constexpr std::uint32_t kMeasurementSetupCommand = 4991;

// A module as a saved worksheet holds it: one channel of the simulated device 0, one scan a
// cycle on the host's software time base (1).
template <class Block>
std::vector<std::uint8_t> SavedBlock(const char* resource) {
  Block block{};
  std::strncpy(block.texts.Device_Resource, resource, sizeof block.texts.Device_Resource - 1);
  block.Time_Base_ID = 1;
  block.Use_Hardware_Clock = 0;
  block.Max_channels = 1;
  std::vector<std::uint8_t> bytes(sizeof block);
  std::memcpy(bytes.data(), &block, sizeof block);
  return bytes;
}

// The host with the extension loaded as DASYLab loads it, and an analog input and an analog
// output module on the simulated device.
struct DasylabHost {
  std::unique_ptr<dlab::Host> host;
  DlabModule* ai = nullptr;
  DlabModule* ao = nullptr;
  std::vector<float> restartedFirst;  // the input's first block of a run restarted from inside a call

  void Load() {
    UseOneBoard();
    host = std::make_unique<dlab::Host>();
    std::string error;
    const auto answer = host->LoadExtension(OXADAQDL_LIBRARY, &error);
    ASSERT_TRUE(answer) << error;
    ASSERT_EQ(*answer, 1);
    ai = host->Sheet().Load("OXA:OXADAQ_AI", "ai", SavedBlock<oxadl::AIParameterBlock>("simu://Dev0/AI0"), 0, 1);
    ao = host->Sheet().Load("OXA:OXADAQ_AO", "ao", SavedBlock<oxadl::AOParameterBlock>("simu://Dev0/AO0"), 1, 0);
    ASSERT_TRUE(ai && ao);
  }
  // One cycle, with a block waiting for the output module.
  bool Cycle() {
    if (host->Sheet().Running()) (void)host->Sheet().Feed(ao, 0, {1.5f}, 0.0, 0.01);
    return host->Sheet().Cycle();
  }
  std::size_t Released() const { return host->Sheet().Released().size(); }
  // The input's first block released from `before` on (null when none).
  const dlab::ReleasedBlock* FirstInputBlock(std::size_t before) const {
    const auto& released = host->Sheet().Released();
    const auto first = std::find_if(released.begin() + static_cast<std::ptrdiff_t>(before), released.end(),
                                    [](const dlab::ReleasedBlock& b) { return b.module == "ai"; });
    return first == released.end() ? nullptr : &*first;
  }
  // The run as the extension leaves it serves: a fresh one moves a block each way a cycle (and
  // its input's first block is the one the run restarted from inside a call gave).
  void ExpectAFreshRunServes() {
    const std::size_t before = Released();
    ASSERT_TRUE(host->Sheet().Start());
    (void)host->Sheet().Feed(ao, 0, {1.5f}, 0.0, 0.01);
    EXPECT_TRUE(host->Sheet().Cycle());
    EXPECT_EQ(host->Sheet().Queued(ao, 0), 0u) << "the output module took no block";
    host->Sheet().Stop();
    EXPECT_EQ(Released(), before + 1) << "the input module gave no block";
    const dlab::ReleasedBlock* first = FirstInputBlock(before);
    if (first && !restartedFirst.empty()) {
      EXPECT_EQ(first->samples, restartedFirst) << "the restarted run's first block is not a fresh run's";
    }
  }
  // A run started from inside a call runs on, its input's first block at its start.
  void ExpectTheRestartedRunServes() {
    const std::size_t before = Released();
    EXPECT_TRUE(Cycle());
    const dlab::ReleasedBlock* first = FirstInputBlock(before);
    ASSERT_NE(first, nullptr) << "the restarted run's input gave no block";
    EXPECT_EQ(first->startTime, 0.0);
    restartedFirst = first->samples;
    EXPECT_FALSE(restartedFirst.empty());
  }
  // After the act: the run restarted inside the call runs on, stopped; a fresh run serves.
  void EndAfter(Act act, bool restarted) {
    if (act == Act::StopThenStart) {
      ASSERT_TRUE(restarted);
      ExpectTheRestartedRunServes();
    }
    host->Sheet().Stop();
    ExpectAFreshRunServes();
    ExpectNothingWrong();
    EXPECT_EQ(host->UnloadExtension(), 1);
  }
  void ExpectNothingWrong() {
    EXPECT_TRUE(host->Faults().empty()) << host->Faults().front();
    for (const dlab::MessageBoxShown& box : host->MessageBoxes()) ADD_FAILURE() << box.caption << ": " << box.text;
  }
};

// The host's stop and start, as the act asks for them, from inside a call of the extension's;
// the start's answer when it made one.
void StopOrRestart(dlab::Host& host, Act act, bool* restarted) {
  if (act == Act::Exit) ExitFromSeam();
  host.Sheet().Stop();
  if (act == Act::StopThenStart) *restarted = host.Sheet().Start();
}

void RunBlockFunction(const char* function, Act act) {
  DasylabHost h;
  ASSERT_NO_FATAL_FAILURE(h.Load());
  bool acted = false, restarted = false;
  h.host->SetServiceAct([&](const char* called) {
    if (acted || std::strcmp(called, function) != 0) return;
    acted = true;
    StopOrRestart(*h.host, act, &restarted);
  });
  ASSERT_TRUE(h.host->Sheet().Start());
  for (int cycle = 0; cycle < 3 && !acted; ++cycle) (void)h.Cycle();
  ASSERT_TRUE(acted) << function << " was not called";
  h.host->SetServiceAct({});
  h.EndAfter(act, restarted);
}

// "Measurement Setup" during a run: the host's time-base dialog acts while it is open.
void RunTimeBaseDialog(Act act) {
  DasylabHost h;
  ASSERT_NO_FATAL_FAILURE(h.Load());
  bool acted = false, restarted = false;
  std::int32_t finished = -1;
  h.host->SetTimeBaseDialog([&](HWND, std::int32_t) {
    acted = true;
    if (act == Act::LastRelease) {
      finished = h.host->FinishExtension();
    } else {
      StopOrRestart(*h.host, act, &restarted);
    }
    return 1;
  });
  ASSERT_TRUE(h.host->Sheet().Start());
  EXPECT_TRUE(h.Cycle());
  ASSERT_TRUE(h.host->RunMenuCommand(kMeasurementSetupCommand));
  ASSERT_TRUE(acted) << "the time-base dialog was not opened";
  h.host->SetTimeBaseDialog({});
  h.ExpectNothingWrong();
  if (act == Act::LastRelease) {
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(h.host->UnloadExtension(), 1);  // the library closed once the command returned
    EXPECT_TRUE(h.host->Sheet().Modules().empty());
    // Loaded again, the extension starts afresh.
    h.host.reset();
    ASSERT_NO_FATAL_FAILURE(h.Load());
    h.ExpectAFreshRunServes();
    h.ExpectNothingWrong();
    EXPECT_EQ(h.host->UnloadExtension(), 1);
    return;
  }
  h.EndAfter(act, restarted);
}

std::vector<Act> BlockActs() { return {Act::Stop, Act::StopThenStart, Act::Exit}; }

// ---- the board driver
constexpr std::uint32_t kInputBlock = 200;  // samples: 100 scans of two channels

// The driver loaded and initialised as the host does it.
std::unique_ptr<dlab::BoardDriver> LoadDriver() {
  UseOneBoard();
  auto driver = std::make_unique<dlab::BoardDriver>();
  std::string error;
  EXPECT_TRUE(driver->Load(DLCORVANE_LIBRARY, &error)) << error;
  if (!driver->Loaded()) return nullptr;
  EXPECT_EQ(driver->InitDevice(), 1) << driver->ErrorCode();
  return driver;
}

constexpr std::uint32_t kOutputBlock = 256;

// Analog input on channels 0 and 1 at 10,000 scans a second (with `output`, timed analog output
// on channel 0 beside it), started; false when refused.
bool StartMeasurement(dlab::BoardDriver& driver, bool output) {
  dlab::drv::DriverStructView s = driver.Struct();
  s.SetAiEnabled(0, true);
  s.SetAiEnabled(1, true);
  s.Put<std::uint32_t>(dlab::drv::kInputBlock, kInputBlock);
  s.Put<double>(dlab::drv::kSampleRate, 20000.0);
  s.Put<std::uint32_t>(dlab::drv::kAoChannelSet, output ? 1u : 0u);
  s.Put<std::uint32_t>(dlab::drv::kAoBlock, kOutputBlock);
  if (output && driver.Calls().SetAnalogOutputBufferMode(0, 4 * kOutputBlock, 0) == 0) return false;
  cv::emu::clear_request_log();
  return driver.Calls().TestStruct() == 1 && driver.Calls().StartMeas() == 1;
}

// The host's side of a block's hand-over: the next block as the host takes it (null when none
// came), its size in samples, and its giving back.
struct HandOver {
  bool output;
  std::uint16_t* (*next)(dlab::BoardDriver&);
  std::uint32_t samples;
  std::int32_t (*giveBack)(dlab::BoardDriver&);
};

// The input worker's answers to its board's frames: each ends with the user events given back.
std::size_t InputFramesAnswered() {
  std::size_t n = 0;
  for (const auto& r : cv::emu::request_log())
    if (r.code == static_cast<int>(cv::Request::SetUserEvents) && r.kind == AnalogIn) ++n;
  return n;
}

// Advances the board's clock a frame at a time until `ready`: once the input worker has started
// its transfer, and each frame only once the worker has answered the last (a worker held up on a
// loaded machine would otherwise find its ring overrun); one that does not answer within the
// bound fails the row by name.
bool AdvanceUntil(const std::function<bool()>& ready) {
  using namespace std::chrono_literals;
  if (!test_support::WaitUntil([] {
        for (const auto& r : cv::emu::request_log())
          if (r.code == static_cast<int>(cv::Request::InputAsyncStart)) return true;
        return false;
      })) {
    ADD_FAILURE() << "the input worker never started its transfer";
    return false;
  }
  for (int frame = 0; frame < 50 && !ready(); ++frame) {
    const std::size_t answered = InputFramesAnswered();
    cv::emu::advance_clock(50ms);  // a frame: a twentieth of a second's scans
    if (!test_support::WaitUntil([&] { return ready() || InputFramesAnswered() > answered; })) {
      ADD_FAILURE() << "the input worker did not answer frame " << frame;
      return false;
    }
  }
  return ready();
}

const HandOver kInput{false,
                      [](dlab::BoardDriver& d) -> std::uint16_t* {
                        if (!AdvanceUntil([&] { return d.Calls().GetInputBufStatus() == 1; })) return nullptr;
                        return d.Calls().GetInputBuf();
                      },
                      kInputBlock, [](dlab::BoardDriver& d) { return d.Calls().AdvanceInputBuf(); }};

// The host fills the output block it takes.
const HandOver kOutput{true,
                       [](dlab::BoardDriver& d) -> std::uint16_t* {
                         if (!AdvanceUntil([&] { return d.Calls().GetAnalogOutputStatus() != 0; })) return nullptr;
                         std::uint16_t* at = d.Calls().GetAnalogOutputBuf();
                         if (at != nullptr) std::fill(at, at + kOutputBlock, std::uint16_t{2048});
                         return at;
                       },
                       kOutputBlock, [](dlab::BoardDriver& d) { return d.Calls().AdvanceAnalogOutputBuf(); }};

// A block taken and given back in a measurement of its own; the block as the host took it.
std::vector<std::uint16_t> ExpectABlockHandedOver(dlab::BoardDriver& driver, const HandOver& side, const char* which) {
  if (!StartMeasurement(driver, side.output)) {
    ADD_FAILURE() << which << " was refused: " << driver.ErrorCode();
    return {};
  }
  const std::uint16_t* block = side.next(driver);
  EXPECT_NE(block, nullptr) << which << " gave no block";
  std::vector<std::uint16_t> copy;
  if (block) copy.assign(block, block + side.samples);
  EXPECT_EQ(side.giveBack(driver), 1);
  EXPECT_EQ(driver.Calls().StopMeas(), 1);
  return copy;
}

void RunHandOver(const HandOver& side, Act act) {
  std::unique_ptr<dlab::BoardDriver> driver = LoadDriver();
  ASSERT_TRUE(driver && driver->Initialised());
  ASSERT_TRUE(StartMeasurement(*driver, side.output)) << driver->ErrorCode();
  std::uint16_t* held = side.next(*driver);
  ASSERT_NE(held, nullptr) << "no block came";
  std::vector<std::uint16_t> restarted;
  if (act == Act::Exit) ExitFromSeam();
  if (act == Act::LastRelease) {
    driver.reset();  // DRV_KillDevice while the measurement runs, then the library closed
    driver = LoadDriver();
    ASSERT_TRUE(driver && driver->Initialised());
  } else {
    EXPECT_EQ(driver->Calls().StopMeas(), 1) << driver->ErrorCode();
    // The block the host holds is still its own, until it starts again (whose structure check
    // may make the rings anew).
    std::vector<std::uint16_t> copy(held, held + side.samples);
    std::copy(copy.begin(), copy.end(), held);
    if (act == Act::StopThenStart) restarted = ExpectABlockHandedOver(*driver, side, "the measurement started again");
  }
  // What the act left serves the next measurement, and nothing of the last one runs on; the
  // measurement started again took in what a fresh one does.
  const std::vector<std::uint16_t> next = ExpectABlockHandedOver(*driver, side, "the next measurement");
  if (!side.output && !restarted.empty()) {
    EXPECT_EQ(restarted, next) << "the restarted measurement's first block is not a fresh one's";
  }
  driver.reset();
  EXPECT_TRUE(test_support::WaitUntil([] { return cv::emu::waiting_threads(0) == 0; }));
}

}  // namespace

std::vector<SeamRow> DasylabRows() {
  std::vector<SeamRow> rows;
  for (const char* function :
       {"GetCurrentOutputBlock", "NewReleaseOutputBlock", "GetInputBlock", "NewReleaseInputBlock", "GetTimeBaseTime"})
    rows.push_back(
        {std::string("oxadaqdl_") + function, BlockActs(), [function](Act act) { RunBlockFunction(function, act); }});
  rows.push_back({"oxadaqdl_MeasurementSetup_TimeBaseDialog",
                  {Act::Stop, Act::StopThenStart, Act::LastRelease, Act::Exit},
                  RunTimeBaseDialog});
  const std::vector<Act> driverActs{Act::Stop, Act::StopThenStart, Act::LastRelease, Act::Exit};
  rows.push_back({"dlcorvane_input_block", driverActs, [](Act act) { RunHandOver(kInput, act); }});
  rows.push_back({"dlcorvane_analog_output_block", driverActs, [](Act act) { RunHandOver(kOutput, act); }});
  return rows;
}

}  // namespace host_seams
