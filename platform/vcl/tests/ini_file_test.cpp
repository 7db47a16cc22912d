/*
 * Checks vcl::IniFile on real files and vcl::IniDocument on texts in memory: lookups, edits that
 * leave the other lines alone, paths that are no regular files, and writers running at the same
 * time. The fixture gives each test an empty folder named after it under TEST_SCRATCH_DIR, which
 * must be set. Tests lay down raw bytes with WriteFile, act through the class, and compare the
 * bytes that ReadAll brings back, so line ends and spacing count too.
 */
#include "vcl/IniFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "vcl/Exception.h"

namespace fs = std::filesystem;

namespace {

// Reads the bytes unchanged, CR included; a path that cannot be opened gives an empty text, which
// then fails the comparison.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next step reads it.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(std::getenv("TEST_SCRATCH_DIR")) / "ini" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Cleared before the test rather than after it: nothing from an earlier run can count, and the
    // files stay there to look at after a failure.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  fs::path At(const char* name) const { return dir_ / name; }

  fs::path dir_;
};

// The shapes of the logger's and the converter's files, with what Windows-made files carry.
constexpr char kSettings[] =
    "; written by hand\r\n"
    "orphan=before any section\r\n"
    "[Settings]\r\n"
    "Board=2\r\n"
    "  LogName =  /var/log/tcouple.log  \r\n"
    "IncludeHeader=0\r\n"
    "Resolution=$3\r\n"
    "Rate=0x1F\r\n"
    "Broken line without equals\r\n"
    "Quoted=\"  padded  \"\r\n"
    "Empty=\r\n"
    "NotANumber=12abc\r\n"
    "[ Channels settings ]\r\n"
    "ChannelUse0=1\r\n"
    "ChannelGain1=100\r\n"
    "[channel3]\r\n"
    "Logged=-1\r\n"
    "[Settings]\r\n"
    "Board=9\r\n";

TEST_F(IniFileTest, ReadsSectionsAndKeysWithoutCase) {
  WriteFile(At("tcouple.ini"), kSettings);
  vcl::IniFile ini(At("tcouple.ini").string());
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // Blanks around names and values are dropped, even inside the brackets, but quotes keep the
  // blanks between them. A key above the first header belongs to no section, and a line without
  // "=" is no key, so both give the fallback. An empty value is a value and does not.
  const Case strings[] = {
      {"settings", "LOGNAME", "/var/log/tcouple.log"},
      {"Settings", "Quoted", "  padded  "},
      {"Settings", "Empty", ""},
      {"Channels settings", "channeluse0", "1"},
      {"CHANNELS SETTINGS", "ChannelGain1", "100"},
      {"Settings", "Missing", "fallback"},
      {"Nowhere", "Board", "fallback"},
      {"Settings", "orphan", "fallback"},
      {"Settings", "Broken line without equals", "fallback"},
  };
  for (const Case& c : strings) EXPECT_EQ(ini.ReadString(c.section, c.key, "fallback"), c.value) << c.key;

  // The first of two sections of one name answers.
  EXPECT_EQ(ini.ReadInteger("Settings", "Board", 1), 2);
  // Both hexadecimal spellings are read: $3 is 3 and 0x1F is 31.
  EXPECT_EQ(ini.ReadInteger("Settings", "Resolution", 0), 3);
  EXPECT_EQ(ini.ReadInteger("Settings", "Rate", 1), 31);
  // A text that is not wholly a number gives the caller's default; the 12 in 12abc is not used. An
  // empty value does the same.
  EXPECT_EQ(ini.ReadInteger("Settings", "NotANumber", 7), 7);
  EXPECT_EQ(ini.ReadInteger("Settings", "Empty", 7), 7);
  EXPECT_FALSE(ini.ReadBool("Settings", "IncludeHeader", true));
  // Logged is -1 in the text, so true is not limited to 1.
  EXPECT_TRUE(ini.ReadBool("Channel3", "Logged", false));
  EXPECT_TRUE(ini.ReadBool("Settings", "AppendExist", true));
  EXPECT_TRUE(ini.SectionExists("channels SETTINGS"));
  EXPECT_FALSE(ini.ValueExists("Settings", "orphan"));
  // Settings stands twice in the text and is listed once. Names come back as the file spells them,
  // without the blanks inside the brackets.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Settings", "Channels settings", "channel3"}));
  EXPECT_EQ(ini.ReadSection("channels settings"), (std::vector<std::string>{"ChannelUse0", "ChannelGain1"}));
}

