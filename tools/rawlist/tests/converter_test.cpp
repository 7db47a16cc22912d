// The converter without its windows: decoding, the run loop's lines, captions and progress, the
// format file and rawlist.ini, and what a bad file or format gives.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Converter.h"
#include "FormatSettings.h"
#include "MainModel.h"
#include "SampleDecoder.h"
#include "stream_files.h"
#include "vcl/IniFile.h"
#include "vcl/Notifier.h"

namespace rawlist {
namespace {

namespace fs = std::filesystem;
using tools::test::WriteWords;
using tools::test::CrLfLines;

// Each case runs one word through a fresh decoder and ValueText, so mask, sign bit, byte order,
// scale, offset, gain and number format are checked together. The first row, traced: 0x0800 ^
// 0x0800 = 0, and 0 * 20 / 4095 - 10 = -10 V. The third: 0x0000 ^ 0x0800 = 2048, and 2048 * 20 /
// 4095 - 10 = 0.002442 V, because no code of this coding falls on 0 V.
TEST(SampleDecoding, GenerationsResolutionsRangesAndGains) {
  struct Case {
    int generation, resolution, range;
    std::uint16_t word;
    int gain;
    const char* mask;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {0, 0, 3, 0x0800, 1, "", "-10.000000"},
           {0, 0, 3, 0x07FF, 1, "", "10.000000"},
           {0, 0, 3, 0x0000, 1, "", "0.002442"},
           {0, 0, 3, 0xF800, 1, "", "-10.000000"},  // bits above the mask do not count
           {0, 2, 3, 0x0000, 1, "0.0000", "0.0002"},
           {1, 0, 2, 0xFFFF, 1, "0.0000", "-0.0012"},  // 0xFFF0 ^ 0x8000 = 0x7FF0 of 65520 at +-5 V
           {1, 1, 0, 0x7FFC, 1, "0.000", "5.000"},
           {1, 2, 1, 0x8000, 2, "0.000", "0.000"},
           {2, 0, 1, 0x0FFF, 10, "0.000", "1.000"},
           {2, 0, 0, 0x0000, 0, "0.000", "0.000"},       // gain 0 counts as 1
           {3, 2, 1, 0x3412, 1, "0.000000", "0.711070"},  // bytes 12 34 read as 0x1234
           {3, 2, 3, 0xFF00, 1, "0.000E+00", "-9.922E+00"},
           {0, 0, 3, 0x07FF, 1, "\"unterminated", "10.000000"},  // a mask the formatter refuses
       }) {
    const SampleDecoder decoder(c.generation, c.resolution, c.range);
    EXPECT_EQ(ValueText(c.mask, decoder.Volts(c.word, c.gain)), c.text)
        << c.generation << " " << c.resolution << " " << c.range << " " << std::hex << c.word;
  }
  // Resolution 0 here, 2 in the table above: generation 3 takes the default branch of CodingOf,
  // which does not look at the resolution, so the same word must give the same volts.
  EXPECT_EQ(ValueText("", SampleDecoder(3, 0, 1).Volts(0x3412, 1)), ValueText("", static_cast<float>(0x1234 * 10.0 / 65535)));
}

TEST(FormatFile, GainsAreCheckedAndEveryKeyRoundTrips) {
  // The kept text is the number written anew, not the input: "010" loses its zero and the
  // hexadecimal "$A" becomes "10". A number that is no permitted gain, such as 3, and text that is
  // no number both fall back to "1".
  for (const auto& [text, kept] : std::vector<std::pair<std::string, std::string>>{
           {"1", "1"}, {"1000", "1000"}, {"010", "10"}, {"$A", "10"}, {"3", "1"}, {"x", "1"}, {"", "1"}, {"-2", "1"}}) {
    EXPECT_EQ(CheckedGain(text), kept) << text;
  }
  const fs::path dir = tools::test::ScratchFolder("format-file");
  FormatSettings s;
  s.generation = 3;
  s.resolution = 2;
  s.range = 1;
  s.format = "0.000E+00";
  s.samples = "100";
  // The first and the last channel are among those used, so that a key numbered one too low or too
  // high shows up.
  s.used[0] = s.used[5] = s.used[63] = true;
  s.gains[5] = "3";
  s.gains[63] = "1000";
  WriteFormatFile((dir / "a.fmt").string(), s);
  const vcl::IniFile ini((dir / "a.fmt").string());
  // The two key families count differently: ChannelGain starts at 1 and ChannelUse at 0. Channel 5
  // therefore has its gain in ChannelGain6, and channel 63 has ChannelGain64 but ChannelUse63.
  // Files already saved depend on this.
  EXPECT_EQ(ini.ReadString("Channels settings", "ChannelGain6", "?"), "1") << "a gain of 3 is saved as 1";
  EXPECT_EQ(ini.ReadString("Channels settings", "ChannelGain64", "?"), "1000");
  EXPECT_EQ(ini.ReadString("Channels settings", "ChannelUse63", "?"), "1");
  EXPECT_EQ(ini.ReadString("Channels settings", "ChannelUse62", "?"), "0");
  EXPECT_EQ(ini.ReadString("BoardSettings", "Generation", "?"), "3");
  const FormatSettings back = ReadFormatFile((dir / "a.fmt").string());
  EXPECT_EQ(back.generation, 3);
  EXPECT_EQ(back.format, "0.000E+00");
  EXPECT_EQ(back.samples, "100");
  // The list is in ascending channel numbers, the order in which a scan's values are taken from
  // the file.
  EXPECT_EQ(back.ChannelList(), (std::vector<int>{0, 5, 63}));
  EXPECT_EQ(back.Gains()[63], 1000);
  EXPECT_EQ(back.Gains()[5], 1);
  // A missing file gives the defaults; indexes beyond their groups the first item.
  const FormatSettings none = ReadFormatFile((dir / "none.fmt").string());
  EXPECT_TRUE(none.ChannelList().empty());
  EXPECT_EQ(none.samples, "0");
  // ChannelUse2 and ChannelGain3 both belong to channel 2, by the two ways of counting; its
  // unreadable gain is read as "1" and the channel stays in use.
  std::ofstream(dir / "odd.fmt") << "[BoardSettings]\nGeneration=9\nRange=-1\n[Channels settings]\nChannelUse2=1\n"
                                    "ChannelGain3=abc\n";
  const FormatSettings odd = ReadFormatFile((dir / "odd.fmt").string());
  EXPECT_EQ(odd.generation, 0);
  EXPECT_EQ(odd.range, 0);
  EXPECT_EQ(odd.gains[2], "1");
  EXPECT_EQ(odd.ChannelList(), std::vector<int>{2});
}

// Fixture for the run loop: a scratch folder, first-generation codes at +-10 V, and one converter
// kept for the whole test. The converter carries its sample counter from one Run to the next, so
// the order of the runs within a test matters.
class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tools::test::ScratchFolder("rawlist-run");
    options_.binFile = (dir_ / "in.bin").string();
    options_.outFile = (dir_ / "out.txt").string();
    format_.generation = 0;
    format_.range = 3;
    format_.format = "0";
  }
  fs::path dir_;
  RunOptions options_;
  FormatSettings format_;
  Converter converter_;
};

