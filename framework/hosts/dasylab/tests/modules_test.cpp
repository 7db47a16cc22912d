// The four module classes in the host's worksheets, over the simulated devices: shared sessions,
// the blocks they deliver and take, saved parameter blocks and failed steps. The extension is
// linked in, so the test reaches its shared states and scripts its UI service.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <oxadaq/OxaDaqFlat.h>
#include <oxadaq/OxaError.h>

#include "OxaDlabDeviceList.h"
#include "OxaDlabModule.h"
#include "OxaDlabModules.h"
#include "OxaDlabUi.h"
#include "dasylab/DlabHost.h"
#include "scripted_ui.h"
#include "dasylab/DlabWorksheet.h"

// The extension's entry points, declared by hand with C linkage and passed to the host as
// pointers, so no library has to be loaded.
extern "C" std::int32_t SetupDlabDLL(HWND mainWindow);
extern "C" std::int32_t FinishDlabDLL();

namespace {

using namespace oxadl;
using dlab::Host;

constexpr const char* kAI = "OXA:OXADAQ_AI";
constexpr const char* kAO = "OXA:OXADAQ_AO";
constexpr const char* kDI = "OXA:OXADAQ_DI";
constexpr const char* kDO = "OXA:OXADAQ_DO";

// Runs a host with the extension bound for each case. The scripted UI answers the channel-group
// dialog from its choices and collects reported errors, so most cases end by checking that errors
// is empty or holds the one step they provoked.
class ModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the extension is bound, so that the scripted service is in place from the
    // extension's first call on.
    SetUi(&ui_);
    ASSERT_EQ(host_.BindLinkedExtension(&SetupDlabDLL, &FinishDlabDLL), 1);
  }
  void TearDown() override {
    // Modules may still be in the worksheet here; unloading has to succeed with them. The faults
    // are read last, so those raised by the unloading count too.
    EXPECT_EQ(host_.UnloadExtension(), 1);
    SetUi(nullptr);
    EXPECT_TRUE(host_.Faults().empty());
  }

  // A new module on the group the user picks, whose resource the setup dialog then sets.
  DlabModule* Make(const char* cls, const std::string& label, const std::string& group, std::uint32_t inputs,
                   std::uint32_t outputs, const std::string& resource = {}) {
    // Create takes this choice from the queue when it asks for the channel group. A null module is
    // handed back as it is, because some cases expect creation to fail.
    ui_.choices.push_back(group);
    DlabModule* module = host_.Sheet().Create(cls, label, inputs, outputs);
    if (module != nullptr && !resource.empty()) Edit<BlockTexts>(module, [&](BlockTexts& t) { SetField(t.Device_Resource, resource); });
    return module;
  }

  // Copies the block out, lets the caller change the copy and writes it back. Block may be just
  // the leading part of the real one: BlockTexts stands at the start of each class's block, so
  // Edit<BlockTexts> works for all four. No message is sent, so the module sees the change when it
  // next reads its block.
  template <typename Block, typename Change>
  static void Edit(DlabModule* module, Change change) {
    auto block = Read<Block>(module->parameterBlock);
    change(block);
    Write(module->parameterBlock, block);
  }

  // The simulated device's shared state of a kind.
  static SubsystemState* StateOf(const char* device, std::int32_t kind) {
    // Null means either that the device is not in the list or that it has no state of this kind,
    // as after its last module was removed.
    const DeviceEntry* entry = Devices().FindByResource(device);
    return entry != nullptr ? DeviceList::State(*entry, kind) : nullptr;
  }

  // The pointers lead into the host's own list of released blocks, in the order of release, so
  // they are collected after the run and not kept across further cycles.
  std::vector<const dlab::ReleasedBlock*> Blocks(const std::string& label, std::uint32_t channel) const {
    std::vector<const dlab::ReleasedBlock*> out;
    for (const auto& b : host_.Sheet().Released())
      if (b.module == label && b.channel == channel) out.push_back(&b);
    return out;
  }

  // Changes the block size and distance in a copy of the host's record and hands it back through
  // ChangeTimeBase. The cases call it before Start. A failing ASSERT leaves this helper but not
  // the test that called it.
  void SetTimeBase(std::uint32_t id, std::uint32_t blockSize, double distance) {
    const dlab::TimeBase* base = host_.FindTimeBase(id);
    ASSERT_NE(base, nullptr);
    DlabTimeBaseRecord record = base->record;
    record.blockSize = blockSize;
    record.sampleDistance = distance;
    ASSERT_TRUE(host_.ChangeTimeBase(record));
  }

  // A minute of blocks of `scans` at `distance` in the session's ring, where a module's 8 blocks
  // of 32 at 4,096 scans/s hold 62.5 ms: the test thread reads each block in the host's cycle, a
  // busy machine may hold it up far longer than that, and every block is checked against the
  // frame it must be. The last module started sets the session's.
  static void HoldAMinute(DlabModule* module, std::uint32_t scans, double distance) {
    // With 32 scans at 1/4096 s this is 60 * 4096 / 32 = 7680 blocks.
    Edit<AIParameterBlock>(module, [&](AIParameterBlock& b) { b.Number_of_frames = static_cast<std::int32_t>(60 / distance / scans); });
  }

  // The block of an AI module on device 1 as created, its module removed again.
  AIParameterBlock MadeBlock() {
    // Removing the module frees the shared state and time base again, so a Load of this block
    // starts from nothing. The checks are EXPECTs because an ASSERT cannot be used in a function
    // that returns a value.
    DlabModule* made = Make(kAI, "made", "simu://127.0.0.1/Dev1/AI0:15", 0, 1);
    EXPECT_NE(made, nullptr);
    const auto block = Read<AIParameterBlock>(made->parameterBlock);
    EXPECT_TRUE(host_.Sheet().Remove(made));
    return block;
  }
  // The raw image of a block, padding included, in the form in which the worksheet saves and loads
  // it.
  template <typename Block>
  static std::vector<std::uint8_t> Bytes(const Block& block) {
    std::vector<std::uint8_t> bytes(sizeof block);
    std::memcpy(bytes.data(), &block, sizeof block);
    return bytes;
  }

  // Declared before host_ and therefore destroyed after it, so the service outlives the host that
  // may still call into it.
  ScriptedUi ui_;
  Host host_;
};

