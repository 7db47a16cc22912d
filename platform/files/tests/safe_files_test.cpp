/*
 * Runs the file functions against real files in a scratch folder per test and compares the
 * messages, modes and contents left behind. The fixture empties that folder first, so a rerun
 * starts afresh, and it needs TEST_SCRATCH_DIR in the environment. One case gives a folder to
 * another user, so that test has to run as root. The printable cases use no files, only a table of
 * inputs and outputs.
 */
#include "platform_files/safe_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace corvane::files;

// Only has to differ from the user running the tests and from root, which check_private_folder
// accepts as an owner; the expected message below repeats the number.
constexpr uid_t kOtherUser = 54321;

// A file that cannot be opened reads as "", so a comparison with real contents also proves that
// the file is there.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SafeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(std::getenv("TEST_SCRATCH_DIR")) / "files" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // create_directories goes by the umask, so the mode is set outright to 0700.
    fs::permissions(dir_, fs::perms::owner_all);
  }
  std::string at(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(SafeFiles, FoldersMustBeTheUsersOwnAndClosedToOthers) {
  // The mode is set by chmod after the folder exists, because the umask would trim bits such as
  // those of 0777 at creation. Returning the path lets a table row create its folder and name it
  // at once.
  const auto made = [&](const char* name, mode_t mode, uid_t owner) {
    fs::create_directories(dir_ / name);
    EXPECT_EQ(::chmod(at(name).c_str(), mode), 0);
    EXPECT_EQ(::chown(at(name).c_str(), owner, owner), 0) << "the tests need to run as root";
    return at(name);
  };
  { std::ofstream(at("a-file")) << "x"; }
  ASSERT_EQ(::symlink(made("real", 0700, ::geteuid()).c_str(), at("link").c_str()), 0);
  // Rows with create set also show what creation must not hide: mkdir fails on "a-file" and the
  // type check reports it, while the relative and empty paths are refused before any folder is
  // made.
  struct Case {
    std::string path;
    bool create;
    std::string problem;  // "" when usable
  } cases[] = {
      {made("mine", 0700, ::geteuid()), false, ""},
      {made("readable", 0755, ::geteuid()), false, ""},
      {at("link"), false, ""},  // a link to a folder of ours is that folder
      {at("new/deep/folder"), true, ""},
      {at("missing"), false, at("missing") + ": No such file or directory"},
      {made("open", 0777, ::geteuid()), false, "folder " + at("open") + " can be written by other users (mode 0777)"},
      {made("sticky", 01777, ::geteuid()), false,
       "folder " + at("sticky") + " can be written by other users (mode 1777)"},
      {made("group", 0770, ::geteuid()), false, "folder " + at("group") + " can be written by other users (mode 0770)"},
      {made("foreign", 0700, kOtherUser), false, "folder " + at("foreign") + " belongs to another user (uid 54321)"},
      {at("a-file"), true, at("a-file") + " is not a folder"},
      {"relative/state", true, "\"relative/state\" is not an absolute path"},
      {"", true, "no folder given"},
  };
  for (const Case& c : cases) EXPECT_EQ(check_private_folder(c.path, c.create), c.problem) << c.path;
  EXPECT_TRUE(fs::is_directory(dir_ / "new/deep/folder"));
  // Folders made on the way get 0700, not the 0755 that a usual umask would leave.
  EXPECT_EQ(fs::status(dir_ / "new/deep/folder").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  // A relative path would have been created under the current directory, so that is where to look.
  EXPECT_FALSE(fs::exists("relative"));
}

// Nothing that is not a regular file is opened as one, and nothing blocks on the way.
TEST_F(SafeFiles, OnlyRegularFilesOpenAndNoneThroughALink) {
  { std::ofstream(at("target")) << "secret"; }
  ASSERT_EQ(::symlink(at("target").c_str(), at("link").c_str()), 0);
  ASSERT_EQ(::symlink(at("nowhere").c_str(), at("dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  // The rows reach the refusal by two routes. A link, a write-only FIFO and a folder opened for
  // writing fail in open and are explained by lstat; a read-only FIFO or folder opens and is then
  // refused by fstat. A blocking open of the FIFO would hang the test.
  struct Case {
    const char* name;
    int flags;
    std::string problem;
  } cases[] = {
      {"link", O_RDONLY, at("link") + " is a symbolic link"},
      {"link", O_WRONLY | O_CREAT | O_TRUNC, at("link") + " is a symbolic link"},
      {"dangling", O_RDWR | O_CREAT, at("dangling") + " is a symbolic link"},
      {"fifo", O_RDONLY, at("fifo") + " is not a regular file"},
      {"fifo", O_WRONLY, at("fifo") + " is not a regular file"},
      {"fifo", O_RDWR | O_CREAT, at("fifo") + " is not a regular file"},
      {"folder", O_RDONLY, at("folder") + " is not a regular file"},
      {"folder", O_RDWR | O_CREAT, at("folder") + " is not a regular file"},
  };
  for (const Case& c : cases) {
    std::string problem;
    UniqueFd fd = open_regular(at(c.name), c.flags, 0600, problem);
    EXPECT_FALSE(fd.valid()) << c.name;
    EXPECT_EQ(problem, c.problem) << c.name;
  }
  // O_TRUNC through the link would have emptied this file, and O_CREAT through the dangling one
  // would have made "nowhere".
  EXPECT_EQ(read_all(dir_ / "target"), "secret");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));

  // Starts non-empty to show that open_regular clears it even when it has nothing to report.
  std::string problem = "stale";
  UniqueFd missing = open_regular(at("missing"), O_RDONLY, 0, problem);
  EXPECT_FALSE(missing.valid());
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(problem, "");  // a missing file is for the caller to judge
  UniqueFd plain = open_regular(at("target"), O_RDONLY, 0, problem);
  ASSERT_TRUE(plain.valid()) << problem;
  // O_NONBLOCK is needed only for the open, so a caller must get the descriptor back without it.
  EXPECT_EQ(::fcntl(plain.get(), F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(SafeFiles, LockFilesAreNeverFollowedAndReportAHolder) {
  std::string problem;
  UniqueFd held = lock_file(at("a.lock"), LOCK_EX, problem);
  ASSERT_TRUE(held.valid()) << problem;
  EXPECT_EQ(fs::status(dir_ / "a.lock").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // flock belongs to the open file description, so a second open conflicts even within one
  // process. held must stay in scope for that, and LOCK_NB keeps the test from waiting on itself.
  UniqueFd second = lock_file(at("a.lock"), LOCK_EX | LOCK_NB, problem);
  EXPECT_FALSE(second.valid());
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(problem, "");

  ASSERT_EQ(::symlink(at("elsewhere").c_str(), at("b.lock").c_str()), 0);
  UniqueFd linked = lock_file(at("b.lock"), LOCK_EX, problem);
  EXPECT_FALSE(linked.valid());
  EXPECT_EQ(problem, at("b.lock") + " is a symbolic link");
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
}

TEST_F(SafeFiles, ReplacingAFileCleansWhatKilledWritersLeftAndFollowsNoLink) {
  const std::string target = at("image");
  { std::ofstream(at("victim")) << "keep me"; }
  // A killed writer's temporaries, one of them a planted link; and a link planted as the target.
  { std::ofstream(target + ".tmp.123") << "half"; }
  ASSERT_EQ(::symlink(at("victim").c_str(), (target + ".tmp.ABCDEF").c_str()), 0);
  ASSERT_EQ(::symlink(at("victim").c_str(), target.c_str()), 0);
  { std::ofstream(at("image-other.tmp.1")) << "not ours"; }

  // The 0640 below differs from the 0600 that mkostemp gives, so the mode check proves that the
  // requested mode was applied.
  const std::vector<std::uint8_t> bytes{'n', 'e', 'w'};
  std::string problem;
  ASSERT_TRUE(replace_file(target, bytes, 0640, problem)) << problem;
  EXPECT_EQ(read_all(target), "new");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Neither removing the planted temporary nor renaming over the planted target reached the file
  // both links point to.
  EXPECT_EQ(read_all(dir_ / "victim"), "keep me");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename().string());
  // Directory order is unspecified, so the names are sorted before they are compared as a whole.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"image", "image-other.tmp.1", "victim"}));
}

TEST_F(SafeFiles, AFailedReplacementLeavesNoTemporary) {
  const std::string target = at("image");
  fs::create_directory(target);  // rename cannot put a file over a folder
  std::string problem;
  EXPECT_FALSE(replace_file(target, std::vector<std::uint8_t>{1, 2}, 0600, problem));
  // The temporary is written without trouble and only the rename fails, so the message names the
  // target.
  EXPECT_NE(problem.find(target), std::string::npos) << problem;
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++entries;
  // The one entry is the folder standing in for the target; a second would be the temporary.
  EXPECT_EQ(entries, 1u);
}

TEST(Printable, ControlCharactersAndBrokenTextAreEscaped) {
  // The row with a NUL passes its length, 3 + 1 + 4 = 8, since a view made from the literal alone
  // would end at "nul". ED A0 80 decodes to 0xD800, the first surrogate, so its three bytes are
  // escaped one by one.
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"0x111:serial=12", "0x111:serial=12"},
      {"a\nforged line", "a\\nforged line"},
      {"\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
      {"tab\tcr\r", "tab\\tcr\\r"},
      {"back\\slash", "back\\\\slash"},
      {std::string_view("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7F", "del\\x7F"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},  // UTF-8 stays
      {"csi\xC2\x9B", "csi\\xC2\\x9B"},                 // a C1 control in UTF-8
      {"raw\x9B", "raw\\x9B"},                           // a C1 control as a byte
      {"cut\xE2\x82", "cut\\xE2\\x82"},                  // a sequence cut short
      {"long\xC0\xAF", "long\\xC0\\xAF"},                // an overlong form
      {"surrogate\xED\xA0\x80", "surrogate\\xED\\xA0\\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(printable(c.in), c.out);
}

}  // namespace
