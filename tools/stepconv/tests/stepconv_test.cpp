// The built library as a LabVIEW diagram calls it: loaded by path, the export found by name,
// strings with a count byte. Small files made here, their tables compared whole.
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lv_host.h"
#include "stream_files.h"
#include "stepconv/stepconv.h"

namespace {

namespace fs = std::filesystem;
using cvlv::test::PStr;
using tools::test::WriteWords;

constexpr std::int32_t kErrFile = -10854;

// The sixteen bits of `word`, lowest first, each with a tab.
std::string Bits(std::uint16_t word, int first = 0, int count = 16, const std::string& stamp = "") {
  std::string s;
  for (int b = first; b < first + count; ++b) s += stamp + (((word >> b) & 1) != 0 ? "1\t" : "0\t");
  return s;
}

class StepconvLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(STEPCONV_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    convert_ = reinterpret_cast<decltype(&CVTSEQStreamConvert)>(dlsym(handle_, "CVTSEQStreamConvert"));
    ASSERT_NE(convert_, nullptr);
    dir_ = cvlv::test::FreshScratchDir("stepconv");
  }
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
  }

  struct Call {
    std::int32_t words = 1;
    double start = 0.0;
    double rate = 1000.0;
    std::int32_t select = -1;
    std::int32_t mode = 1;
  };
  std::int32_t Convert(const Call& c, const char* input = "in.bin", const char* output = "out.txt") {
    PStr in = PStr::From((dir_ / input).string());
    PStr out = PStr::From((dir_ / output).string());
    scans_ = -7;
    const std::int32_t result = convert_(c.words, c.start, c.rate, in.data(), out.data(), &scans_, c.select, c.mode);
    EXPECT_TRUE(in.GuardsIntact() && out.GuardsIntact());
    return result;
  }
  std::string Output() const { return tools::test::ReadText(dir_ / "out.txt"); }

  void* handle_ = nullptr;
  decltype(&CVTSEQStreamConvert) convert_ = nullptr;
  fs::path dir_;
  std::int32_t scans_ = 0;
};

// Every mode on the same three scans of two words: the lines, the time columns, the repeated
// last line and the scans counted.
TEST_F(StepconvLibrary, EachModeWritesItsTableWhole) {
  WriteWords(dir_ / "in.bin", {0x0001, 0x8000, 0x0001, 0x8000, 0x00F0, 0x0000});
  const std::string a = Bits(0x0001) + Bits(0x8000), b = Bits(0x00F0) + Bits(0x0000);
  // 2 words at 4 words per second: half a second a scan.
  Call call{.words = 2, .start = 10.0, .rate = 4.0, .select = -1, .mode = 1};
  ASSERT_EQ(Convert(call), 0);
  EXPECT_EQ(Output(), a + "\r\n" + a + "\r\n" + b + "\r\n" + "\r\n" + b + "\r\n");
  EXPECT_EQ(scans_, 4) << "three whole scans and the read that found the end";

  call.mode = 0;
  ASSERT_EQ(Convert(call), 0);
  EXPECT_EQ(Output(), "00:00:10.000000\t" + a + "\r\n" + "00:00:10.500000\t" + a + "\r\n" + "00:00:11.000000\t" + b +
                          "\r\n" + "00:00:11.500000\t\r\n" + "00:00:11.500000\t" + b + "\r\n");
  call.mode = 3;
  ASSERT_EQ(Convert(call), 0);
  EXPECT_EQ(Output(), "10\t" + a + "\r\n" + "10.5\t" + a + "\r\n" + "11\t" + b + "\r\n" + "11.5\t\r\n" + "11.5\t" + b +
                          "\r\n");
  EXPECT_EQ(scans_, 4);

  // Changes only: the first scan at the start, the scan before and after the change at the
  // change's time (the second scan is stamped with the start too), and the last again.
  call.mode = 2;
  ASSERT_EQ(Convert(call), 0);
  const auto stamped = [](std::uint16_t w0, std::uint16_t w1, const std::string& t) {
    return Bits(w0, 0, 16, t + "\t") + Bits(w1, 0, 16, t + "\t") + "\r\n";
  };
  EXPECT_EQ(Output(), stamped(1, 0x8000, "10") + stamped(1, 0x8000, "10.5") + stamped(0xF0, 0, "10.5") +
                          stamped(0xF0, 0, "11"));
  EXPECT_EQ(scans_, 3) << "the first scan is not counted";

  // One group: select 5 with 2 words is bits 4 to 7 of word 1; a group past the last is the last.
  call = {.words = 2, .start = 0.0, .rate = 4.0, .select = 5, .mode = 1};
  WriteWords(dir_ / "in.bin", {0x0000, 0x00A0, 0xFFFF, 0xF000});
  ASSERT_EQ(Convert(call), 0);
  EXPECT_EQ(Output(), "0\t1\t0\t1\t\r\n0\t0\t0\t0\t\r\n0\t0\t0\t0\t\r\n0\t0\t0\t0\t\r\n");
  call.select = 99;
  ASSERT_EQ(Convert(call), 0);
  EXPECT_EQ(Output().substr(0, 10), "0\t0\t0\t0\t\r\n");
  EXPECT_EQ(Output().substr(10, 10), "1\t1\t1\t1\t\r\n");
}

