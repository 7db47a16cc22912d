// A second process for the driver's tests. Commands:
//   hold BOARD KIND          open, reserve, print the result; then on "release" release and
//                            print its result; end of input ends the process (no release)
//   eeprom-write BOARD WORD VALUE   print the write's result
//   eeprom-read BOARD WORD          print the word
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "corvane/cv_lvrt.h"

namespace {

std::uint32_t number(const char* text) { return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0)); }

void say(int value) {
  std::printf("%d\n", value);
  std::fflush(stdout);
}

int hold(CvIoContext& ctx) {
  cv::IoRecord r{};
  r.w[1] = ctx.kind;
  say(cv_io_devctl(&ctx, static_cast<int>(cv::Request::AcquireSubsystem), &r, sizeof r));
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "release") {
      cv::IoRecord rel{};
      rel.w[1] = ctx.kind;
      say(cv_io_devctl(&ctx, static_cast<int>(cv::Request::ReleaseSubsystem), &rel, sizeof rel));
    }
  }
  return 0;
}

int eeprom_read(CvIoContext& ctx, cv::IoRecord& r) {
  r = {};
  r.w[0] = cv::kEepromWordsPerRecord;
  return cv_io_devctl(&ctx, static_cast<int>(cv::Request::EepromRead), &r, sizeof r);
}

std::uint16_t eeprom_word(const cv::IoRecord& r, std::size_t word) {
  std::uint16_t value;
  std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&r) + cv::kEepromDataByte + 2 * word, 2);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string command = argv[1];
  CvIoContext ctx{0, number(argv[2])};
  if (command == "hold") ctx.kind = number(argv[3]);
  if (int rc = cv_io_open(&ctx); rc != 0) {
    say(rc);
    return 1;
  }
  if (command == "hold") return hold(ctx);
  const std::size_t word = number(argv[3]);
  if (word >= cv::kEepromWordsPerRecord) return 2;
  cv::IoRecord r{};
  if (int rc = eeprom_read(ctx, r); rc < 0) {
    say(rc);
    return 1;
  }
  if (command == "eeprom-read") {
    std::printf("0x%04X\n", eeprom_word(r, word));
  } else if (command == "eeprom-write" && argc == 5) {
    const auto value = static_cast<std::uint16_t>(number(argv[4]));
    std::memcpy(reinterpret_cast<std::uint8_t*>(&r) + cv::kEepromDataByte + 2 * word, &value, 2);
    r.w[0] = r.w[1] = static_cast<std::uint32_t>(word + 1);
    say(cv_io_devctl(&ctx, static_cast<int>(cv::Request::EepromWrite), &r, sizeof r));
  } else {
    return 2;
  }
  return cv_io_close(&ctx) == 0 ? 0 : 1;
}
