// Writes the assistant's clips into a folder: one short WAV per clip number, a soft tone whose
// pitch and count of chirps tell the numbers apart (the welcome 1, the credits 100, the
// controls 2 … 68). Usage: quillon_make_clips FOLDER
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

namespace {

void Put(std::vector<std::uint8_t>& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

std::vector<std::uint8_t> Clip(int n) {
  constexpr std::uint32_t rate = 11025;
  const int chirps = 1 + n % 3;
  const double pitch = 440.0 * std::pow(2.0, double(n % 12) / 12.0);
  std::vector<std::int16_t> samples;
  for (int c = 0; c < chirps; ++c) {
    for (std::uint32_t i = 0; i < rate / 6; ++i) {
      const double t = double(i) / rate, env = std::sin(M_PI * double(i) / (rate / 6));
      samples.push_back(std::int16_t(6000 * env * std::sin(2 * M_PI * pitch * t)));
    }
    samples.insert(samples.end(), rate / 12, 0);
  }
  std::vector<std::uint8_t> b;
  const std::uint32_t data = std::uint32_t(samples.size() * 2);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  Put(b, 36 + data, 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put(b, 16, 4);
  Put(b, 1, 2);  // PCM
  Put(b, 1, 2);  // mono
  Put(b, rate, 4);
  Put(b, rate * 2, 4);
  Put(b, 2, 2);
  Put(b, 16, 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Put(b, data, 4);
  for (std::int16_t s : samples) Put(b, std::uint16_t(s), 2);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quillon_make_clips FOLDER\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::vector<int> numbers{1, 100};
  for (int n = 2; n <= 68; ++n) numbers.push_back(n);
  for (int n : numbers) {
    const auto clip = Clip(n);
    std::ofstream out(folder / (std::to_string(n) + ".wav"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(clip.data()), std::streamsize(clip.size()));
    if (!out) {
      std::cerr << "quillon_make_clips: cannot write " << (folder / (std::to_string(n) + ".wav")) << "\n";
      return 1;
    }
  }
  return 0;
}
