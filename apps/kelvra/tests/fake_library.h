// A LabVIEW library for the logger's tests: a board with given capabilities whose channels
// show given volts, calls recorded, and any call made to fail.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "LvAnalogIn.h"

namespace kelvra::test {

// Tests set the public fields before a call and afterwards read `calls`, `gains` and `flags`.
// CVAIConfig has to come before CVAIRead, because the number of flags it stores is the number of
// channels in each scan; without it a read writes no samples.
class FakeLibrary final : public LvAnalogIn {
 public:
  FakeLibrary() {
    capabilities.modelName = "CV-AI-3064";
    capabilities.serialNumber = "123456";
    capabilities.calibrationDate = "2026-01-02";
    capabilities.manufactureDate = "2025-12-01";
    capabilities.aiChannels = 64;
    capabilities.gainSet = 0;
    capabilities.aoChannels = 2;
    capabilities.digitalLines = 16;
    capabilities.counters = 3;
    capabilities.maxAiRate = 250000;
    capabilities.aoRate = 100000;
    capabilities.boardClass = 1;
    // One voltage for each of the 64 inputs. A test that configures more channels must enlarge
    // this, since CVAIRead indexes it by channel.
    volts.assign(64, 0.0f);
  }

  std::int32_t CVGetCapabilities(std::uint32_t board, BoardCapabilities& out) override {
    calls.push_back("CVGetCapabilities " + std::to_string(board));
    // Board 1 answers whatever usableBoard says. Any other number gets empty capabilities with the
    // same result code, so by default such a board is turned down for its 0 inputs and not for an
    // error.
    out = board == 1 || board == usableBoard ? capabilities : BoardCapabilities{};
    return capabilitiesResult;
  }
  std::int32_t CVAIConfig(std::int16_t board, std::int32_t bufferSize, std::int32_t* taskHandle,
                          std::int32_t* channelCount, std::int16_t range, const std::int32_t* gainCodes, std::int32_t,
                          const std::int32_t* useFlags, std::int16_t code, std::uint32_t length) override {
    calls.push_back("CVAIConfig " + std::to_string(board) + " " + std::to_string(bufferSize) + " " +
                    std::to_string(range) + " " + std::to_string(code) + " " + std::to_string(length));
    // Copies, so a test can look at them after the caller's arrays are gone; both arrays must hold
    // `length` elements.
    gains.assign(gainCodes, gainCodes + length);
    flags.assign(useFlags, useFlags + length);
    *taskHandle = 0x1000000;
    *channelCount = countOverride > 0 ? countOverride : static_cast<std::int32_t>(length);
    // The handle and the count are filled in even when this result reports a failure.
    return configResult;
  }
  std::int32_t CVAIStart(std::uint32_t, std::int32_t total, std::int16_t conversionClock, float* rate,
                         std::int16_t channelClock, float) override {
    calls.push_back("CVAIStart " + std::to_string(total) + " " + std::to_string(conversionClock) + " " +
                    std::to_string(static_cast<int>(*rate)) + " " + std::to_string(channelClock));
    return startResult;
  }
  std::int32_t CVAIRead(std::uint32_t, std::uint32_t* scans, float timeout, std::uint8_t* reached,
                        std::int32_t* surplus, float* v, std::uint16_t* raw, std::int32_t waitMode) override {
    // Recorded before *scans is overwritten, so the entry shows the count that was asked for.
    calls.push_back("CVAIRead " + std::to_string(*scans) + " " + std::to_string(timeout) + " " +
                    std::to_string(waitMode));
    // Runs before the samples are made, so a change to `volts` in the callback appears in this
    // very read.
    if (duringRead) duringRead();
    const std::size_t n = flags.size();
    // Must not exceed what the caller's buffers hold, as the loop below writes this many scans.
    if (scansDelivered >= 0) *scans = static_cast<std::uint32_t>(scansDelivered);
    for (std::uint32_t s = 0; s < *scans; ++s)
      for (std::size_t c = 0; c < n; ++c) {
        // The first scan a little off and the rest balancing it, so a mean over the wrong count
        // shows.
        const float wobble = *scans > 1 ? (s == 0 ? 0.001f * (*scans - 1) : -0.001f) : 0.0f;
        // With 125 scans the first lies 0.124 high and the other 124 each 0.001 low, so the mean
        // over all of them is volts[c] again, apart from float rounding. Samples lie scan by scan:
        // with 64 channels, scan 2 of channel 3 is at 2 * 64 + 3 = 131.
        v[s * n + c] = volts[c] + wobble;
        raw[s * n + c] = 0;
      }
    *reached = 0;
    *surplus = 0;
    return readResult;
  }
  std::int32_t CVAIClear(std::int32_t* taskHandle) override {
    calls.push_back("CVAIClear");
    *taskHandle = 0;
    return 0;
  }

  BoardCapabilities capabilities;
  std::uint32_t usableBoard = 1;
  std::int32_t capabilitiesResult = 0, configResult = 0, startResult = 0, readResult = 0;
  // 0 reports the configured array length as the channel count; a positive value is reported in
  // its place.
  std::int32_t countOverride = 0;
  std::int32_t scansDelivered = -1;  // -1: what was asked
  std::function<void()> duringRead;   // runs while a read waits
  std::vector<float> volts;
  std::vector<std::int32_t> gains, flags;
  // In call order, each entry being the function's name and its recorded arguments separated by
  // spaces.
  std::vector<std::string> calls;
};

// An empty folder of this test's own.
inline std::filesystem::path FreshFolder(std::string_view name) {
  const char* scratch = std::getenv("TEST_SCRATCH_DIR");
  const std::filesystem::path dir = std::filesystem::path(scratch != nullptr ? scratch : "/tmp") / name;
  // Deletes all that is in the folder, so tests running at the same time need different names. The
  // name must be relative and not empty: an absolute one would replace the scratch path.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// A file that cannot be opened reads as an empty text, the same as an empty file.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

inline void WriteFile(const std::filesystem::path& path, std::string_view text) {
  // "wb" empties an existing file first, so `text` becomes its whole content. The folder must
  // already exist, as fopen does not create it.
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

}  // namespace kelvra::test