// The simulated device's buffered input: frame k, scan i, channel c of an 18-bit device, scaled
// over the default 20 V span.
float SimulatedSample(std::int64_t k, std::int32_t i, std::int32_t c, std::int32_t scansPerFrame) {
  // Integer division: 131072 for frame 0, 65536 for frame 1, 13107 for frame 9, and 131072 again
  // for frame 10. Neighbouring frames differ, so a repeated or skipped block is noticed.
  const std::int64_t amplitude = (std::int64_t{1} << 17) / (k % 10 + 1);
  // Channel c makes c + 1 periods in a frame, and the code is cut towards zero. The tests compare
  // for exact equality, so the factor 6.283 and the truncation have to be kept as they are. Frame
  // 0, scan 8 of 32, channel 0 gives 131071.
  const auto raw = static_cast<std::int32_t>(std::trunc(static_cast<double>(amplitude) * std::sin((c + 1) * 6.283 * i / scansPerFrame)));
  // 2^18 - 1 = 262143 steps span 20 V, so code 131071 becomes about 9.99996.
  return static_cast<float>(static_cast<double>(raw) * 20.0 / static_cast<double>((1 << 18) - 1));
}

constexpr const char* kDev1 = "simu://127.0.0.1/Dev1";
constexpr std::uint32_t kScans = 32;
// A power of two, which a double holds exactly. 32 scans last 7.8125 ms, and as a block is as long
// as a device frame, block k of a run is frame k.
constexpr double kDistance = 1.0 / 4096;

// Four outputs over a one-channel resource: the channels end at the session's column, so the
// last output carries the channel and each one before it the channel's scan as many scans
// earlier (nothing before the block's first scan: 0).
TEST_F(ModulesTest, OutputsBeyondTheResourceCarryTheColumnsBeforeIt) {
  DlabModule* a = Make(kAI, "a", "simu://127.0.0.1/Dev1/AI0:15", 0, 4, "simu://Dev1/AI5");
  ASSERT_NE(a, nullptr);
  SubsystemState* state = StateOf(kDev1, 0);
  ASSERT_NE(state, nullptr);
  SetTimeBase(TimeBaseIdOf(*state), kScans, kDistance);
  HoldAMinute(a, kScans, kDistance);
  ASSERT_TRUE(host_.Sheet().Start());
  // The session opens the one channel of the resource, not one for each of the four outputs.
  EXPECT_EQ(state->openChannels, 1);
  constexpr int kCycles = 3;
  for (int c = 0; c < kCycles; ++c) ASSERT_TRUE(host_.Sheet().Cycle()) << c;
  host_.Sheet().Stop();
  for (std::uint32_t output = 0; output < 4; ++output) {
    const auto blocks = Blocks("a", output);
    ASSERT_EQ(blocks.size(), static_cast<std::size_t>(kCycles)) << output;
    // Output 3 is 0 scans behind, output 0 is 3.
    const std::int32_t behind = 3 - static_cast<std::int32_t>(output);
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      ASSERT_EQ(blocks[k]->samples.size(), kScans);
      for (std::int32_t i = 0; i < static_cast<std::int32_t>(kScans); ++i) {
        // Output 1 is 2 scans behind: its scans 0 and 1 are 0 and scan 2 holds the channel's scan
        // 0. This holds in every block, as the samples before a block's start are not fetched from
        // the block before it.
        const float expected = i < behind ? 0.0f : SimulatedSample(static_cast<std::int64_t>(k), i - behind, 5, kScans);
        ASSERT_EQ(blocks[k]->samples[static_cast<std::size_t>(i)], expected) << "output " << output << " block " << k << " scan " << i;
      }
    }
  }
  EXPECT_TRUE(ui_.errors.empty());
}

