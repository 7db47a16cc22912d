// Any bytes as a board's stored EEPROM image (the first byte picks the board's model): the
// board powers on from it, and what the board API reads from it (texts, the EEPROM words, the
// description, analog-input samples from a FIFO of the size it gives) stays within the callers'
// buffers. An image of the wrong size is kept aside and the board starts from its factory image.
#include <corvane/cv_lib.h>
#include <corvane/emulator_control.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"

using fuzz::Check;

namespace {

// A multifunction board of each generation and width, a digital board, analog-output boards
// and the PXI form of a digital board.
constexpr std::uint32_t kModels[] = {0x111, 0x101, 0x121, 0x14C, 0x152, 0x24B};
constexpr std::size_t kImageBytes = 1024;
constexpr char kGuard = 0x5A;

const std::string& StateDir() {
  static const std::string dir = [] {
    std::string d = fuzz::ScratchDir() + "/state";
    cv::emu::reset();  // takes the state directory from the environment
    cv::emu::use_manual_clock(true);
    return d;
  }();
  return dir;
}

void CheckText(CvApiResult (*get)(int, char*), int handle) {
  std::array<char, CvTextChars + 16> text;
  text.fill(kGuard);
  if (get(handle, text.data()) < 0) return;
  Check(std::memchr(text.data(), '\0', CvTextChars) != nullptr);
  for (std::size_t i = CvTextChars; i < text.size(); ++i) Check(text[i] == kGuard);
}

void CheckEepromRead(int handle, const std::string& image) {
  std::array<std::uint16_t, 128 + 8> words;
  words.fill(0xA5A5);
  std::uint32_t read = 0;
  if (_CvAdapterEepromRead(handle, 256, words.data(), &read) < 0) return;
  Check(read <= 128);
  for (std::size_t i = 128; i < words.size(); ++i) Check(words[i] == 0xA5A5);
  if (image.size() != kImageBytes) return;
  for (std::size_t i = 0; i < read; ++i)
    Check(words[i] == static_cast<std::uint16_t>(static_cast<std::uint8_t>(image[2 * i]) |
                                                 static_cast<std::uint8_t>(image[2 * i + 1]) << 8));
}

void CheckDescription() {
  CvAdapterInfo info;
  std::memset(&info, kGuard, sizeof info);
  if (__CvGetAdapterInfo(0, &info) < 0) return;
  Check(std::memchr(info.name, '\0', sizeof info.name) != nullptr);
  Check(std::memchr(info.serial, '\0', sizeof info.serial) != nullptr);
}

// A few conversions by software start, read back from the FIFO whatever its size.
void ReadSamples() {
  const int ai = CvAcquireSubsystem(0, AnalogIn, 1);
  if (ai <= 0) return;
  const std::uint32_t entries[] = {0, 1};
  if (_CvAInReset(ai) >= 0 && _CvAInSetChList(ai, 2, entries) >= 0 && _CvAInSetCfg(ai, 0, 0, 0) >= 0 &&
      _CvAInEnableConv(ai, 1) >= 0) {
    for (int i = 0; i < 4; ++i) (void)_CvAInSwCvStart(ai);
    std::array<std::uint16_t, 16 + 8> samples;
    samples.fill(0xA5A5);
    std::uint32_t count = 0;
    if (_CvAInGetSamples(ai, 16, samples.data(), &count) >= 0) Check(count <= 16);
    for (std::size_t i = 16; i < samples.size(); ++i) Check(samples[i] == 0xA5A5);
  }
  (void)CvAcquireSubsystem(ai, AnalogIn, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint32_t model = kModels[fuzz::TakeByte(data, size) % std::size(kModels)];
  const std::string image(reinterpret_cast<const char*>(data), size);
  char stem[16];
  std::snprintf(stem, sizeof stem, "%03x-1", model);
  const std::string path = StateDir() + "/" + stem + ".eeprom";
  std::filesystem::remove(path + ".bad");
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(image.data(), static_cast<std::streamsize>(image.size()));
    Check(file.good());
  }
  char set[32];
  std::snprintf(set, sizeof set, "0x%x:serial=1", model);
  cv::emu::configure_boards(set);

  const int board = CvAcquireSubsystem(0, BoardLevel, 1);
  Check(board > 0);
  CheckText(_CvGetSerialNumber, board);
  CheckText(_CvGetManufactureDate, board);
  CheckText(_CvGetCalibrationDate, board);
  CheckEepromRead(board, image);
  (void)CvAcquireSubsystem(board, BoardLevel, 0);
  CheckDescription();
  ReadSamples();
  // An image the board could not use is kept for whoever wants to look at it.
  Check((image.size() == kImageBytes) != std::filesystem::exists(path + ".bad"));
  return 0;
}
