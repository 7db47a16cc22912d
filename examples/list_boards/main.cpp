// Lists the Corvane boards this machine has (here: the emulated ones) with each board's
// description, through the board API.
//
//   list_boards [board...]     every board, or only the boards numbered (from 0)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corvane/cv_lib.h"
#include "../example_command_line.h"

namespace {

const char* class_name(CvBoardClass c) {
  switch (c) {
    case CvClassMultifunction: return "multifunction";
    case CvClassSimultaneous: return "simultaneous-sampling multifunction";
    case CvClassFirstGenMultifunction: return "first-generation multifunction";
    case CvClassFirstGenSimultaneous: return "first-generation simultaneous-sampling";
    case CvClassAnalogOut: return "analog output";
    case CvClassDigitalIo: return "digital I/O";
    default: return "unclassified";
  }
}

std::string volts(float v) {
  char text[16];
  // %g keeps six significant digits, so even "-3.40282e+38" fits with its terminator. Adding 0.0
  // turns a negative zero into a positive one.
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v) + 0.0);  // no "-0"
  return text;
}

// Prints one line for a subsystem, or nothing when it has no channels. Ranges, gains and FIFO
// sizes appear only if the caller asks for them, and a rate of zero is left out.
void print_subsystem(const char* title, const CvSubsystemInfo& s, const char* unit, bool ranges) {
  if (s.channels == 0) return;
  std::printf("       %-15s %u %s%s, %u bits", title, s.channels, unit, s.channels == 1 ? "" : "s", s.bits);
  if (s.rate != 0) std::printf(", %u Hz", s.rate);
  if (ranges) {
    std::string list;
    // The reported count is capped at the array's size. Limits of -10 and 10 come out as
    // "-10..10".
    for (std::uint32_t i = 0; i < s.range_count && i < CvMaxRanges; ++i) {
      list += (i == 0 ? "" : " ") + volts(s.range_min[i]) + ".." + volts(s.range_max[i]);
    }
    if (!list.empty()) std::printf(", ranges %s V", list.c_str());
    std::string gains;
    for (std::uint32_t i = 0; i < s.gain_count && i < CvMaxGains; ++i) gains += (i == 0 ? "" : " ") + volts(s.gains[i]);
    if (!gains.empty()) std::printf(", gains %s", gains.c_str());
    // One non-zero size is enough to print both, as in "FIFO 1024 + 0".
    if (s.fifo_size != 0 || s.second_fifo_size != 0) std::printf(", FIFO %u + %u", s.fifo_size, s.second_fifo_size);
  }
  std::printf("\n");
}

void print_board(int board, const CvAdapterInfo& info) {
  std::printf("  %d  0x%03X  %s  serial %s\n", board, info.model_id, (info.model_id & cv::kPxiModelBit) ? "PXI" : "PCI",
              info.serial[0] == '\0' ? "(none)" : info.serial);
  std::printf("       %s, %s\n", info.name, class_name(info.board_class));
  print_subsystem("analog input", info.analog_in, "channel", true);
  print_subsystem("analog output", info.analog_out, "channel", true);
  print_subsystem("digital input", info.digital_in, "port", false);
  print_subsystem("digital output", info.digital_out, "port", false);
  print_subsystem("counter-timer", info.counter, "counter", false);
}

}  // namespace

// Checks every argument before asking for the boards, so a bad one ends the program with 2 and
// nothing listed. An unreachable driver, or a requested board that is absent or unreadable, gives
// 1.
int main(int argc, char** argv) {
  const char* usage = "usage: list_boards [board...]   (every board, or the boards numbered from 0)\n";
  if (const int end = example_command_line(argc, argv, "list_boards", 256, usage); end >= 0) return end;
  std::vector<int> wanted;
  for (int i = 1; i < argc; ++i) {
    char* end = nullptr;
    const long board = std::strtol(argv[i], &end, 10);
    // "-1" gets this far because the shared option check lets a dash followed by a digit through.
    // Text without a number, as in "x", leaves end at the start, and "3x" leaves it on the "x". A
    // number too large for long is clamped by strtol and so fails the upper limit.
    if (end == argv[i] || *end != '\0' || board < 0 || board > 255) {
      std::fprintf(stderr, "list_boards: no board number %s\n%s", argv[i], usage);
      return 2;
    }
    wanted.push_back(static_cast<int>(board));
  }
  const int count = CvGetNumberAdapters();
  if (count < 0) {
    std::printf("The Corvane driver cannot be reached (%d).\n", count);
    return 1;
  }
  // The library said so on standard error when it was loaded.
  if (count == 0) return 0;
  std::printf("%d Corvane board%s:\n", count, count == 1 ? "" : "s");
  int failures = 0;
  // No numbers on the command line means every board, from 0 to count - 1. Numbers given are kept
  // in their order, and a repeated one is printed again.
  if (wanted.empty())
    for (int board = 0; board < count; ++board) wanted.push_back(board);
  for (const int board : wanted) {
    // Boards count from 0, so with two boards number 2 is the first that does not exist. A failure
    // here or below is counted and the loop goes on, so the remaining boards are still listed.
    if (board >= count) {
      std::printf("  %d  no such board\n", board);
      ++failures;
      continue;
    }
    CvAdapterInfo info{};
    if (const int rc = __CvGetAdapterInfo(board, &info); rc < 0) {
      std::printf("  %d  cannot be read (%d)\n", board, rc);
      ++failures;
      continue;
    }
    print_board(board, info);
  }
  return failures == 0 ? 0 : 1;
}