TEST_F(ModulesTest, TwoAnalogInputModulesShareOneSessionAndGetTheDevicesValuesInEveryBlock) {
  DlabModule* a = Make(kAI, "a", "simu://127.0.0.1/Dev1/AI0:15", 0, 2, "simu://Dev1/AI0:1");
  DlabModule* b = Make(kAI, "b", "simu://127.0.0.1/Dev1/AI16:31", 0, 2, "simu://Dev1/AI16:17");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  SubsystemState* state = StateOf(kDev1, 0);
  ASSERT_NE(state, nullptr);
  // Both modules are on device 1's analog input, so they share one state. Each has its bit in the
  // group mask: bit 0 for AI0:15, bit 1 for AI16:31.
  EXPECT_EQ(state->users, 2);
  EXPECT_EQ(state->groupMask, 0b11u);
  // The second module found the time base of the first: registered once.
  const std::uint32_t timeBase = TimeBaseIdOf(*state);
  EXPECT_EQ(Read<AIParameterBlock>(b->parameterBlock).Time_Base_ID, timeBase);
  SetTimeBase(timeBase, kScans, kDistance);
  // Both modules get the same number of blocks, so the order in which they start does not matter.
  HoldAMinute(a, kScans, kDistance);
  HoldAMinute(b, kScans, kDistance);

  ASSERT_TRUE(host_.Sheet().Start());
  ASSERT_NE(state->session, nullptr);
  // The two channels of each module together, in a single session.
  EXPECT_EQ(state->openChannels, 4);
  constexpr int kCycles = 12;
  for (int c = 0; c < kCycles; ++c) ASSERT_TRUE(host_.Sheet().Cycle()) << c;
  EXPECT_EQ(state->blocksDone, static_cast<std::uint32_t>(kCycles));  // one read a cycle for both modules
  host_.Sheet().Stop();
  EXPECT_EQ(state->session, nullptr);

  // Which device channel each output must carry. The second module's outputs begin at channel 16,
  // behind the first module's columns, so a wrong column offset shows up as another channel's
  // sine.
  const struct {
    const char* label;
    std::uint32_t output;
    std::int32_t channel;
  } columns[] = {{"a", 0, 0}, {"a", 1, 1}, {"b", 0, 16}, {"b", 1, 17}};
  for (const auto& column : columns) {
    const auto blocks = Blocks(column.label, column.output);
    ASSERT_EQ(blocks.size(), static_cast<std::size_t>(kCycles)) << column.label << column.output;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      // Block 2, for example, starts at 2 * 32 / 4096 = 0.015625 s.
      EXPECT_DOUBLE_EQ(blocks[k]->startTime, k * kScans * kDistance);
      EXPECT_DOUBLE_EQ(blocks[k]->sampleDistance, kDistance);
      ASSERT_EQ(blocks[k]->samples.size(), kScans);
      for (std::uint32_t i = 0; i < kScans; ++i)
        ASSERT_EQ(blocks[k]->samples[i], SimulatedSample(static_cast<std::int64_t>(k), static_cast<std::int32_t>(i), column.channel, kScans))
            << column.label << "." << column.output << " block " << k << " scan " << i;
    }
  }
  EXPECT_TRUE(ui_.errors.empty());
  EXPECT_EQ(host_.StopRequests(), 0);
}

TEST_F(ModulesTest, TheSessionStaysOpenWhileAnotherModuleStillUsesIt) {
  DlabModule* a = Make(kAI, "a", "simu://127.0.0.1/Dev1/AI0:15", 0, 1);
  DlabModule* b = Make(kAI, "b", "simu://127.0.0.1/Dev1/AI16:31", 0, 1);
  ASSERT_NE(b, nullptr);
  SubsystemState* state = StateOf(kDev1, 0);
  SetTimeBase(TimeBaseIdOf(*state), kScans, kDistance);
  HoldAMinute(a, kScans, kDistance);
  HoldAMinute(b, kScans, kDistance);
  ASSERT_TRUE(host_.Sheet().Start());
  ASSERT_TRUE(host_.Sheet().Cycle());
  // Message 107 ends the run for module a alone. The session must still be there for b, whose next
  // cycle reads from it.
  EXPECT_EQ(host_.Sheet().Send(a, 107), 1);
  ASSERT_NE(state->session, nullptr);
  ASSERT_TRUE(host_.Sheet().Cycle());
  host_.Sheet().Stop();
  EXPECT_EQ(state->session, nullptr);
  // Stop has let go of the last module's channels as well, so the next start counts from 0.
  EXPECT_EQ(state->channelsAttached, 0);
  const auto blocks = Blocks("b", 0);
  // One block for each of the two cycles, the second delivered after a had left. Its frame number
  // 1 shows that the session went on and was not opened anew.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1]->samples[3], SimulatedSample(1, 3, 16, kScans));
  EXPECT_TRUE(ui_.errors.empty());
}

