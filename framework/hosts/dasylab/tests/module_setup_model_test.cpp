// The module setup dialogs' and Channel Setup's models over modules in the host's worksheet: what
// they show on opening, how the strip and the working copy change, and what OK writes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "OxaDlabModule.h"
#include "OxaDlabModuleSetupModel.h"
#include "dasylab/DlabHost.h"
#include "dasylab/DlabWorksheet.h"
#include "scripted_ui.h"
#include "setup_classes.h"

extern "C" std::int32_t SetupDlabDLL(HWND mainWindow);
extern "C" std::int32_t FinishDlabDLL();

namespace {

using namespace oxadl;

class ModuleSetupModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scripted UI is in place before the extension is bound, and it is removed only after
    // unloading, so it is there for the whole time the extension is bound.
    SetUi(&ui_);
    ASSERT_EQ(host_.BindLinkedExtension(&SetupDlabDLL, &FinishDlabDLL), 1);
  }
  void TearDown() override {
    // A test may leave the measurement flag set, so it is cleared before the extension is
    // unloaded.
    host_.SetLinked<BOOL>("bExperimentIsRunning", 0);
    EXPECT_EQ(host_.UnloadExtension(), 1);
    SetUi(nullptr);
    // Checked last, so that faults recorded during unloading count too.
    EXPECT_TRUE(host_.Faults().empty());
  }

  // The channel group is queued before the module is created, so that the UI can hand it over
  // during creation. The running number gives each module its own name: m0, m1 and so on.
  DlabModule* Make(const char* cls, const std::string& group, std::uint32_t inputs, std::uint32_t outputs) {
    ui_.choices.push_back(group);
    return host_.Sheet().Create(cls, "m" + std::to_string(made_++), inputs, outputs);
  }
  DlabModule* MakeAI(std::uint32_t channels = 1) { return Make("OXA:OXADAQ_AI", "simu://127.0.0.1/Dev1/AI0:15", 0, channels); }

  // The checks here do not stop the test, because gtest's ASSERT macros cannot be used in a
  // function that returns a value. A caller may therefore receive null.
  std::unique_ptr<ModuleSetupModel> Open(DlabModule* module, std::int32_t kind) {
    EXPECT_NE(module, nullptr);
    auto model = ModuleSetupModel::Open(module, kind, nullptr);
    EXPECT_NE(model, nullptr);
    return model;
  }

  // Changes the option in the host's own variable, so a model that is already open meets the new
  // value. The bytes are copied because offset 634 is not a multiple of four, and a direct 32-bit
  // write there could be misaligned.
  void SetSerialOption(std::int32_t value) {
    auto* options = reinterpret_cast<std::uint8_t*>(host_.Answer(dlab::Host::NameKind::Variable, "&SerialOpt"));
    std::memcpy(options + 634, &value, sizeof value);
  }

  static std::string States(const ChannelStrip& strip) {
    std::string out;
    for (int i = 0; i < strip.Maximum(); ++i) out += std::to_string(strip.ChannelState(i));
    return out;
  }

  ScriptedUi ui_;
  dlab::Host host_;
  int made_ = 0;
};

TEST_F(ModuleSetupModelTest, OpeningShowsEachClassWithItsCaptionCountAndMaximum) {
  for (const SetupClassCase& c : kSetupClasses) {
    SCOPED_TRACE(c.cls);
    // Cleared for every class, so the service call searched for below cannot be left over from the
    // class before.
    host_.ClearRecords();
    auto model = Open(Make(c.cls, c.group, c.inputs, c.outputs), c.kind);
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(ModuleSetupModel::Caption(c.kind), c.caption);
    EXPECT_EQ(model->Strip().Count(), c.count);
    EXPECT_EQ(model->Strip().Maximum(), c.maximum);
    EXPECT_EQ(model->Strip().Current(), 0);
    EXPECT_EQ(model->Strip().Label(0), c.firstLabel);
    // Only the kinds from 2 up offer the separate-bits option, and only kind 0 has an analog input
    // block to edit.
    EXPECT_EQ(model->HasBitPort(), c.kind >= 2);
    EXPECT_EQ(model->AnalogInputBlock() != nullptr, c.kind == 0);
    const auto& calls = host_.ServiceCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetMenuForGlobalStrings(23021)"), calls.end());
  }
  EXPECT_EQ(ModuleSetupModel::Open(nullptr, 0, nullptr), nullptr);
  // The module is valid here, so it is the kind that makes Open answer null.
  EXPECT_EQ(ModuleSetupModel::Open(MakeAI(), 4, nullptr), nullptr);
}

