// The host's side of the board-driver interface.
#include "dasylab/DlabDriver.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace dlab {

namespace {
constexpr std::uint32_t kMaxBlock = 0x10000;  // samples the host keeps per block
}

// The order is part of the contract: Load puts the address of name i into pointer i of
// EntryPoints, so a name and its member must be added or moved together.
const std::vector<std::string>& BoardDriver::EntryPointNames() {
  static const std::vector<std::string> names = {
      "DRV_AdvanceAnalogOutputBuf", "DRV_AdvanceCounterOutputBuf",    "DRV_AdvanceDigitalOutputBuf",
      "DRV_AdvanceInputBuf",        "DRV_ExplainGainCode",            "DRV_GetAnalogOutputBuf",
      "DRV_GetAnalogOutputStatus",  "DRV_GetCounterOutputBuf",        "DRV_GetCounterOutputStatus",
      "DRV_GetDigitalOutputBuf",    "DRV_GetDigitalOutputStatus",     "DRV_GetHardwareDescription",
      "DRV_GetInputBuf",            "DRV_GetInputBufStatus",          "DRV_GetMeasInfoEx",
      "DRV_InitDevice",             "DRV_KillDevice",                 "DRV_ReadCounterInput",
      "DRV_ReadDigitalInput",       "DRV_SetAnalogOutputBufferMode",  "DRV_SetCounterOutputBufferMode",
      "DRV_SetDigitalOutputBufferMode", "DRV_SetInputBufferSize",     "DRV_SetScanList",
      "DRV_ShowDialog",             "DRV_ShowError",                  "DRV_StartMeas",
      "DRV_StopMeas",               "DRV_TestStruct",                 "DRV_WriteAnalogOutput",
      "DRV_WriteCounterOutput",     "DRV_WriteDigitalOutput"};
  return names;
}

// Load writes EntryPoints as a plain array of pointers, which needs exactly one pointer for each
// of the 32 names and no padding.
static_assert(sizeof(BoardDriver::EntryPoints) == 32 * sizeof(void*));

BoardDriver::BoardDriver() : structure_(drv::kDlabDriverStructSize, 0) { ClearStruct(); }

BoardDriver::~BoardDriver() { Unload(); }

// Zeroes the structure in place, so an address already given to the driver stays valid, then
// restores the version field that the zeroing wiped.
void BoardDriver::ClearStruct() {
  std::fill(structure_.begin(), structure_.end(), 0);
  Struct().Put<std::uint16_t>(drv::kVersion, drv::kDriverStructVersion);
}

// Replaces the current driver. The old one is unloaded first, so after a failure no driver is
// loaded. The addresses gather in a local table and are taken over only when every name was found;
// a library lacking even one is closed again.
bool BoardDriver::Load(const std::string& path, std::string* error) {
  Unload();
  // RTLD_NOW makes an unresolved function fail here instead of at its first call during a
  // measurement.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    if (error != nullptr) *error = dlerror();
    return false;
  }
  EntryPoints calls{};
  void** slots = reinterpret_cast<void**>(&calls);
  const auto& names = EntryPointNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    slots[i] = dlsym(library, names[i].c_str());
    if (slots[i] == nullptr) {
      if (error != nullptr) *error = path + " has no entry point " + names[i];
      dlclose(library);
      return false;
    }
  }
  library_ = library;
  calls_ = calls;
  return true;
}

// The device is shut down while the library's code is still mapped; after dlclose the pointers
// lead nowhere, so they are cleared. Calling it again does nothing.
void BoardDriver::Unload() {
  if (library_ == nullptr) return;
  if (initialised_) calls_.KillDevice();
  initialised_ = false;
  dlclose(library_);
  library_ = nullptr;
  calls_ = EntryPoints{};
}

std::int32_t BoardDriver::InitDevice() {
  if (library_ == nullptr) return 0;
  const std::int32_t answer = calls_.InitDevice(structure_.data());
  // Once an initialisation has succeeded the flag stays set even if a later one answers 0, so
  // Unload still calls KillDevice.
  initialised_ = initialised_ || answer != 0;
  return answer;
}