TEST_F(IniFileTest, WritesKeepEveryOtherLineAndTheLineEnds) {
  WriteFile(At("keep.ini"), kSettings);
  vcl::IniFile ini(At("keep.ini").string());
  // The key is found without regard to case and keeps the file's spelling. Only the first Settings
  // section changes; Board=9 in the second stays.
  ini.WriteInteger("SETTINGS", "board", 4);
  ini.WriteBool("Settings", "AppendExist", false);
  ini.WriteString("Channel5", "CoupleMode", "2");
  std::string expected = kSettings;
  expected.replace(expected.find("Board=2"), 7, "Board=4");
  // The 18 is the length of the line, 16 characters and its CR LF. The new key therefore belongs
  // behind the last key of the first Settings section, ahead of the next header.
  expected.replace(expected.find("NotANumber=12abc\r\n") + 18, 0, "AppendExist=0\r\n");
  // A new section goes to the end, set off by a blank line, and takes over the file's CR LF.
  expected += "\r\n[Channel5]\r\nCoupleMode=2\r\n";
  EXPECT_EQ(ReadAll(At("keep.ini")), expected);

  // Removing a key or a section must take out its own lines only; the malformed line and the
  // orphan key have to survive both.
  ini.DeleteKey("settings", "Empty");
  ini.EraseSection("CHANNEL3");
  const std::string after = ReadAll(At("keep.ini"));
  EXPECT_EQ(after.find("Empty="), std::string::npos);
  EXPECT_EQ(after.find("[channel3]"), std::string::npos);
  EXPECT_EQ(after.find("Logged=-1"), std::string::npos);
  EXPECT_NE(after.find("Broken line without equals\r\n"), std::string::npos);
  EXPECT_NE(after.find("orphan=before any section\r\n"), std::string::npos);
}

TEST_F(IniFileTest, NewFilesAndValuesThatCannotBreakLines) {
  vcl::IniFile ini(At("new.ini").string());
  // Each line-break character becomes a blank, hence the two blanks in the result. Written as they
  // are, they would begin a second line and make Injected a key of its own.
  ini.WriteString("Settings", "LogName", "a\r\nInjected=1");
  ini.WriteFloat("Settings", "Gain", 2.5);
  ini.WriteBool("Settings", "IncludeHeader", true);
  EXPECT_EQ(ReadAll(At("new.ini")), "[Settings]\nLogName=a  Injected=1\nGain=2.5\nIncludeHeader=1\n");
  EXPECT_FALSE(ini.ValueExists("Settings", "Injected"));
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Settings", "Gain", 0), 2.5);
  // A file without a final line end gets one only when it changes.
  WriteFile(At("tail.ini"), "[A]\nk=1");
  vcl::IniFile tail(At("tail.ini").string());
  // The value is already 1, so the bytes stay as they are, without a final line end. Adding j then
  // has to end the line of k first, or the two would run together.
  tail.WriteString("A", "k", "1");
  EXPECT_EQ(ReadAll(At("tail.ini")), "[A]\nk=1");
  tail.WriteString("A", "j", "2");
  EXPECT_EQ(ReadAll(At("tail.ini")), "[A]\nk=1\nj=2\n");
}