TEST_F(ModuleSetupModelTest, LessAndMoreRewriteTheResourceUnlessTheHostLocksTheCount) {
  auto model = Open(MakeAI(2), 0);
  EXPECT_EQ(model->Resource(), "simu://Dev1/AI0");  // as created, for one channel
  // The count goes from 2 to 3 and the resource is written anew as AI0:2, with the last channel
  // counted from 0. Two steps down leave one channel, which is written without a range.
  model->More();
  EXPECT_EQ(model->Strip().Count(), 3);
  EXPECT_EQ(model->Resource(), "simu://Dev1/AI0:2");
  model->Less();
  model->Less();
  EXPECT_EQ(model->Strip().Count(), 1);
  EXPECT_EQ(model->Strip().LessState(), kLessDisabled);
  EXPECT_EQ(model->Resource(), "simu://Dev1/AI0");

  // The lock is looked up when More is called and not when the dialog opens: the same model
  // refuses at first, then goes to 2 once the option is back to 0.
  SetSerialOption(22012);
  model->More();
  EXPECT_EQ(model->Strip().Count(), 1);
  SetSerialOption(0);
  model->More();
  EXPECT_EQ(model->Strip().Count(), 2);

  // While a measurement runs the count cannot change.
  DlabModule* other = Make("OXA:OXADAQ_AI", "simu://127.0.0.1/Dev0/AI0:15", 0, 2);
  // Set before opening, so the strip starts with both buttons disabled. The calls that follow show
  // that More and Less do nothing even when called directly.
  host_.SetLinked<BOOL>("bExperimentIsRunning", 1);
  auto running = Open(other, 0);
  EXPECT_EQ(running->Strip().LessState(), kLessDisabled);
  EXPECT_EQ(running->Strip().MoreState(), kMoreDisabled);
  running->More();
  running->Less();
  EXPECT_EQ(running->Strip().Count(), 2);
}

TEST_F(ModuleSetupModelTest, SeparateBitsAllowSixteenChannelsAndClearingCutsTheCount) {
  DlabModule* out = Make("OXA:OXADAQ_DO", "simu://127.0.0.1/Dev0/DO0", 1, 0);
  auto model = Open(out, 3);
  EXPECT_EQ(model->Strip().MoreState(), kMoreDisabled);
  model->SetBitPort(true);
  EXPECT_TRUE(model->BitPort());
  EXPECT_EQ(model->Strip().Maximum(), 16);
  // Starting from 1, fifteen of the twenty steps take effect and the rest stop at the maximum of
  // 16.
  for (int i = 0; i < 20; ++i) model->More();
  EXPECT_EQ(model->Strip().Count(), 16);
  EXPECT_EQ(model->Resource(), "simu://Dev0/DO0");  // bits handled separately keep the port
  // A channel beyond the first is made current so that clearing the option has something to
  // correct: with the count cut to 1, channel 9 is gone and the selection returns to 0.
  ASSERT_TRUE(model->Select(9));
  model->SetBitPort(false);
  EXPECT_EQ(model->Strip().Maximum(), 1);
  EXPECT_EQ(model->Strip().Count(), 1);
  EXPECT_EQ(model->Strip().Current(), 0);
  EXPECT_EQ(model->Strip().MoreState(), kMoreDisabled);

  model->SetBitPort(true);
  model->More();
  model->More();
  ASSERT_EQ(model->Ok("bits", ""), 1);
  // One channel plus two steps makes three. A digital output module takes its channels as inputs,
  // so OK changes that count.
  EXPECT_EQ(out->numberOfInputs, 3u);
  const auto block = Read<DOParameterBlock>(out->parameterBlock);
  EXPECT_EQ(block.Bit_Port, 1);
  EXPECT_EQ(FieldText(block.texts.Device_Resource), "simu://Dev0/DO0");
}

