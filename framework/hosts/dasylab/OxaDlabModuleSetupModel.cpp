/*
 * Lets a dialog edit a module's parameter block in a working copy, so the module itself stays as
 * it was until OK. ModuleSetupModel::Open allocates the copy from the host and fills it, the edits
 * reach its fields through the offsets in kLayouts, Ok passes it to ApplyModuleSetup, and the
 * destructor frees it whether or not Ok ran. ChannelSetupModel edits one channel of the same copy,
 * so what it stores is part of what a later Ok hands over. The channel count and the current
 * channel live in the strip, not in the copy.
 */
#include "OxaDlabModuleSetupModel.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "OxaDlabHostBinding.h"
#include "OxaDlabModule.h"
#include "OxaDlabModules.h"
#include "OxaDlabSetupHelp.h"

namespace oxadl {
namespace {

constexpr std::size_t kNewMemAlloc = IndexOf(kHostFunctionNames, "NewMemAlloc");
constexpr std::size_t kNewDoMemFree = IndexOf(kHostFunctionNames, "NewDoMemFree");
constexpr std::size_t kFillUnitList = IndexOf(kHostFunctionNames, "FillUnitList");
constexpr std::size_t kSetMenuForGlobalStrings = IndexOf(kHostFunctionNames, "SetMenuForGlobalStrings");
constexpr std::size_t kDezTrenn = IndexOf(kHostVariableNames, "DezTrenn");
constexpr std::size_t kSerialOpt = IndexOf(kHostVariableNames, "&SerialOpt");

// The host's serial-device option that keeps every module's channel count.
constexpr std::size_t kSerialDeviceField = 634;
constexpr std::int32_t kSerialDeviceFixedCount = 22012;

// Where the fields the dialog edits sit in each class's block.
struct BlockLayout {
  std::size_t size, firstChannel, maxChannels, bitPort;  // bitPort 0: the class has none
};
// Indexed by kind, so the rows must stay in the order AI, AO, DI, DO. Zero can stand for "none"
// only while Bit_Port is not the first field of a block.
constexpr std::array<BlockLayout, 4> kLayouts = {{
    {sizeof(AIParameterBlock), offsetof(AIParameterBlock, First_channel), offsetof(AIParameterBlock, Max_channels), 0},
    {sizeof(AOParameterBlock), offsetof(AOParameterBlock, First_channel), offsetof(AOParameterBlock, Max_channels), 0},
    {sizeof(DIParameterBlock), offsetof(DIParameterBlock, First_channel), offsetof(DIParameterBlock, Max_channels),
     offsetof(DIParameterBlock, Bit_Port)},
    {sizeof(DOParameterBlock), offsetof(DOParameterBlock, First_channel), offsetof(DOParameterBlock, Max_channels),
     offsetof(DOParameterBlock, Bit_Port)},
}};

// The same rule as ChannelsOf, for a kind known only at run time: inputs deliver through the
// module's outputs and outputs take from its inputs. An AI module with 20 outputs counts as 16.
std::uint32_t ChannelsOfKind(const DlabModule& module, std::int32_t kind) {
  const std::uint32_t n = kind == 0 || kind == 2 ? module.numberOfOutputs : module.numberOfInputs;
  return std::min<std::uint32_t>(n, kBlockChannels);
}

std::string Cut(const std::string& text, std::size_t room) { return text.substr(0, std::min(text.size(), room)); }

// Six decimals, so 2.5 becomes "2.500000"; text beyond 63 characters is cut.
std::string Format(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

}  // namespace

char HostDecimalSeparator() { return static_cast<char>(HostVariable(kDezTrenn) & 0xFF); }

bool HostLocksChannelCount() {
  const auto* options = HostVariable<const std::uint8_t*>(kSerialOpt);
  // Offset 634 is not a multiple of four, so the value is copied out with Read instead of being
  // read through an integer pointer. Without an options block the count is not locked.
  return options != nullptr && Read<std::int32_t>(options + kSerialDeviceField) == kSerialDeviceFixedCount;
}

// ---- module setup

std::unique_ptr<ModuleSetupModel> ModuleSetupModel::Open(DlabModule* module, std::int32_t kind, HWND dialog) {
  // Tested before anything is allocated, and before kind is used as an index into kLayouts.
  if (module == nullptr || module->parameterBlock == nullptr || kind < 0 || kind >= 4) return nullptr;
  const std::size_t size = kLayouts[static_cast<std::size_t>(kind)].size;
  void* working = CallHost<DlabNewMemAllocFn>(kNewMemAlloc, static_cast<std::uint32_t>(size));
  if (working == nullptr) return nullptr;
  std::memcpy(working, module->parameterBlock, size);
  CallHost<DlabSetMenuForGlobalStringsFn>(kSetMenuForGlobalStrings, dialog, kChannelNameControl);
  // The constructor is private, so std::make_unique cannot reach it. From here on the model owns
  // the working copy.
  return std::unique_ptr<ModuleSetupModel>(new ModuleSetupModel(module, kind, working));
}

// The strip starts with placeholder values because its real maximum and first channel are read
// from the working copy, which BitPort and Field can do only once kind_ and working_ are set. The
// running state is taken once, here, and every later redraw uses that value.
ModuleSetupModel::ModuleSetupModel(DlabModule* module, std::int32_t kind, void* working)
    : module_(module),
      kind_(kind),
      working_(working),
      running_(Linked().bExperimentIsRunning == 1),
      strip_(1, 1, 0) {
  const BlockLayout& layout = kLayouts[static_cast<std::size_t>(kind)];
  const std::int32_t maximum = BitPort() ? static_cast<std::int32_t>(kBlockChannels) : Field<std::int32_t>(layout.maxChannels);
  strip_ = ChannelStrip(static_cast<int>(ChannelsOfKind(*module, kind)), maximum, Field<std::int32_t>(layout.firstChannel));
  Redraw();
}

// The copy came from the host's NewMemAlloc, so it goes back through the host's own free function.
// The deleted copy operations keep it from being freed twice.
ModuleSetupModel::~ModuleSetupModel() { CallHost<DlabNewDoMemFreeFn>(kNewDoMemFree, working_); }

// T must be the type of the field at that offset; nothing checks it.
template <typename T>
T ModuleSetupModel::Field(std::size_t offset) const {
  return Read<T>(static_cast<const char*>(working_) + offset);
}

template <typename T>
void ModuleSetupModel::SetFieldAt(std::size_t offset, const T& value) {
  Write(static_cast<char*>(working_) + offset, value);
}

const char* ModuleSetupModel::Caption(std::int32_t kind) {
  switch (kind) {
    case 0: return "OxaDaq Analog Input Setup";
    case 1: return "OxaDaq Analog Output Setup";
    case 2: return "OxaDaq Digital Input Setup";
    case 3: return "OxaDaq Digital Output Setup";
    default: return "";
  }
}

bool ModuleSetupModel::BitPort() const {
  const std::size_t at = kLayouts[static_cast<std::size_t>(kind_)].bitPort;
  return at != 0 && Field<BOOL>(at) != 0;
}

// The texts are read as BlockTexts from the start of the block for every kind, so each of the four
// blocks has to begin with that layout.
std::string ModuleSetupModel::Resource() const { return FieldText(Read<BlockTexts>(working_).Device_Resource); }

std::string ModuleSetupModel::ChannelName(int channel) const {
  if (channel < 0 || channel >= kStripChannels) return {};
  return FieldText(Read<BlockTexts>(working_).Channel_Name[channel]);
}

std::string ModuleSetupModel::Unit(int channel) const {
  if (channel < 0 || channel >= kStripChannels) return {};
  return FieldText(Read<BlockTexts>(working_).Unit[channel]);
}

// Reads, changes and writes back all the texts, which leaves the other channels as they were. A
// name of 20 characters, the edit's limit, is stored as its first 19, and SetField zeroes the rest
// of the field so nothing of a longer old name remains.
void ModuleSetupModel::StoreChannel(const std::string& name, const std::string& unit) {
  auto texts = Read<BlockTexts>(working_);
  SetField(texts.Channel_Name[strip_.Current()], Cut(name, kChannelNameRead));
  SetField(texts.Unit[strip_.Current()], Cut(unit, kUnitRead));
  Write(working_, texts);
}

// Uses the strip's count, so Less and More call it after changing the strip. An empty answer from
// ModuleResource leaves the old resource in place.
void ModuleSetupModel::RewriteResource() {
  if (BitPort()) return;
  const std::string resource = ModuleResource(kind_, working_, static_cast<std::uint32_t>(strip_.Count()));
  if (resource.empty()) return;
  auto texts = Read<BlockTexts>(working_);
  SetField(texts.Device_Resource, resource);
  Write(working_, texts);
}

void ModuleSetupModel::Less() {
  if (HostLocksChannelCount()) return;
  strip_.Less();
  RewriteResource();
}

void ModuleSetupModel::More() {
  if (HostLocksChannelCount()) return;
  strip_.More();
  RewriteResource();
}

bool ModuleSetupModel::Select(int control) { return strip_.Select(control); }

// Does nothing for AI and AO, which have no such field. For a block with Max_channels 8, switching
// on raises the strip's maximum to 16 and switching off brings it back to 8. The resource text is
// not rewritten here.
void ModuleSetupModel::SetBitPort(bool on) {
  const BlockLayout& layout = kLayouts[static_cast<std::size_t>(kind_)];
  if (layout.bitPort == 0) return;
  SetFieldAt<BOOL>(layout.bitPort, on ? 1 : 0);
  strip_.SetMaximum(on ? static_cast<int>(kBlockChannels) : Field<std::int32_t>(layout.maxChannels));
  Redraw();
}

// Works from the working copy alone, so texts still in the edits must go through StoreChannel
// first to be copied.
void ModuleSetupModel::CopyNameOrUnitToAll(std::int32_t lastEdited) {
  CopyNameOrUnitToEveryChannel(working_, strip_.Count(), strip_.Current(), lastEdited);
}

void ModuleSetupModel::CopyChannelToAll() { CopyChannelToEveryChannel(working_, kind_, strip_.Count(), strip_.Current()); }

// The count comes from the strip, as Less and More change it only there. The result refers to the
// working copy itself, which the model still owns and frees afterwards.
std::int32_t ModuleSetupModel::Ok(const std::string& name, const std::string& description) {
  const ModuleSetupResult result{working_, Cut(name, kModuleNameLimit), Cut(description, kDescriptionLimit),
                                 static_cast<std::uint32_t>(strip_.Count())};
  return ApplyModuleSetup(module_, kind_, result);
}

// The pointer is valid only as long as this model lives. Other kinds get null because
// ChannelSetupModel reads the memory as an AIParameterBlock.
void* ModuleSetupModel::AnalogInputBlock() { return kind_ == 0 ? working_ : nullptr; }

void ModuleSetupModel::FillUnits(HWND dialog) const {
  CallHost<DlabFillUnitListFn>(kFillUnitList, dialog, kUnitControl, Unit().c_str());
}

// ---- Channel Setup

namespace {
constexpr ListEntry kMeasurementTypes[] = {{"Voltage", 0}, {"Thermocouple", 1}};
constexpr ListEntry kThermocoupleTypes[] = {{"Type E", 0}, {"Type J", 1}, {"Type K", 2}, {"Type R", 3},
                                            {"Type S", 4}, {"Type T", 5}, {"Type B", 6}, {"Type N", 7}};
constexpr ListEntry kTemperatureScales[] = {{"Celsius", 0}, {"Fahrenheit", 1}, {"Kelvin", 2}, {"Rankine", 3}};
// The code is not the position in the list: "Constant" comes first but is stored as 1, so a
// selection has to be translated through the entry.
constexpr ListEntry kColdJunctionTypes[] = {{"Constant", 1}, {"Built-in", 0}};
constexpr ListEntry kInputModes[] = {{"Differential", 0}, {"Single-ended", 1}};
// Indexed by the codes of kTemperatureScales, so both must keep the same order.
constexpr const char* kScaleUnits[] = {"deg C", "deg F", "deg K", "deg R"};
}  // namespace

std::span<const ListEntry> ChannelSetupModel::MeasurementTypes() { return kMeasurementTypes; }
std::span<const ListEntry> ChannelSetupModel::ThermocoupleTypes() { return kThermocoupleTypes; }
std::span<const ListEntry> ChannelSetupModel::TemperatureScales() { return kTemperatureScales; }
std::span<const ListEntry> ChannelSetupModel::ColdJunctionTypes() { return kColdJunctionTypes; }
std::span<const ListEntry> ChannelSetupModel::InputModes() { return kInputModes; }

// Clamping keeps the channel a valid index for Shown and Store: -1 becomes 0, and a number too
// high becomes the last channel.
ChannelSetupModel::ChannelSetupModel(void* analogInputBlock, int channel, char decimalSeparator)
    : block_(analogInputBlock), channel_(std::clamp(channel, 0, kStripChannels - 1)), separator_(decimalSeparator) {}

ChannelSetupModel::Fields ChannelSetupModel::Shown() const {
  const auto block = Read<AIParameterBlock>(block_);
  const auto i = static_cast<std::size_t>(channel_);
  Fields f;
  f.measurementType = block.Measurement_Type[i];
  f.thermocoupleType = block.Thermocouple_Type[i];
  f.temperatureScale = block.Temerature_Scale[i];
  f.coldJunctionType = block.ColdJunctionComp_Type[i];
  f.inputMode = block.Input_Mode[i];
  f.low = Format(block.Minimum_Range[i]);
  f.high = Format(block.Maximum_Range[i]);
  f.constant = Format(block.ColdJunction_Comp_Constant[i]);
  return f;
}

// Changes only this channel's entries and writes the whole block back. The list codes are stored
// as given, without a range check.
void ChannelSetupModel::Store(const Fields& f) {
  auto block = Read<AIParameterBlock>(block_);
  const auto i = static_cast<std::size_t>(channel_);
  block.Measurement_Type[i] = f.measurementType;
  block.Thermocouple_Type[i] = f.thermocoupleType;
  block.Temerature_Scale[i] = f.temperatureScale;
  block.ColdJunctionComp_Type[i] = f.coldJunctionType;
  block.Input_Mode[i] = f.inputMode;
  block.Minimum_Range[i] = ReadNumber(f.low, separator_);
  block.Maximum_Range[i] = ReadNumber(f.high, separator_);
  block.ColdJunction_Comp_Constant[i] = ReadNumber(f.constant, separator_);
  Write(block_, block);
}

// Answered from the block, not from the dialog's lists, so a new selection counts only after
// Store. The same holds for ConstantEnabled and UnitLabel.
bool ChannelSetupModel::ThermocoupleShown() const { return Shown().measurementType == 1; }
bool ChannelSetupModel::ConstantEnabled() const { return Shown().coldJunctionType == 1; }

std::string ChannelSetupModel::UnitLabel() const {
  const Fields f = Shown();
  if (f.measurementType != 1) return "V";
  // A scale no list offers reads as Celsius, the framework's default.
  const std::int32_t scale = f.temperatureScale >= 0 && f.temperatureScale < 4 ? f.temperatureScale : 0;
  return kScaleUnits[scale];
}

// ---- placing

DialogRect PlaceDialog(const DialogRect* owner, const DialogRect& screen, int width, int height) {
  const DialogRect& around = owner != nullptr ? *owner : screen;
  // On a 1000 by 800 screen at 0, 0, an owner at x 900 with width 200 and a dialog 300 wide give x
  // = 900 + (200 - 300) / 2 = 850. The right edge would be 1150, so x moves back to 700.
  DialogRect r{around.x + (around.width - width) / 2, around.y + (around.height - height) / 2, width, height};
  if (r.x + width > screen.x + screen.width) r.x = screen.x + screen.width - width;
  if (r.y + height > screen.y + screen.height) r.y = screen.y + screen.height - height;
  // These tests come last so that a dialog larger than the screen still shows its top left corner:
  // 1200 wide on that screen without an owner, x goes from -100 to -200 and then to 0.
  if (r.x < screen.x) r.x = screen.x;
  if (r.y < screen.y) r.y = screen.y;
  return r;
}

}  // namespace oxadl