// Channels 0, 2 and 5 with gains 1, 2 and 10: three values a line, captions around them.
TEST_F(Run, ScansGoToTheFileWithCaptionsInTheView) {
  // The full-scale word 0x07FF becomes code 4095, +10 V, and is divided by the channel's gain: 10
  // / 1, 10 / 2 and 10 / 10 give the line "10,5,1". The eight words make two scans of three and
  // leave two over.
  format_.used[0] = format_.used[2] = format_.used[5] = true;
  format_.gains[2] = "2";
  format_.gains[5] = "10";
  // 12 bit first generation: 0x0FFF is +10 V, 0x0800 -10 V, 0x0000 0 V (0.002 V).
  WriteWords(dir_ / "in.bin", {0x07FF, 0x07FF, 0x07FF, 0x0800, 0x0800, 0x0800, 0x0000, 0x0000});
  std::vector<std::string> captions;
  const RunResult r = converter_.Run(RunStart::FromStart, format_, options_,
                                     [&](const std::string& c) { captions.push_back(c); });
  EXPECT_TRUE(r.message.empty()) << r.message;
  EXPECT_TRUE(r.clearView);
  // With the output going to the file, the view gets the captions and the count but none of the
  // values.
  EXPECT_EQ(r.lines, (std::vector<std::string>{kDashes, "Generation Corvane", "Resolution 12 bit", "Range +/-10 V",
                                               " Channel 0  Gain 1", " Channel 2  Gain 2", " Channel 5  Gain 10",
                                               "Conversion complete. File " + options_.outFile + " saved.", kDashes,
                                               "2 scan(s)."}));
  EXPECT_EQ(CrLfLines(dir_ / "out.txt"), (std::vector<std::string>{"10,5,1", "-10,-5,-1"}))
      << "a scan begun but not ended is no line";
  // Eight samples are too few for a progress caption, so only the one that restores the title at
  // the end arrives.
  EXPECT_EQ(captions, std::vector<std::string>{kOutputCaption});
  // The counter counts samples read, not scans written: the two words left over are included.
  EXPECT_EQ(converter_.Counter(), 8);

  // Into the view, one value a line, without captions.
  options_.toFile = options_.asScans = options_.captions = false;
  const RunResult v = converter_.Run(RunStart::FromStart, format_, options_);
  // One value a line needs no complete scan, so the two words left over appear here as well. They
  // are 0.002 V, which the mask "0" shows as "0".
  EXPECT_EQ(v.lines, (std::vector<std::string>{"10", "5", "1", "-10", "-5", "-1", "0", "0"}));

  // Texts longer than the converter's slots, into the file and into the view.
  format_.format = "'a text of more than thirty-one characters: '0.0";
  // The literal alone has 43 characters, more than the 31 of a CodeText slot, so these texts have
  // to come from the table's map of long texts. Both output paths are run.
  const std::string a = "a text of more than thirty-one characters: ";
  options_.toFile = options_.asScans = true;
  (void)converter_.Run(RunStart::FromStart, format_, options_);
  EXPECT_EQ(CrLfLines(dir_ / "out.txt"), (std::vector<std::string>{a + "10.0," + a + "5.0," + a + "1.0",
                                                                   "-" + a + "10.0,-" + a + "5.0,-" + a + "1.0"}))
      << "the sign stands before the literal";
  options_.toFile = false;
  // Captions are still off from the run before, so the first line of the view is already a scan.
  EXPECT_EQ(converter_.Run(RunStart::FromStart, format_, options_).lines[0], a + "10.0," + a + "5.0," + a + "1.0");
}