TEST_F(IniFileTest, BareNamesLiveInOurConfigurationFolder) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // A copy, since changing the variable may invalidate the pointer that getenv returned.
  const std::string previous = saved != nullptr ? saved : "";
  // Points the configuration folder into the scratch folder, so that the user's own settings are
  // neither read nor written.
  setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  vcl::IniFile ini("rawlist.ini");
  EXPECT_EQ(ini.FileName(), (dir_ / "config" / "corvane" / "rawlist.ini").string());
  EXPECT_EQ(ini.ReadString("Settings", "BinFileName", "stream.bin"), "stream.bin");
  // Neither the folder nor its parent exists yet; the write creates them.
  ini.WriteString("Settings", "BinFileName", "/data/stream.bin");
  EXPECT_EQ(ReadAll(dir_ / "config" / "corvane" / "rawlist.ini"), "[Settings]\nBinFileName=/data/stream.bin\n");
  struct stat info {};
  ASSERT_EQ(stat((dir_ / "config" / "corvane").c_str(), &info), 0);
  // The mask leaves only the permission bits: the new folder is open to its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A relative setting is passed over, as the desktop's rules say.
  setenv("XDG_CONFIG_HOME", "relative/config", 1);
  // A search from the back that may start only at position 0 asks whether the path begins with a
  // slash, so the relative value was not used.
  EXPECT_EQ(vcl::IniFile::ConfigFolder().rfind("/", 0), 0u);
  EXPECT_NE(vcl::IniFile::ConfigFolder().find("/.config/corvane"), std::string::npos);
  // A variable that was not set is removed again, since an empty one would not be the same state.
  if (saved != nullptr) {
    setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

TEST_F(IniFileTest, WhatIsNoFileReadsAsEmptyAndIsNeverReplaced) {
  fs::create_directories(At("folder.ini"));
  ASSERT_EQ(mkfifo(At("fifo.ini").c_str(), 0600), 0);
  for (const char* name : {"folder.ini", "fifo.ini", "missing.ini"}) {
    vcl::IniFile ini(At(name).string());
    EXPECT_EQ(ini.ReadInteger("Settings", "Board", 1), 1) << name;  // a FIFO would block here
    EXPECT_TRUE(ini.ReadSections().empty()) << name;
  }
  for (const char* name : {"folder.ini", "fifo.ini"}) {
    vcl::IniFile ini(At(name).string());
    try {
      ini.WriteInteger("Settings", "Board", 2);
      ADD_FAILURE() << name << " was written";
    } catch (const vcl::EIniFileException& e) {
      EXPECT_EQ(e.Message(), "Unable to write to " + At(name).string());
    }
  }
  EXPECT_TRUE(fs::is_directory(At("folder.ini")));
  EXPECT_TRUE(fs::is_fifo(At("fifo.ini")));
  // The two entries are the folder and the FIFO: missing.ini was only read, and reading does not
  // create it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);  // no temporaries left
}

TEST_F(IniFileTest, SeveralChangesLandInOneWriteOrNotAtAll) {
  vcl::IniFile ini(At("batch.ini").string());
  ini.WriteInteger("Settings", "Board", 1);
  // The callback edits the document in memory and the result is written afterwards. Board changes
  // in place, so Settings stays first, and the three new sections follow in the order they were
  // set.
  ini.Modify([](vcl::IniDocument& doc) {
    for (int n = 0; n < 3; ++n) doc.Set("Channel" + std::to_string(n), "Logged", "1");
    doc.Set("Settings", "Board", "2");
  });
  EXPECT_EQ(ReadAll(At("batch.ini")), "[Settings]\nBoard=2\n\n[Channel0]\nLogged=1\n\n[Channel1]\nLogged=1\n\n[Channel2]\nLogged=1\n");
  fs::create_directories(At("folder.ini"));
  vcl::IniFile folder(At("folder.ini").string());
  // A folder cannot be replaced by a file, so the change is dropped as a whole and the caller
  // learns of it by the exception.
  EXPECT_THROW(folder.Modify([](vcl::IniDocument& doc) { doc.Set("Settings", "Board", "3"); }), vcl::EIniFileException);
}

TEST_F(IniFileTest, LongLinesAndBinaryBytesAreKeptWhole) {
  // Far longer than a usual line buffer, so a reader that cuts lines into pieces would show up
  // here.
  const std::string longValue(100000, 'v');
  WriteFile(At("long.ini"), std::string("[S]\nlong=") + longValue + "\nbin=\x01\x02\xff\n" + std::string(5000, 'x') + "\n");
  vcl::IniFile ini(At("long.ini").string());
  EXPECT_EQ(ini.ReadString("S", "long", ""), longValue);
  EXPECT_EQ(ini.ReadString("S", "bin", ""), "\x01\x02\xff");
  ini.WriteString("S", "added", "1");
  // The row of x has no "=" and is no key. The new key therefore goes behind bin, the section's
  // last key, and not behind its last line.
  EXPECT_EQ(ReadAll(At("long.ini")),
            std::string("[S]\nlong=") + longValue + "\nbin=\x01\x02\xff\nadded=1\n" + std::string(5000, 'x') + "\n");

  // Too large a file is neither read nor rewritten.
  WriteFile(At("huge.ini"), "[S]\nk=1\n" + std::string(vcl::IniFile::kMaxFileSize, ';'));
  vcl::IniFile huge(At("huge.ini").string());
  EXPECT_EQ(huge.ReadInteger("S", "k", 0), 0);
  EXPECT_THROW(huge.WriteInteger("S", "k", 2), vcl::EIniFileException);
}

TEST_F(IniFileTest, LinksAreWrittenThroughAndConcurrentWritersAllLand) {
  WriteFile(At("real.ini"), "[S]\n");
  fs::create_symlink(At("real.ini"), At("link.ini"));
  vcl::IniFile link(At("link.ini").string());
  // Replacing the link itself would leave real.ini unchanged and put a regular file in the link's
  // place; the target has to change and the link has to stay.
  link.WriteInteger("S", "k", 5);
  EXPECT_TRUE(fs::is_symlink(At("link.ini")));
  EXPECT_EQ(ReadAll(At("real.ini")), "[S]\nk=5\n");

  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      // Each thread has its own object, so they meet only at the file. Reading, changing and
      // writing back must be one step among all four: if two writers started from the same old
      // text, the later would erase the earlier's key and a section would end with fewer than ten.
      vcl::IniFile ini(At("shared.ini").string());
      for (int i = 0; i < 10; ++i) ini.WriteInteger("Channel" + std::to_string(t), "Key" + std::to_string(i), i);
    });
  for (std::thread& w : writers) w.join();
  vcl::IniFile shared(At("shared.ini").string());
  for (int t = 0; t < 4; ++t) EXPECT_EQ(shared.ReadSection("Channel" + std::to_string(t)).size(), 10u) << t;
}

