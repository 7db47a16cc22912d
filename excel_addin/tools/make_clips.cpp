// Makes one of the assistant's clips for the build.
//   quillon_make_clips canonical IN OUT   the speech synthesiser's WAV IN as a canonical PCM
//                                         WAV, its header words set from the samples it holds
//   quillon_make_clips tone N OUT         a soft tone for clip N, where no synthesiser is found:
//                                         pitch and count of chirps tell the numbers apart
// OUT is replaced whole or not at all, so a stopped build never leaves half a clip.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "WaveFile.h"

namespace {

quillon::PcmWave Tone(int n) {
  quillon::PcmWave w;
  w.sampleRate = 11025;
  const std::uint32_t chirp = w.sampleRate / 6, gap = w.sampleRate / 12;
  const double pitch = 440.0 * std::pow(2.0, double(n % 12) / 12.0);
  for (int c = 0; c < 1 + n % 3; ++c) {
    for (std::uint32_t i = 0; i < chirp; ++i) {
      const double t = double(i) / w.sampleRate, env = std::sin(M_PI * double(i) / chirp);
      const auto s = std::uint16_t(std::int16_t(6000 * env * std::sin(2 * M_PI * pitch * t)));
      w.data.push_back(std::uint8_t(s));
      w.data.push_back(std::uint8_t(s >> 8));
    }
    w.data.insert(w.data.end(), std::size_t(gap) * 2, 0);
  }
  return w;
}

bool WriteWhole(const std::filesystem::path& out, const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(out.parent_path(), ec);
  const auto part = std::filesystem::path(out).concat(".part");
  {
    std::ofstream f(part, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!f.flush()) return false;
  }
  std::filesystem::rename(part, out, ec);
  return !ec;
}

int Usage() {
  std::cerr << "usage: quillon_make_clips canonical IN OUT | quillon_make_clips tone N OUT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const std::string mode = argv[1];
  const std::filesystem::path out = argv[3];
  quillon::PcmWave wave;
  if (mode == "canonical") {
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto read = quillon::ReadPcmWave(bytes);
    if (!read || read->data.empty()) {
      std::cerr << "quillon_make_clips: " << argv[2] << " is not a PCM WAV file with samples\n";
      return 1;
    }
    wave = std::move(*read);
  } else if (mode == "tone") {
    char* end = nullptr;
    const long n = std::strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || n < 0 || n > 1000) return Usage();
    wave = Tone(int(n));
  } else {
    return Usage();
  }
  if (!WriteWhole(out, quillon::WritePcmWave(wave))) {
    std::cerr << "quillon_make_clips: cannot write " << out << "\n";
    return 1;
  }
  return 0;
}