TEST_F(ModuleSetupModelTest, ChannelTextsAreCutToWhatTheDialogReadsAndStoredForTheCurrentChannel) {
  auto model = Open(MakeAI(3), 0);
  // Both texts are longer than the dialog reads: the name is cut from 30 to 19 characters and the
  // unit from 80 to 63.
  model->StoreChannel(std::string(30, 'n'), std::string(80, 'u'));
  EXPECT_EQ(model->ChannelName(), std::string(19, 'n'));
  EXPECT_EQ(model->Unit(), std::string(63, 'u'));
  // Select answers true only when the current channel changes. There are three channels, so index
  // 5 does not exist. StoreChannel then writes to channel 1 and leaves channel 0 as it was.
  ASSERT_TRUE(model->Select(1));
  EXPECT_FALSE(model->Select(1));  // already current
  EXPECT_FALSE(model->Select(5));  // absent
  model->StoreChannel("flow", "l/min");
  EXPECT_EQ(model->ChannelName(1), "flow");
  EXPECT_EQ(model->Unit(1), "l/min");
  EXPECT_EQ(model->ChannelName(0), std::string(19, 'n'));
}

TEST_F(ModuleSetupModelTest, OkWritesTheWorkingCopyBackAndClosingWithoutItLeavesTheBlock) {
  DlabModule* ai = MakeAI(1);
  const auto before = Read<AIParameterBlock>(ai->parameterBlock);
  {
    // The model is destroyed at the end of this scope without OK, so its edits to the name, unit
    // and count go with it.
    auto cancelled = Open(ai, 0);
    cancelled->StoreChannel("gone", "mV");
    cancelled->More();
  }
  // Compares the raw bytes of the whole block, so a change in any field would show, not just in
  // the ones edited.
  EXPECT_EQ(std::memcmp(ai->parameterBlock, &before, sizeof before), 0);
  EXPECT_EQ(ai->numberOfOutputs, 1u);

  auto model = Open(ai, 0);
  model->StoreChannel("inlet", "bar");
  model->More();
  // Channel Setup works on the block of the open model, so its values reach the module only
  // through the OK below. The maximum is typed with a comma although the separator is a point, and
  // arrives as 2.5.
  ChannelSetupModel(model->AnalogInputBlock(), 0, '.').Store({1, 2, 1, 1, 0, "-1", "2,5", "21.5"});
  ASSERT_EQ(model->Ok("a module name that is long", std::string(50, 'd')), 1);
  // OK cuts the texts to the module's own fields: the name to 12 characters and the description
  // from 50 to 40.
  EXPECT_STREQ(ai->name, "a module nam");
  EXPECT_EQ(std::string(ai->description), std::string(40, 'd'));
  EXPECT_EQ(ai->numberOfOutputs, 2u);
  const auto block = Read<AIParameterBlock>(ai->parameterBlock);
  EXPECT_EQ(FieldText(block.texts.Channel_Name[0]), "inlet");
  EXPECT_EQ(FieldText(block.texts.Unit[0]), "bar");
  EXPECT_EQ(FieldText(block.texts.Device_Resource), "simu://Dev1/AI0:1");
  EXPECT_EQ(block.Maximum_Range[0], 2.5);
  EXPECT_EQ(block.Thermocouple_Type[0], 2);
  EXPECT_EQ(block.ColdJunction_Comp_Constant[0], 21.5);
}

