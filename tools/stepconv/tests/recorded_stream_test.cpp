// Digital-input stream files recorded by the LabVIEW function library's stream worker on an
// emulated digital-I/O board, converted by the built library: every line against the words the
// board's inputs showed, frame by frame.
#include <dlfcn.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lv_stream_recorder.h"
#include "stream_files.h"
#include "stepconv/stepconv.h"

namespace {

namespace fs = std::filesystem;

std::string Seconds(double t) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, t, std::chars_format::general, 10);
  return std::string(text, r.ptr);
}

std::string BitsOf(const std::vector<std::uint16_t>& words, const std::string& stamp = "") {
  std::string s;
  for (std::uint16_t w : words)
    for (int b = 0; b < 16; ++b) s += stamp + (((w >> b) & 1) != 0 ? "1\t" : "0\t");
  return s;
}

class RecordedDigitalStream : public tools::test::StreamRecorder {};

TEST_F(RecordedDigitalStream, EveryLineShowsTheWordsTheBoardSaw) {
  constexpr std::uint64_t kScans = 2048;  // a frame of two lines
  const std::vector<std::vector<std::uint16_t>> frames = {
      {0x12AB, 0x8005}, {0x12AB, 0x8005}, {0xFFFF, 0x0000}, {0x0001, 0x8000}, {0xA5A5, 0x5A5A}};
  const fs::path dir = cvlv::test::FreshScratchDir("recorded-digital");
  RecordDigitalStream(dir / "in.bin", frames, 2, kScans);
  ASSERT_EQ(fs::file_size(dir / "in.bin"), frames.size() * kScans * 4);

  void* handle = dlopen(STEPCONV_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto* convert = reinterpret_cast<decltype(&CVTSEQStreamConvert)>(dlsym(handle, "CVTSEQStreamConvert"));
  ASSERT_NE(convert, nullptr);
  cvlv::test::PStr in = cvlv::test::PStr::From((dir / "in.bin").string());
  cvlv::test::PStr out = cvlv::test::PStr::From((dir / "table.txt").string());
  const double rate = 22000.0, start = 1.5, dt = 2 / rate;  // two words a scan at 11,000 scans a second
  const std::uint64_t total = frames.size() * kScans;

  // No time: a line a scan, the end's empty read, the last scan again.
  std::int32_t scans = 0;
  ASSERT_EQ(convert(2, start, rate, in.data(), out.data(), &scans, -1, 1), 0);
  EXPECT_EQ(scans, static_cast<std::int32_t>(total + 1));
  std::vector<std::string> lines = tools::test::CrLfLines(dir / "table.txt");
  ASSERT_EQ(lines.size(), total + 2);
  for (std::uint64_t s = 0; s < total; ++s) ASSERT_EQ(lines[s], BitsOf(frames[s / kScans])) << s;
  EXPECT_EQ(lines[total], "");
  EXPECT_EQ(lines[total + 1], BitsOf(frames.back()));

  // Changes only: the first scan, then around each frame whose words differ the scan before and
  // after, stamped with the new frame's time less one scan, and the last scan at the end.
  ASSERT_EQ(convert(2, start, rate, in.data(), out.data(), &scans, -1, 2), 0);
  EXPECT_EQ(scans, static_cast<std::int32_t>(total));
  std::vector<std::string> want = {BitsOf(frames[0], Seconds(start) + "\t")};
  for (std::size_t f = 1; f < frames.size(); ++f) {
    if (frames[f] == frames[f - 1]) continue;
    const std::string t = Seconds(static_cast<double>(f * kScans - 1) * dt + start) + "\t";
    want.push_back(BitsOf(frames[f - 1], t));
    want.push_back(BitsOf(frames[f], t));
  }
  want.push_back(BitsOf(frames.back(), Seconds(static_cast<double>(total - 1) * dt + start) + "\t"));
  EXPECT_EQ(tools::test::CrLfLines(dir / "table.txt"), want);

  // One group and the clock: bits 4 to 7 of word 0 (select 1), after hh:mm:ss.uuuuuu.
  ASSERT_EQ(convert(2, start, rate, in.data(), out.data(), &scans, 1, 0), 0);
  lines = tools::test::CrLfLines(dir / "table.txt");
  ASSERT_EQ(lines.size(), total + 2);
  EXPECT_EQ(lines[0], "00:00:01.500000\t0\t1\t0\t1\t");      // 0x12AB: bits 4..7 of 0xAB
  EXPECT_EQ(lines[2 * kScans], "00:00:01.872364\t1\t1\t1\t1\t");  // 1.5 + 4096 / 11000
  dlclose(handle);
}

}  // namespace
