#include "vcl/Shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(std::getenv("TEST_SCRATCH_DIR")) / "shell" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fifo_ = dir_ / "arguments";
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    // A stand-in opener and program: they write their arguments, one a line, into the FIFO
    // (and the folder they run in), and fail for a target named "missing".
    Script("opener", "printf '%s\\n' \"$@\" > '" + fifo_.string() + "'\n[ \"$1\" != missing ]\n");
    Script("program", "{ pwd; printf '%s\\n' \"$@\"; } > '" + fifo_.string() + "'\n");
  }
  void Script(const char* name, const std::string& body) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
  }
  // Blocks until the stand-in has written and closed the FIFO: no waiting on the clock.
  std::string Received() const {
    const int fd = open(fifo_.c_str(), O_RDONLY);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
  }

  fs::path dir_;
  fs::path fifo_;
};

TEST_F(ShellTest, TheOpenerGetsTheTargetAsItsOneArgument) {
  vcl::SystemShell shell((dir_ / "opener").string());
  // What a shell would split or run stays one argument.
  const std::string target = "/data/my file; touch injected $(id) `id` 'q'";
  vcl::LaunchResult result;
  std::thread open([&] { result = shell.Open(target); });
  EXPECT_EQ(Received(), target + "\n");
  open.join();
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_FALSE(fs::exists(dir_ / "injected"));

  // A name that begins with "-" would be an option to the opener: it goes as a path.
  std::thread dashed([&] { result = shell.Open("--help"); });
  EXPECT_EQ(Received(), "./--help\n");
  dashed.join();
  std::thread dashedFolder([&] { result = shell.Explore("-data"); });
  EXPECT_EQ(Received(), "./-data\n");
  dashedFolder.join();

  std::thread missing([&] { result = shell.Open("missing"); });
  EXPECT_EQ(Received(), "missing\n");
  missing.join();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.exitCode, 1);

  std::thread explore([&] { result = shell.Explore(""); });
  EXPECT_FALSE(Received().empty());  // the home folder
  explore.join();
  EXPECT_TRUE(result.ok);
}

TEST_F(ShellTest, ProgramsStartByArgumentVectorInTheirFolder) {
  vcl::SystemShell shell;
  const vcl::LaunchResult started =
      shell.Start((dir_ / "program").string(), {"-DCVROOT=/opt/corvane", "cveb", "C:\\Program Files\\VEE"}, dir_.string());
  ASSERT_TRUE(started.ok) << started.error;
  EXPECT_EQ(Received(), dir_.string() + "\n-DCVROOT=/opt/corvane\ncveb\nC:\\Program Files\\VEE\n");

  const vcl::LaunchResult absent = shell.Start("no-such-program-of-ours", {}, {});
  EXPECT_FALSE(absent.ok);
  EXPECT_EQ(absent.error, ENOENT);
  EXPECT_FALSE(vcl::SystemShell("no-such-opener-of-ours").Open("x").ok);
}

TEST(RecordingShell, RecordsAndAnswersInTurn) {
  vcl::RecordingShell recorder;
  recorder.QueueResult(vcl::LaunchResult{false, 0, 2});
  EXPECT_FALSE(vcl::CurrentShell().Open("oxa_ntvn_installer.hta").ok);
  EXPECT_TRUE(vcl::CurrentShell().Explore("").ok);
  EXPECT_TRUE(vcl::CurrentShell().Start("javaw", {"-DCVROOT="}, "").ok);
  const auto requests = recorder.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].verb, "open");
  EXPECT_EQ(requests[0].target, "oxa_ntvn_installer.hta");
  EXPECT_EQ(requests[1].verb, "explore");
  EXPECT_EQ(requests[2].arguments, std::vector<std::string>{"-DCVROOT="});
}

}  // namespace
