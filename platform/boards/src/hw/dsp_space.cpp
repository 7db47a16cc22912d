#include "dsp_space.h"

namespace cv::lvrt {
namespace {

// The firmware word tells the DSP program's family by its range: generic up to 0xFFFFF, analog
// output up to 0x1FFFFF, digital up to 0x2FFFFF, the CVL multifunction boards up to 0x3FFFFF,
// the other multifunction boards up to 0x4FFFFF.
std::uint32_t firmware_word(const ModelTraits& t) {
  constexpr std::uint32_t kVersion = 0x0103;
  const std::uint32_t id = t.pxi ? t.model_id - 256 : t.model_id;
  switch (t.board_class) {
    case CvClassAnalogOut: return 0x100000 | kVersion;
    case CvClassDigitalIo: return 0x200000 | kVersion;
    case CvClassMultifunction:
    case CvClassSimultaneous: return (id >= 0x183 ? 0x300000 : 0x400000) | kVersion;
    default: return kVersion;
  }
}

}  // namespace

DspSpace::DspSpace(const ModelTraits& traits) {
  memory_[kFirmwareWord] = firmware_word(traits);
  memory_[kFirmwareRevision] = 0x000105;
  memory_[kProgramBase] = 0;
}

bool DspSpace::write(std::uint32_t address, std::uint32_t value) {
  if (address >= kAddressLimit) return false;
  if (address <= kProgramBase) return true;  // read-only: the firmware's own words
  memory_[address] = value & kValueMask;
  return true;
}

std::optional<std::uint32_t> DspSpace::read(std::uint32_t address) const {
  if (address >= kAddressLimit) return std::nullopt;
  auto it = memory_.find(address);
  return it == memory_.end() ? 0u : it->second;
}

bool DspSpace::preset(std::uint32_t address, std::uint32_t value) {
  if (address >= kAddressLimit) return false;
  memory_[address] = value & kValueMask;
  return true;
}

}  // namespace cv::lvrt
