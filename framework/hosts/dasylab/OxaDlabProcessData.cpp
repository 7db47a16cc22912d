// The modules' data step: input modules fill the host's blocks from the shared scan buffer,
// output modules put the host's blocks into it; the first module of a cycle moves the buffer.
#include <cmath>
#include <limits>

#include <oxadaq/OxaError.h>

#include "OxaDlabHostBinding.h"
#include "OxaDlabModule.h"

namespace oxadl {
namespace {

constexpr std::uint32_t kMaxBlockSamples = 0xFFFF;

// Where column `column` of scan `scan` sits in the buffer, or -1 outside it. The column is the
// module's offset plus its channel, taken as a signed number: a module with more channels than
// its resource gave the session starts before its first column, and its channels reach into the
// scans before (or, past the last column, after) this one.
std::ptrdiff_t Column(const SubsystemState& state, std::uint32_t scan, std::uint32_t column) {
  const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(std::max(state.openChannels, 0)) * std::max(state.openBlockSize, 1);
  const std::ptrdiff_t at =
      static_cast<std::ptrdiff_t>(scan) * state.openChannels + static_cast<std::int32_t>(column);
  return at < 0 || at >= size ? -1 : at;
}

// A host sample cut toward zero to a 16-bit word (NaN gives 0, beyond int32 is held there).
std::uint16_t Word(float sample) {
  double v = std::trunc(static_cast<double>(sample));
  if (std::isnan(v)) v = 0.0;
  v = std::clamp(v, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                 static_cast<double>(std::numeric_limits<std::int32_t>::max()));
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(v));
}

bool Paused() { return Linked().bExperimentIsPaused != 0; }

// The time base has reached a block's end. Times are sums of sample distances on one side and
// products of block counts and rates on the other: half a sample keeps rounding from holding a
// complete block back, which would drop the next one.
bool Reached(std::uint32_t timeBase, double endTime, double sampleDistance) {
  return CallHost<DlabGetTimeBaseTimeFn>(kGetTimeBaseTime, timeBase) >= endTime - sampleDistance / 2;
}

template <typename Block>
float InputSample(const SubsystemState& state, const Block& block, std::uint32_t scan, std::uint32_t column,
                  std::uint32_t channel) {
  if constexpr (kKindOf<Block>.kind == 0) {
    const std::ptrdiff_t at = Column(state, scan, column + channel);
    return at < 0 ? 0.0f : static_cast<float>(static_cast<const double*>(state.dataBuffer)[at]);
  } else {
    const bool bits = block.Bit_Port != 0;
    const std::ptrdiff_t at = Column(state, scan, bits ? column : column + channel);
    const std::uint16_t word = at < 0 ? 0 : static_cast<const std::uint16_t*>(state.dataBuffer)[at];
    if (bits) return (word >> (channel % 16) & 1u) != 0 ? 5.0f : 0.0f;
    return static_cast<float>(word);
  }
}

// The n samples of one module channel into a host block: scan j of the buffer when clocked, else
// its one scan in every sample. A column inside the scan is read straight down the buffer; one
// outside it (a module with more channels than its resource) goes sample by sample.
template <typename Block>
void FillSamples(const SubsystemState& state, const Block& block, std::uint32_t column, std::uint32_t channel,
                 bool clocked, float* out, std::uint32_t n) {
  bool bits = false;
  if constexpr (kKindOf<Block>.kind != 0) bits = block.Bit_Port != 0;
  const auto at = static_cast<std::int32_t>(bits ? column : column + channel);
  if (at < 0 || at >= state.openChannels) {
    for (std::uint32_t j = 0; j < n; ++j) out[j] = InputSample(state, block, clocked ? j : 0, column, channel);
    return;
  }
  const std::size_t stride = clocked ? static_cast<std::size_t>(state.openChannels) : 0;
  if constexpr (kKindOf<Block>.kind == 0) {
    const double* from = static_cast<const double*>(state.dataBuffer) + at;
    for (std::uint32_t j = 0; j < n; ++j) out[j] = static_cast<float>(from[j * stride]);
  } else {
    const std::uint16_t* from = static_cast<const std::uint16_t*>(state.dataBuffer) + at;
    if (bits) {
      const std::uint32_t bit = channel % 16;
      for (std::uint32_t j = 0; j < n; ++j) out[j] = (from[j * stride] >> bit & 1u) != 0 ? 5.0f : 0.0f;
    } else {
      for (std::uint32_t j = 0; j < n; ++j) out[j] = static_cast<float>(from[j * stride]);
    }
  }
}

template <typename Block>
BOOL DeliverBlocks(DlabModule* module, const Block& block, const InputModuleState& moduleState,
                   SubsystemState& state) {
  constexpr ModuleKind kind = kKindOf<Block>;
  if (const std::int32_t code = ReadCycle(state); code != 0) {
    ReportFailure(module, kind, StepText("ProcessData_OXADAQ_", kind, " Read"), code, __LINE__, true);
    return 0;
  }
  const bool clocked = state.openHardwareClock != 0;
  // Each host function called may stop the run (RunChanges).
  const std::uint64_t run = RunChanges();
  for (std::uint32_t i = 0; i < ChannelsOf<Block>(*module); ++i) {
    DlabChannel* channel = module->channels[i];
    auto cs = Read<ChannelState>(module->channelStates[i]);
    if (cs.pending == 0 && channel != nullptr && state.dataBuffer != nullptr) {
      DlabDataBlock* out = CallHost<DlabGetCurrentOutputBlockFn>(kGetCurrentOutputBlock, channel);
      if (RunChanges() != run) return 1;
      if (out != nullptr) {
        // The block holds what its room allows, and a clocked buffer what it was made for.
        std::uint32_t n = std::min({moduleState.scansPerBlock, static_cast<std::uint32_t>(out->capacity), kMaxBlockSamples});
        if (clocked) n = std::min(n, static_cast<std::uint32_t>(state.openBlockSize));
        if (out->samples == nullptr) n = 0;
        out->startTime = cs.samplesMoved * moduleState.sampleDistance;
        out->sampleDistance = moduleState.sampleDistance;
        out->numberOfSamples = static_cast<std::uint16_t>(n);
        cs.endTime = out->startTime + n * moduleState.sampleDistance;
        FillSamples(state, block, moduleState.columnOffset, i, clocked, out->samples, n);
        cs.pending = 1;
        cs.samplesMoved += n;
      }
    }
    if (cs.pending != 0 && !Paused() && Reached(block.Time_Base_ID, cs.endTime, moduleState.sampleDistance)) {
      if (RunChanges() != run) return 1;  // the block is the stopped run's
      CallHost<DlabNewReleaseOutputBlockFn>(kNewReleaseOutputBlock, channel, kind.source, __LINE__);
      cs.pending = 0;
    }
    if (RunChanges() != run) return 1;
    Write(module->channelStates[i], cs);
  }
  return 1;
}

template <typename Block>
void PutSample(SubsystemState& state, const Block& block, std::uint32_t scan, std::uint32_t column,
               std::uint32_t channel, float sample) {
  if constexpr (kKindOf<Block>.kind == 1) {
    const std::ptrdiff_t at = Column(state, scan, column + channel);
    if (at >= 0) static_cast<double*>(state.dataBuffer)[at] = sample;
  } else {
    const bool bits = block.Bit_Port != 0;
    const std::ptrdiff_t at = Column(state, scan, bits ? column : column + channel);
    if (at < 0) return;
    auto* words = static_cast<std::uint16_t*>(state.dataBuffer);
    if (!bits)
      words[at] = Word(sample);
    else if (sample > 0.0f)
      words[at] = static_cast<std::uint16_t>(words[at] | (1u << (channel % 16)));
  }
}

template <typename Block>
BOOL TakeBlocks(DlabModule* module, const Block& block, const OutputModuleState& moduleState,
                SubsystemState& state) {
  constexpr ModuleKind kind = kKindOf<Block>;
  const bool clocked = state.openHardwareClock != 0;
  const std::uint32_t channels = ChannelsOf<Block>(*module);
  const std::uint64_t run = RunChanges();
  if (state.dataBuffer != nullptr) {
    if constexpr (kind.kind == 3) {
      // The module's word starts each call cleared; with separate bits, in every scan it sends.
      auto* words = static_cast<std::uint16_t*>(state.dataBuffer);
      const std::uint32_t scans = clocked && block.Bit_Port != 0 ? static_cast<std::uint32_t>(state.openBlockSize) : 1;
      for (std::uint32_t j = 0; j < scans; ++j)
        if (const std::ptrdiff_t at = Column(state, j, moduleState.columnOffset); at >= 0) words[at] = 0;
    }
    for (std::uint32_t i = 0; i < channels; ++i) {
      auto cs = Read<ChannelState>(module->channelStates[i]);
      if (cs.pending != 0) continue;
      const DlabDataBlock* in = CallHost<DlabGetInputBlockFn>(kGetInputBlock, module, i);
      if (RunChanges() != run) return 1;
      if (in == nullptr) continue;
      // A block never gives more samples than it has room for.
      const std::uint32_t count = in->samples == nullptr ? 0 : std::min(in->numberOfSamples, in->capacity);
      if (clocked) {
        const std::uint32_t n = std::min(count, static_cast<std::uint32_t>(state.openBlockSize));
        for (std::uint32_t j = 0; j < n; ++j) PutSample(state, block, j, moduleState.columnOffset, i, in->samples[j]);
      } else if (count > 0) {
        PutSample(state, block, 0, moduleState.columnOffset, i, in->samples[count - 1]);
      }
      cs.pending = 1;
      cs.samplesMoved += count;
      Write(module->channelStates[i], cs);
    }
  }
  if (const std::int32_t code = WriteCycle(state); code != 0) {
    ReportFailure(module, kind, StepText("ProcessData_OXADAQ_", kind, " Write"), code, __LINE__, true);
    return 0;
  }
  for (std::uint32_t i = 0; i < channels; ++i) {
    auto cs = Read<ChannelState>(module->channelStates[i]);
    if (cs.pending == 0 || Paused()) continue;
    const bool reached = Reached(block.Time_Base_ID, cs.endTime, 0.0);
    if (RunChanges() != run) return 1;
    if (!reached) continue;
    CallHost<DlabNewReleaseInputBlockFn>(kNewReleaseInputBlock, module, i, kind.source, __LINE__);
    if (RunChanges() != run) return 1;
    cs.pending = 0;
    Write(module->channelStates[i], cs);
  }
  return 1;
}

}  // namespace

template <typename Block>
BOOL ProcessData(DlabModule* module) {
  constexpr ModuleKind kind = kKindOf<Block>;
  if (module == nullptr || module->active == 0) return 0;
  const auto block = Read<Block>(module->parameterBlock);
  const auto moduleState = Read<ModuleStateOf<Block>>(module->moduleState);
  SubsystemState* state = StateOfKey(moduleState.stateKey);
  if (state == nullptr) {
    ReportFailure(module, kind, StepText("ProcessData_OXADAQ_", kind, kind.input ? " Read" : " Write"),
                  OxaDaq::OXADAQ_ERR_INVALID_SESSION, __LINE__, true);
    return 0;
  }
  if constexpr (kind.input)
    return DeliverBlocks(module, block, moduleState, *state);
  else
    return TakeBlocks(module, block, moduleState, *state);
}

template BOOL ProcessData<AIParameterBlock>(DlabModule*);
template BOOL ProcessData<AOParameterBlock>(DlabModule*);
template BOOL ProcessData<DIParameterBlock>(DlabModule*);
template BOOL ProcessData<DOParameterBlock>(DlabModule*);

}  // namespace oxadl
