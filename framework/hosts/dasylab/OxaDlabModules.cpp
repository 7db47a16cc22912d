// The modules' message callbacks: one template serves the four classes, which differ in their
// parameter blocks and in the direction their data flows.
#include "OxaDlabModules.h"

#include <cstdio>

#include <oxadaq/OxaError.h>

#include "OxaDlabDeviceList.h"
#include "OxaDlabHostBinding.h"
#include "OxaDlabModule.h"
#include "OxaDlabModuleClasses.h"
#include "OxaDlabUi.h"

namespace oxadl {
namespace {

using OxaDaq::OXADAQ_ERR_INVALID_PARAMETER;

// The host's own record of a time base the extension registered, as the host last told it.
DlabTimeBaseRecord g_notifiedTimeBase{};
// RegisterTimeBase hands this to the host as the callback of a time base. The record is copied, so
// the host's pointer is not kept past the call; a null record leaves the last copy as it was.
void OnTimeBaseChanged(const DlabTimeBaseRecord* record) {
  if (record != nullptr) g_notifiedTimeBase = *record;
}

// The block of a module that takes part in copying names between modules (messages 167, 168).
struct NameTransfer {
  std::uint32_t reserved0;
  std::uint32_t namesGiven;  // nonzero: the names below are set
  // Names and units have separate flags, so CopyNamesIn can take one set and leave the other.
  std::uint32_t unitsGiven;
  std::uint32_t reserved1;
  char names[kBlockChannels][kChannelNameField];
  // Keeps units at offset 464: the names start at 16 and take 16 * 24 = 384 bytes, which ends them
  // at 400, and 64 more follow.
  char reserved2[64];
  char units[kBlockChannels][kUnitField];
};
// CopyNamesOut and CopyNamesIn reach these fields by offset in another module's raw block, so a
// moved field would silently read or write the wrong bytes there.
static_assert(offsetof(NameTransfer, namesGiven) == 4 && offsetof(NameTransfer, unitsGiven) == 8);
static_assert(offsetof(NameTransfer, names) == 16 && offsetof(NameTransfer, units) == 464);

// The text number is 2950 plus the kind, 2950 for AI up to 2953 for DO, so the four texts have to
// stay in the order of the kinds. Create puts the result before the number in its default channel
// names.
std::string ShortName(const ModuleKind& kind) {
  char text[kShortNameRoom];
  LoadExtensionString(2950 + static_cast<std::uint32_t>(kind.kind), text, sizeof text);
  return text;
}

// Everything here is static and no object is ever made: a module's own data sits in the host's
// record (parameterBlock, moduleState, channelStates) and is copied out with Read and back with
// Write. What modules on one subsystem share is a SubsystemState, found through the key in the
// module's state. Create or Load attaches to it, Start adds the channels, Go opens the session,
// Stop closes it and Remove detaches.
template <typename Block>
class ModuleOf {
 public:
  // A compile-time constant, so that if constexpr can drop code for fields which a class's block
  // does not have.
  static constexpr ModuleKind kind = kKindOf<Block>;
  using State = ModuleStateOf<Block>;

