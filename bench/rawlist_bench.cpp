// The stream-file converter over a 1 GiB raw analog-input stream (four channels of 12-bit codes
// of the second board generation, as the LabVIEW library records them), beside reading the same
// file with read() in the same run. Both report bytes of the stream file per second. The text
// goes to /dev/null: the converter's own work (decoding, formatting, line building) is measured,
// not the disk that would take its output. The file is made once in the build folder's
// bench-data/ and kept there for later runs (never in the repository).
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>

#include "Converter.h"

namespace {

constexpr std::uint64_t kFileBytes = 1ull << 30;
constexpr int kChannels = 4;

const std::string& StreamFile() {
  static const std::string path = [] {
    const std::filesystem::path dir = std::filesystem::path(BENCH_DATA_DIR);
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "stream-1gib.bin";
    std::error_code ec;
    if (std::filesystem::file_size(file, ec) != kFileBytes) {
      // Sines of different periods and some noise, coded as the board codes them:
      // ((volts + 10) / 20 x 4096) << 4, XOR 0x8000 undone by the converter.
      std::FILE* out = std::fopen(file.c_str(), "wb");
      std::vector<std::uint16_t> block(1u << 20);
      std::uint32_t noise = 12345;
      std::uint64_t sample = 0;
      for (std::uint64_t written = 0; written < kFileBytes; written += block.size() * 2) {
        for (std::uint16_t& w : block) {
          const int channel = static_cast<int>(sample % kChannels);
          const double t = static_cast<double>(sample / kChannels);
          noise = noise * 1664525u + 1013904223u;
          const double volts = (1.0 + channel) * std::sin(t / (50.0 * (channel + 1))) + ((noise >> 24) - 128) / 2560.0;
          const auto code = static_cast<std::uint16_t>(std::lround((volts + 10) / 20 * 4095));
          w = static_cast<std::uint16_t>((code << 4) ^ 0x8000);
          ++sample;
        }
        std::fwrite(block.data(), 2, block.size(), out);
      }
      std::fclose(out);
    }
    return file.string();
  }();
  return path;
}

void BM_ReadStreamFile(benchmark::State& state) {
  std::vector<char> buffer(1u << 20);
  for (auto _ : state) {
    const int fd = ::open(StreamFile().c_str(), O_RDONLY);
    std::uint64_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::uint64_t>(n);
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void Convert(benchmark::State& state, bool asScans, const char* mask) {
  rawlist::FormatSettings format;
  format.generation = 1;
  format.resolution = 0;
  format.range = 3;
  format.format = mask;
  for (int c = 0; c < kChannels; ++c) format.used[static_cast<std::size_t>(c)] = true;
  const rawlist::RunOptions options{StreamFile(), "/dev/null", true, asScans, true};
  for (auto _ : state) {
    rawlist::Converter converter;
    const rawlist::RunResult result = converter.Run(rawlist::RunStart::FromStart, format, options);
    if (!result.message.empty()) state.SkipWithError(result.message.c_str());
    benchmark::DoNotOptimize(converter.Counter());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

// The converter's default: scans a line, "0.000000".
void BM_ConvertScans(benchmark::State& state) { Convert(state, true, ""); }
// A value a line in scientific form.
void BM_ConvertValues(benchmark::State& state) { Convert(state, false, "0.000E+00"); }

}  // namespace

BENCHMARK(BM_ReadStreamFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvertScans)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ConvertValues)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