// Samples 100 with three channels: the next block starts at sample 100 of the file and with the
// first channel of the list again.
TEST_F(Run, TheNextBlockGoesOnFromTheCounter) {
  // The block size is deliberately no multiple of the channel count: 100 samples are 33 scans and
  // one sample over. That sample yields no line, but it is counted, and the next block does not go
  // back for it.
  format_.used[1] = format_.used[2] = format_.used[3] = true;
  format_.samples = "100";
  format_.format = "0.00";
  format_.generation = 2;  // unsigned 12-bit codes: code k of 4095 at 0-5 V
  format_.range = 0;
  std::vector<std::uint16_t> words(250);
  // The step of 16 keeps the codes distinct and in range, the last being 249 * 16 = 3984 of 4095,
  // so a line's text tells which samples it came from.
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(i * 16);
  WriteWords(dir_ / "in.bin", words);
  options_.toFile = false;
  options_.captions = false;
  // The expected text comes from the decoder itself: this test is about positions in the file, and
  // the decoding is checked above.
  const auto text = [](std::uint16_t w) { return ValueText("0.00", SampleDecoder(2, 0, 0).Volts(w, 1)); };
  RunResult r = converter_.Run(RunStart::FromStart, format_, options_);
  ASSERT_EQ(r.lines.size(), 33u);
  EXPECT_EQ(converter_.Counter(), 100);
  r = converter_.Run(RunStart::NextBlock, format_, options_);
  EXPECT_FALSE(r.clearView);
  ASSERT_EQ(r.lines.size(), 33u);
  // Sample 99 would have been the first value of scan 34. The new block begins with sample 100 as
  // channel 1, not as the second channel of that unfinished scan.
  EXPECT_EQ(r.lines[0], text(100 * 16) + "," + text(101 * 16) + "," + text(102 * 16));
  // The last run meets the end of the file after 50 samples.
  r = converter_.Run(RunStart::NextBlock, format_, options_);
  // 250 - 200 = 50 samples give 16 scans, with two samples over.
  EXPECT_EQ(r.lines.size(), 16u);
  EXPECT_EQ(converter_.Counter(), 250);
  // With the counter at the file's end a further block is no error, just a run without lines.
  r = converter_.Run(RunStart::NextBlock, format_, options_);
  EXPECT_TRUE(r.lines.empty());
  // Convert starts over.
  r = converter_.Run(RunStart::FromStart, format_, options_);
  EXPECT_EQ(r.lines[0], text(0) + "," + text(16) + "," + text(32));
}