  // What the return value means depends on the message. Messages without a case, and those that
  // leave the switch by break, end in the host's default action.
  static std::intptr_t Message(DlabModule* module, std::uint32_t message, std::intptr_t p1, std::intptr_t p2) {
    if (module == nullptr) return 0;
    switch (message) {
      case 1: return 1;
      // Accepts the other module only if it is a pure source: no inputs and at least one output.
      case 2: {
        const auto* other = reinterpret_cast<const DlabModule*>(p2);
        return other != nullptr && other->numberOfInputs == 0 && other->numberOfOutputs >= 1 ? 1 : 0;
      }
      case 101: return Create(module);
      case 102: return Remove(module);
      case 103: Ui().ModuleSetup(module, kind.kind); return 1;
      case 104: return SettingsToBlock(module);
      case 105: return Load(module);
      // The change is counted before Start runs, so a start that fails counts as well.
      case 106: ++RunChanges(); return Start(module);
      case 107: ++RunChanges(); return Stop(module);
      case 117: {
        const auto* value = reinterpret_cast<const std::uint32_t*>(p2);
        return value != nullptr && Read<std::uint32_t>(value) == 0 ? 1 : 0;
      }
      // Answers 0 as soon as the mask touches a channel the module has, and 1 if it touches none;
      // a zero p2 stands for all channels. With two channels, mask 2 hits channel 1 and gives 0,
      // while mask 4 lies beyond them and gives 1.
      case 118: {
        const std::uint32_t mask = p2 == 0 ? ~0u : static_cast<std::uint32_t>(p2);
        for (std::uint32_t i = 0; i < ChannelsOf<Block>(*module); ++i)
          if ((mask >> i & 1u) != 0) return 0;
        return 1;
      }
      case 124: return 0;
      case 128: return Go(module);
      // Gives the host's channels the names from the block, skipping channels without a record,
      // and then still lets the host do its default action.
      case 151: {
        const auto block = Read<Block>(module->parameterBlock);
        for (std::uint32_t i = 0; i < ChannelsOf<Block>(*module); ++i)
          if (module->channels[i] != nullptr)
            CallHost<DlabCopyChannelNameFn>(kCopyChannelName, module->channels[i],
                                            FieldText(block.texts.Channel_Name[i]).c_str());
        break;
      }
      case 154: return reinterpret_cast<std::intptr_t>(DescriptorTable(kind.kind));
      case 167: return CopyNamesOut(module, reinterpret_cast<DlabModule*>(p2));
      case 168: return CopyNamesIn(module, reinterpret_cast<const DlabModule*>(p2));
      case 201:
        // Only input classes look up the time base; for outputs the answer is 1 and nothing is
        // stored.
        if constexpr (kind.input) return TimeBaseOfChannel(module, p1);
        return 1;
      case 202:
        // p1 becomes an array index below, so it has to lie in 0..15.
        if (p1 < 0 || p1 >= static_cast<std::intptr_t>(kBlockChannels) || module->parameterBlock == nullptr) return 0;
        // The host gets an address inside the live block, not a copy. Channel 2, for example, lies
        // 2 * 64 = 128 bytes past the first unit, which is byte 384 + 128 = 512 of the block.
        return reinterpret_cast<std::intptr_t>(static_cast<char*>(module->parameterBlock) +
                                               offsetof(Block, texts.Unit) + static_cast<std::size_t>(p1) * kUnitField);
      default:
        break;
    }
    return CallHost<DlabPerformDefaultActionFn>(kPerformDefaultAction, module, message, p1, p2);
  }

  // Takes over the dialog's working copy. All checks come first, so a 0 leaves the module
  // untouched. result.block must really be a Block of this class, since its full size is read.
  static std::int32_t ApplySetup(DlabModule* module, const ModuleSetupResult& result) {
    if (module == nullptr || module->parameterBlock == nullptr || result.block == nullptr || result.channels < 1 ||
        result.channels > kBlockChannels)
      return 0;
    // Cut to one character less than the room, which leaves space for the terminating NUL.
    CallHost<DlabChangeModuleNameFn>(kChangeModuleName, module, result.name.substr(0, kDlabModuleNameRoom - 1).c_str());
    SetField(module->description, result.description);
    // Has to run while the block still holds the old names and the module its old size:
    // PublishNames reads both, and later the old names could no longer be withdrawn.
    PublishNames(module, false);
    auto block = Read<Block>(result.block);
    // Separately handled bits keep their port: the channels are its bits, not further ports.
    bool separateBits = false;
    if constexpr (HasBitPort<Block>) separateBits = block.Bit_Port != 0;
    // An unreadable resource gives an empty string; the text from the dialog then stays as it is.
    if (const std::string resource = ResourceFor(block, result.channels); !resource.empty() && !separateBits)
      SetField(block.texts.Device_Resource, resource);
    Write(module->parameterBlock, block);
    // The host takes inputs first and outputs second. A module that acquires data passes it on
    // through outputs, so its channels go into the second count.
    if constexpr (kind.input)
      CallHost<DlabChangeModuleSizeFn>(kChangeModuleSize, module, 0u, result.channels);
    else
      CallHost<DlabChangeModuleSizeFn>(kChangeModuleSize, module, result.channels, 0u);
    // Comes after the new block and the new size, so that exactly the channels the module now has
    // are published.
    PublishNames(module, true);
    // A module without a shared state keeps its new block all the same, and the setup still counts
    // as done.
    if (SubsystemState* state = StateOf(module)) CopySettings(block, *state, ChannelsOf<Block>(*module));
    return 1;
  }