// Without the hardware clock, single scans: what an output module writes the input reads back.
TEST_F(ModulesTest, OutputModulesBlocksLoopBack) {
  DlabModule* ao = Make(kAO, "ao", "simu://127.0.0.1/Dev0/AO0:1", 2, 0, "simu://Dev0/AO0:1");
  DlabModule* ai = Make(kAI, "ai", "simu://127.0.0.1/Dev0/AI0:15", 0, 1, "simu://Dev0/AI1");
  DlabModule* out = Make(kDO, "do", "simu://127.0.0.1/Dev0/DO0", 1, 0);
  DlabModule* in = Make(kDI, "di", "simu://127.0.0.1/Dev0/DI0", 0, 1);
  DlabModule* bits = Make(kDI, "bits", "simu://127.0.0.1/Dev0/DI0", 0, 8);
  ASSERT_TRUE(ao && ai && out && in && bits);
  // Use_Hardware_Clock 0 selects single scans, so each cycle moves one value per channel instead
  // of a buffered block.
  Edit<AOParameterBlock>(ao, [](AOParameterBlock& b) { b.Use_Hardware_Clock = 0, b.Time_Base_ID = 1; });
  Edit<AIParameterBlock>(ai, [](AIParameterBlock& b) {
    // First_channel is set to match AI1, since Make changed just the resource text.
    b.Use_Hardware_Clock = 0, b.Time_Base_ID = 1, b.First_channel = 1;
  });
  // Separates the port into bits: this module's eight outputs carry one bit each, while the module
  // "di" delivers the same port as one number.
  Edit<DIParameterBlock>(bits, [](DIParameterBlock& b) { b.Bit_Port = 1; });
  EXPECT_EQ(Read<DOParameterBlock>(out->parameterBlock).Use_Hardware_Clock, 0);

  // The voltages include a negative one, for the truncation towards zero, and the words have bits
  // in both bytes.
  const std::vector<std::pair<float, std::uint16_t>> steps = {{2.5f, 0x0005}, {-1.25f, 0x1234}, {7.0f, 0x00A0}};
  ASSERT_TRUE(host_.Sheet().Start());
  for (const auto& [volts, word] : steps) {
    ASSERT_TRUE(host_.Sheet().Feed(ao, 0, {0.0f}, 0.0, 0.01));
    ASSERT_TRUE(host_.Sheet().Feed(ao, 1, {9.0f, volts}, 0.0, 0.01));  // the last sample is sent
    ASSERT_TRUE(host_.Sheet().Feed(out, 0, {static_cast<float>(word)}, 0.0, 0.01));
    // Everything is fed before the cycle, because block c of the inputs is compared with step c:
    // what is written has to be read back within the same cycle.
    ASSERT_TRUE(host_.Sheet().Cycle());
  }
  host_.Sheet().Stop();

  const auto analog = Blocks("ai", 0), digital = Blocks("di", 0);
  ASSERT_EQ(analog.size(), steps.size());
  ASSERT_EQ(digital.size(), steps.size());
  for (std::size_t c = 0; c < steps.size(); ++c) {
    // 12-bit codes over 20 V: the code written comes back as the same code.
    const double code = std::trunc(4095.0 * steps[c].first / 20.0);
    ASSERT_EQ(analog[c]->samples.size(), 1u);
    EXPECT_EQ(analog[c]->samples[0], static_cast<float>(code * 20.0 / 4095.0)) << c;
    EXPECT_EQ(digital[c]->samples[0], static_cast<float>(steps[c].second)) << c;
  }
  // The bits of word 0x0005: 5.0 on channels 0 and 2, 0.0 on the others.
  for (std::uint32_t bit = 0; bit < 8; ++bit) {
    const auto blocks = Blocks("bits", bit);
    ASSERT_EQ(blocks.size(), steps.size());
    EXPECT_EQ(blocks[0]->samples[0], bit == 0 || bit == 2 ? 5.0f : 0.0f) << bit;
  }
  // The message is evaluated on failure alone, when errors has an entry, so reading its first
  // element is in order.
  EXPECT_TRUE(ui_.errors.empty()) << ui_.errors[0].step;
  // The sample that was passed over, 9.0, must not stay queued: the whole block is consumed each
  // time.
  EXPECT_EQ(host_.Sheet().Queued(ao, 1), 0u);
}

TEST_F(ModulesTest, AParameterBlockSavedAndLoadedIsByteIdentical) {
  struct Case {
    const char* cls;
    const char* group;
    std::uint32_t inputs, outputs, size;
  };
  for (const Case& c : {Case{kAI, "simu://127.0.0.1/Dev1/AI16:31", 0, 1, 2432}, Case{kAO, "simu://127.0.0.1/Dev1/AO0:1", 1, 0, 1728},
                        Case{kDI, "simu://127.0.0.1/Dev1/DI0", 0, 1, 1728}, Case{kDO, "simu://127.0.0.1/Dev1/DO0", 1, 0, 1728}}) {
    DlabModule* module = Make(c.cls, "first", c.group, c.inputs, c.outputs);
    ASSERT_NE(module, nullptr) << c.cls;
    // A text that differs from what creation writes. A Load that ignored the bytes and made a
    // fresh block would fail the comparison.
    Edit<BlockTexts>(module, [](BlockTexts& t) { SetField(t.Channel_Name[3], "pressure"); });
    const std::vector<std::uint8_t> saved = host_.Sheet().Save(module);
    ASSERT_EQ(saved.size(), c.size);
    // Removed before loading, so that the loaded module has to build the shared state from its
    // block alone.
    ASSERT_TRUE(host_.Sheet().Remove(module));
    DlabModule* loaded = host_.Sheet().Load(c.cls, "again", saved, c.inputs, c.outputs);
    ASSERT_NE(loaded, nullptr) << c.cls;
    EXPECT_EQ(host_.Sheet().Save(loaded), saved) << c.cls;
    ASSERT_TRUE(host_.Sheet().Remove(loaded));
  }
  // The AI module's block as written: the group's first channel names its channels.
  DlabModule* ai = Make(kAI, "ai", "simu://127.0.0.1/Dev1/AI16:31", 0, 1);
  // The two readers below point into this copy, so it has to live as long as the checks do.
  const std::vector<std::uint8_t> block = host_.Sheet().Save(ai);
  auto at = [&](std::size_t offset) { return reinterpret_cast<const char*>(block.data() + offset); };
  auto int32At = [&](std::size_t offset) { return Read<std::int32_t>(block.data() + offset); };
  EXPECT_STREQ(at(0), "OxaDAQ AI 16");
  EXPECT_STREQ(at(24), "OxaDAQ AI 17");
  // The offsets follow from the field sizes: 16 names of 24 bytes end at 384, 16 units of 64 at
  // 1408, the resource of 256 at 1664, and 16 doubles of minimum range at 1792.
  EXPECT_STREQ(at(384), "V");
  EXPECT_STREQ(at(1408), "simu://Dev1/AI16");
  EXPECT_EQ(Read<double>(block.data() + 1664), -10.0);
  EXPECT_EQ(Read<double>(block.data() + 1792), 10.0);
  EXPECT_EQ(int32At(1924), 16);    // First_channel
  EXPECT_EQ(int32At(1932), 2);     // Sample_Clock_Source
  EXPECT_EQ(int32At(1944), 2000);  // Timeout
  // These four are Number_of_frames, Block_Size, Use_Hardware_Clock and Rate, as the descriptor
  // table further down names them: 8 blocks of 512 scans.
  EXPECT_EQ(int32At(1948), 8);
  EXPECT_EQ(int32At(1952), 512);
  EXPECT_EQ(int32At(1956), 1);
  EXPECT_EQ(Read<double>(block.data() + 1960), 1.0);
  EXPECT_EQ(int32At(1976), 16);  // Max_channels
  EXPECT_EQ(int32At(2044), 2);   // Thermocouple_Type: K
  EXPECT_EQ(int32At(2172), 1);   // constant cold junction
  EXPECT_EQ(Read<double>(block.data() + 2240), 25.0);
  EXPECT_EQ(int32At(2368), 1);  // single-ended
}

