/*
 * Lets several modules share one device session per subsystem of a device, with one SubsystemState
 * holding the session, the scan buffer and the counts. Attach finds or makes the state,
 * AddChannels gathers the modules' channels, and the first OpenSession of a round opens the device
 * for all of them. ReadCycle and WriteCycle then move the buffer once per round of calls, a round
 * being as many calls as the state has users. CloseSession and Detach count down, and the last
 * caller of each closes the session or deletes the state.
 */
#include "OxaDlabSessions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <oxadaq/OxaDaqFlat.h>
#include <oxadaq/OxaError.h>

#include "OxaDlabDeviceList.h"
#include "OxaDlabHostBinding.h"

namespace oxadl {
namespace {

using namespace OxaDaq;

// A host block holds at most this many samples, so no block of scans is larger.
constexpr std::int32_t kMaxBlockSize = 0xFFFF;

// Indexed by subsystem kind. There are forms for kinds 0 to 3 only, so Open refuses other kinds
// before CreateChannel gets here.
const char* const kChannelForms[] = {"%s/Ai%d", "%s/Ao%d", "%s/Di%d", "%s/Do%d"};
const char* const kGroupKinds[] = {"AI", "AO", "DI", "DO", "CI", "CO"};

// Text beyond 511 characters is cut. A format with a single number ignores `b`, as printf ignores
// surplus arguments.
std::string Format(const char* format, const char* text, int a, int b = 0) {
  char out[512];
  std::snprintf(out, sizeof out, format, text, a, b);
  return out;
}

// An unknown kind counts as no channels, which leaves its list of groups empty.
std::int32_t ChannelCount(const DeviceEntry& entry, std::int32_t kind) {
  switch (kind) {
    case 0: return entry.numberOfAIChannels;
    case 1: return entry.numberOfAOChannels;
    case 2: return entry.numberOfDIChannels;
    case 3: return entry.numberOfDOChannels;
    case 4: return entry.numberOfCIChannels;
    case 5: return entry.numberOfCOChannels;
    default: return 0;
  }
}

// The open* fields describe the buffer and must go to zero with it: with openChannels at 0, the
// data step's Column finds every position outside the buffer.
void FreeBuffer(SubsystemState& state) {
  std::free(state.dataBuffer);
  state.dataBuffer = nullptr;
  state.openBlockSize = 0;
  state.openChannels = 0;
  state.openHardwareClock = 0;
}

// Stops what runs, frees the buffer, closes the session and empties the scan.
void CloseAll(SubsystemState& state) {
  // Result codes are not passed on, so one failing step does not keep the later ones from running.
  if (state.session != nullptr) {
    std::int32_t running = 0;
    if (OxaDaqIsSessionRunning(state.session, &running) == 0 && running != 0) OxaDaqStopSession(state.session);
    OxaDaqCleanUpSession(state.session);
    OxaDaqCloseSession(state.session);
  }
  FreeBuffer(state);
  state.session = nullptr;
  // The channel list goes too. A caller that wants to open again with the same channels has to
  // save this count first, as OpenSession does.
  state.channelsAttached = 0;
  state.cycleCounter = 0;
  state.sessionUsers = 0;
}

// Counts calls round the users: with three users it runs 0, 1, 2, 0. Zero marks the first call of
// a round, the one that does the device work. This holds only if each user calls once per round.
void CountCall(SubsystemState& state) {
  if (++state.cycleCounter >= state.users) state.cycleCounter = 0;
}

// `position` is the place in the list of attached channels, but the settings are indexed by
// channel number: after adding channels 4 to 7, position 0 uses the settings at index 4.
std::int32_t CreateChannel(SubsystemState& state, std::int32_t position) {
  const std::int32_t number = state.channelNumbers[position];
  const std::string resource = Format(kChannelForms[state.subsystemKind], state.owner->resource, number);
  switch (state.subsystemKind) {
    case 0:
      // Type 1 needs the thermocouple and cold junction settings. Other types become a plain input
      // with just range and mode.
      if (state.measurementType[number] == 1)
        return OxaDaqCreateTCChannel(state.session, resource.c_str(), state.minimum[number], state.maximum[number],
                                     state.thermocoupleType[number], state.temperatureScale[number],
                                     state.coldJunctionType[number], state.coldJunctionConstant[number], "",
                                     state.inputMode[number]);
      return OxaDaqCreateAIChannel(state.session, resource.c_str(), state.minimum[number], state.maximum[number],
                                   state.inputMode[number]);
    case 1: return OxaDaqCreateAOChannel(state.session, resource.c_str());
    case 2: return OxaDaqCreateDIChannel(state.session, resource.c_str());
    case 3: return OxaDaqCreateDOChannel(state.session, resource.c_str());
    default: return OXADAQ_ERR_INCOMPATIBLE;
  }
}

// The channels must already exist in the session. The first failing call ends the chain and its
// code is returned. What was configured until then stays for OpenSession to close.
std::int32_t ConfigureAndStart(SubsystemState& state) {
  std::int32_t code = 0;
  if (state.openHardwareClock != 0) {
    OxaDaqHandle stream = nullptr, timing = nullptr;
    if ((code = OxaDaqConfigureTimingForBufferedIO(state.session, state.blockSize, state.scanClockSource, state.rate,
                                                   0, 0)) != 0 ||
        (code = OxaDaqGetDataStreamHandle(state.session, &stream)) != 0 ||
        (code = OxaDaqGetTimingHandle(state.session, &timing)) != 0 ||
        (code = OxaDaqSetDataStreamNumberOfFrames(stream, state.numberOfFrames)) != 0 ||
        (code = OxaDaqSetTimingTimeout(timing, state.timeout)) != 0 ||
        (code = OxaDaqConfigureStartDigitalTrigger(state.session, state.startTriggerSource, 0)) != 0 ||
        (code = OxaDaqConfigureStopDigitalTrigger(state.session, state.stopTriggerSource, 0)) != 0)
      return code;
  } else if ((code = OxaDaqConfigureTimingForSimpleIO(state.session)) != 0) {
    return code;
  }
  return OxaDaqStartSession(state.session);
}

// A failure may leave a session, some channels or a buffer behind. Nothing is undone here, because
// OpenSession calls CloseAll on any nonzero code.
std::int32_t Open(SubsystemState& state) {
  const std::uint32_t blockSize = CallHost<DlabGetTimeBaseBlockSizeFn>(kGetTimeBaseBlockSize, state.timeBaseId);
  const double distance = CallHost<DlabGetTimeBaseSampleDistanceFn>(kGetTimeBaseSampleDistance, state.timeBaseId);
  // The host's answers size the buffer and pace the device: nothing outside a host block's reach.
  if (blockSize < 1 || blockSize > static_cast<std::uint32_t>(kMaxBlockSize) || !std::isfinite(distance) ||
      distance <= 0.0 || !std::isfinite(1.0 / distance))
    return OXADAQ_ERR_INVALID_PARAMETER;
  if (state.channelsAttached < 1) return OXADAQ_ERR_CHANNEL_NOT_FOUND;
  if (state.subsystemKind < 0 || state.subsystemKind > 3) return OXADAQ_ERR_INCOMPATIBLE;
  // The rate is the inverse of the sample distance: 0.002 s gives 500 scans per second. The check
  // above also refuses a distance so small that its inverse overflows.
  state.blockSize = static_cast<std::int32_t>(blockSize);
  state.rate = 1.0 / distance;
  std::int32_t code = OxaDaqCreateSession(&state.session);
  if (code != 0) return code;
  if (state.session == nullptr) return OXADAQ_ERR_INVALID_SESSION;
  for (std::int32_t i = 0; i < state.channelsAttached; ++i)
    if ((code = CreateChannel(state, i)) != 0) return code;
  // Room for a whole block of scans, one sample per attached channel in each, even when the run is
  // not clocked and moves one scan at a time. calloc clears it, so output columns hold zero until
  // a module fills them.
  const std::size_t bytes = static_cast<std::size_t>(state.blockSize) * static_cast<std::size_t>(state.channelsAttached) *
                            SampleBytes(state.subsystemKind);
  state.dataBuffer = std::calloc(bytes, 1);
  if (state.dataBuffer == nullptr) return OXADAQ_ERR_OUT_OF_MEMORY;
  // The sizes the buffer was made with are noted apart from the settings. Cycle and the data step
  // go by these, so a later change of blockSize, channelsAttached or useHardwareClock does not
  // move the bounds under a running session.
  state.openBlockSize = state.blockSize;
  state.openChannels = state.channelsAttached;
  state.openHardwareClock = state.useHardwareClock != 0 ? 1 : 0;
  // A new run's time base starts again with its first block.
  state.blocksDone = 0;
  return ConfigureAndStart(state);
}

// Moves the buffer on the first call of a round, and on the others only counts. Reading serves
// kinds 0 and 2 and writing kinds 1 and 3; a mismatch gives OXADAQ_ERR_INCOMPATIBLE.
template <bool kWrite>
std::int32_t Cycle(SubsystemState& state) {
  if (state.cycleCounter == 0) {
    if (state.session == nullptr || state.dataBuffer == nullptr) return OXADAQ_ERR_INVALID_SESSION;
    const std::int32_t scans = state.openHardwareClock != 0 ? state.openBlockSize : 1;
    std::int32_t code = OXADAQ_ERR_INCOMPATIBLE;
    switch (state.subsystemKind) {
      case 0:
        if (!kWrite) code = OxaDaqReadScaledData(state.session, 0, scans, static_cast<double*>(state.dataBuffer));
        break;
      case 1:
        if (kWrite) code = OxaDaqWriteScaledData(state.session, 0, scans, static_cast<double*>(state.dataBuffer));
        break;
      case 2:
        if (!kWrite) code = OxaDaqReadRawData16(state.session, 0, scans, static_cast<std::uint16_t*>(state.dataBuffer));
        break;
      case 3:
        if (kWrite) code = OxaDaqWriteRawData16(state.session, 0, scans, static_cast<std::uint16_t*>(state.dataBuffer));
        break;
      default:
        break;
    }
    // Returning before CountCall leaves the counter at 0, so the next call tries the transfer
    // again.
    if (code != 0) return code;
    if (state.openHardwareClock != 0) {
      // The time base reaches the end of the blocks moved, so a module's block that ends there
      // is complete and can go.
      ++state.blocksDone;
      // Worked out from the block count each time, so rounding does not add up over a long run: 3
      // blocks of 1000 scans at 500 per second give 6 s. The cast comes first to keep the product
      // out of integer arithmetic.
      const double seconds = static_cast<double>(state.blocksDone) * state.openBlockSize / state.rate;
      CallHost<DlabSetTimeBaseTimeFn>(kSetTimeBaseTime, TimeBaseIdOf(state), seconds);
    }
  }
  CountCall(state);
  return 0;
}

}  // namespace

// Fills `parsed` only when the framework accepts the resource; on an error code it is left as it
// was.
std::int32_t ParseModuleResource(const std::string& resource, ParsedResource& parsed) {
  std::vector<char> driver(resource.size() + 16), host(resource.size() + 16);
  std::int32_t channels[kMaxResourceChannels] = {};
  std::int32_t count = kMaxResourceChannels;
  std::int32_t device = 0, subsystem = -1;
  const std::int32_t code =
      OxaDaqParseResource(resource.c_str(), driver.data(), host.data(), &device, &subsystem, channels, &count);
  if (code != 0) return code;
  parsed.driver = driver.data();
  parsed.host = host.data();
  parsed.device = device;
  parsed.subsystem = subsystem;
  // The framework reports the whole list's length, of which only the room was copied.
  parsed.channels.assign(channels, channels + std::clamp(count, 0, kMaxResourceChannels));
  return 0;
}

std::string DeviceResourceOf(const ParsedResource& parsed) {
  return parsed.driver + "://" + parsed.host + "/Dev" + std::to_string(parsed.device);
}

// The bit in groupMask for a resource, taken from its highest channel. Analog channels go in
// groups of 16, so 16:31 gives 31 / 16 = 1, while digital port 3 gives bit 3. The remainder keeps
// the shift by this bit below 32. A resource that does not parse has no bit.
std::optional<std::uint32_t> GroupBit(const std::string& resource) {
  ParsedResource parsed;
  if (ParseModuleResource(resource, parsed) != 0) return std::nullopt;
  const std::int32_t highest =
      parsed.channels.empty() ? 0 : *std::max_element(parsed.channels.begin(), parsed.channels.end());
  const bool analog = parsed.subsystem == 0 || parsed.subsystem == 1;
  return static_cast<std::uint32_t>(analog ? highest / 16 : highest) % 32u;
}

std::vector<ChannelGroup> ChannelGroupsOf(const DeviceEntry& entry, std::int32_t kind) {
  std::vector<ChannelGroup> groups;
  if (kind < 0 || kind >= kSubsystemKinds) return groups;
  const std::int32_t count = ChannelCount(entry, kind);
  const bool analog = kind == 0 || kind == 1;
  const SubsystemState* state = DeviceList::State(entry, kind);
  // Forty analog channels give 0:15, 16:31 and 32:39, the last group being cut at the count. Other
  // kinds get one group per channel.
  for (std::int32_t first = 0; first < count; first += analog ? 16 : 1) {
    ChannelGroup group;
    if (analog) {
      const std::int32_t last = std::min(first + 15, count - 1);
      group.label = Format("%s %d:%d", kGroupKinds[kind], first, last);
      group.resource = std::string(entry.resource) + "/" + Format("%s%d:%d", kGroupKinds[kind], first, last);
    } else {
      group.label = "Port " + std::to_string(first);
      group.resource = std::string(entry.resource) + "/" + Format("%s%d", kGroupKinds[kind], first);
    }
    // Taken from the finished resource text by the same function Attach uses, so both agree on the
    // bit.
    const auto bit = GroupBit(group.resource);
    group.inUse = state != nullptr && bit && (state->groupMask & (1u << *bit)) != 0;
    groups.push_back(std::move(group));
  }
  return groups;
}

// Returns the shared state with one more user, or null with nothing counted if the kind, the
// resource or the device is unknown. Each success needs its own Detach, and the user count also
// sets the length of a round.
SubsystemState* Attach(const std::string& moduleResource, std::int32_t kind) {
  ParsedResource parsed;
  if (kind < 0 || kind >= kSubsystemKinds || ParseModuleResource(moduleResource, parsed) != 0) return nullptr;
  DeviceEntry* entry = Devices().FindByResource(DeviceResourceOf(parsed));
  if (entry == nullptr) return nullptr;
  SubsystemState* state = DeviceList::State(*entry, kind);
  if (state == nullptr) {
    auto made = std::make_unique<SubsystemState>();
    made->owner = entry;
    made->subsystemKind = kind;
    made->timeBaseIndex = kind + entry->listIndex;
    state = made.release();
    // The list keeps the raw pointer from here on, and Detach deletes the state when its last user
    // leaves.
    DeviceList::SetState(*entry, kind, state);
  }
  ++state->users;
  if (const auto bit = GroupBit(moduleResource)) state->groupMask |= 1u << *bit;
  return state;
}

// After the last user's call the state is deleted and the caller's pointer must not be used again.
std::int32_t Detach(SubsystemState* state, const std::string& moduleResource) {
  if (state == nullptr) return 0;
  if (state->users > 1) {
    --state->users;
    if (const auto bit = GroupBit(moduleResource)) state->groupMask &= ~(1u << *bit);
    return 0;
  }
  // The last user: nothing it opened may outlive the state (a session keeps its reservation).
  CloseAll(*state);
  // The list's slot is emptied before the delete, so StateOfKey finds null for an old key and not
  // freed memory.
  if (state->owner != nullptr) DeviceList::SetState(*state->owner, state->subsystemKind, nullptr);
  delete state;
  return 0;
}

std::int32_t AddChannels(SubsystemState& state, const std::string& moduleResource, std::int32_t kind) {
  ParsedResource parsed;
  if (const std::int32_t code = ParseModuleResource(moduleResource, parsed); code != 0) return code;
  // A state serves one device, so channels of another are refused before anything is stored.
  if (state.owner == nullptr || DeviceResourceOf(parsed) != state.owner->resource) return OXADAQ_ERR_DEVICE_NOT_FOUND;
  // Channel numbers index the per-channel settings: every one must fit, or none is added.
  if (state.channelsAttached + static_cast<std::int32_t>(parsed.channels.size()) > kMaxStateChannels ||
      std::any_of(parsed.channels.begin(), parsed.channels.end(),
                  [](std::int32_t c) { return c < 0 || c >= kMaxStateChannels; }))
    return OXADAQ_ERR_INVALID_PARAMETER;
  for (const std::int32_t number : parsed.channels) {
    // The order of adding is the order in which CreateChannel makes the channels, and so decides
    // each one's column in a scan.
    state.channelNumbers[state.channelsAttached++] = number;
    if (kind != 0) continue;
    const AIChannelSettings& d = kDefaultAIChannel;
    // Analog inputs start from the defaults, and adding a number again resets it. Settings of a
    // module's own must therefore be written after this call.
    state.minimum[number] = d.minimum;
    state.maximum[number] = d.maximum;
    state.measurementType[number] = d.measurementType;
    state.thermocoupleType[number] = d.thermocoupleType;
    state.temperatureScale[number] = d.temperatureScale;
    state.coldJunctionType[number] = d.coldJunctionType;
    state.coldJunctionConstant[number] = d.coldJunctionConstant;
    state.inputMode[number] = d.inputMode;
  }
  return 0;
}

// To be called once by each user at the start of a run. The first call opens the device and the
// rest are counted, which brings the counter back to 0 for the first data cycle.
std::int32_t OpenSession(SubsystemState& state) {
  if (state.cycleCounter == 0) {
    // A session left by a run that never stopped goes first; it would hold the subsystem.
    if (state.session != nullptr || state.dataBuffer != nullptr) {
      // CloseAll clears the channel count, but Open needs the channels already added for this run.
      const std::int32_t attached = state.channelsAttached;
      CloseAll(state);
      state.channelsAttached = attached;
    }
    if (const std::int32_t code = Open(state); code != 0) {
      // The count is kept here as well, so a later call can try again with the same channels. The
      // counter stays at 0, which makes the next call open anew.
      const std::int32_t attached = state.channelsAttached;
      CloseAll(state);
      state.channelsAttached = attached;
      return code;
    }
  }
  ++state.sessionUsers;
  CountCall(state);
  return 0;
}

std::int32_t ReadCycle(SubsystemState& state) { return Cycle<false>(state); }
std::int32_t WriteCycle(SubsystemState& state) { return Cycle<true>(state); }

// The last user's close also drops the attached channels. They have to be added again before the
// next OpenSession, or Open returns OXADAQ_ERR_CHANNEL_NOT_FOUND.
std::int32_t CloseSession(SubsystemState& state) {
  if (state.sessionUsers > 1) {
    --state.sessionUsers;
    return 0;
  }
  CloseAll(state);
  return 0;
}

// Packs list index and kind into one number, with 0 kept for "no state". If kSubsystemKinds were
// 6, index 2 and kind 3 would give 2 * 6 + 3 + 1 = 16.
std::uint32_t StateKey(const SubsystemState& state) {
  if (state.owner == nullptr) return 0;
  return static_cast<std::uint32_t>(state.owner->listIndex) * kSubsystemKinds +
         static_cast<std::uint32_t>(state.subsystemKind) + 1;
}

// Undoes StateKey: with the same 6 kinds, key 16 gives 15 / 6 = 2 and 15 % 6 = 3. The state is
// looked up afresh on each call, so callers must expect null once it has been detached.
SubsystemState* StateOfKey(std::uint32_t key) {
  if (key == 0) return nullptr;
  const DeviceEntry* entry = Devices().At((key - 1) / kSubsystemKinds);
  return entry != nullptr ? DeviceList::State(*entry, static_cast<std::int32_t>((key - 1) % kSubsystemKinds)) : nullptr;
}

}  // namespace oxadl