TEST_F(StepconvLibrary, TimeColumnsAndWordsPerScan) {
  WriteWords(dir_ / "in.bin", {0x0003});
  // A start before zero is one signed time.
  const std::vector<std::pair<double, std::string>> starts = {
      {75.5, "00:01:15.500000\t"},      {3725.25, "01:02:05.250000\t"}, {0.0000004, "00:00:00.000000\t"},
      {360000.0, "100:00:00.000000\t"}, {0.0, "00:00:00.000000\t"},     {-0.0000004, "00:00:00.000000\t"},
      {-1.5, "-00:00:01.500000\t"},     {-0.5, "-00:00:00.500000\t"},   {-3725.25, "-01:02:05.250000\t"}};
  for (const auto& [start, prefix] : starts) {
    ASSERT_EQ(Convert({.words = 1, .start = start, .rate = 10.0, .select = -1, .mode = 0}), 0);
    EXPECT_EQ(Output().substr(0, prefix.size()), prefix) << start;
  }
  // Twelve words, and a negative count, are eight: two scans of eight words make lines of 128 bits.
  std::vector<std::uint16_t> sixteen(16);
  for (std::size_t i = 0; i < 16; ++i) sixteen[i] = static_cast<std::uint16_t>(1u << i);
  WriteWords(dir_ / "in.bin", sixteen);
  for (std::int32_t words : {12, -3, 8}) {
    ASSERT_EQ(Convert({.words = words, .rate = 100.0}), 0) << words;
    const std::string out = Output();
    const std::string first = out.substr(0, out.find("\r\n"));
    EXPECT_EQ(first.size(), 8u * 16 * 2) << words;
    EXPECT_EQ(scans_, 3) << words;
  }
  // A trailing odd byte is no word: 3 words of 2-word scans give one whole scan and one word.
  WriteWords(dir_ / "in.bin", {0x0001, 0x0002, 0x0004}, 1);
  ASSERT_EQ(Convert({.words = 2, .rate = 100.0}), 0);
  EXPECT_EQ(Output(), Bits(1) + Bits(2) + "\r\n" + Bits(4) + "\r\n" + Bits(4) + Bits(2) + "\r\n");
  EXPECT_EQ(scans_, 2);
  // Changes only over scans that never change: two lines; scans counted without the first.
  WriteWords(dir_ / "in.bin", std::vector<std::uint16_t>(50, 0x1234));
  ASSERT_EQ(Convert({.words = 1, .rate = 100.0, .mode = 2}), 0);
  EXPECT_EQ(Output(), Bits(0x1234, 0, 16, "0\t") + "\r\n" + Bits(0x1234, 0, 16, "0.49\t") + "\r\n");
  EXPECT_EQ(scans_, 50);
}