// Runs one measurement from start to stop on the calling thread: settings go into the shared
// structure, the driver tests them and starts, then the loop refills the output ring and copies
// input blocks until enough have arrived or the run ends early. Blocks gathered before a failure
// stay in the result.
DriverRunResult RunMeasurement(BoardDriver& driver, const DriverRun& run,
                               const std::function<void(const std::vector<std::uint16_t>&)>& onBlock) {
  DriverRunResult result;
  if (!driver.Loaded()) {
    result.failure = "no driver is loaded";
    return result;
  }
  // This local hides the namespace `drv` only as a plain name. Before `::` the lookup skips
  // variables, so `drv::kSampleRate` still means the namespace.
  const BoardDriver::EntryPoints& drv = driver.Calls();
  drv::DriverStructView s = driver.Struct();
  const auto fail = [&](const std::string& call) {
    result.failure = call + " answered 0 (error " + std::to_string(driver.ErrorCode()) + ")";
    return result;
  };
  if (!driver.Initialised() && driver.InitDevice() == 0) return fail("DRV_InitDevice");

  // The structure outlives a run, so channels enabled by an earlier one are switched off first.
  for (std::size_t c = 0; c < drv::kAiChannels; ++c) s.SetAiEnabled(c, false);
  for (std::uint32_t c : run.inputChannels) s.SetAiEnabled(c, true);
  const auto inputs = static_cast<std::uint32_t>(run.inputChannels.size());
  // Without a given size a block holds 16 samples per channel: three channels make 48.
  const std::uint32_t inputBlock =
      std::min(run.inputBlock != 0 ? run.inputBlock : 16 * std::max<std::uint32_t>(inputs, 1), kMaxBlock);
  s.Put<double>(drv::kSampleRate, run.sampleRate);
  s.Put<std::uint32_t>(drv::kInputBlock, inputBlock);
  std::uint32_t outputSet = 0;
  // One bit per output channel: channels 0 and 2 give 5. The test keeps the shift within the 16
  // bits used.
  for (std::uint32_t c : run.outputChannels)
    if (c < 16) outputSet |= 1u << c;
  s.Put<std::uint32_t>(drv::kAoChannelSet, outputSet);
  const auto outputs = static_cast<std::uint32_t>(run.outputChannels.size());
  const std::uint32_t outputBlock =
      std::min(run.outputBlock != 0 ? run.outputBlock : 16 * std::max<std::uint32_t>(outputs, 1), kMaxBlock);
  s.Put<std::uint32_t>(drv::kAoBlock, outputBlock);
  if (outputSet != 0) {
    // The default ring holds four blocks: two channels give blocks of 32 and a ring of 128.
    const std::uint32_t ring = run.outputRing != 0 ? run.outputRing : 4 * outputBlock;
    if (drv.SetAnalogOutputBufferMode(0, ring, 0) == 0) return fail("DRV_SetAnalogOutputBufferMode");
  }
  if (drv.TestStruct() == 0) return fail("DRV_TestStruct");
  if (drv.StartMeas() == 0) return fail("DRV_StartMeas");

  std::size_t nextCode = 0;
  // Fills output blocks for as long as the driver reports room. `nextCode` carries on between
  // blocks, so three codes in blocks of four go out as 1 2 3 1, then 2 3 1 2.
  const auto feed = [&] {
    while (outputSet != 0 && !run.outputCodes.empty() && drv.GetAnalogOutputStatus() != 0) {
      std::uint16_t* at = drv.GetAnalogOutputBuf();
      if (at == nullptr) break;
      for (std::uint32_t i = 0; i < outputBlock; ++i) at[i] = run.outputCodes[nextCode++ % run.outputCodes.size()];
      drv.AdvanceAnalogOutputBuf();
      ++result.outputBlocks;
    }
  };
  feed();
  auto lastBlock = std::chrono::steady_clock::now();
  bool ended = false;
  while (result.inputBlocks.size() < (inputs != 0 ? run.blocks : 0) && !ended) {
    feed();
    if (drv.GetInputBufStatus() != 0) {
      const std::uint16_t* at = drv.GetInputBuf();
      if (at == nullptr) break;
      // The samples are copied before the advance gives the ring's slot back to the driver.
      result.inputBlocks.emplace_back(at, at + inputBlock);
      drv.AdvanceInputBuf();
      if (onBlock) onBlock(result.inputBlocks.back());
      // Taken after the callback, so time spent in `onBlock` does not count towards the timeout.
      // The `continue` skips the sleep, so waiting blocks are drained without delay.
      lastBlock = std::chrono::steady_clock::now();
      continue;
    }
    const drv::MeasInfo* info = drv.GetMeasInfoEx();
    if (info != nullptr && info->state == 0x100000) ended = true;
    // The limit is on the gap since the last block, not on the whole run: with 1000 ms, ten blocks
    // 900 ms apart still pass.
    if (std::chrono::steady_clock::now() - lastBlock > std::chrono::milliseconds(run.timeoutMs)) ended = true;
    // The host's cycle: it looks again at the next tick of its own clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The driver's info is copied before StopMeas, so it shows the state at the end of the loop.
  if (const drv::MeasInfo* info = drv.GetMeasInfoEx()) result.lastInfo = *info;
  if (drv.StopMeas() == 0) return fail("DRV_StopMeas");
  result.ok = !ended;
  if (ended) result.failure = "the measurement ended after " + std::to_string(result.inputBlocks.size()) + " blocks";
  return result;
}

}  // namespace dlab
