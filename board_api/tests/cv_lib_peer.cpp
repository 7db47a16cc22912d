// A second process for the board API's tests, going through cv_lib. Commands:
//   eeprom-write BOARD WORD VALUE   rewrite words 0..WORD with WORD changed; print the result
//   eeprom-read BOARD WORD          print the word (hexadecimal) or the failed result
//   pxi-restore BOARD               restore the PXI routing from the EEPROM; print the result,
//                                   the five line states and the five routing register values
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corvane/cv_lib.h"
#include "corvane/emulator_control.h"

namespace {

constexpr std::uint32_t kWords = 128;  // what one read hands back

std::uint32_t number(const char* text) { return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0)); }

int run(const std::string& command, int handle, std::uint32_t word, const char* value) {
  std::uint16_t words[kWords] = {};
  std::uint32_t read = 0;
  if (word >= kWords) return CvBadArgument;
  const int rc = _CvAdapterEepromRead(handle, word + 1, words, &read);
  if (rc < 0 || read < word + 1) return rc < 0 ? rc : CvBadArgument;
  if (command == "eeprom-read") {
    std::printf("0x%04X\n", words[word]);
    return 0;
  }
  if (command != "eeprom-write" || value == nullptr) return CvBadArgument;
  words[word] = static_cast<std::uint16_t>(number(value));
  const int written = _CvAdapterEepromWrite(handle, words, word + 1);
  std::printf("%d\n", written);
  return written;
}

int pxi_restore(int board) {
  const int rc = _CvPXIRestoreSettings(board);
  std::printf("%d", rc);
  for (std::uint32_t s = 0; s < CvPxiSignals; ++s) std::printf(" %d", _CvPXIGetLineState(board, s));
  const auto routing = cv::emu::pxi_routing(board);
  if (routing) {
    for (std::uint32_t v : routing->values) std::printf(" %u", v);
  }
  std::printf("\n");
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "pxi-restore") return pxi_restore(static_cast<int>(number(argv[2]))) < 0;
  if (argc < 4) return 2;
  const int handle = CvAcquireSubsystem(static_cast<int>(number(argv[2])), BoardLevel, 1);
  if (handle < 0) {
    std::printf("%d\n", handle);
    return 1;
  }
  const int rc = run(argv[1], handle, number(argv[3]), argc > 4 ? argv[4] : nullptr);
  (void)CvAcquireSubsystem(handle, BoardLevel, 0);
  return rc < 0 ? 1 : 0;
}
