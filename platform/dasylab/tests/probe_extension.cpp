// A small extension for the host's own tests: a ramp source (one output) and a sink (inputs)
// whose callbacks append "module:event" to a log that tests read through ProbeLog.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "dasylab/DlabFunctions.h"

namespace {

HWND g_main = nullptr;
// Entries are separated by spaces. SetupDlabDLL empties it, so each set-up starts a new log.
std::string g_log;
// The host writes this through the link made in SetupDlabDLL; the code here only reads it.
BOOL g_running = 0;
DlabGetCurrentOutputBlockFn g_outputBlock;
DlabNewReleaseOutputBlockFn g_releaseOutput;
DlabGetInputBlockFn g_inputBlock;
DlabNewReleaseInputBlockFn g_releaseInput;
DlabGetTimeBaseBlockSizeFn g_blockSize;
DlabGetTimeBaseSampleDistanceFn g_distance;

// Needs g_main set first. The cast is unchecked, so `Fn` must be the type that belongs to the
// name; an unknown name gives null, which SetupDlabDLL tests for.
template <typename Fn>
Fn Function(const char* name) {
  return reinterpret_cast<Fn>(DlabSendMessage(g_main, WM_DLAB_GETFUNCTION, 0, reinterpret_cast<std::intptr_t>(name)));
}

void Log(const DlabModule* module, const std::string& event) {
  g_log += std::string(module->name) + ":" + event + " ";
}

std::intptr_t Message(DlabModule* module, std::uint32_t message, std::intptr_t p1, std::intptr_t) {
  // Logged before any refusal below, so a refused message appears in the log too. For 201 the
  // channel index follows, as in "201/0".
  Log(module, std::to_string(message) + (message == 201 ? "/" + std::to_string(p1) : ""));
  // Records the linked flag as it stands at this moment, so a test can see whether the host had
  // set it before sending 106.
  if (message == 106) Log(module, g_running ? "running" : "idle");
  if (message == 201) {
    module->channels[p1]->scansPerBlock = g_blockSize(1);
    module->channels[p1]->sampleDistance = g_distance(1);
  }
  // A module named "refuse" refuses to be made; one named "nostart" refuses to start.
  if (message == 101 && std::strcmp(module->name, "refuse") == 0) return 0;
  if (message == 106 && std::strcmp(module->name, "nostart") == 0) return 0;
  return 1;
}

BOOL RampData(DlabModule* module) {
  // The counter lives in the module's own state, for which Record asks 8 bytes, so two ramp
  // modules count separately.
  auto* count = static_cast<std::uint32_t*>(module->moduleState);
  DlabDataBlock* block = g_outputBlock(module->channels[0]);
  // Without a block the counter stays where it is, so the ramp has no gap when the next one comes.
  if (block == nullptr) return 0;
  // A module named "peek" logs what its block held before it writes: a block must come as new.
  if (std::strcmp(module->name, "peek") == 0) {
    float held = 0;
    for (std::uint16_t i = 0; i < block->capacity; ++i) held += block->samples[i];
    const bool fresh = held == 0 && block->numberOfSamples == 0 && block->startTime == 0 && block->sampleDistance == 0;
    Log(module, fresh ? "fresh" : "used");
  }
  const std::uint32_t n = module->channels[0]->scansPerBlock;
  // Capped so that the loop below cannot write past the block: 512 scans with a capacity of 256
  // give 256.
  block->numberOfSamples = static_cast<std::uint16_t>(n <= block->capacity ? n : block->capacity);
  // Taken before the loop moves the counter. With 512 samples already sent at 0.001 apart, the
  // block starts at 0.512.
  block->startTime = *count * module->channels[0]->sampleDistance;
  block->sampleDistance = module->channels[0]->sampleDistance;
  for (std::uint16_t i = 0; i < block->numberOfSamples; ++i) block->samples[i] = static_cast<float>((*count)++);
  // Comes last, since the release hands the block over and its header and samples must be complete
  // by then.
  g_releaseOutput(module->channels[0], __FILE__, __LINE__);
  return 1;
}

// A sum's whole part as text, however large: the samples a worksheet feeds may sum past any
// integer type, where a cast would be undefined.
std::string WholePart(float sum) {
  // The largest float has 39 digits, so with sign and terminator 64 characters are plenty.
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", std::trunc(double{sum}) + 0.0);  // + 0.0: "0", never "-0"
  return text;
}

BOOL SinkData(DlabModule* module) {
  for (std::uint32_t i = 0; i < module->numberOfInputs; ++i) {
    DlabDataBlock* block = g_inputBlock(module, i);
    // An input with no block waiting is passed over, and the others are still summed and logged.
    if (block == nullptr) continue;
    float sum = 0;
    for (std::uint16_t j = 0; j < block->numberOfSamples; ++j) sum += block->samples[j];
    Log(module, "in" + std::to_string(i) + "=" + WholePart(sum));
    g_releaseInput(module, i, __FILE__, __LINE__);
  }
  return 1;
}

ModuleClassRecord Record(const char* name, DlabDataCallback data) {
  ModuleClassRecord r{};
  r.className = name;
  // Skips the six characters of "PROBE:", so "PROBE:RAMP" becomes "RAMP". A class name without a
  // prefix of that length would break this.
  r.shortName = name + 6;
  r.longName = name;
  r.parameterBlockSize = 64;
  r.moduleStateSize = 8;
  r.channelStateSize = 8;
  r.messageCallback = &Message;
  r.dataCallback = data;
  return r;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t SetupDlabDLL(HWND main) {
  g_main = main;
  g_log.clear();
  auto define = Function<DlabDefineDllVariableFn>("DefineDllVariable");
  auto registerClass = Function<DlabRegisterModuleClassFn>("RegisterModuleClass");
  g_outputBlock = Function<DlabGetCurrentOutputBlockFn>("GetCurrentOutputBlock");
  g_releaseOutput = Function<DlabNewReleaseOutputBlockFn>("NewReleaseOutputBlock");
  g_inputBlock = Function<DlabGetInputBlockFn>("GetInputBlock");
  g_releaseInput = Function<DlabNewReleaseInputBlockFn>("NewReleaseInputBlock");
  g_blockSize = Function<DlabGetTimeBaseBlockSizeFn>("GetTimeBaseBlockSize");
  g_distance = Function<DlabGetTimeBaseSampleDistanceFn>("GetTimeBaseSampleDistance");
  // The callbacks use these pointers without testing them, so set-up is refused unless every one
  // was found.
  if (!define || !registerClass || !g_outputBlock || !g_releaseOutput || !g_inputBlock || !g_releaseInput ||
      !g_blockSize || !g_distance)
    return 0;
  if (!define("bExperimentIsRunning", &g_running, sizeof g_running)) return 0;
  const ModuleClassRecord ramp = Record("PROBE:RAMP", &RampData);
  const ModuleClassRecord sink = Record("PROBE:SINK", &SinkData);
  registerClass(&ramp);
  registerClass(&sink);
  return 1;
}

extern "C" __attribute__((visibility("default"))) std::int32_t FinishDlabDLL() { return 1; }

// The pointer leads into g_log and is good only until the log next grows or is cleared; a caller
// that wants to keep the text must copy it.
extern "C" __attribute__((visibility("default"))) const char* ProbeLog() { return g_log.c_str(); }