  // "drv://host/DevN/AI3:5", or "drv://DevN/AI3" on the local host; empty when unreadable.
  static std::string ResourceFor(const Block& block, std::uint32_t count) {
    ParsedResource parsed;
    if (ParseModuleResource(FieldText(block.texts.Device_Resource), parsed) != 0) return {};
    char part[64];
    // The range includes its last channel, hence the - 1: first channel 3 with a count of 3 gives
    // 3:5. A count of 0 is written like a single channel.
    if (count < 2)
      std::snprintf(part, sizeof part, "%s%d", kind.tag, block.First_channel);
    else
      std::snprintf(part, sizeof part, "%s%d:%d", kind.tag, block.First_channel,
                    block.First_channel + static_cast<std::int32_t>(count) - 1);
    // The loopback address counts as the local host and is left out of the text.
    if (!parsed.host.empty() && parsed.host != "127.0.0.1")
      return parsed.driver + "://" + parsed.host + "/Dev" + std::to_string(parsed.device) + "/" + part;
    return parsed.driver + "://Dev" + std::to_string(parsed.device) + "/" + part;
  }

 private:
  static State ModuleState(const DlabModule* module) { return Read<State>(module->moduleState); }
  // The module stores a key rather than a pointer. Callers have to expect null, as KeepState
  // stores 0 once the module is detached.
  static SubsystemState* StateOf(const DlabModule* module) { return StateOfKey(ModuleState(module).stateKey); }
  // Reads the whole state and writes it back, so that only the key changes and fields such as
  // columnOffset survive.
  static void KeepState(DlabModule* module, const SubsystemState* state) {
    State s = ModuleState(module);
    s.stateKey = state != nullptr ? StateKey(*state) : 0;
    Write(module->moduleState, s);
  }

  // The line is a parameter because __LINE__ has to be taken where the step failed; taken in here
  // it would be the same for every failure.
  static void Fail(const DlabModule* module, const char* step, const char* suffix, std::int32_t code,
                   std::int32_t line, bool duringRun) {
    ReportFailure(module, kind, StepText(step, kind, suffix), code, line, duringRun);
  }

  // Copies the block's settings into the shared state; SettingsToBlock is the way back, so a
  // setting added to one belongs in the other too. As the state is shared, the module that copies
  // last decides the timing for its subsystem.
  static void CopySettings(const Block& block, SubsystemState& state, std::uint32_t channels) {
    state.timeBaseId = block.Time_Base_ID;
    state.scanClockSource = block.Scan_Clock_Source;
    if constexpr (HasSampleClock<Block>) state.sampleClockSource = block.Sample_Clock_Source;
    state.startTriggerSource = block.Start_Trigger_Source;
    state.stopTriggerSource = block.Stop_Trigger_Source;
    state.useHardwareClock = block.Use_Hardware_Clock;
    state.numberOfFrames = block.Number_of_frames;
    state.blockSize = block.Block_Size;
    state.timeout = block.Timeout;
    state.rate = block.Rate;
    state.rateUnit = block.Rate_Unit;
    state.autoBlockSize = block.Auto_Block_Size;
    if constexpr (HasBitPort<Block>) state.bitPort = block.Bit_Port;
    // Only the AI block has the arrays used below; for the other classes this code must not even
    // be compiled.
    if constexpr (kind.kind == 0)
      for (std::uint32_t i = 0; i < channels; ++i) {
        // The block counts from the module's first channel, the state by device channel: with
        // First_channel 4, entry 2 of the block goes to entry 6 of the state.
        const std::int32_t n = block.First_channel + static_cast<std::int32_t>(i);
        // First_channel comes from a dialog or a worksheet, so the sum can fall outside the
        // state's arrays; such channels are passed over.
        if (n < 0 || n >= kMaxStateChannels) continue;
        state.minimum[n] = block.Minimum_Range[i];
        state.maximum[n] = block.Maximum_Range[i];
        state.measurementType[n] = block.Measurement_Type[i];
        state.thermocoupleType[n] = block.Thermocouple_Type[i];
        state.temperatureScale[n] = block.Temerature_Scale[i];
        state.coldJunctionType[n] = block.ColdJunctionComp_Type[i];
        state.coldJunctionConstant[n] = block.ColdJunction_Comp_Constant[i];
        state.inputMode[n] = block.Input_Mode[i];
      }
  }

