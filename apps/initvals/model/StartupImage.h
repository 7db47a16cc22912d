// The board's power-on image as both builds of the wizard read and write it from EEPROM word 0:
// 16-bit little-endian words, the header texts in bytes 2-35, the port direction words, the port
// values and DAC codes, the calibration bytes (newer layout) and the older layout's header
// fields. A layout says where the per-kind fields lie and which boards have them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace initvals {

inline constexpr int kImageWords = 155;
inline constexpr int kPorts = 8;
inline constexpr int kCalibrationChips = 8;
inline constexpr int kCalibrationDacs = 8;  // per chip
inline constexpr int kCalibrationBytes = kCalibrationChips * kCalibrationDacs;

// Words both layouts share.
inline constexpr int kDirectionWordLow = 21;   // ports 0-3
inline constexpr int kDirectionWordHigh = 22;  // ports 4-7
inline constexpr int kCalibrationFirstWord = 21;  // newer layout: words 21-52, two bytes each
inline constexpr int kCalibrationWords = kCalibrationBytes / 2;
inline constexpr int kFirmwareModeWord = 53;
inline constexpr int kDacFirstWord = 54;

// Header fields (byte offsets).
inline constexpr std::size_t kSerialByte = 2, kSerialBytes = 10;
inline constexpr std::size_t kManufactureDateByte = 12, kCalibrationDateByte = 24, kDateBytes = 12;
inline constexpr std::size_t kAdcFifoByte = 0, kClFifoByte = 1;  // older layout
inline constexpr std::size_t kRevisionByte = 36;                 // older layout, 32 bits
inline constexpr std::size_t kFirstUseDateByte = 40;             // older layout, 16 bits

// What a board's startup page holds, by model id.
enum class Panel { None, Dio, Ao };
struct BoardKind {
  Panel panel = Panel::None;
  int count = 0;  // ports (4 or 8) or DACs (8, 16, 32 or 96)
};
struct KindRow {
  std::uint16_t model_id;
  BoardKind kind;
};

struct Layout {
  std::string_view name;
  int enumerationWords;  // words read while listing and opening boards
  int portValueWord;     // port 0's startup value; ports 1-7 follow
  int dacEdits;          // DAC edits on the analog panel
  bool writesWordsRead;  // a write stores as many words as the last read gave (else the image)
  std::span<const KindRow> kinds;

  [[nodiscard]] BoardKind KindOf(std::uint32_t modelId) const;
};

// Initvals: 155 words read everywhere, values at 37-44, 32 DACs, the calibration area.
const Layout& NewerLayout();
// Initvals_v1: 30 words while listing, values at 36-43, 96 DACs, writes what was read.
const Layout& OlderLayout();

class StartupImage {
 public:
  using Words = std::array<std::uint16_t, kImageWords>;

  StartupImage() = default;
  explicit StartupImage(const Words& words) : words_(words) {}

  [[nodiscard]] Words& words() { return words_; }
  [[nodiscard]] const Words& words() const { return words_; }
  [[nodiscard]] std::uint16_t Word(int index) const { return words_.at(static_cast<std::size_t>(index)); }
  void SetWord(int index, std::uint16_t value) { words_.at(static_cast<std::size_t>(index)) = value; }

  [[nodiscard]] std::uint8_t Byte(std::size_t index) const;
  void SetByte(std::size_t index, std::uint8_t value);

  // A header text: the field's bytes up to its first zero byte, never past the field.
  [[nodiscard]] std::string Text(std::size_t firstByte, std::size_t bytes) const;
  [[nodiscard]] std::string Serial() const { return Text(kSerialByte, kSerialBytes); }
  [[nodiscard]] std::string ManufactureDate() const { return Text(kManufactureDateByte, kDateBytes); }
  [[nodiscard]] std::string CalibrationDate() const { return Text(kCalibrationDateByte, kDateBytes); }

  // Port p's direction bit (1 = input): bits 0, 1, 3, 4 of word 21 (ports 0-3) or 22 (4-7).
  [[nodiscard]] bool PortIsInput(int port) const;
  // Both direction words from eight directions, with their fixed bits.
  void SetDirections(const std::array<bool, kPorts>& inputs);

  // Calibration byte of DAC d on chip c at index c * 8 + d: high byte of its word first.
  [[nodiscard]] std::uint8_t CalibrationByte(int index) const;
  void SetCalibrationByte(int index, std::uint8_t value);

  [[nodiscard]] std::uint32_t Revision() const;  // older layout
  void SetRevision(std::uint32_t value);
  [[nodiscard]] std::uint16_t FirstUseDate() const;
  void SetFirstUseDate(std::uint16_t value);

 private:
  Words words_{};
};

// The fixed bits of the direction words as the wizard writes them: bit 2 clear in word 21 and
// set in word 22, bits 5 and 6 clear, bits 7-15 set.
inline constexpr std::uint16_t kDirectionFixedLow = 0xFF80;
inline constexpr std::uint16_t kDirectionFixedHigh = 0xFF84;
[[nodiscard]] int DirectionBit(int port);  // bit of port p in its word

}  // namespace initvals