TEST_F(ModulesTest, LoadingMendsWhatAWorksheetCannotMean) {
  AIParameterBlock block = MadeBlock();
  // Neither value can be used: a rate of 0 has no sample distance, and a group has 16 channels.
  block.Rate = 0.0;
  block.Max_channels = 99;
  std::vector<std::uint8_t> bytes = Bytes(block);
  DlabModule* loaded = host_.Sheet().Load(kAI, "loaded", bytes, 0, 1);
  ASSERT_NE(loaded, nullptr);
  const auto now = Read<AIParameterBlock>(loaded->parameterBlock);
  EXPECT_EQ(now.Rate, 1000.0);
  EXPECT_EQ(now.Max_channels, 16);
  // Found under the id the block carries, although the module that first registered it is gone:
  // loading has to provide the time base again. Its distance comes from the mended rate, 1 / 1000
  // s.
  const dlab::TimeBase* base = host_.FindTimeBase(block.Time_Base_ID);
  ASSERT_NE(base, nullptr);
  EXPECT_DOUBLE_EQ(base->record.sampleDistance, 0.001);
  EXPECT_EQ(base->name, "OxaDaq: simu://Dev1/AI");

  // A resource filling its field without a terminator is read within it, and refused.
  std::memset(bytes.data() + offsetof(BlockTexts, Device_Resource), 'x', kResourceField);
  EXPECT_EQ(host_.Sheet().Load(kAI, "garbled", bytes, 0, 1), nullptr);
  // Exactly one error: the first Load mended its block without reporting anything.
  ASSERT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(ui_.errors[0].step, "Load_OXADAQ_AI");
  EXPECT_EQ(ui_.errors[0].code, OxaDaq::OXADAQ_ERR_INVALID_PARAMETER);
}

// Asks the framework itself for the code that creating this channel gives, so the test compares
// with the real answer and not with a number written down here. The session is closed whether or
// not the channel was refused.
std::int32_t CreateChannelCode(const char* resource) {
  OxaDaqHandle session = nullptr;
  EXPECT_EQ(OxaDaqCreateSession(&session), 0);
  const std::int32_t code = OxaDaqCreateAIChannel(session, resource, -10.0, 10.0, 1);
  OxaDaqCloseSession(session);
  return code;
}