  // Brings the block up to date from the shared state, so modules on one subsystem end up with the
  // same timing. Texts, First_channel and Max_channels belong to the module and are not touched.
  // Without a state the block stays as it is.
  static std::intptr_t SettingsToBlock(DlabModule* module) {
    const SubsystemState* state = StateOf(module);
    if (state == nullptr) return 1;
    auto block = Read<Block>(module->parameterBlock);
    block.Time_Base_ID = state->timeBaseId;
    block.Scan_Clock_Source = state->scanClockSource;
    if constexpr (HasSampleClock<Block>) block.Sample_Clock_Source = state->sampleClockSource;
    block.Start_Trigger_Source = state->startTriggerSource;
    block.Stop_Trigger_Source = state->stopTriggerSource;
    block.Use_Hardware_Clock = state->useHardwareClock;
    block.Number_of_frames = state->numberOfFrames;
    block.Block_Size = state->blockSize;
    block.Timeout = state->timeout;
    block.Rate = state->rate;
    block.Rate_Unit = state->rateUnit;
    block.Auto_Block_Size = state->autoBlockSize;
    if constexpr (HasBitPort<Block>) block.Bit_Port = state->bitPort;
    if constexpr (kind.kind == 0)
      for (std::uint32_t i = 0; i < ChannelsOf<Block>(*module); ++i) {
        const std::int32_t n = block.First_channel + static_cast<std::int32_t>(i);
        // A channel the state has no room for keeps the values already in the block.
        if (n < 0 || n >= kMaxStateChannels) continue;
        block.Minimum_Range[i] = state->minimum[n];
        block.Maximum_Range[i] = state->maximum[n];
        block.Measurement_Type[i] = state->measurementType[n];
        block.Thermocouple_Type[i] = state->thermocoupleType[n];
        block.Temerature_Scale[i] = state->temperatureScale[n];
        block.ColdJunctionComp_Type[i] = state->coldJunctionType[n];
        block.ColdJunction_Comp_Constant[i] = state->coldJunctionConstant[n];
        block.Input_Mode[i] = state->inputMode[n];
      }
    Write(module->parameterBlock, block);
    return 1;
  }

  // Registers or withdraws the channel names found in the block at this moment, for the channels
  // the module has at this moment. Anything that changes the names or the count therefore has to
  // withdraw first and publish afterwards.
  static void PublishNames(DlabModule* module, bool publish) {
    const auto block = Read<Block>(module->parameterBlock);
    for (std::uint32_t i = 0; i < ChannelsOf<Block>(*module); ++i) {
      const std::string name = FieldText(block.texts.Channel_Name[i]);
      if (publish)
        CallHost<DlabGlStrRegisterByTextFn>(kGlStrRegisterByText, name.c_str(), module, &Message);
      else
        CallHost<DlabGlStrUnregisterByTextFn>(kGlStrUnregisterByText, name.c_str(), module, &Message);
    }
  }

  static void RegisterTimeBase(const SubsystemState& state, const DlabTimeBaseRecord& record) {
    ParsedResource parsed;
    // Without a readable resource there is no name to register, so the host gets neither the name
    // nor the record.
    if (ParseModuleResource(state.owner->resource, parsed) != 0) return;
    char name[128];
    std::snprintf(name, sizeof name, "OxaDaq: %s://Dev%d/%s", parsed.driver.c_str(), parsed.device, kind.tag);
    CallHost<DlabRegisterTimeBaseFn>(kRegisterTimeBase, name, TimeBaseIdOf(state), state.owner->resource,
                                     &OnTimeBaseChanged, std::intptr_t{0});
    CallHost<DlabSetTimeBaseFn>(kSetTimeBase, &record);
  }

