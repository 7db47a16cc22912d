// The program with a stub opener on PATH that records what it was asked to open.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using tools::test::RecordedArguments;
using tools::test::RunProgram;

class Setuplaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tools::test::ScratchFolder("setuplaunch");
    tools::test::WriteStub(dir_ / "bin", "xdg-open", dir_ / "opened", 0, true);
    fs::create_directories(dir_ / "home");
  }
  tools::test::ProgramRun Run(const std::vector<std::string>& args) {
    fs::remove(dir_ / "opened");
    return RunProgram(SETUPLAUNCH_PATH, args, dir_,
                      {"PATH=" + (dir_ / "bin").string(), "HOME=" + (dir_ / "home").string()});
  }
  fs::path dir_;
};

TEST_F(Setuplaunch, OpensTheDocumentItIsGiven) {
  std::ofstream(dir_ / "read me.txt") << "text";
  EXPECT_EQ(Run({(dir_ / "read me.txt").string()}).exitCode, 0);
  EXPECT_EQ(RecordedArguments(dir_ / "opened"), std::vector<std::string>{(dir_ / "read me.txt").string()});
  // Words of the command line are one path, however long.
  const std::string part(150, 'n');
  fs::create_directories(dir_ / "a b" / part);
  std::ofstream(dir_ / "a b" / part / part) << "text";
  EXPECT_EQ(Run({"a", "b/" + part + "/" + part}).exitCode, 0);
  EXPECT_EQ(RecordedArguments(dir_ / "opened"), std::vector<std::string>{"a b/" + part + "/" + part});
  // A name that would be a command to a shell is only ever a name.
  EXPECT_EQ(Run({"notes; touch pwned"}).exitCode, 1);
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

// The opener takes a leading "-" for an option: a document named so goes to it as a path. Words
// that look like options are the document too; only help opens nothing.
TEST_F(Setuplaunch, WordsThatBeginWithADashAreTheDocumentAndHelpOpensNothing) {
  std::ofstream(dir_ / "-notes.txt") << "text";
  EXPECT_EQ(Run({"-notes.txt"}).exitCode, 0);
  EXPECT_EQ(RecordedArguments(dir_ / "opened"), std::vector<std::string>{"./-notes.txt"});
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"-x"}, {"--"}, {"--version"}, {"-x", "--", "a"}, {"--help; touch pwned"}}) {
    std::string document;
    for (const std::string& w : words) document += (document.empty() ? "" : " ") + w;
    std::ofstream(dir_ / document) << "text";
    EXPECT_EQ(Run(words).exitCode, 0) << document;
    EXPECT_EQ(RecordedArguments(dir_ / "opened"), std::vector<std::string>{"./" + document});
  }
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  const tools::test::ProgramRun help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: setuplaunch [DOCUMENT]", 0), 0u) << help.out;
  EXPECT_FALSE(fs::exists(dir_ / "opened"));
}

TEST_F(Setuplaunch, WithoutTheInstallerDocumentItShowsTheHomeFolderAndEndsWithOne) {
  EXPECT_EQ(Run({}).exitCode, 1);
  EXPECT_EQ(RecordedArguments(dir_ / "opened"), std::vector<std::string>{(dir_ / "home").string()})
      << "the last thing opened is the home folder";
  std::ofstream(dir_ / "oxa_ntvn_installer.hta") << "<html></html>";
  EXPECT_EQ(Run({}).exitCode, 0);
  EXPECT_EQ(RecordedArguments(dir_ / "opened"), std::vector<std::string>{"oxa_ntvn_installer.hta"});
  // An opener that ran and failed speaks for itself; with none at all the program names the one
  // it looked for.
  fs::remove(dir_ / "oxa_ntvn_installer.hta");
  EXPECT_EQ(Run({}).err, "");
  fs::remove(dir_ / "bin" / "xdg-open");
  const tools::test::ProgramRun none = Run({});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, "setuplaunch: no desktop opener: xdg-open could not be started (No such file or directory)\n");
}

}  // namespace