TEST_F(ModulesTest, AFailingFrameworkCallStopsTheExperimentAndReportsItsStepAndCode) {
  // Device 0 has 16 analog inputs: channel 20 is refused when the session is made.
  DlabModule* ai = Make(kAI, "ai", "simu://127.0.0.1/Dev0/AI0:15", 0, 1, "simu://Dev0/AI20");
  ASSERT_NE(ai, nullptr);
  EXPECT_FALSE(host_.Sheet().Start());
  EXPECT_EQ(host_.StopRequests(), 1);
  ASSERT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(ui_.errors[0].step, "Go_OXADAQ_AI");
  const std::int32_t expected = CreateChannelCode("simu://127.0.0.1/Dev0/Ai20");
  // Were the framework to accept the channel, the comparison with the reported code would mean
  // nothing.
  ASSERT_NE(expected, 0);
  EXPECT_EQ(ui_.errors[0].code, expected);
  EXPECT_EQ(ui_.errors[0].file, "OxaDaqAI");
  EXPECT_GT(ui_.errors[0].line, 0);
  const SubsystemState* state = StateOf("simu://127.0.0.1/Dev0", 0);
  // A start that fails half way must clean up after itself: no session stays open and no buffer
  // stays allocated.
  EXPECT_EQ(state->session, nullptr);
  EXPECT_EQ(state->dataBuffer, nullptr);

  // A time base larger than any host block is refused before a buffer is made for it.
  ui_.errors.clear();
  // The resource is valid now, which leaves the time base as the one thing to refuse.
  Edit<BlockTexts>(ai, [](BlockTexts& t) { SetField(t.Device_Resource, "simu://Dev0/AI0"); });
  SetTimeBase(TimeBaseIdOf(*state), 100000, kDistance);
  EXPECT_FALSE(host_.Sheet().Start());
  ASSERT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(ui_.errors[0].step, "Go_OXADAQ_AI");
  EXPECT_EQ(ui_.errors[0].code, OxaDaq::OXADAQ_ERR_INVALID_PARAMETER);

  // Another device than the state's is refused at start.
  ui_.errors.clear();
  Edit<BlockTexts>(ai, [](BlockTexts& t) { SetField(t.Device_Resource, "simu://Dev1/AI0"); });
  EXPECT_FALSE(host_.Sheet().Start());
  ASSERT_EQ(ui_.errors.size(), 1u);
  // The oversized time base is still set, yet the step is Start and not Go: the device is checked
  // before the block size is.
  EXPECT_EQ(ui_.errors[0].step, "Start_OXADAQ_AI");
  EXPECT_EQ(ui_.errors[0].code, OxaDaq::OXADAQ_ERR_DEVICE_NOT_FOUND);
  // One request for each of the three refused starts.
  EXPECT_EQ(host_.StopRequests(), 3);
}

TEST_F(ModulesTest, AReadThatFailsDuringTheRunStopsItWithTheReadStep) {
  AIParameterBlock block = MadeBlock();
  // A block of 64 scans at one scan a second never comes within 50 ms.
  block.Timeout = 50;
  block.Block_Size = 64;
  block.Rate = 1.0;
  ASSERT_NE(host_.Sheet().Load(kAI, "slow", Bytes(block), 0, 1), nullptr);
  ASSERT_TRUE(host_.Sheet().Start());
  // The device has its first block at once; the next one is late.
  bool failed = false;
  // Stops at the first cycle that fails; the limit of three keeps the test from running on should
  // none of them do so.
  for (int c = 0; c < 3 && !failed; ++c) failed = !host_.Sheet().Cycle();
  EXPECT_TRUE(failed);
  host_.Sheet().Stop();
  ASSERT_FALSE(ui_.errors.empty());
  EXPECT_EQ(ui_.errors[0].step, "ProcessData_OXADAQ_AI Read");
  EXPECT_NE(ui_.errors[0].code, 0);
  EXPECT_GE(host_.StopRequests(), 1);
  // The module is still in the worksheet, so its state exists; it is the session in it that must
  // be closed.
  EXPECT_EQ(StateOf(kDev1, 0)->session, nullptr);
}

TEST_F(ModulesTest, MessagesCheckWhatTheyAreGiven) {
  DlabModule* ai = Make(kAI, "ai", "simu://127.0.0.1/Dev1/AI0:15", 0, 2);
  DlabModule* ao = Make(kAO, "ao", "simu://127.0.0.1/Dev1/AO0:1", 1, 0);
  dlab::Worksheet& sheet = host_.Sheet();
  const std::uint32_t zero = 0, one = 1;
  EXPECT_EQ(sheet.Send(ai, 1), 1);
  // Message 2 is given a module to compare with: itself is accepted, while the output module, with
  // one input and no outputs, and a null pointer are answered with 0.
  EXPECT_EQ(sheet.Send(ai, 2, 0, reinterpret_cast<std::intptr_t>(ai)), 1);  // no inputs, outputs
  EXPECT_EQ(sheet.Send(ai, 2, 0, reinterpret_cast<std::intptr_t>(ao)), 0);
  EXPECT_EQ(sheet.Send(ai, 2), 0);
  // Message 117 is given a pointer to a count. An analog input module takes no inputs, so 0 is
  // accepted and 1 refused; without a pointer the answer is 0 too.
  EXPECT_EQ(sheet.Send(ai, 117, 0, reinterpret_cast<std::intptr_t>(&zero)), 1);
  EXPECT_EQ(sheet.Send(ai, 117, 0, reinterpret_cast<std::intptr_t>(&one)), 0);
  EXPECT_EQ(sheet.Send(ai, 117), 0);
  // Message 118 takes a mask of channels. An empty mask stands for every channel, and the answer
  // is 0 as soon as one of the module's own channels is in it.
  EXPECT_EQ(sheet.Send(ai, 118, 0, 0), 0);      // every bit
  EXPECT_EQ(sheet.Send(ai, 118, 0, 0b10), 0);   // channel 1
  EXPECT_EQ(sheet.Send(ai, 118, 0, 0b100), 1);  // beyond its two channels
  EXPECT_EQ(sheet.Send(ai, 124), 0);
  const auto* unit = reinterpret_cast<const char*>(sheet.Send(ai, 202, 5));
  ASSERT_NE(unit, nullptr);
  // The answer is an address inside the module's own block, not a copy: the unit of channel 5 is
  // at 384 + 5 * 64 = 704. Indices outside 0 to 15 give null.
  EXPECT_EQ(unit, static_cast<const char*>(ai->parameterBlock) + 384 + 5 * 64);
  EXPECT_EQ(sheet.Send(ai, 202, 16), 0);
  EXPECT_EQ(sheet.Send(ai, 202, -1), 0);
  EXPECT_EQ(sheet.Send(ai, 201, 16), 0);
  // The index is checked against the 16 channels a block has room for, not against the module's
  // count: the output module has one input, and 3 is still accepted.
  EXPECT_EQ(sheet.Send(ao, 201, 3), 1);
  EXPECT_EQ(sheet.Send(ai, 201, 1), 1);
  // Message 201 has filled in the channel's block size and distance, here those of the time base
  // as created.
  EXPECT_EQ(ai->channels[1]->scansPerBlock, 512u);
  EXPECT_DOUBLE_EQ(ai->channels[1]->sampleDistance, 0.001);
  // Other messages take the host's default action, and 151 names the channels first.
  host_.SetDefaultAnswer(151, 7);
  // The 7 shows that the host's default action was taken and its answer passed on. The name
  // checked next shows that the module did its own part as well.
  EXPECT_EQ(sheet.Send(ai, 151), 7);
  EXPECT_STREQ(ai->channels[1]->name, "OxaDAQ AI 1");
  EXPECT_EQ(sheet.Send(ai, 999), 0);
  ASSERT_GE(host_.DefaultActions().size(), 2u);
  // The host keeps a list of the default actions asked for, and the unknown message is its latest
  // entry.
  EXPECT_EQ(host_.DefaultActions().back().message, 999u);
}