  // Sets up a new module: asks for the channel group, attaches to its subsystem and fills a block
  // with defaults. The block is built in a local copy and written in one go at the end. A 0 means
  // the choice was cancelled or the attach failed.
  static std::intptr_t Create(DlabModule* module) {
    // Only a module without any size gets one channel, on the side its data flows to; a size
    // already there is kept.
    if (module->numberOfInputs == 0 && module->numberOfOutputs == 0) {
      if (kind.input)
        module->numberOfOutputs = 1;
      else
        module->numberOfInputs = 1;
    }
    const std::optional<std::string> chosen = Ui().ChooseChannelGroup(module->window, kind.kind);
    // Cancelling is no failure: nothing is attached yet and nothing is reported.
    if (!chosen) return 0;
    SubsystemState* state = Attach(*chosen, kind.kind);
    if (state == nullptr) {
      Fail(module, "Create_OXADAQ_", "", OXADAQ_ERR_INVALID_PARAMETER, __LINE__, false);
      return 0;
    }
    KeepState(module, state);
    // Only AI and AO have a time base of their own. The first user of the subsystem registers it
    // and later ones share it; Remove withdraws it with the last user.
    if (kind.kind <= 1 && state->users == 1)
      RegisterTimeBase(*state, DlabTimeBaseRecord{TimeBaseIdOf(*state), 1, 512, 2, 0.001, {0, 0}});

    // The braces zero the whole block, which covers the reserved fields and the settings not
    // assigned below, such as the trigger sources.
    Block block{};
    SetField(block.texts.Device_Resource, *chosen);
    ParsedResource parsed;
    (void)ParseModuleResource(*chosen, parsed);  // attached above, so it reads
    if constexpr (kind.kind <= 1) {
      block.Time_Base_ID = TimeBaseIdOf(*state);
      block.Block_Size = 512;
      block.Use_Hardware_Clock = 1;
      block.Rate = 1.0;
    } else {
      // Digital modules register no time base of their own and refer to id 1 instead.
      block.Time_Base_ID = 1;
      block.Block_Size = kind.kind == 2 ? 1 : 10;
      block.Use_Hardware_Clock = 0;
      block.Rate = 100.0;
    }
    if constexpr (HasSampleClock<Block>) block.Sample_Clock_Source = 2;
    block.Timeout = 2000;
    block.Number_of_frames = 8;
    block.Rate_Unit = 2;
    block.Auto_Block_Size = 1;
    // A resource ending in AI3:5 gives first channel 3 and a maximum of 3. One that lists no
    // channels gives 0 and 16.
    block.First_channel = parsed.channels.empty() ? 0 : parsed.channels.front();
    block.Max_channels = parsed.channels.empty() ? 16 : static_cast<std::int32_t>(parsed.channels.size());
    const std::string shortName = ShortName(kind);
    // Fills all 16 entries, not just the channels in use, so that a module enlarged later finds a
    // name, a unit and a range for each added channel.
    for (std::uint32_t i = 0; i < kBlockChannels; ++i) {
      SetField(block.texts.Unit[i], "V");
      SetField(block.texts.Channel_Name[i], shortName + " " + std::to_string(block.First_channel + static_cast<std::int32_t>(i)));
      ChannelState cs{};
      cs.channelNumber = static_cast<std::uint32_t>(block.First_channel) + i;
      Write(module->channelStates[i], cs);
      if constexpr (kind.kind == 0) {
        const AIChannelSettings& d = kDefaultAIChannel;
        block.Minimum_Range[i] = d.minimum;
        block.Maximum_Range[i] = d.maximum;
        block.Measurement_Type[i] = d.measurementType;
        block.Thermocouple_Type[i] = d.thermocoupleType;
        block.Temerature_Scale[i] = d.temperatureScale;
        block.ColdJunctionComp_Type[i] = d.coldJunctionType;
        block.ColdJunction_Comp_Constant[i] = d.coldJunctionConstant;
        block.Input_Mode[i] = d.inputMode;
      }
    }
    // One channel: the setup dialog rewrites it for the count the user sets.
    SetField(block.texts.Device_Resource, ResourceFor(block, 1));
    Write(module->parameterBlock, block);
    CopySettings(block, *state, ChannelsOf<Block>(*module));
    return 1;
  }

