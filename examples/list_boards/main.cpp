// Lists the Corvane boards this machine has (here: the emulated ones), through the board API.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "corvane/cv_lib.h"

namespace {

constexpr std::size_t kSerialByte = 2;   // the serial text starts at EEPROM byte 2 ...
constexpr std::size_t kSerialBytes = 10; // ... and has room for 9 characters and the terminator

struct BoardLine {
  unsigned model = 0;
  std::string serial;
};

int describe(int board, BoardLine& line) {
  const int handle = CvAcquireSubsystem(board, BoardLevel, 1);
  if (handle < 0) return handle;
  CvPciConfig pci{};
  int rc = CvGetPciConfiguration(handle, &pci);
  if (rc >= 0) {
    line.model = (pci.bytes[cv::kPciSubsystemId] | pci.bytes[cv::kPciSubsystemId + 1] << 8) & cv::kModelIdMask;
    std::uint16_t words[(kSerialByte + kSerialBytes) / 2] = {};
    std::uint32_t read = 0;
    rc = _CvAdapterEepromRead(handle, sizeof words / sizeof words[0], words, &read);
    char bytes[sizeof words];
    std::memcpy(bytes, words, sizeof bytes);
    const std::size_t available = std::min<std::size_t>(read * 2, sizeof bytes);
    for (std::size_t i = kSerialByte; i < available && bytes[i] != '\0'; ++i) line.serial.push_back(bytes[i]);
  }
  const int released = CvAcquireSubsystem(handle, BoardLevel, 0);
  return rc < 0 ? rc : released;
}

}  // namespace

int main() {
  const int count = CvGetNumberAdapters();
  if (count < 0) {
    std::printf("The Corvane driver cannot be reached (%d).\n", count);
    return 1;
  }
  if (count == 0) {
    std::printf("No Corvane board found.\n");
    return 0;
  }
  std::printf("%d Corvane board%s:\n", count, count == 1 ? "" : "s");
  int failures = 0;
  for (int board = 0; board < count; ++board) {
    BoardLine line;
    if (const int rc = describe(board, line); rc < 0) {
      std::printf("  %d  cannot be read (%d)\n", board, rc);
      ++failures;
      continue;
    }
    std::printf("  %d  0x%03X  %s  serial %s\n", board, line.model, (line.model & cv::kPxiModelBit) ? "PXI" : "PCI",
                line.serial.empty() ? "(none)" : line.serial.c_str());
  }
  return failures == 0 ? 0 : 1;
}