TEST(ChannelSetupModelTest, ShowsTheThermocoupleControlsAndUnitsByTypeAndScale) {
  AIParameterBlock block{};
  ChannelSetupModel model(&block, 2, '.');
  struct Case {
    std::int32_t measurement, scale, coldJunction;
    bool thermocouple, constant;
    const char* unit;
  };
  // The temperature scale sets the unit only for measurement type 1; type 0 shows V even with
  // scale 3. The constant depends on the cold junction type alone, so the first case enables it
  // with the thermocouple controls hidden.
  for (const Case& c : {Case{0, 3, 1, false, true, "V"}, Case{1, 0, 0, true, false, "deg C"},
                        Case{1, 1, 1, true, true, "deg F"}, Case{1, 2, 1, true, true, "deg K"},
                        Case{1, 3, 0, true, false, "deg R"}}) {
    // Starts from the values shown and changes three of them, so Store puts the others back as
    // they were.
    ChannelSetupModel::Fields f = model.Shown();
    f.measurementType = c.measurement;
    f.temperatureScale = c.scale;
    f.coldJunctionType = c.coldJunction;
    model.Store(f);
    EXPECT_EQ(model.ThermocoupleShown(), c.thermocouple);
    EXPECT_EQ(model.ConstantEnabled(), c.constant);
    EXPECT_EQ(model.UnitLabel(), c.unit);
  }
  // The last case leaves type 1 in channel 2, the one the model was made for; its neighbour is
  // untouched.
  EXPECT_EQ(block.Measurement_Type[2], 1);
  EXPECT_EQ(block.Measurement_Type[1], 0);
  EXPECT_EQ(model.Shown().low, "0.000000");
}

TEST(ChannelSetupModelTest, NumbersReadTheCommaAndTheHostsSeparatorAsThePoint) {
  for (const char separator : {'.', ',', ';', '\0'}) {
    SCOPED_TRACE(separator);
    AIParameterBlock block{};
    ChannelSetupModel model(&block, 0, separator);
    ChannelSetupModel::Fields f = model.Shown();
    f.high = "2,5";
    // The semicolon counts as a decimal point only when it is the host's separator, whereas the
    // comma in the line above is accepted with all four.
    f.low = separator == ';' ? "-1;25" : "-1.25";
    f.constant = "twenty";
    model.Store(f);
    EXPECT_EQ(block.Maximum_Range[0], 2.5);
    EXPECT_EQ(block.Minimum_Range[0], -1.25);
    // Text that is not a number leaves the constant at 0.0 and does not stop the other fields from
    // being stored.
    EXPECT_EQ(block.ColdJunction_Comp_Constant[0], 0.0);
    // Numbers are shown with a point and six decimals whatever the separator, so typed text
    // changes form once stored.
    EXPECT_EQ(model.Shown().high, "2.500000");
  }
}

TEST(PlaceDialogTest, CentresOnTheOwnerAndStaysOnTheScreen) {
  const DialogRect screen{0, 0, 1000, 800};
  struct Case {
    std::optional<DialogRect> owner;
    int x, y;
  };
  // For a dialog of 200 by 200, the screen's centre is (1000 - 200) / 2 = 400 and (800 - 200) / 2
  // = 300. Over the third owner it would start at 900, 800 and reach 1100, 1000, so it is moved
  // back to 800, 600.
  const Case cases[] = {
      {std::nullopt, 400, 300},                  // the screen's centre without an owner
      {DialogRect{100, 100, 400, 400}, 200, 200},  // over the owner
      {DialogRect{800, 700, 400, 400}, 800, 600},  // back inside at the right and bottom
      {DialogRect{-300, -300, 200, 200}, 0, 0},    // never left of or above the screen
  };
  for (const Case& c : cases) {
    const DialogRect placed = PlaceDialog(c.owner ? &*c.owner : nullptr, screen, 200, 200);
    EXPECT_EQ(placed.x, c.x);
    EXPECT_EQ(placed.y, c.y);
  }
  // A dialog larger than the screen starts at its corner.
  const DialogRect big = PlaceDialog(nullptr, screen, 1200, 900);
  // Centring would give -100 and -50, and fitting the right and bottom edges would give -200 and
  // -100. The limit at the left and top edges must therefore win.
  EXPECT_EQ(big.x, 0);
  EXPECT_EQ(big.y, 0);
}

}  // namespace