  // Attaches a module whose block comes from a worksheet. The block's values are not taken on
  // trust: the channel count and, where it sets a time base, the rate are corrected and written
  // back.
  static std::intptr_t Load(DlabModule* module) {
    PublishNames(module, true);
    auto block = Read<Block>(module->parameterBlock);
    SubsystemState* state = Attach(FieldText(block.texts.Device_Resource), kind.kind);
    if (state == nullptr) {
      PublishNames(module, false);  // the host drops the module: its names go with it
      Fail(module, "Load_OXADAQ_", "", OXADAQ_ERR_INVALID_PARAMETER, __LINE__, false);
      return 0;
    }
    KeepState(module, state);
    // A worksheet's count also sizes the 16-entry arrays.
    if (block.Max_channels < 1 || block.Max_channels > static_cast<std::int32_t>(kBlockChannels))
      block.Max_channels = static_cast<std::int32_t>(kBlockChannels);
    // As in Create, the first user registers the time base for the others, but here only if the
    // block asks for the hardware clock.
    if (kind.kind <= 1 && state->users == 1 && block.Use_Hardware_Clock != 0) {
      // Written as a negation so that NaN is caught along with zero and negative rates. The rate
      // is the divisor below: 1000 gives a sample distance of 0.001.
      if (!(block.Rate > 0.0)) block.Rate = 1000.0;
      RegisterTimeBase(*state,
                       DlabTimeBaseRecord{TimeBaseIdOf(*state), static_cast<std::uint32_t>(block.Auto_Block_Size),
                                          static_cast<std::uint32_t>(block.Block_Size),
                                          static_cast<std::uint32_t>(block.Rate_Unit), 1.0 / block.Rate, {0, 0}});
    }
    Write(module->parameterBlock, block);
    CopySettings(block, *state, ChannelsOf<Block>(*module));
    return 1;
  }

  // Undoes Create or Load. The time base goes while this module is still counted as the last user,
  // and the names go while the block can still supply them. A module that is not attached has
  // nothing to undo.
  static std::intptr_t Remove(DlabModule* module) {
    SubsystemState* state = StateOf(module);
    if (state == nullptr) return 1;
    if (kind.kind <= 1 && state->users == 1)
      CallHost<DlabUnregisterTimeBaseFn>(kUnregisterTimeBase, TimeBaseIdOf(*state));
    PublishNames(module, false);
    const auto block = Read<Block>(module->parameterBlock);
    const std::int32_t code = Detach(state, FieldText(block.texts.Device_Resource));
    // The key is cleared whatever Detach returned; a failure is reported, but the removal still
    // answers 1.
    KeepState(module, nullptr);
    if (code < 0) Fail(module, "Stop_OXADAQ_", " Remove", code, __LINE__, false);
    return 1;
  }

  // Prepares a run: clears the counters, publishes the names afresh, adds the module's channels to
  // the shared subsystem and notes where its data columns begin. The session itself is opened in
  // Go.
  static std::intptr_t Start(DlabModule* module) {
    for (std::uint32_t i = 0; i < kBlockChannels; ++i) {
      // Read, changed and written back, so that the channel number set by Create survives the
      // reset.
      auto cs = Read<ChannelState>(module->channelStates[i]);
      cs.samplesMoved = 0;
      cs.pending = 0;
      cs.zero = 0;
      Write(module->channelStates[i], cs);
    }
    // Withdrawn first, so that names already published are not registered a second time.
    PublishNames(module, false);
    PublishNames(module, true);
    SubsystemState* state = StateOf(module);
    const auto block = Read<Block>(module->parameterBlock);
    // Taken before AddChannels, which raises the count: it is the column where this module's
    // channels begin.
    const std::int32_t before = state != nullptr ? state->channelsAttached : 0;
    // A missing state becomes an error code, so the check below returns before state is
    // dereferenced.
    const std::int32_t code = state == nullptr ? static_cast<std::int32_t>(OxaDaq::OXADAQ_ERR_INVALID_SESSION)
                                               : AddChannels(*state, FieldText(block.texts.Device_Resource), kind.kind);
    // Any nonzero code fails here, while Go and Stop fail on negative ones only.
    if (code != 0) {
      Fail(module, "Start_OXADAQ_", "", code, __LINE__, true);
      return 0;
    }
    CopySettings(block, *state, ChannelsOf<Block>(*module));
    // The module's channels end at the last column its start added (a module with more channels
    // than its resource starts before them); the bits of one port sit in the port it added.
    bool bits = false;
    if constexpr (HasBitPort<Block>) bits = block.Bit_Port != 0;
    State s = ModuleState(module);
    // If 2 channels were attached and this module adds 3, the count is 5 and the offset 5 - 3 = 2.
    // Eight bits of one port add a single column, so the subtraction would give 3 - 8 = -5; there
    // the count from before, 2, is the offset.
    s.columnOffset = bits ? static_cast<std::uint32_t>(before)
                          : static_cast<std::uint32_t>(state->channelsAttached - static_cast<std::int32_t>(ChannelsOf<Block>(*module)));
    Write(module->moduleState, s);
    return 1;
  }