TEST_F(ModulesTest, DescriptorTablesNameEveryFieldAtItsOffset) {
  DlabModule* modules[] = {Make(kAI, "ai", "simu://127.0.0.1/Dev1/AI0:15", 0, 1), Make(kAO, "ao", "simu://127.0.0.1/Dev1/AO0:1", 1, 0),
                           Make(kDI, "di", "simu://127.0.0.1/Dev1/DI0", 0, 1), Make(kDO, "do", "simu://127.0.0.1/Dev1/DO0", 1, 0)};
  // Rows of each class's table, in the order of the modules above, without the closing row.
  const std::size_t rows[] = {25, 16, 18, 17};
  for (std::size_t k = 0; k < 4; ++k) {
    const auto* table = reinterpret_cast<const DescriptorRow*>(host_.Sheet().Send(modules[k], 154));
    ASSERT_NE(table, nullptr);
    std::size_t n = 0;
    while (table[n].name != nullptr) ++n;
    EXPECT_EQ(n, rows[k]) << k;
    EXPECT_EQ(table[n].type, nullptr);
    EXPECT_STREQ(table[0].name, "Channel_Name[0..15]");
    EXPECT_STREQ(table[2].type, "string[256]");
    EXPECT_EQ(table[2].offset, 1408u);
  }
  const auto* ai = reinterpret_cast<const DescriptorRow*>(host_.Sheet().Send(modules[0], 154));
  // The order of the rows counts as well as their contents. It is not quite the order of the
  // offsets: Use_Hardware_Clock at 1956 comes before Block_Size at 1952. Names are compared letter
  // for letter, so they are spelled here as in the table.
  const std::vector<std::tuple<std::string, std::string, std::uint32_t>> expected = {
      {"Channel_Name[0..15]", "string[24]", 0}, {"Unit[0..15]", "string[64]", 384},
      {"Device_Resource", "string[256]", 1408}, {"Minimum_Range[0..15]", "double", 1664},
      {"Maximum_Range[0..15]", "double", 1792}, {"Time_Base_ID", "UINT", 1920},
      {"First_channel", "int", 1924}, {"Scan_Clock_Source", "int", 1928},
      {"Sample_Clock_Source", "int", 1932}, {"Start_Trigger_Source", "int", 1936},
      {"Stop_Trigger_Source", "int", 1940}, {"Timeout", "int", 1944},
      {"Number_of_frames", "int", 1948}, {"Use_Hardware_Clock", "BOOL", 1956},
      {"Block_Size", "int", 1952}, {"Rate", "double", 1960},
      {"Rate_Unit", "int", 1968}, {"Auto_Block_Size", "BOOL", 1972},
      {"Max_channels", "int", 1976}, {"Measurement_Type[0..15]", "int", 1980},
      {"Thermocouple_Type[0..15]", "int", 2044}, {"Temerature_Scale[0..15]", "int", 2108},
      {"ColdJunctionComp_Type[0..15]", "int", 2172}, {"ColdJunction_Comp_Constant[0..15]", "double", 2240},
      {"Input_Mode[0..15]", "int", 2368}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Comparing with a std::string compares the characters; two plain pointers would be compared
    // as addresses.
    EXPECT_EQ(ai[i].name, std::get<0>(expected[i]));
    EXPECT_EQ(ai[i].type, std::get<1>(expected[i]));
    EXPECT_EQ(ai[i].offset, std::get<2>(expected[i]));
    EXPECT_EQ(ai[i].zero, 0u);
  }
  const auto* ao = reinterpret_cast<const DescriptorRow*>(host_.Sheet().Send(modules[1], 154));
  EXPECT_STREQ(ao[10].name, "Use_Hardware_Clock");
  // The same field has the type "int" in this table and "BOOL" in the analog input one.
  EXPECT_STREQ(ao[10].type, "int");
  EXPECT_EQ(ao[10].offset, 1696u);
  const auto* di = reinterpret_cast<const DescriptorRow*>(host_.Sheet().Send(modules[2], 154));
  EXPECT_STREQ(di[16].name, "Bit_Port");
  EXPECT_EQ(di[16].offset, 1720u);
}

