// A board's EEPROM: 512 words, kept in one file per board in the state directory. Every change
// is written to a temporary file and renamed over the image under the board's file lock, so a
// reader in another process sees the old image or the new one, never a mix.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "model_traits.h"

namespace cv::lvrt {

inline constexpr std::size_t kEepromWords = 512;
using EepromImage = std::array<std::uint16_t, kEepromWords>;

// Byte positions of the factory fields (the words are little-endian byte pairs).
namespace eeprom {
inline constexpr std::size_t kAiFifoByte = 0;
inline constexpr std::size_t kSecondFifoByte = 1;
inline constexpr std::size_t kSerialByte = 2, kSerialBytes = 10;
inline constexpr std::size_t kManufactureByte = 12, kDateBytes = 12;
inline constexpr std::size_t kCalibrationDateByte = 24;
inline constexpr std::size_t kLogicRevisionByte = 36;         // u32
inline constexpr std::size_t kCalibrationFirstByte = 42;      // words 21..52
inline constexpr std::size_t kCalibrationLastByte = 105;
inline constexpr std::size_t kCalibrationWord = 21;
inline constexpr std::size_t kDioDirectionWord = 21;          // words 21..22, a set bit = input
inline constexpr std::size_t kPxiRoutingWord = 86;            // words 86..90, 0x00FF = not routed
inline constexpr std::size_t kPxiRoutingWords = 5;
inline constexpr std::size_t kDacFifoByte = 182;
inline constexpr std::size_t kPanelDacFifoByte = 310;
}  // namespace eeprom

[[nodiscard]] EepromImage factory_image(const ModelTraits& traits, const std::string& serial);

// Reads byte `index` of an image (little-endian words).
[[nodiscard]] inline std::uint8_t eeprom_byte(const EepromImage& image, std::size_t index) {
  return static_cast<std::uint8_t>(image[index / 2] >> (8 * (index % 2)));
}

// The power-on value of calibration DAC `index` (chip * 8 + dac): two to a word from word 21,
// the even one in the high half, as the board's loader and the wizard lay them out.
[[nodiscard]] inline std::uint8_t calibration_dac_byte(const EepromImage& image, std::size_t index) {
  return static_cast<std::uint8_t>(image[eeprom::kCalibrationWord + index / 2] >> (index % 2 == 0 ? 8 : 0));
}

class EepromFile {
 public:
  // `stem` names the board's files: <dir>/<stem>.eeprom and <dir>/<stem>.lock.
  EepromFile(std::string dir, std::string stem) : dir_(std::move(dir)), stem_(std::move(stem)) {}

  // Reads the stored image; without one, `factory` (nothing is stored until a write). A stored
  // image of the wrong size is kept aside as <stem>.eeprom.bad and replaced. False with `problem` set when the
  // file cannot be used (then `image` holds `factory`): an unsafe folder, a link, a FIFO or
  // anything else that is not a regular file is never read or written through.
  [[nodiscard]] bool load(const EepromImage& factory, EepromImage& image, std::string& problem) const;

  // Writes `words` from word 0 into the stored image and returns the whole new image in `image`.
  [[nodiscard]] bool write(std::span<const std::uint16_t> words, EepromImage& image, std::string& problem) const;

  [[nodiscard]] std::string image_path() const { return dir_ + "/" + stem_ + ".eeprom"; }

 private:
  [[nodiscard]] std::string lock_path() const { return dir_ + "/" + stem_ + ".lock"; }
  [[nodiscard]] bool store(const EepromImage& image, std::string& problem) const;

  std::string dir_;
  std::string stem_;
};

}  // namespace cv::lvrt