  static std::intptr_t Go(DlabModule* module) {
    SubsystemState* state = StateOf(module);
    const std::int32_t code =
        state == nullptr ? static_cast<std::int32_t>(OxaDaq::OXADAQ_ERR_INVALID_SESSION) : OpenSession(*state);
    if (code < 0) {
      Fail(module, "Go_OXADAQ_", "", code, __LINE__, true);
      return 0;
    }
    return 1;
  }

  // Unlike Go, this takes a missing state as success, since there is no session to close.
  static std::intptr_t Stop(DlabModule* module) {
    SubsystemState* state = StateOf(module);
    const std::int32_t code = state != nullptr ? CloseSession(*state) : 0;
    if (code < 0) {
      Fail(module, "Stop_OXADAQ_", " Stop", code, __LINE__, true);
      return 0;
    }
    return 1;
  }

  // Fetches the block size and sample distance of the module's time base, keeps them in the
  // module's state and passes them to the channel's record. Answers 1 if that record's time base
  // is not fixed. The module's state is updated even when the channel has no record.
  static std::intptr_t TimeBaseOfChannel(DlabModule* module, std::intptr_t channel) {
    if (channel < 0 || channel >= static_cast<std::intptr_t>(kBlockChannels)) return 0;
    const auto block = Read<Block>(module->parameterBlock);
    State s = ModuleState(module);
    s.scansPerBlock = CallHost<DlabGetTimeBaseBlockSizeFn>(kGetTimeBaseBlockSize, block.Time_Base_ID);
    s.sampleDistance = CallHost<DlabGetTimeBaseSampleDistanceFn>(kGetTimeBaseSampleDistance, block.Time_Base_ID);
    Write(module->moduleState, s);
    DlabChannel* record = module->channels[channel];
    if (record == nullptr) return 0;
    record->scansPerBlock = s.scansPerBlock;
    record->sampleDistance = s.sampleDistance;
    return record->timeBaseFixed == 0 ? 1 : 0;
  }

  // Writes this module's names and units into the other module's block, which must be laid out as
  // a NameTransfer and hold at least 464 + 16 * 64 = 1488 bytes.
  static std::intptr_t CopyNamesOut(DlabModule* module, DlabModule* other) {
    if (other == nullptr || other->parameterBlock == nullptr) return 1;
    const auto block = Read<Block>(module->parameterBlock);
    auto* to = static_cast<unsigned char*>(other->parameterBlock);
    std::memcpy(to + offsetof(NameTransfer, names), block.texts.Channel_Name, sizeof block.texts.Channel_Name);
    std::memcpy(to + offsetof(NameTransfer, units), block.texts.Unit, sizeof block.texts.Unit);
    Write(to + offsetof(NameTransfer, namesGiven), std::uint32_t{1});
    Write(to + offsetof(NameTransfer, unitsGiven), std::uint32_t{1});
    return 1;
  }

