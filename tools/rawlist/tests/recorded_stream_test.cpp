// Raw analog-input stream files recorded by the LabVIEW function library's stream worker on an
// emulated multifunction board, converted: every line against the file's codes decoded here,
// and every value within a code of what the board's inputs showed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Converter.h"
#include "lv_stream_recorder.h"
#include "run_program.h"
#include "vcl/Format.h"

namespace rawlist {
namespace {

namespace fs = std::filesystem;

// Cuts at every separator and keeps empty parts. Text that ends with the separator gives a last
// part that is empty, which the test uses to see that the file's last line is terminated; empty
// text gives one empty part.
std::vector<std::string> Split(const std::string& text, const std::string& by) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find(by, at)) != std::string::npos; at = end + by.size())
    parts.push_back(text.substr(at, end - at));
  parts.push_back(text.substr(at));
  return parts;
}

class RecordedAnalogStream : public tools::test::StreamRecorder {};

TEST_F(RecordedAnalogStream, EveryLineIsTheBoardsScanInVolts) {
  const fs::path dir = cvlv::test::FreshScratchDir("recorded-analog");
  // 6 blocks of 256 scans are 1536 scans; with 4 channels of 2 bytes each the file has 12,288
  // bytes.
  constexpr std::uint64_t kBlocks = 6, kScans = kBlocks * 256;
  RecordAnalogStream(dir / "raw.bin", kBlocks);
  ASSERT_EQ(fs::file_size(dir / "raw.bin"), kScans * 4 * 2);
  const std::string raw = tools::test::ReadText(dir / "raw.bin");

  // The board's own coding: second generation, 12 bit, +-10 V.
  FormatSettings format;
  format.generation = 1;
  format.resolution = 0;
  format.range = 3;
  format.format = "0.0000";
  for (int c = 0; c < 4; ++c) format.used[static_cast<std::size_t>(c)] = true;
  // The samples setting keeps its default, with which the run goes on to the end of the file.
  const RunOptions options{(dir / "raw.bin").string(), (dir / "volts.txt").string(), true, true, true};
  Converter converter;
  const RunResult result = converter.Run(RunStart::FromStart, format, options);
  ASSERT_TRUE(result.message.empty()) << result.message;
  EXPECT_EQ(result.lines.back(), std::to_string(kScans) + " scan(s).");

  std::vector<std::string> lines = Split(tools::test::ReadText(dir / "volts.txt"), "\r\n");
  ASSERT_EQ(lines.back(), "");
  lines.pop_back();
  ASSERT_EQ(lines.size(), kScans);
  for (std::uint64_t s = 0; s < kScans; ++s) {
    std::string want;
    const std::vector<std::string> values = Split(lines[s], ",");
    ASSERT_EQ(values.size(), 4u) << s;
    for (int c = 0; c < 4; ++c) {
      const std::size_t at = static_cast<std::size_t>((s * 4 + static_cast<std::uint64_t>(c)) * 2);
      // Low byte first. The casts to unsigned char keep a byte of 0x80 or more from being
      // sign-extended over the other bits.
      const unsigned w = static_cast<unsigned char>(raw[at]) | static_cast<unsigned char>(raw[at + 1]) << 8;
      // Worked out here without SampleDecoder, so an error there cannot hide in both. The cast to
      // float repeats the rounding of Volts; without it the last decimal could differ.
      const double volts = static_cast<float>(((w & 0xFFF0u) ^ 0x8000u) * 20.0 / 65520 - 10);
      if (c > 0) want += ',';
      want += vcl::FormatFloat("0.0000", volts);
      // The input signal may go beyond what a +-10 V range can record, so the expected value is
      // limited likewise. The tolerance is one 12-bit step, 20 / 4096 = 0.0049 V, plus the
      // rounding to four decimals.
      const double shown = std::clamp(cv::emu::analog_signal_volts(0, c, s), -10.0, 10.0);
      ASSERT_NEAR(std::stod(values[static_cast<std::size_t>(c)]), shown, 20.0 / 4096 + 1e-4) << s << " " << c;
    }
    ASSERT_EQ(lines[s], want) << s;
  }

  // One value a line into the view, in runs of 1000 samples.
  format.samples = "1000";
  RunOptions view = options;
  // Captions have to be off: the loop below stops at the first run without lines, and caption
  // lines would keep it going.
  view.toFile = view.asScans = view.captions = false;
  std::vector<std::string> all;
  // 1000 is a multiple of the four channels, so no scan is cut at a block's edge. The 6144 samples
  // take six full runs and one of 144; the eighth is empty and ends the loop.
  for (RunStart start = RunStart::FromStart;; start = RunStart::NextBlock) {
    const RunResult r = converter.Run(start, format, view);
    if (r.lines.empty()) break;
    all.insert(all.end(), r.lines.begin(), r.lines.end());
  }
  ASSERT_EQ(all.size(), kScans * 4);
  for (std::uint64_t s = 0; s < kScans; ++s)
    for (std::size_t c = 0; c < 4; ++c) ASSERT_EQ(all[s * 4 + c], Split(lines[s], ",")[c]) << s;
}

}  // namespace
}  // namespace rawlist