TEST(IniDocument, ParsesTextInMemory) {
  // Find leaves out the blanks around the "=" and the value, and takes off single quotes as well
  // as double ones.
  vcl::IniDocument doc = vcl::IniDocument::Parse("[A]\nx = 1 \n[B]\r\ny='q'\n");
  std::string value;
  ASSERT_TRUE(doc.Find("a", "X", value));
  EXPECT_EQ(value, "1");
  ASSERT_TRUE(doc.Find("b", "y", value));
  EXPECT_EQ(value, "q");
  doc.Set("a", "z", "2");
  EXPECT_EQ(doc.Text(), "[A]\nx = 1 \nz=2\n[B]\ny='q'\n");
}

}  // namespace

namespace {

// Any text, however broken, comes back byte for byte when nothing is changed, and a change
// touches only its own line.
TEST(IniDocument, ArbitraryTextRoundTrips) {
  // Mostly characters with a meaning in the format, so random texts are full of half-made headers,
  // keys and quotes; the last one is a byte outside ASCII.
  static constexpr char kAlphabet[] = "[]=; \t\"'Ab1\n\xff";
  // The fixed seed gives the same texts in every run, so the round number in a failure is enough
  // to find its text again.
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const std::size_t length = next() % 200;
    // The low bits of such a generator repeat after a few steps, so the shift drops them. The - 1
    // leaves out the closing null of the alphabet.
    for (std::size_t i = 0; i < length; ++i) text += kAlphabet[(next() >> 8) % (sizeof kAlphabet - 1)];
    // The empty text gets its turn in every round, as a random length of 0 is rare.
    for (const std::string& candidate : {text, std::string()}) {
      std::string sample = candidate;
      if (round % 2 == 1) {  // the same text with CRLF line ends
        sample.clear();
        for (char c : candidate) sample += c == '\n' ? std::string("\r\n") : std::string(1, c);
      }
      vcl::IniDocument doc = vcl::IniDocument::Parse(sample);
      ASSERT_EQ(doc.Text(), sample) << round;
      std::string value;
      (void)doc.Find("A", "b", value);
      // The alphabet lacks most letters of this name, so the section cannot exist yet and Set has
      // to add it.
      doc.Set("New Section", "Key", "1");
      ASSERT_TRUE(doc.Find("new section", "KEY", value));
      EXPECT_EQ(value, "1");
      // Everything up to the last line end must still stand at the start of the new text. Without
      // a line end, npos + 1 wraps to 0 and the compared part is empty; an unfinished last line is
      // not compared.
      EXPECT_EQ(doc.Text().rfind(sample.substr(0, sample.rfind('\n') + 1), 0), 0u) << round;
    }
  }
}

}  // namespace