  // Create fills the block with default names and units, so it has to run before the copied ones
  // are laid over them.
  static std::intptr_t CopyNamesIn(DlabModule* module, const DlabModule* other) {
    Create(module);
    module->pasteMarker = 0;
    if (other == nullptr || other->parameterBlock == nullptr) return 1;
    const auto* from = static_cast<const unsigned char*>(other->parameterBlock);
    auto block = Read<Block>(module->parameterBlock);
    // A zero flag leaves Create's defaults standing, for the units "V".
    if (Read<std::uint32_t>(from + offsetof(NameTransfer, namesGiven)) != 0)
      std::memcpy(block.texts.Channel_Name, from + offsetof(NameTransfer, names), sizeof block.texts.Channel_Name);
    if (Read<std::uint32_t>(from + offsetof(NameTransfer, unitsGiven)) != 0)
      std::memcpy(block.texts.Unit, from + offsetof(NameTransfer, units), sizeof block.texts.Unit);
    Write(module->parameterBlock, block);
    return 1;
  }
};

}  // namespace

// Counts the start and stop messages of all four classes together, which is why it stands outside
// the template. Message raises it through the reference.
std::uint64_t& RunChanges() {
  static std::uint64_t changes = 0;  // the host calls its modules from its one thread
  return changes;
}

// Puts the class's tag between step and suffix: "Stop_OXADAQ_" with " Remove" becomes
// "Stop_OXADAQ_AI Remove" for an AI module.
std::string StepText(const char* step, const ModuleKind& kind, const char* suffix) {
  return std::string(step) + kind.tag + suffix;
}

void ReportFailure(const DlabModule*, const ModuleKind& kind, const std::string& step, std::int32_t code,
                   std::int32_t line, bool duringRun) {
  // The experiment is stopped before the report appears, so the run does not go on behind it.
  if (duringRun) CallHost<DlabStopExperimentFn>(kStopExperiment);
  Ui().ShowErrorReport(Bindings().mainWindow, ErrorReport{step, code, kind.source, line});
}

// Each kind gets its own instance of the template, so the callback knows its block type without
// looking at the module. Other kinds get null.
DlabMessageCallback ModuleMessageCallback(std::int32_t kind) {
  switch (kind) {
    case 0: return &ModuleOf<AIParameterBlock>::Message;
    case 1: return &ModuleOf<AOParameterBlock>::Message;
    case 2: return &ModuleOf<DIParameterBlock>::Message;
    case 3: return &ModuleOf<DOParameterBlock>::Message;
    default: return nullptr;
  }
}

// The kind decides which layout result.block is read with, so it has to match the class whose
// dialog made the block.
std::int32_t ApplyModuleSetup(DlabModule* module, std::int32_t kind, const ModuleSetupResult& result) {
  switch (kind) {
    case 0: return ModuleOf<AIParameterBlock>::ApplySetup(module, result);
    case 1: return ModuleOf<AOParameterBlock>::ApplySetup(module, result);
    case 2: return ModuleOf<DIParameterBlock>::ApplySetup(module, result);
    case 3: return ModuleOf<DOParameterBlock>::ApplySetup(module, result);
    default: return 0;
  }
}

// Works on a copy of the block and changes nothing. The pointer must lead to a full block of the
// given kind, as all of it is read.
std::string ModuleResource(std::int32_t kind, const void* block, std::uint32_t count) {
  if (block == nullptr) return {};
  switch (kind) {
    case 0: return ModuleOf<AIParameterBlock>::ResourceFor(Read<AIParameterBlock>(block), count);
    case 1: return ModuleOf<AOParameterBlock>::ResourceFor(Read<AOParameterBlock>(block), count);
    case 2: return ModuleOf<DIParameterBlock>::ResourceFor(Read<DIParameterBlock>(block), count);
    case 3: return ModuleOf<DOParameterBlock>::ResourceFor(Read<DOParameterBlock>(block), count);
    default: return {};
  }
}

// Pairs each kind with the same block type as ModuleMessageCallback; the two have to agree, since
// both callbacks work on the same module.
DlabDataCallback ModuleDataCallback(std::int32_t kind) {
  switch (kind) {
    case 0: return &ProcessData<AIParameterBlock>;
    case 1: return &ProcessData<AOParameterBlock>;
    case 2: return &ProcessData<DIParameterBlock>;
    case 3: return &ProcessData<DOParameterBlock>;
    default: return nullptr;
  }
}

}  // namespace oxadl
