// The shared subsystem sessions: the modules of one device and one subsystem kind attach to one
// SubsystemState, add their channels to its scan at start, open one framework session at go,
// move one block per cycle of data calls (the first call of the cycle reads or writes it for
// all of them), and close the session when the last of them stops.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SubsystemState.h"

namespace oxadl {

struct DeviceEntry;

// The id under which the analog modules register their state's time base.
inline constexpr std::uint32_t kTimeBaseIdBase = 300;
inline std::uint32_t TimeBaseIdOf(const SubsystemState& state) {
  return kTimeBaseIdBase + static_cast<std::uint32_t>(state.timeBaseIndex);
}

// An analog-input channel's settings until a dialog changes them: ±10 V, voltage, a type K
// thermocouple in Celsius against a constant 25 degree cold junction, single-ended.
struct AIChannelSettings {
  double minimum = -10.0;
  double maximum = 10.0;
  std::int32_t measurementType = 0;
  std::int32_t thermocoupleType = 2;
  std::int32_t temperatureScale = 0;
  std::int32_t coldJunctionType = 1;
  double coldJunctionConstant = 25.0;
  std::int32_t inputMode = 1;
};
inline constexpr AIChannelSettings kDefaultAIChannel{};

// A module resource split by the framework: at most 64 channels are taken from its list.
struct ParsedResource {
  std::string driver;  // "simu"
  std::string host;    // "127.0.0.1" when the resource names none
  std::int32_t device = 0;
  std::int32_t subsystem = -1;
  std::vector<std::int32_t> channels;
};
inline constexpr std::int32_t kMaxResourceChannels = 64;
// 0, or the framework's code for a resource it cannot read.
[[nodiscard]] std::int32_t ParseModuleResource(const std::string& resource, ParsedResource& parsed);
// "driver://host/DevN", as the device list names its entries.
std::string DeviceResourceOf(const ParsedResource& parsed);

// The bit of a resource's channel group in a state's group mask (the highest listed channel / 16
// for the analog kinds, the highest port for the others, modulo 32); none when it cannot be read.
std::optional<std::uint32_t> GroupBit(const std::string& resource);

// A channel group of a device as the channel-group dialog offers it.
struct ChannelGroup {
  std::string label;     // "AI 0:15", "Port 2"
  std::string resource;  // "simu://127.0.0.1/Dev0/AI0:15"
  bool inUse = false;    // its bit is set in the device's state of the kind
};
std::vector<ChannelGroup> ChannelGroupsOf(const DeviceEntry& entry, std::int32_t kind);

// The state of the resource's device and that kind, made when none exists; null when the device
// is not listed or the resource cannot be read. Adds one user and the resource's group bit.
SubsystemState* Attach(const std::string& moduleResource, std::int32_t kind);
// One user less; the last one closes whatever is open and frees the state. Answers 0.
std::int32_t Detach(SubsystemState* state, const std::string& moduleResource);

// Appends the resource's channels to the scan: 0, 0x80290005 for another device than the
// state's, 0x80290004 for channels the state cannot hold, or the parser's code.
[[nodiscard]] std::int32_t AddChannels(SubsystemState& state, const std::string& moduleResource, std::int32_t kind);

// Go of one module: the first call of the cycle makes, configures and starts the session. 0 or
// the first failing code; a failed open leaves no session behind.
[[nodiscard]] std::int32_t OpenSession(SubsystemState& state);
// One module's data call: the first call of a cycle moves one block (one scan without the
// hardware clock) between the session and the state's buffer. 0 or the failing code, with the
// cycle left where it was.
[[nodiscard]] std::int32_t ReadCycle(SubsystemState& state);
[[nodiscard]] std::int32_t WriteCycle(SubsystemState& state);
// Stop of one module: the session stays open while another module of the run still uses it;
// the last one stops it, frees the buffer, closes the session and empties the scan. Answers 0.
std::int32_t CloseSession(SubsystemState& state);

// The 32-bit key a module keeps for its state (the host's module state has no room for a
// pointer), and the state it names (null once it is gone).
std::uint32_t StateKey(const SubsystemState& state);
SubsystemState* StateOfKey(std::uint32_t key);

// Bytes of one sample in the state's buffer: doubles for the analog kinds, 16-bit words else.
inline std::size_t SampleBytes(std::int32_t kind) { return kind == 0 || kind == 1 ? sizeof(double) : sizeof(std::uint16_t); }

}  // namespace oxadl
