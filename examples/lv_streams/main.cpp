// A LabVIEW diagram that records: the LabVIEW function library, loaded by name, streams four
// analog inputs of board 1 into "ai-stream.bin" and two clocked digital-input lines of board 2
// into "di-stream.bin" (in the current folder). The diagram then converts the digital stream
// into a bit table, "di-stream.txt", through the digital-stream converter library (libstepconv,
// also loaded by name), and leaves for the stream-file converter (rawlist) the format file
// "ai-stream.fmt" and for tabulon "table.txt", the first scans as nine integers a line.
//
// On the emulated boards a pattern generator stands in for the bench: it changes the digital
// inputs while they are recorded.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/emulator_control.h"
#include "cvaqlv32/cvaqlv32.h"
#include "stepconv/stepconv.h"
#include "../example_command_line.h"

namespace {

constexpr int kChannels = 4;
constexpr std::int32_t kAnalogBlocks = 8;
constexpr std::int32_t kDigitalFrames = 4;

struct Library {
  explicit Library(const char* name) : handle(dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
    if (handle == nullptr) std::printf("%s\n", dlerror());
  }
  template <typename Function>
  Function* Get(const char* name) const {
    return reinterpret_cast<Function*>(dlsym(handle, name));
  }
  void* handle;
};
#define FN(library, name) (library).Get<decltype(::name)>(#name)

std::vector<std::uint8_t> LvString(const std::string& text) {
  std::vector<std::uint8_t> s(1 + text.size());
  s[0] = static_cast<std::uint8_t>(text.size());
  std::memcpy(s.data() + 1, text.data(), text.size());
  return s;
}

template <typename Poll>
bool WaitFor(Poll done) {
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// A step of the diagram that failed says which call, on which board, and its code, so that a
// board set without the digital board 2 is named as the cause.
bool Succeeded(const char* call, int board, std::int32_t code) {
  if (code != 0) std::fprintf(stderr, "lv_streams: %s on board %d answered %d\n", call, board, code);
  return code == 0;
}

bool Ended(const char* what, bool ended) {
  if (!ended) std::fprintf(stderr, "lv_streams: %s within 10 s\n", what);
  return ended;
}

bool RecordAnalog(const Library& lv) {
  std::vector<std::int32_t> gains(64, 0), flags(64, 0);
  for (int c = 0; c < kChannels; ++c) flags[static_cast<std::size_t>(c)] = 1;
  std::int32_t task = 0, listed = 0;
  if (!Succeeded("CVAIConfig", 1,
                 FN(lv, CVAIConfig)(1, 32768, 0, &task, &listed, 3, gains.data(), 0, flags.data(), 0, 16)))
    return false;
  const auto handle = static_cast<std::uint32_t>(task);
  std::vector<std::uint8_t> path = LvString("ai-stream.bin");
  float rate = 40000.0f;  // conversions a second: 10,000 scans of four channels
  std::int32_t blocks = 0, scans = 0;
  const bool ok = Succeeded("CVAIStreamInit", 1, FN(lv, CVAIStreamInit)(handle, kAnalogBlocks, path.data())) &&
                  Succeeded("CVAIStart", 1, FN(lv, CVAIStart)(handle, 0, 1, 0, &rate, 4, 0.0f)) &&
                  Ended("CVAIStream: the analog recording did not end",
                        WaitFor([&] { return FN(lv, CVAIStream)(handle, &blocks, &scans) != 0; }));
  FN(lv, CVAIClear)(&task);
  std::printf("ai-stream.bin: %d blocks, %d scans of %d channels (board 1, +-10 V)\n", blocks, scans, kChannels);
  return ok && blocks == kAnalogBlocks;
}

bool RecordDigital(const Library& lv) {
  std::vector<std::uint32_t> flags(256, 0);
  flags[0] = flags[1] = 1;
  std::int32_t task = 0, values = 0, perFrame = 0, lines = 0;
  if (!Succeeded("CVDIOConfig", 2, FN(lv, CVDIOConfig)(2, 0, 16, flags.data(), 1, &task, &values, &perFrame, &lines)))
    return false;
  cv::emu::set_digital_loopback(1, false);
  const std::uint16_t patterns[][2] = {{0x0001, 0x8000}, {0x0003, 0x4000}, {0x0007, 0x2000}, {0x000F, 0x1000}};
  cv::emu::set_digital_input(1, 0, patterns[0][0]);
  cv::emu::set_digital_input(1, 1, patterns[0][1]);
  std::vector<std::uint8_t> path = LvString("di-stream.bin");
  float actual = 0;
  const auto handle = static_cast<std::uint32_t>(task);
  bool ok =
      Succeeded("CVDIOStart", 2, FN(lv, CVDIOStart)(handle, -1.0, 0, 50000.0f, path.data(), 0, 1, 1, 0, &actual, 0, 0));
  std::int32_t blocks = 0, done = 0;
  for (std::int32_t f = 1; ok && f <= kDigitalFrames; ++f) {
    ok = Ended("CVDIStream: a frame of the digital recording did not come",
               WaitFor([&] { return FN(lv, CVDIStream)(handle, &blocks, &done) != 0 || blocks >= f; }));
    if (f < kDigitalFrames) {
      cv::emu::set_digital_input(1, 0, patterns[f][0]);
      cv::emu::set_digital_input(1, 1, patterns[f][1]);
    }
  }
  FN(lv, CVDIOClear)(&task, 0);
  std::printf("di-stream.bin: %d frames, %d scans of 2 lines (board 2)\n", blocks, done);
  return ok;
}

void WriteConverterFiles() {
  std::ofstream fmt("ai-stream.fmt");
  fmt << "[BoardSettings]\nGeneration=1\nResolution=0\nRange=3\nFormat=0.000\nSamples=0\n[Channels settings]\n";
  for (int c = 0; c < 64; ++c) fmt << "ChannelUse" << c << "=" << (c < kChannels ? 1 : 0) << "\n";
  // The first 40 scans: scan number, the four codes and the four values in millivolts.
  std::ifstream in("ai-stream.bin", std::ios::binary);
  std::ofstream table("table.txt");
  for (int s = 0; s < 40; ++s) {
    unsigned char raw[2 * kChannels];
    if (!in.read(reinterpret_cast<char*>(raw), sizeof raw)) break;
    table << s;
    int millivolts[kChannels];
    for (int c = 0; c < kChannels; ++c) {
      const unsigned w = raw[2 * c] | raw[2 * c + 1] << 8;
      table << ' ' << w;
      millivolts[c] = static_cast<int>((((w & 0xFFF0u) ^ 0x8000u) * 20.0 / 65520 - 10) * 1000);
    }
    for (int mv : millivolts) table << ' ' << mv;
    table << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const int end = example_command_line(argc, argv, "lv_streams", 0,
      "usage: lv_streams\n"
      "Records an analog and a digital stream file into the current folder through the LabVIEW\n"
      "function library and converts the digital one through libstepconv.\n"); end >= 0)
    return end;
  Library lv("libcvaqlv32.so");
  Library stepconv("libstepconv.so");
  if (lv.handle == nullptr || stepconv.handle == nullptr) return 1;
  if (!RecordAnalog(lv) || !RecordDigital(lv)) {
    std::fprintf(stderr,
                 "lv_streams: recording failed: it needs a multifunction board as board 1 and a digital board as\n"
                 "board 2, as CORVANE_BOARDS=0x111,0x14B gives the emulated ones\n");
    return 1;
  }
  WriteConverterFiles();
  // Changes only: a line before and after each change of the lines, every bit with its time.
  std::vector<std::uint8_t> in = LvString("di-stream.bin"), out = LvString("di-stream.txt");
  std::int32_t scans = 0;
  const std::int32_t result = FN(stepconv, CVTSEQStreamConvert)(2, 0.0, 22000.0, in.data(), out.data(), &scans, 0, 2);
  std::printf("CVTSEQStreamConvert: %d, %d scans into di-stream.txt; bits 0 to 3 of line 0 around each change of either line:\n",
              result, scans);
  std::ifstream table("di-stream.txt");
  for (std::string line; std::getline(table, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::printf("  %s\n", line.c_str());
  }
  return result == 0 ? 0 : 1;
}