// The file holds 3368 samples. A caption comes after each full 1121, the five remaining samples
// bring none, and the output title is put back last.
TEST_F(Run, ProgressEvery1121Samples) {
  format_.used[0] = true;
  WriteWords(dir_ / "in.bin", std::vector<std::uint16_t>(3 * 1121 + 5, 0));
  std::vector<std::string> captions;
  (void)converter_.Run(RunStart::FromStart, format_, options_, [&](const std::string& c) { captions.push_back(c); });
  EXPECT_EQ(captions, (std::vector<std::string>{"Converted : 1121 samples...", "Converted : 2242 samples...",
                                                "Converted : 3363 samples...", kOutputCaption}));
}

// Short files, odd bytes, no channels, bad samples texts and files that cannot be had: the
// messages, and nothing read past a file's end.
TEST_F(Run, BadFilesAndFormatsEndTheRunWithAMessage) {
  format_.used[0] = true;
  options_.toFile = false;
  options_.captions = false;
  // One value a line and no captions: the number of lines is then the number of samples decoded.
  options_.asScans = false;
  WriteWords(dir_ / "in.bin", {0x07FF, 0x07FF, 0x07FF}, 1);  // 7 bytes
  RunResult r = converter_.Run(RunStart::FromStart, format_, options_);
  EXPECT_EQ(r.lines.size(), 3u) << "7 bytes are 3 samples";
  // Asking for more samples than the file holds is no error either; the run stops at the last
  // whole word.
  format_.samples = "10";
  r = converter_.Run(RunStart::FromStart, format_, options_);
  EXPECT_EQ(r.lines.size(), 3u) << "the odd byte is no sample";
  // A single byte holds no word, so it must give the same result as the empty file that follows.
  WriteWords(dir_ / "in.bin", {}, 1);
  EXPECT_TRUE(converter_.Run(RunStart::FromStart, format_, options_).lines.empty());
  WriteWords(dir_ / "in.bin", {});
  EXPECT_TRUE(converter_.Run(RunStart::FromStart, format_, options_).lines.empty());

  struct Bad {
    std::string samples, binFile, outFile;
    bool toFile;
    std::string message;
    bool clearsView;
  };
  const std::string bin = options_.binFile, out = options_.outFile;
  // The last column tells how far a run got. A bad samples text or a missing stream file leaves
  // the old view standing, whereas an output file that cannot be created is reported together with
  // a request to clear it. The last row names the input as the output, which must be refused
  // before the file is opened for writing, since that would empty it.
  for (const Bad& b : std::vector<Bad>{
           {"abc", bin, out, false, "'abc' is not a valid integer value", false},
           {"0", (dir_ / "missing.bin").string(), out, false,
            "Cannot open file \"" + (dir_ / "missing.bin").string() + "\". No such file or directory", false},
           {"0", bin, (dir_ / "no" / "out.txt").string(), true,
            "Cannot create file \"" + (dir_ / "no" / "out.txt").string() + "\". No such file or directory", true},
           {"0", bin, bin, true, "Cannot create file \"" + bin + "\". It is the stream file being converted", true},
       }) {
    format_.samples = b.samples;
    // Each row changes a copy, so options_ is still good for the run after the loop.
    RunOptions o = options_;
    o.binFile = b.binFile;
    o.outFile = b.outFile;
    o.toFile = b.toFile;
    std::vector<std::string> captions;
    r = converter_.Run(RunStart::FromStart, format_, o, [&](const std::string& c) { captions.push_back(c); });
    EXPECT_EQ(r.message, b.message);
    EXPECT_EQ(r.clearView, b.clearsView) << b.message;
    EXPECT_EQ(captions, std::vector<std::string>{kOutputCaption}) << "the caption is restored";
  }
  EXPECT_TRUE(fs::exists(bin)) << "the stream file is never replaced";

  // The samples text is "0" again from the last row, so nothing but the empty channel list can end
  // this run.
  format_.used.fill(false);
  r = converter_.Run(RunStart::FromStart, format_, options_);
  EXPECT_EQ(r.message, "No channels selected");
  EXPECT_FALSE(r.clearView);
  EXPECT_TRUE(r.lines.empty());
}