// Every refusal answers -10854; those found before the output is made leave no file, and a
// call that names the recording as its output leaves the recording as it was.
TEST_F(StepconvLibrary, RefusalsAnswerTheFileErrorAndLoseNothing) {
  WriteWords(dir_ / "in.bin", {1, 2, 3});
  for (double rate : {0.0, -1.0, std::nan("")}) {
    EXPECT_EQ(Convert({.rate = rate}), kErrFile) << rate;
    EXPECT_FALSE(fs::exists(dir_ / "out.txt"));
  }
  EXPECT_EQ(Convert({.words = 0}), kErrFile) << "a scan of no words never ends";
  EXPECT_EQ(Convert({}, "missing.bin"), kErrFile);
  EXPECT_FALSE(fs::exists(dir_ / "out.txt"));
  EXPECT_EQ(Convert({}, "in.bin", "in.bin"), kErrFile);
  EXPECT_EQ(fs::file_size(dir_ / "in.bin"), 6u);
  EXPECT_EQ(Convert({}, "in.bin", "no-such-folder/out.txt"), kErrFile);
  EXPECT_EQ(Convert({}, ".", "out.txt"), kErrFile) << "a folder cannot be read";

  fs::remove(dir_ / "out.txt");
  PStr in = PStr::From((dir_ / "in.bin").string());
  PStr out = PStr::From((dir_ / "out.txt").string());
  std::int32_t scans = 0;
  EXPECT_EQ(convert_(1, 0, 1, nullptr, out.data(), &scans, -1, 1), kErrFile);
  EXPECT_EQ(convert_(1, 0, 1, in.data(), nullptr, &scans, -1, 1), kErrFile);
  EXPECT_EQ(convert_(1, 0, 1, in.data(), out.data(), nullptr, -1, 1), kErrFile);
  // Characters after a NUL would name another file than the caller's.
  const std::string withNul = (dir_ / "out.txt").string() + std::string("\0x", 2);
  PStr nul = PStr::From(withNul);
  EXPECT_EQ(convert_(1, 0, 1, in.data(), nul.data(), &scans, -1, 1), kErrFile);
  EXPECT_FALSE(fs::exists(dir_ / "out.txt"));
  // The count byte bounds the name: characters after it are not part of it.
  PStr counted = PStr::Raw(static_cast<std::uint8_t>((dir_ / "in.bin").string().size()),
                           (dir_ / "in.bin").string() + "trailing");
  EXPECT_EQ(convert_(1, 0, 1, counted.data(), out.data(), &scans, -1, 1), 0);
  EXPECT_EQ(scans, 4);
}

// A process holding the LabVIEW function library and this one calls each library's own
// function of that name, in whichever order they were loaded.
TEST_F(StepconvLibrary, BesideTheLabviewLibraryEachAnswersForItself) {
  void* lv = dlopen(CVAQLV32_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lv, nullptr) << dlerror();
  auto* lvConvert = reinterpret_cast<decltype(&CVTSEQStreamConvert)>(dlsym(lv, "CVTSEQStreamConvert"));
  void* second = dlopen(STEPCONV_PATH, RTLD_NOW | RTLD_LOCAL);
  auto* ours = reinterpret_cast<decltype(&CVTSEQStreamConvert)>(dlsym(second, "CVTSEQStreamConvert"));
  ASSERT_NE(lvConvert, nullptr);
  ASSERT_NE(ours, lvConvert);
  WriteWords(dir_ / "in.bin", {7});
  PStr in = PStr::From((dir_ / "in.bin").string());
  PStr out = PStr::From((dir_ / "out.txt").string());
  std::int32_t scans = 0;
  EXPECT_EQ(lvConvert(1, 0, 1, in.data(), out.data(), &scans, -1, 1), -10240);
  EXPECT_FALSE(fs::exists(dir_ / "out.txt"));
  EXPECT_EQ(ours(1, 0, 1, in.data(), out.data(), &scans, -1, 1), 0);
  EXPECT_EQ(convert_(1, 0, 1, in.data(), out.data(), &scans, -1, 1), 0);
  EXPECT_EQ(Output(), Bits(7) + "\r\n\r\n" + Bits(7) + "\r\n");
  dlclose(second);
  dlclose(lv);
}

}  // namespace
