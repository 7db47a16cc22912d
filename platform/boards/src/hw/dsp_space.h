// The DSP's 24-bit register and memory space as the driver's register requests reach it:
// register 0 the firmware word, 1 the firmware revision, 2 the base of the DSP program's
// control words (0: no program), sparse memory everywhere else. The timers and the serial ports
// answer their own addresses before the memory is reached (Hardware::dsp_write).
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "../model_traits.h"

namespace cv::lvrt {

class DspSpace {
 public:
  static constexpr std::uint32_t kAddressLimit = 1u << 24;
  static constexpr std::uint32_t kValueMask = 0xFFFFFF;
  static constexpr std::uint32_t kFirmwareWord = 0, kFirmwareRevision = 1, kProgramBase = 2;

  explicit DspSpace(const ModelTraits& traits);

  // False for addresses >= 2^24. Registers 0-2 ignore writes.
  [[nodiscard]] bool write(std::uint32_t address, std::uint32_t value);
  [[nodiscard]] std::optional<std::uint32_t> read(std::uint32_t address) const;
  // The control interface sets any register, the read-only ones included.
  [[nodiscard]] bool preset(std::uint32_t address, std::uint32_t value);

 private:
  std::unordered_map<std::uint32_t, std::uint32_t> memory_;
};

}  // namespace cv::lvrt
