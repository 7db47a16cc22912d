/*
 * Carries the service page's header fields between the EEPROM image and the strings the user
 * edits. FillHiddenPage loads service_ from an image, SetServiceHex and SetServiceText change it
 * as the user types, and AssembleHiddenPage parses it back into the image to be written. For the
 * serial number and the dates it is the label, a row of hex byte pairs, that goes back; the text
 * beside it does not. Both image hooks return at once while hiddenPage_ is off, so they then leave
 * the header bytes alone.
 */
#include "OlderWizard.h"

#include <algorithm>

#include "Messages.h"
#include "TextHelpers.h"
#include "Values.h"

namespace initvals_v1 {
namespace {

using initvals::Hex;
using initvals::ParseHex;
using initvals::StartupImage;

// The tables are indexed by the enumerators of HexField and TextField, so their order must follow
// the enums. Stored characters and tail together fill a text field: 8 + 2 bytes for the serial
// number, 11 + 1 for a date.
constexpr int kHexLengths[kHexFields] = {2, 2, 4, 8, 4};
constexpr int kTextLengths[kTextFields] = {9, 11, 11};
constexpr std::size_t kStoredChars[kTextFields] = {8, 11, 11};
constexpr const char* kLabelTails[kTextFields] = {"0000", "00", "00"};
constexpr std::size_t kFieldBytes[kTextFields] = {initvals::kSerialBytes, initvals::kDateBytes, initvals::kDateBytes};
constexpr std::size_t kFieldFirstByte[kTextFields] = {initvals::kSerialByte, initvals::kManufactureDateByte,
                                                      initvals::kCalibrationDateByte};

// Space and everything below it count as blank; the cast keeps bytes from 0x80 up from comparing
// as negative. The backward search stops at first, so an all-blank text gives an empty string.
std::string Trim(const std::string& text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  const auto first = std::find_if_not(text.begin(), text.end(), blank);
  const auto last = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(first), blank).base();
  return std::string(first, last);
}

std::size_t Index(auto field) { return static_cast<std::size_t>(field); }

}  // namespace

int MaxLength(HexField field) { return kHexLengths[Index(field)]; }
int MaxLength(TextField field) { return kTextLengths[Index(field)]; }

std::string ServiceLabel(TextField field, const std::string& typed) {
  const std::string padded = apps::PadToLength(Trim(typed), '0', kStoredChars[Index(field)]);
  std::string label;
  for (std::size_t i = 0; i < kStoredChars[Index(field)]; ++i) label += Hex(static_cast<unsigned char>(padded[i]), 2);
  return label + kLabelTails[Index(field)];
}

OlderWizard::OlderWizard() : Wizard(initvals::OlderLayout()) {}

// Close runs while the object is still an OlderWizard; from the base destructor, virtual calls
// would no longer reach the overrides here.
OlderWizard::~OlderWizard() { Close(); }

std::string OlderWizard::SetServiceHex(HexField field, std::string text) {
  const auto length = static_cast<std::size_t>(MaxLength(field));
  if (text.size() > length) text.resize(length);
  // An empty text is kept without a message; ParseHex then throws on it when a write assembles the
  // page.
  if (!text.empty() && !initvals::TryParseHex(text)) {
    initvals::ShowText(kServiceHexOnly);
    text.assign(length, '0');
  }
  return service_.hex[Index(field)] = text;
}

void OlderWizard::SetServiceText(TextField field, std::string text) {
  if (text.size() > static_cast<std::size_t>(MaxLength(field))) text.resize(static_cast<std::size_t>(MaxLength(field)));
  service_.label[Index(field)] = ServiceLabel(field, text);
  service_.text[Index(field)] = std::move(text);
}

void OlderWizard::FillHiddenPage(const StartupImage& image) {
  if (!hiddenPage_) return;
  // The values stand in the order of HexField, with as many digits as kHexLengths gives each edit.
  service_.hex = {Hex(image.Byte(initvals::kAdcFifoByte), 2), Hex(image.Byte(initvals::kClFifoByte), 2),
                  Hex(image.FirstUseDate(), 4), Hex(image.Revision(), 8), Hex(image.Word(initvals::kFirmwareModeWord), 4)};
  // The labels hold the bytes as read, so that a write keeps them as they were; only typing
  // in a text edit makes its label anew.
  for (std::size_t f = 0; f < kTextFields; ++f) {
    std::string label;
    for (std::size_t b = 0; b < kFieldBytes[f]; ++b) label += Hex(image.Byte(kFieldFirstByte[f] + b), 2);
    service_.label[f] = label;
    service_.text[f] = image.Text(kFieldFirstByte[f], kFieldBytes[f]);
  }
}

void OlderWizard::AssembleHiddenPage(StartupImage& image) const {
  if (!hiddenPage_) return;
  const auto hex = [&](HexField f, std::uint32_t maximum) { return ParseHex(service_.hex[Index(f)], maximum); };
  image.SetByte(initvals::kAdcFifoByte, static_cast<std::uint8_t>(hex(HexField::AdcFifo, 0xFF)));
  image.SetByte(initvals::kClFifoByte, static_cast<std::uint8_t>(hex(HexField::ClFifo, 0xFF)));
  for (std::size_t f = 0; f < kTextFields; ++f) {
    const std::string& label = service_.label[f];
    // A label shorter than its field, such as the empty one before the first read, leaves the
    // remaining image bytes unchanged.
    for (std::size_t b = 0; b < kFieldBytes[f] && 2 * b + 2 <= label.size(); ++b)
      image.SetByte(kFieldFirstByte[f] + b, static_cast<std::uint8_t>(ParseHex(label.substr(2 * b, 2), 0xFF)));
  }
  image.SetFirstUseDate(static_cast<std::uint16_t>(hex(HexField::FirstUseDate, 0xFFFF)));
  image.SetRevision(hex(HexField::Revision, 0xFFFFFFFF));
  image.SetWord(initvals::kFirmwareModeWord, static_cast<std::uint16_t>(hex(HexField::FwModeSelect, 0xFFFF)));
}

int OlderWizard::WordsNeeded() const {
  // This is a count, so the index of the firmware mode word needs one more: word 53 asks for 54
  // words.
  return std::max(Wizard::WordsNeeded(), hiddenPage_ ? initvals::kFirmwareModeWord + 1 : 0);
}

}  // namespace initvals_v1
