/*
 * Translates between the EEPROM's 16-bit words and the fields packed into them. The two Layout
 * constants give the positions and board tables that differ, while StartupImage does the bit and
 * byte work on one word array. Two byte orders are in use: header bytes count from a word's low
 * half, calibration bytes from its high half. Array access goes through at(), so an index outside
 * the image throws.
 */
#include "StartupImage.h"

#include <stdexcept>

namespace initvals {
namespace {

using P = Panel;

constexpr KindRow kNewerKinds[] = {
    {331, {P::Dio, 4}}, {347, {P::Dio, 4}}, {353, {P::Dio, 4}}, {355, {P::Dio, 4}}, {391, {P::Dio, 4}},
    {394, {P::Dio, 4}}, {587, {P::Dio, 4}}, {609, {P::Dio, 4}}, {332, {P::Dio, 8}}, {348, {P::Dio, 8}},
    {588, {P::Dio, 8}}, {334, {P::Ao, 8}},  {341, {P::Ao, 8}},  {590, {P::Ao, 8}},  {335, {P::Ao, 16}},
    {591, {P::Ao, 16}}, {336, {P::Ao, 32}}, {592, {P::Ao, 32}},
};

constexpr KindRow kOlderKinds[] = {
    {331, {P::Dio, 4}}, {332, {P::Dio, 8}}, {334, {P::Ao, 8}},  {335, {P::Ao, 16}},
    {336, {P::Ao, 32}}, {337, {P::Ao, 96}}, {340, {P::Ao, 96}},
};

constexpr Layout kNewer{"Initvals", kImageWords, 37, 32, false, kNewerKinds};
// The 96 DAC edits take words 54 to 149, which still lie inside the 155-word image.
constexpr Layout kOlder{"Initvals_v1", 30, 36, 96, true, kOlderKinds};

// Indexed by the port's place in its word; bit 2 belongs to no port, so the third port uses bit 3.
constexpr int kDirectionBits[4] = {0, 1, 3, 4};

}  // namespace

// An id without a row gives Panel::None and count 0, which leaves the wizard's page with nothing
// to edit or write.
BoardKind Layout::KindOf(std::uint32_t modelId) const {
  for (const KindRow& row : kinds)
    if (row.model_id == modelId) return row.kind;
  return {};
}

const Layout& NewerLayout() { return kNewer; }
const Layout& OlderLayout() { return kOlder; }

// The mask folds ports 4-7 onto the same four bits: port 6 gives entry 2, bit 3, and the caller
// picks the word.
int DirectionBit(int port) { return kDirectionBits[port & 3]; }

// Even bytes are the low half: byte 13 is the high half of word 6.
std::uint8_t StartupImage::Byte(std::size_t index) const {
  return static_cast<std::uint8_t>(words_.at(index / 2) >> (8 * (index % 2)));
}

void StartupImage::SetByte(std::size_t index, std::uint8_t value) {
  std::uint16_t& word = words_.at(index / 2);
  const int shift = 8 * static_cast<int>(index % 2);
  // Clears the addressed half and keeps the other: 0xAB into the odd byte of 0x1234 gives 0xAB34.
  word = static_cast<std::uint16_t>((word & ~(0xFF << shift)) | (value << shift));
}

std::string StartupImage::Text(std::size_t firstByte, std::size_t bytes) const {
  std::string text;
  for (std::size_t i = firstByte; i < firstByte + bytes; ++i) {
    const std::uint8_t b = Byte(i);
    if (b == 0) break;
    text.push_back(static_cast<char>(b));
  }
  return text;
}

bool StartupImage::PortIsInput(int port) const {
  // Checked here because DirectionBit masks its argument and would accept port 8 as port 0.
  if (port < 0 || port >= kPorts) throw std::out_of_range("port");
  const std::uint16_t word = Word(port < 4 ? kDirectionWordLow : kDirectionWordHigh);
  return (word >> DirectionBit(port)) & 1;
}

void StartupImage::SetDirections(const std::array<bool, kPorts>& inputs) {
  // Starts from the fixed bits and not from the old words, so an earlier input bit cannot survive.
  // Inputs on ports 0 and 2 give 0xFF80 | 0x01 | 0x08 = 0xFF89 in the low word.
  std::uint16_t low = kDirectionFixedLow, high = kDirectionFixedHigh;
  for (int p = 0; p < kPorts; ++p) {
    if (!inputs[static_cast<std::size_t>(p)]) continue;
    (p < 4 ? low : high) |= static_cast<std::uint16_t>(1u << DirectionBit(p));
  }
  SetWord(kDirectionWordLow, low);
  SetWord(kDirectionWordHigh, high);
}

std::uint8_t StartupImage::CalibrationByte(int index) const {
  if (index < 0 || index >= kCalibrationBytes) throw std::out_of_range("calibration byte");
  const std::uint16_t word = Word(kCalibrationFirstWord + index / 2);
  // Byte 5 is the low half of word 21 + 2 = 23.
  return static_cast<std::uint8_t>(index % 2 == 0 ? word >> 8 : word);
}

void StartupImage::SetCalibrationByte(int index, std::uint8_t value) {
  if (index < 0 || index >= kCalibrationBytes) throw std::out_of_range("calibration byte");
  const int w = kCalibrationFirstWord + index / 2;
  const std::uint16_t word = Word(w);
  SetWord(w, index % 2 == 0 ? static_cast<std::uint16_t>((word & 0x00FF) | (value << 8))
                            : static_cast<std::uint16_t>((word & 0xFF00) | value));
}

std::uint32_t StartupImage::Revision() const {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(Byte(kRevisionByte + i)) << (8 * i);
  return value;
}

void StartupImage::SetRevision(std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) SetByte(kRevisionByte + i, static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint16_t StartupImage::FirstUseDate() const {
  return static_cast<std::uint16_t>(Byte(kFirstUseDateByte) | (Byte(kFirstUseDateByte + 1) << 8));
}

void StartupImage::SetFirstUseDate(std::uint16_t value) {
  SetByte(kFirstUseDateByte, static_cast<std::uint8_t>(value));
  SetByte(kFirstUseDateByte + 1, static_cast<std::uint8_t>(value >> 8));
}

}  // namespace initvals