TEST_F(ModulesTest, TheLastModuleRemovedFreesTheStateAndItsTimeBase) {
  DlabModule* a = Make(kAI, "a", "simu://127.0.0.1/Dev1/AI0:15", 0, 1);
  DlabModule* b = Make(kAI, "b", "simu://127.0.0.1/Dev1/AI16:31", 0, 1);
  // Kept now, because the state it is read from no longer exists after the second removal.
  const std::uint32_t id = TimeBaseIdOf(*StateOf(kDev1, 0));
  ASSERT_TRUE(host_.Sheet().Remove(a));
  EXPECT_EQ(StateOf(kDev1, 0)->users, 1);
  // Bit 0 of the group AI0:15 is free again; the bit of AI16:31 stays for module b.
  EXPECT_EQ(StateOf(kDev1, 0)->groupMask, 0b10u);
  EXPECT_NE(host_.FindTimeBase(id), nullptr);
  ASSERT_TRUE(host_.Sheet().Remove(b));
  EXPECT_EQ(StateOf(kDev1, 0), nullptr);
  EXPECT_EQ(host_.FindTimeBase(id), nullptr);
  // Cancelling the channel-group dialog makes no module; an unknown device makes none either.
  EXPECT_EQ(host_.Sheet().Create(kAI, "cancelled", 0, 1), nullptr);
  EXPECT_EQ(Make(kAI, "nowhere", "simu://127.0.0.1/Dev9/AI0:15", 0, 1), nullptr);
  // The one error belongs to the unknown device: a cancelled dialog is not reported. Neither of
  // them asks the host to stop the experiment.
  ASSERT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(ui_.errors[0].step, "Create_OXADAQ_AI");
  EXPECT_EQ(ui_.errors[0].code, OxaDaq::OXADAQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(host_.StopRequests(), 0);
}

}  // namespace

namespace {

// The module has to match as well as the name, since another module may publish a string of the
// same name.
bool Published(const Host& host, const DlabModule* module, const std::string& name) {
  for (const dlab::GlobalString& s : host.GlobalStrings())
    if (s.module == module && s.name == name) return true;
  return false;
}

}  // namespace

TEST_F(ModulesTest, SetupOkWritesTheWorkingCopyNameSizeAndSharedSettings) {
  DlabModule* ai = Make(kAI, "ai", "simu://127.0.0.1/Dev1/AI0:15", 0, 1);
  ASSERT_NE(ai, nullptr);
  // The working copy a setup dialog would edit. Until ApplyModuleSetup runs, the module's own
  // block keeps its old contents.
  auto working = Read<AIParameterBlock>(ai->parameterBlock);
  const std::string oldName = FieldText(working.texts.Channel_Name[0]);
  SetField(working.texts.Channel_Name[0], "inlet");
  SetField(working.texts.Channel_Name[2], "outlet");
  working.Maximum_Range[2] = 2.5;
  working.Timeout = 1234;
  // The result refers to the working copy by pointer, so the copy has to live until the last call
  // that uses it. It also raises the count from 1 to 3.
  ModuleSetupResult ok{&working, "a name longer than twelve", "two pumps", 3};
  ASSERT_EQ(ApplyModuleSetup(ai, 0, ok), 1);

  // Cut to the 12 characters a module name holds.
  EXPECT_STREQ(ai->name, "a name longe");
  EXPECT_STREQ(ai->description, "two pumps");
  EXPECT_EQ(ai->numberOfOutputs, 3u);
  const auto block = Read<AIParameterBlock>(ai->parameterBlock);
  // The resource follows the new count: three channels from AI0 on.
  EXPECT_EQ(FieldText(block.texts.Device_Resource), "simu://Dev1/AI0:2");
  EXPECT_EQ(block.Maximum_Range[2], 2.5);
  // The old name is withdrawn and not just joined by the new one. "outlet" is published because
  // channel 2 is now within the count.
  EXPECT_FALSE(Published(host_, ai, oldName));
  EXPECT_TRUE(Published(host_, ai, "inlet"));
  EXPECT_TRUE(Published(host_, ai, "outlet"));
  SubsystemState* state = StateOf(kDev1, 0);
  ASSERT_NE(state, nullptr);
  // Range and timeout also reach the state shared by the device's modules, so the next start uses
  // them without reading a dialog's result again.
  EXPECT_EQ(state->maximum[2], 2.5);
  EXPECT_EQ(state->timeout, 1234);

  // A count out of reach changes nothing.
  for (std::uint32_t channels : {0u, 17u}) {
    ModuleSetupResult bad{&working, "other", "other", channels};
    EXPECT_EQ(ApplyModuleSetup(ai, 0, bad), 0);
  }
  // A kind that belongs to no module class is refused too, although the result itself was accepted
  // before.
  EXPECT_EQ(ApplyModuleSetup(ai, 7, ok), 0);
  EXPECT_STREQ(ai->description, "two pumps");
  EXPECT_EQ(ai->numberOfOutputs, 3u);
}