// The main form's model: paths from rawlist.ini and back, the format file read at the start,
// the view saved, failures shown in a box.
TEST(MainModelTest, PathsFormatViewAndMessages) {
  const fs::path dir = tools::test::ScratchFolder("rawlist-model");
  const std::string ini = (dir / "rawlist.ini").string();
  // No settings file exists yet, so the model starts with the default paths and the opening line
  // in its view.
  MainModel fresh(ini);
  EXPECT_EQ(fresh.paths.binFile, DefaultPaths().binFile);
  EXPECT_EQ(fs::path(fresh.paths.formatFile).filename(), "stream.fmt");
  EXPECT_EQ(fresh.ViewLines(), std::vector<std::string>{kFirstViewLine});
  fresh.paths = {(dir / "in.bin").string(), (dir / "in.fmt").string(), (dir / "in.txt").string()};
  // Close is what writes the paths. The second model below finds its files only through this
  // settings file.
  fresh.Close();
  EXPECT_EQ(vcl::IniFile(ini).ReadString("Settings", "SaveFileName", ""), (dir / "in.txt").string());

  FormatSettings s;
  s.used[1] = true;
  s.format = "0.0";
  s.range = 3;
  WriteFormatFile((dir / "in.fmt").string(), s);
  WriteWords(dir / "in.bin", {0x0800, 0x07FF});
  // The constructor reads the paths and then the format file they name, so both files have to be
  // written before this line.
  MainModel model(ini);
  EXPECT_EQ(model.Format().ChannelList(), std::vector<int>{1});
  model.toFile = false;
  model.Convert();
  // With one channel in use a scan is a single value, so the two words make two lines and "2
  // scan(s).".
  EXPECT_EQ(model.ViewLines(), (std::vector<std::string>{kDashes, "Generation Corvane", "Resolution 12 bit",
                                                         "Range +/-10 V", " Channel 1  Gain 1", "-10.0", "10.0",
                                                         kDashes, "2 scan(s)."}));
  model.Save();
  EXPECT_EQ(CrLfLines(dir / "in.txt"), model.ViewLines());

  // From here on messages are recorded instead of shown; the conversions above are expected to
  // raise none.
  vcl::RecordingNotifier boxes;
  model.paths.binFile = (dir / "gone.bin").string();
  model.ReadNextBlock();
  ASSERT_EQ(boxes.Messages().size(), 1u);
  EXPECT_EQ(boxes.Messages()[0].caption, kApplicationTitle);
  EXPECT_NE(boxes.Messages()[0].text.find("Cannot open file"), std::string::npos);
  EXPECT_EQ(model.ViewLines().size(), 9u) << "the view keeps what it had";
  s.used.fill(false);
  model.SaveFormat(s);
  // The stream file is still the missing one, yet the message is about channels: the empty list is
  // found before the file is opened.
  model.Convert();
  EXPECT_EQ(boxes.Messages().back().text, "No channels selected");
}

}  // namespace
}  // namespace rawlist
