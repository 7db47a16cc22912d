/*
 * Puts ProfileFile through real files on disk. The fixture hands each test an empty folder and a
 * path in it; a test writes raw bytes there, loads them, then reads keys or sets them and saves.
 * Results are compared as whole file text, so a lost comment, a moved line or a changed line
 * ending shows up. Load fills a reason text when it refuses a file, and the tests hold that
 * wording fixed too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "OxaDlabProfile.h"

namespace {

namespace fs = std::filesystem;
using oxadl::ProfileFile;

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TEST_SCRATCH_DIR must be set. The folder is emptied first because one test counts its
    // entries and another needs the settings file to be absent.
    folder = fs::path(std::getenv("TEST_SCRATCH_DIR")) / "profile";
    fs::remove_all(folder);
    fs::create_directories(folder);
    path = (folder / "settings.ini").string();
  }
  // Binary mode keeps CR and LF as given. The temporary stream closes at the end of the statement,
  // so the text is on disk before Load opens it.
  void Write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string Read() {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path folder;
  std::string path;
};

TEST_F(ProfileTest, ReadsKeysWithoutCaseAndCutsValuesToTheCallersRoom) {
  Write("[NETVANE]\r\n  IOM0 = ntvn://192.168.100.2 \r\n; note\n\n[Other]\niom0=other\n");
  ProfileFile ini;
  std::string why;
  ASSERT_EQ(ini.Load(path, why), ProfileFile::Status::Read) << why;
  EXPECT_EQ(ini.Get("Netvane", "iom0", "done", 64), "ntvn://192.168.100.2");
  EXPECT_EQ(ini.Get("Netvane", "iom0", "done", 8), "ntvn://");
  EXPECT_EQ(ini.Get("Netvane", "iom1", "done", 64), "done");
  EXPECT_EQ(ini.Get("Other", "iom0", "done", 64), "other");
  EXPECT_EQ(ini.Get("Netvane", "iom0", "done", 0), "");
}

TEST_F(ProfileTest, SetKeepsEveryOtherLineAndSaveReplacesTheFileWhole) {
  Write("; mine\n[Netvane]\niom0=a\n\n[Other]\nx=1\n");
  ProfileFile ini;
  std::string why;
  ASSERT_EQ(ini.Load(path, why), ProfileFile::Status::Read);
  ini.Set("netvane", "IOM0", "b");
  // iom1 is new, so it lands right behind iom0 and before the blank line; the unknown section New
  // is appended at the end.
  ini.Set("Netvane", "iom1", "c");
  ini.Set("New", "k", "v");
  ASSERT_TRUE(ini.Save(path, why)) << why;
  EXPECT_EQ(Read(), "; mine\n[Netvane]\niom0=b\niom1=c\n\n[Other]\nx=1\n[New]\nk=v\n");
  // Nothing is left behind beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::others_read, fs::perms::others_read);
}

TEST_F(ProfileTest, LinesEndedInCrLfAreWrittenBackSo) {
  // A value that itself ends in CR keeps it: written back with a plain LF it would lose it.
  Write("[Netvane]\r\niom0=a\r\r\n");
  ProfileFile ini;
  std::string why;
  ASSERT_EQ(ini.Load(path, why), ProfileFile::Status::Read);
  ini.Set("Netvane", "iom1", "b");
  ASSERT_TRUE(ini.Save(path, why)) << why;
  // The lines that were loaded keep their CR LF, while the added iom1 ends in a plain LF.
  EXPECT_EQ(Read(), "[Netvane]\r\niom0=a\r\r\niom1=b\n");
  ProfileFile again;
  ASSERT_EQ(again.Load(path, why), ProfileFile::Status::Read);
  EXPECT_EQ(again.Get("Netvane", "iom0", "done", 64), "a\r");
}

TEST_F(ProfileTest, HashCommentsQuotesAndRepeatedSectionsKeepTheirOwnRules) {
  Write("# mine=1\n[Netvane]\niom0=\"ntvn://10.0.0.1\"\n[Other]\nx=1\n[netvane]\niom1=ntvn://10.0.0.2\n");
  ProfileFile ini;
  std::string why;
  ASSERT_EQ(ini.Load(path, why), ProfileFile::Status::Read) << why;
  EXPECT_EQ(ini.Get("Netvane", "iom0", "done", 64), "\"ntvn://10.0.0.1\"");
  EXPECT_EQ(ini.Get("Netvane", "iom1", "done", 64), "ntvn://10.0.0.2");
  // A new key goes behind the last key of the section's last stand.
  ini.Set("Netvane", "iom2", "ntvn://10.0.0.3");
  // iom1 exists and is changed in place, so iom2 stands behind it although it was set first.
  ini.Set("Netvane", "iom1", "ntvn://10.0.0.4");
  ASSERT_TRUE(ini.Save(path, why)) << why;
  EXPECT_EQ(Read(), "# mine=1\n[Netvane]\niom0=\"ntvn://10.0.0.1\"\n[Other]\nx=1\n[netvane]\niom1=ntvn://10.0.0.4\n"
                    "iom2=ntvn://10.0.0.3\n");
}

TEST_F(ProfileTest, TextsThatAreNoSuchFileAreDamaged) {
  // The limits are passed by one: "iom0=" and 1020 letters make 1025 characters. The text with a
  // NUL needs its length of 18, or the string would end at the NUL.
  const struct {
    std::string text, why;
  } cases[] = {
      {"[Netvane\n", "line 1 is no section header"},
      {"[Netvane]x\n", "line 1 is no section header"},
      {"[]\niom0=a\n", "line 1 is no section header"},
      {"iom0=a\n[Netvane]\n", "line 1 is no \"key=value\" line of a section"},
      {"[Netvane]\n=a\n", "line 2 is no \"key=value\" line of a section"},
      {"[Netvane]\r\niom0\r\n", "line 2 is no \"key=value\" line of a section"},
      {"[ ]\niom0=a\n", "line 2 is no \"key=value\" line of a section"},
      {"[Netvane]\niom0=" + std::string(1020, 'a') + "\n", "line 2 is longer than 1024 characters"},
      {std::string("[Netvane]\niom0=a\0\n", 18), "it holds binary data"},
      {std::string(ProfileFile::kMaxFileSize + 1, ';'), "larger than 65536 bytes"},
  };
  for (const auto& c : cases) {
    Write(c.text);
    ProfileFile ini;
    std::string why;
    EXPECT_EQ(ini.Load(path, why), ProfileFile::Status::Damaged) << c.why;
    EXPECT_EQ(why, c.why);
    // A refused file leaves no keys behind, even those ahead of the bad line, so the default comes
    // back.
    EXPECT_EQ(ini.Get("Netvane", "iom0", "done", 64), "done") << c.why;
  }
}

TEST_F(ProfileTest, MissingFilesAndUnwritableFoldersAreReported) {
  ProfileFile ini;
  std::string why;
  EXPECT_EQ(ini.Load(path, why), ProfileFile::Status::Missing);
  ini.Set("Netvane", "iom0", "x");
  // Save does not create the folder "none". Nothing was written at path either, so a directory can
  // take its place below.
  EXPECT_FALSE(ini.Save((folder / "none" / "settings.ini").string(), why));
  EXPECT_FALSE(why.empty());
  fs::create_directories(path);  // a folder where the file should be
  EXPECT_EQ(ini.Load(path, why), ProfileFile::Status::Damaged);
}

}  // namespace
