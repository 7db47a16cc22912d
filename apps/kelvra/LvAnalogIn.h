// What the logger asks of the LabVIEW function library: the board's capabilities and the four
// analog-input calls, in the library's own argument lists. The program binds the built library
// by name (LoadLvLibrary); tests give a fake.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kelvra {

// CVGetCapabilities' answers; the texts are the library's length-prefixed strings, unpacked.
struct BoardCapabilities {
  std::string modelName, serialNumber, calibrationDate, manufactureDate;
  std::int32_t aiChannels = 0, gainSet = 0, aoChannels = 0, digitalLines = 0, counters = 0;
  std::int32_t maxAiRate = 0, aoRate = 0, boardClass = 0;
};

class LvAnalogIn {
 public:
  virtual ~LvAnalogIn() = default;

  virtual std::int32_t CVGetCapabilities(std::uint32_t board, BoardCapabilities& out) = 0;
  virtual std::int32_t CVAIConfig(std::int16_t board, std::int32_t bufferSize, std::int32_t* taskHandle,
                                  std::int32_t* channelCount, std::int16_t range, const std::int32_t* gainCodes,
                                  std::int32_t inputMode, const std::int32_t* useFlags,
                                  std::int16_t configurationCode, std::uint32_t arrayLength) = 0;
  virtual std::int32_t CVAIStart(std::uint32_t taskHandle, std::int32_t totalScans, std::int16_t conversionClock,
                                 float* scanRate, std::int16_t channelClock, float conversionRate) = 0;
  virtual std::int32_t CVAIRead(std::uint32_t taskHandle, std::uint32_t* scans, float timeoutSeconds,
                                std::uint8_t* reached, std::int32_t* surplus, float* volts, std::uint16_t* raw,
                                std::int32_t waitMode) = 0;
  virtual std::int32_t CVAIClear(std::int32_t* taskHandle) = 0;
};

// The library `file` (a bare name goes through the program's library search, which finds the
// suite's own lib/ folder first) bound by name; null with `error` set when it or one of the five
// functions is missing.
std::unique_ptr<LvAnalogIn> LoadLvLibrary(const std::string& file, std::string& error);

inline constexpr const char* kLvLibraryName = "libcvaqlv32.so";

}  // namespace kelvra
