// What the four module classes share: their kinds, the memory the host keeps for each module
// (parameter block, module state, channel states), read and written by copy since the host
// hands it out as bytes, and the failure report of a step.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "OxaDlabParameterBlocks.h"
#include "OxaDlabSessions.h"
#include "dasylab/DlabRecords.h"

namespace oxadl {

struct ModuleKind {
  std::int32_t kind;   // 0 AI, 1 AO, 2 DI, 3 DO
  const char* tag;     // "AI": in step texts, resources and time-base names
  const char* source;  // the module's source file name in error reports
  bool input;          // AI and DI deliver host blocks; AO and DO take them
};

template <typename Block>
inline constexpr ModuleKind kKindOf = {};
template <>
inline constexpr ModuleKind kKindOf<AIParameterBlock> = {0, "AI", "OxaDaqAI", true};
template <>
inline constexpr ModuleKind kKindOf<AOParameterBlock> = {1, "AO", "OxaDaqAO", false};
template <>
inline constexpr ModuleKind kKindOf<DIParameterBlock> = {2, "DI", "OxaDaqDI", true};
template <>
inline constexpr ModuleKind kKindOf<DOParameterBlock> = {3, "DO", "OxaDaqDO", false};

template <typename Block>
concept HasBitPort = requires(Block b) { b.Bit_Port; };
template <typename Block>
concept HasSampleClock = requires(Block b) { b.Sample_Clock_Source; };

// The host keeps 24 bytes of module state for AI and DI, 8 for AO and DO: the state is named by
// its 32-bit key, as a pointer would not fit.
struct InputModuleState {
  std::uint32_t scansPerBlock;
  std::uint32_t reserved;
  double sampleDistance;  // seconds
  std::uint32_t columnOffset;  // position of the module's first channel in the shared scan
  std::uint32_t stateKey;
};
static_assert(sizeof(InputModuleState) == 24);

struct OutputModuleState {
  std::uint32_t columnOffset;
  std::uint32_t stateKey;
};
static_assert(sizeof(OutputModuleState) == 8);

struct ChannelState {
  std::uint32_t samplesMoved;
  std::uint32_t pending;  // a host block is held
  double endTime;         // of the held block, seconds
  std::uint32_t channelNumber;
  std::uint32_t zero;
};
static_assert(sizeof(ChannelState) == 24);

template <typename Block>
using ModuleStateOf = std::conditional_t<kKindOf<Block>.input, InputModuleState, OutputModuleState>;

// The host's memory of a module, by copy: it is bytes of the sizes the class record gave.
template <typename T>
T Read(const void* memory) {
  T value{};
  if (memory != nullptr) std::memcpy(&value, memory, sizeof value);
  return value;
}
template <typename T>
void Write(void* memory, const T& value) {
  if (memory != nullptr) std::memcpy(memory, &value, sizeof value);
}

// The module's channels: outputs of AI and DI, inputs of AO and DO, at most 16.
template <typename Block>
std::uint32_t ChannelsOf(const DlabModule& module) {
  const std::uint32_t n = kKindOf<Block>.input ? module.numberOfOutputs : module.numberOfInputs;
  return std::min<std::uint32_t>(n, kBlockChannels);
}

// A text field of a block as text: never read past the field, terminated or not.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}
template <std::size_t N>
void SetField(char (&field)[N], const std::string& text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

// A failed step: StopExperiment first when the run is on, then the error dialog.
void ReportFailure(const DlabModule* module, const ModuleKind& kind, const std::string& step, std::int32_t code,
                   std::int32_t line, bool duringRun);
std::string StepText(const char* step, const ModuleKind& kind, const char* suffix = "");

// Counts the starts and stops a module is sent (106, 107). A data step that sees it change over a
// host function it called serves a run the host stopped, or stopped and started again, inside that
// call: the step ends there, leaving the modules, their blocks and the sessions to the new state.
std::uint64_t& RunChanges();

// The data callback of a class (OxaDlabProcessData.cpp, made for the four blocks).
template <typename Block>
BOOL ProcessData(DlabModule* module);

}  // namespace oxadl
