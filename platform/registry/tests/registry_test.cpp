/*
 * Drives the registry store through its public calls and checks both the returned status and what
 * ends up in the folder. In the fixture tests a key is created through one store, then read
 * through another handle, a second store over the same folder or a forked process, so state has to
 * travel through the shared files. Some tests put files, links or pipes into the folder by hand
 * first and check that the store refuses them or leaves them alone. The last tests leave the
 * fixture and change environment variables to see which folder the default store picks. The run
 * needs CORVANE_REGISTRY_DIR and TEST_SCRATCH_DIR set, and root rights for the case that changes a
 * folder's owner.
 */
#include "registry/registry.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace corvane::registry;

// Each test gets a fresh store below the program's registry folder.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("CORVANE_REGISTRY_DIR");
    // A path built from a null pointer is undefined, so this has to stop first; a fatal failure in
    // SetUp also keeps the test body from running.
    ASSERT_NE(base, nullptr);
    // The test's own name is the folder name, so DeletingValuesAndKeys works in
    // <base>/DeletingValuesAndKeys and tests do not see each other's files.
    dir_ = fs::path(base) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clears what an earlier run left but creates nothing:
    // MissingThingsAndTypeMismatchesAreReported relies on the folder being absent at the start.
    fs::remove_all(dir_);
    store_ = Store(dir_);
  }

  // Returns a value, so it cannot use ASSERT; after a failed creation the test goes on with
  // whatever key it got, and the path is printed with the failure.
  Key Create(Root root, std::string_view path) {
    Key key;
    EXPECT_EQ(store_.CreateKey(root, path, key), Status::Ok) << path;
    return key;
  }

  fs::path dir_;
  // Starts over an empty path because the folder is not known until the test's name is; SetUp
  // assigns the real store before any test body runs.
  Store store_{fs::path{}};
};

// Writes through one store and reads through a second one made over the same folder.
TEST_F(RegistryTest, ValuesSurviveInTheFilesForTheNextReader) {
  Key key = Create(Root::LocalMachine, "Software\\Oxa\\OOP");
  ASSERT_EQ(key.SetString("PluginDir", "/opt/oxa/plugins"), Status::Ok);
  // The largest 32-bit value, so a signed or narrowed conversion on the way to the file and back
  // would show.
  ASSERT_EQ(key.SetDword("TransferMode", 0xFFFFFFFFu), Status::Ok);
  // The empty name is the key's default value, the one the file's text form writes as @.
  ASSERT_EQ(key.SetString("", "default text"), Status::Ok);

  Key again;
  // This store is a temporary that is gone after the statement, while the key it opened is used
  // below: a key must not depend on the store object that opened it.
  ASSERT_EQ(Store(dir_).OpenKey(Root::LocalMachine, "Software\\Oxa\\OOP", again), Status::Ok);
  std::string text;
  std::uint32_t dword = 0;
  EXPECT_EQ(again.GetString("PluginDir", text), Status::Ok);
  EXPECT_EQ(text, "/opt/oxa/plugins");
  EXPECT_EQ(again.GetDword("TransferMode", dword), Status::Ok);
  EXPECT_EQ(dword, 0xFFFFFFFFu);
  EXPECT_EQ(again.GetString("", text), Status::Ok);
  EXPECT_EQ(text, "default text");

  // Writes leave no temporary file behind.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheCaseTheyWereMadeWith) {
  Key key = Create(Root::LocalMachine, "Software\\Oxa\\OOP");
  ASSERT_EQ(key.SetString("PluginDir", "a"), Status::Ok);

  Key other;
  ASSERT_EQ(store_.OpenKey(Root::LocalMachine, "SOFTWARE\\oxa\\oop", other), Status::Ok);
  // Writing under another spelling replaces the value and leaves its name alone, which is why one
  // value named PluginDir is expected further down.
  ASSERT_EQ(other.SetString("PLUGINDIR", "b"), Status::Ok);
  std::string text;
  // The first handle sees what the second one wrote, so a handle is no snapshot of its key.
  EXPECT_EQ(key.GetString("plugindir", text), Status::Ok);
  EXPECT_EQ(text, "b");

  std::vector<ValueInfo> values;
  ASSERT_EQ(key.Values(values), Status::Ok);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "PluginDir");

  Key software;
  ASSERT_EQ(store_.OpenKey(Root::LocalMachine, "software", software), Status::Ok);
  std::vector<std::string> names;
  ASSERT_EQ(software.SubKeyNames(names), Status::Ok);
  // The key was reached by lower-case names, yet the listing gives the spelling used at creation.
  EXPECT_EQ(names, std::vector<std::string>{"Oxa"});
}

// Keys and values are added out of order, and the mixed case of the names tells a case-blind order
// from a bytewise one.
TEST_F(RegistryTest, EnumerationIsSortedWithoutRegardToCase) {
  Key key = Create(Root::CurrentUser, "Software\\Quillon");
  Key child;
  for (const char* name : {"gamma", "Alpha", "beta"}) {
    ASSERT_EQ(key.CreateSubKey(name, child), Status::Ok);
    ASSERT_EQ(key.SetDword(name, 1), Status::Ok);
  }
  // This name decides the test: without regard to case the values run Alpha, beta, Delta, gamma
  // and it has index 2, while by bytes the capital D would put it before beta at index 1.
  ASSERT_EQ(key.SetString("Delta", "x"), Status::Ok);

  std::vector<std::string> names;
  ASSERT_EQ(key.SubKeyNames(names), Status::Ok);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  std::vector<ValueInfo> values;
  ASSERT_EQ(key.Values(values), Status::Ok);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[2].name, "Delta");
  EXPECT_EQ(values[2].type, ValueType::String);
  // Index 3 is gamma, which the loop wrote as a number.
  EXPECT_EQ(values[3].type, ValueType::Dword);
}

TEST_F(RegistryTest, RootKeysAreSeparateTrees) {
  Key machine = Create(Root::LocalMachine, "Software\\Oxa\\OOP");
  ASSERT_EQ(machine.SetDword("FirstTime", 1), Status::Ok);
  Key user;
  EXPECT_EQ(store_.OpenKey(Root::CurrentUser, "Software\\Oxa\\OOP", user), Status::NotFound);
  Key user2 = Create(Root::CurrentUser, "Software\\Oxa\\OOP");
  std::uint32_t dword = 0;
  // Creating the same path under the other root gives a key of its own, without the machine key's
  // value.
  EXPECT_EQ(user2.GetDword("FirstTime", dword), Status::NotFound);
  EXPECT_TRUE(fs::exists(dir_ / "HKEY_LOCAL_MACHINE.reg"));
  EXPECT_TRUE(fs::exists(dir_ / "HKEY_CURRENT_USER.reg"));
}

TEST_F(RegistryTest, MissingThingsAndTypeMismatchesAreReported) {
  Key key;
  // Nothing has been written yet: not even the directory exists, and reading creates none.
  EXPECT_EQ(store_.OpenKey(Root::LocalMachine, "Software", key), Status::NotFound);
  // A failed open must leave no trace on disk; the folder appears with the first write.
  EXPECT_FALSE(fs::exists(dir_));

  // One leading backslash is accepted, unlike the empty component inside a path that
  // UnsafeOrMalformedNamesAreRefused expects to fail.
  key = Create(Root::LocalMachine, "\\SYSTEM\\CurrentControlSet\\Services\\corvane\\Parameters");
  std::string text;
  std::uint32_t dword = 0;
  EXPECT_EQ(key.GetDword("TransferMode", dword), Status::NotFound);
  // The text holds a digit on purpose: reading it as a number must give WrongType, not a converted
  // 2.
  ASSERT_EQ(key.SetString("TransferMode", "2"), Status::Ok);
  EXPECT_EQ(key.GetDword("TransferMode", dword), Status::WrongType);
  ASSERT_EQ(key.SetDword("TransferMode", 2), Status::Ok);  // a write may change the type
  EXPECT_EQ(key.GetString("TransferMode", text), Status::WrongType);
  ValueType type{};
  EXPECT_EQ(key.GetValueType("transfermode", type), Status::Ok);
  EXPECT_EQ(type, ValueType::Dword);

  // A key that was never opened is bound to nothing, and reads and writes on it report NotFound.
  Key closed;
  EXPECT_EQ(closed.GetString("x", text), Status::NotFound);
  EXPECT_EQ(closed.SetDword("x", 1), Status::NotFound);
}

TEST_F(RegistryTest, DeletingValuesAndKeys) {
  Key oop = Create(Root::LocalMachine, "Software\\Oxa\\OOP");
  ASSERT_EQ(oop.SetDword("A", 1), Status::Ok);
  EXPECT_EQ(oop.DeleteValue("a"), Status::Ok);
  EXPECT_EQ(oop.DeleteValue("a"), Status::NotFound);

  // Oxa still holds OOP, so the plain delete refuses and changes nothing; the steps below count on
  // both still being there.
  EXPECT_EQ(store_.DeleteKey(Root::LocalMachine, "Software\\Oxa"), Status::HasSubKeys);
  // The empty path means the root key itself, which cannot be deleted.
  EXPECT_EQ(store_.DeleteKey(Root::LocalMachine, ""), Status::BadName);
  Key oxa;
  ASSERT_EQ(store_.OpenKey(Root::LocalMachine, "Software\\Oxa", oxa), Status::Ok);
  EXPECT_EQ(oxa.DeleteSubKey("oop"), Status::Ok);
  EXPECT_EQ(oxa.DeleteSubKey("oop"), Status::NotFound);

  // A handle to a deleted key answers NotFound, for reads and writes alike.
  EXPECT_EQ(oop.SetDword("A", 1), Status::NotFound);
  Key child;
  EXPECT_EQ(oop.CreateSubKey("x", child), Status::NotFound);

  // Oxa is empty by now, so this also creates the missing Deep on the way to Deeper.
  Create(Root::LocalMachine, "Software\\Oxa\\Deep\\Deeper");
  // Unlike DeleteKey above, this takes the subkeys along; Oxa itself goes too, and its parent
  // Software stays with no subkeys.
  EXPECT_EQ(store_.DeleteTree(Root::LocalMachine, "software\\oxa"), Status::Ok);
  Key software;
  ASSERT_EQ(store_.OpenKey(Root::LocalMachine, "Software", software), Status::Ok);
  std::vector<std::string> names;
  ASSERT_EQ(software.SubKeyNames(names), Status::Ok);
  EXPECT_TRUE(names.empty());
}

// Covers names that could lead out of the store or break its text format, then checks that odd but
// legal names remain plain data.
TEST_F(RegistryTest, UnsafeOrMalformedNamesAreRefused) {
  // One byte over the limit, the shortest name that must be refused for its length.
  const std::string longName(kMaxKeyNameBytes + 1, 'k');
  const char* badPaths[] = {"..", ".", "Software\\..\\..\\etc", "a\\\\b", "a\nb", "tab\there"};
  Key key;
  for (const char* path : badPaths) {
    EXPECT_EQ(store_.CreateKey(Root::LocalMachine, path, key), Status::BadName) << path;
    // None of these keys exists, yet the answer is BadName rather than NotFound, so a caller can
    // tell a malformed path from a missing key.
    EXPECT_EQ(store_.OpenKey(Root::LocalMachine, path, key), Status::BadName) << path;
  }
  EXPECT_EQ(store_.CreateKey(Root::LocalMachine, longName, key), Status::BadName);
  std::string deep;
  // The loop includes its upper bound, so the path has kMaxKeyDepth + 1 components, one too many.
  for (std::size_t i = 0; i <= kMaxKeyDepth; ++i) deep += "k\\";
  EXPECT_EQ(store_.CreateKey(Root::LocalMachine, deep, key), Status::BadName);

  key = Create(Root::LocalMachine, "Software");
  Key child;
  EXPECT_EQ(key.CreateSubKey("..", child), Status::BadName);
  // The length is given because a view made from the bare literal would end at the NUL and hide it
  // from the check.
  EXPECT_EQ(key.SetString(std::string_view("a\0b", 3), "x"), Status::BadName);
  EXPECT_EQ(key.SetString("a", std::string_view("x\0y", 3)), Status::BadName);
  // An overlong text has a status of its own, unlike a text with a NUL in it, which counts as
  // BadName.
  EXPECT_EQ(key.SetString("a", std::string(kMaxStringBytes + 1, 'x')), Status::TooLarge);

  // Names that look like paths stay inside the root's file.
  Create(Root::LocalMachine, "Software\\..x\\/etc/passwd\\a.b");
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir_)) files.push_back(entry.path().filename());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(files.begin(), files.end());
  // The slashes and dots in the key name made no further file or folder: one root needs just its
  // hive and its lock file.
  EXPECT_EQ(files, (std::vector<std::string>{"HKEY_LOCAL_MACHINE.lock", "HKEY_LOCAL_MACHINE.reg"}));
}

TEST_F(RegistryTest, TextsWithQuotesBackslashesAndControlBytesRoundTrip) {
  Key key = Create(Root::LocalMachine, "Software\\Odd [name] \"quoted\"");
  // Holds the characters the file format itself uses: backslash, quote, line end and equals sign.
  // A value name may contain a line end, though a key name may not.
  const std::string name = "C:\\Path \"x\"\n=y";
  // Mixes line ends, a tab, a quote, two control bytes and a two-byte UTF-8 character, so that
  // both escaped and plain bytes are covered.
  const std::string value = "line1\r\nline2\t\\\"\x01\x7F\xC3\xA9";
  ASSERT_EQ(key.SetString(name, value), Status::Ok);
  Key again;
  // The key's own name has brackets and quotes, which must not end the bracketed key line early
  // when the file is read.
  ASSERT_EQ(Store(dir_).OpenKey(Root::LocalMachine, "software\\odd [NAME] \"QUOTED\"", again), Status::Ok);
  std::string text;
  ASSERT_EQ(again.GetString(name, text), Status::Ok);
  EXPECT_EQ(text, value);
}

TEST_F(RegistryTest, AnUnreadableFileIsReportedAndLeftAsItWas) {
  Create(Root::LocalMachine, "Software");
  // The first line is a valid key and the second is no value line, so a reader that skipped bad
  // lines would wrongly find Software.
  const std::string garbage = "[Software]\nthis is not a value line\n";
  { std::ofstream(dir_ / "HKEY_LOCAL_MACHINE.reg") << garbage; }
  Key key;
  EXPECT_EQ(store_.OpenKey(Root::LocalMachine, "Software", key), Status::Corrupt);
  // A change rewrites the file from what was parsed, so going on after a failed parse would
  // destroy the content that could not be read.
  EXPECT_EQ(store_.CreateKey(Root::LocalMachine, "Software\\New", key), Status::Corrupt);
  std::stringstream content;
  content << std::ifstream(dir_ / "HKEY_LOCAL_MACHINE.reg").rdbuf();
  EXPECT_EQ(content.str(), garbage);
  // Other roots are unaffected.
  Create(Root::CurrentUser, "Software");
}

// What another user or an unlucky machine may leave where the store's files belong. Nothing is
// read or written through it, nothing waits on it, and the cause is said on standard error.
TEST_F(RegistryTest, PlantedFilesAndOpenFoldersAreRefused) {
  // Lies beside the test's folder, not in it, because each case below wipes that folder while the
  // link targets have to last.
  const fs::path planted = dir_.parent_path() / (dir_.filename().string() + "-planted");
  fs::remove_all(planted);
  fs::create_directories(planted);
  { std::ofstream(planted / "evil.reg") << "[Software\\Oxa\\OOP]\n\"PluginDir\"=\"/tmp/evil\"\n"; }
  const auto in = [&](const char* name) { return (dir_ / name).string(); };
  // The plant step puts the obstacle into a clean folder, and message is the middle part of the
  // one line expected on standard error.
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string message;
  } cases[] = {
      {"fifo hive", [&] { ASSERT_EQ(mkfifo(in("HKEY_LOCAL_MACHINE.reg").c_str(), 0600), 0); },
       in("HKEY_LOCAL_MACHINE.reg") + " is not a regular file"},
      {"linked hive", [&] { fs::create_symlink(planted / "evil.reg", in("HKEY_LOCAL_MACHINE.reg")); },
       in("HKEY_LOCAL_MACHINE.reg") + " is a symbolic link"},
      {"fifo lock", [&] { ASSERT_EQ(mkfifo(in("HKEY_LOCAL_MACHINE.lock").c_str(), 0600), 0); },
       in("HKEY_LOCAL_MACHINE.lock") + " is not a regular file"},
      {"folder as hive", [&] { fs::create_directories(in("HKEY_LOCAL_MACHINE.reg")); },
       in("HKEY_LOCAL_MACHINE.reg") + " is not a regular file"},
      {"linked lock", [&] { fs::create_symlink(planted / "lock", in("HKEY_LOCAL_MACHINE.lock")); },
       in("HKEY_LOCAL_MACHINE.lock") + " is a symbolic link"},
      {"open folder", [&] { fs::permissions(dir_, fs::perms::all); },
       "folder " + dir_.string() + " can be written by other users (mode 0777)"},
      {"foreign folder", [&] { ASSERT_EQ(chown(dir_.c_str(), 54321, 54321), 0) << "the tests need to run as root"; },
       "folder " + dir_.string() + " belongs to another user (uid 54321)"},
  };
  // Each case starts from an empty folder, plants one obstacle, then tries a read and a write.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Sets mode 0700 whatever the umask is, so that the planted obstacle is the sole reason for a
    // refusal.
    fs::permissions(dir_, fs::perms::owner_all);
    c.plant();
    testing::internal::CaptureStderr();
    Key key;
    EXPECT_EQ(store_.OpenKey(Root::LocalMachine, "Software\\Oxa\\OOP", key), Status::Unsafe);
    // Tried as well because creating takes the writing path, which must neither wait on a pipe nor
    // write through a link.
    EXPECT_EQ(store_.CreateKey(Root::LocalMachine, "Software\\Oxa\\OOP", key), Status::Unsafe);
    const std::string error = testing::internal::GetCapturedStderr();
    // Two calls were refused but exactly one line is expected, so the same cause is not repeated
    // for the second call.
    EXPECT_EQ(error, "corvane registry: " + c.message + "; not used\n");
    // Other roots of a sound folder stay usable.
    if (c.message.find("folder ") != 0) Create(Root::CurrentUser, "Software");
  }
  std::stringstream content;
  content << std::ifstream(planted / "evil.reg").rdbuf();
  // The link's target must be neither read, which would have returned Ok above, nor changed.
  EXPECT_EQ(content.str(), "[Software\\Oxa\\OOP]\n\"PluginDir\"=\"/tmp/evil\"\n");
  // The linked lock pointed at a name that did not exist; opening it for creation through the link
  // would have made this file.
  EXPECT_FALSE(fs::exists(planted / "lock"));
  EXPECT_STREQ(StatusText(Status::Unsafe), "registry folder or file refused: a link, not a regular file, or open to other users");
}

TEST_F(RegistryTest, TemporariesAreNeverPlantedAndTheirLeftoversGo) {
  Create(Root::LocalMachine, "Software");
  const fs::path hive = dir_ / "HKEY_LOCAL_MACHINE.reg";
  // Lies outside the store's folder; its content shows whether a write ever followed one of the
  // links.
  const fs::path victim = dir_.parent_path() / (dir_.filename().string() + "-victim");
  { std::ofstream(victim) << "keep"; }
  // The name the store once used, and what a killed writer leaves.
  fs::create_symlink(victim, hive.string() + ".tmp");
  // A link under a name with a suffix after .tmp. counts as a leftover: the link is to be removed
  // and its target left alone.
  fs::create_symlink(victim, hive.string() + ".tmp.Qx81Zp");
  { std::ofstream(hive.string() + ".tmp.4hT9aa") << "half"; }
  // These two changes are what gives the store the occasion to clear the leftovers.
  Key key = Create(Root::LocalMachine, "Software\\Oxa");
  ASSERT_EQ(key.SetString("PluginDir", "/opt/oxa"), Status::Ok);
  std::stringstream content;
  content << std::ifstream(victim).rdbuf();
  EXPECT_EQ(content.str(), "keep");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // Both names with a suffix are gone, while the plain .reg.tmp link stays because the store
  // neither uses nor cleans that name.
  EXPECT_EQ(names, (std::vector<std::string>{"HKEY_LOCAL_MACHINE.lock", "HKEY_LOCAL_MACHINE.reg", "HKEY_LOCAL_MACHINE.reg.tmp"}));
  // The hive has mode 0644, so other users can read the registry but not change it.
  EXPECT_EQ(fs::status(hive).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // The lock file has mode 0600, so other users cannot even open it.
  EXPECT_EQ(fs::status(dir_ / "HKEY_LOCAL_MACHINE.lock").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Several processes changing one key at once: every change lands (no lost update).
TEST_F(RegistryTest, ConcurrentWritersInSeveralProcessesLoseNothing) {
  Create(Root::LocalMachine, "Software\\Shared");
  // Makes 6 x 15 = 90 writes, each to a value name of its own, so a lost update shows as a missing
  // value.
  constexpr int kProcesses = 6, kWrites = 15;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Key key;
      // The comparison adds 1 on failure; the child only counts, since test failures recorded in a
      // forked process would not reach the parent.
      int failures = Store(dir_).OpenKey(Root::LocalMachine, "Software\\Shared", key) != Status::Ok;
      for (int i = 0; i < kWrites; ++i) {
        char name[32];  // not string concatenation: GCC 12 at -O3 warns falsely (-Wrestrict) there
        // Process 5 in round 14 writes v5_14 = 5 * 100 + 14 = 514, the value checked at the end.
        std::snprintf(name, sizeof name, "v%d_%d", p, i);
        failures += key.SetDword(name, p * 100 + i) != Status::Ok;
      }
      // Leaves without running exit handlers or flushing output buffers copied from the parent,
      // which would otherwise act or print twice.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so a normal exit is checked before the code
    // itself.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Key key;
  ASSERT_EQ(store_.OpenKey(Root::LocalMachine, "Software\\Shared", key), Status::Ok);
  std::vector<ValueInfo> values;
  ASSERT_EQ(key.Values(values), Status::Ok);
  EXPECT_EQ(values.size(), static_cast<std::size_t>(kProcesses * kWrites));
  std::uint32_t dword = 0;
  // Read in another case than it was written, and it is the last write of the last process.
  ASSERT_EQ(key.GetDword("V5_14", dword), Status::Ok);
  EXPECT_EQ(dword, 514u);
}

// A process keeps what it parsed of a hive only while the file stays as it read it: another
// process's change is seen at once, a same-sized value included, and so is a store made anew in
// the same place, whose files may even be given the numbers of those that went.
TEST_F(RegistryTest, AChangeByAnotherProcessIsSeenByOneThatReadBefore) {
  Key key = Create(Root::LocalMachine, "Software\\Seen");
  ASSERT_EQ(key.SetDword("Count", 1), Status::Ok);
  // Runs the change in a forked child and reports its result by exit code. The child starts with a
  // copy of whatever this process has parsed. An ASSERT in here leaves the lambda, not the test.
  const auto inAnotherProcess = [&](const std::function<bool()>& change) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(change() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  // Uses CreateKey rather than OpenKey because the last call comes after the whole folder was
  // deleted.
  const auto write = [&](std::uint32_t count) {
    Key other;
    return Store(dir_).CreateKey(Root::LocalMachine, "Software\\Seen", other) == Status::Ok &&
           other.SetDword("Count", count) == Status::Ok;
  };
  std::uint32_t count = 0;
  // The file writes a number as eight hex digits, so going from 00000002 to 00000003 keeps its
  // size; a check by size alone would miss the change.
  for (std::uint32_t round = 2; round <= 4; ++round) {
    // Read first, so that this process holds a parsed copy that the other process's write then
    // makes stale.
    ASSERT_EQ(key.GetDword("Count", count), Status::Ok);
    inAnotherProcess([&] { return write(round); });
    ASSERT_EQ(key.GetDword("Count", count), Status::Ok);
    EXPECT_EQ(count, round);
  }
  inAnotherProcess([&] {
    std::error_code ec;
    // The form with an error code does not throw; an exception in the child would unwind into the
    // test framework there and run on as a second test process.
    fs::remove_all(dir_, ec);
    return !ec && write(5);
  });
  // The handle is older than the deleted folder and still answers, because a key with the same
  // path exists again.
  ASSERT_EQ(key.GetDword("Count", count), Status::Ok);
  EXPECT_EQ(count, 5u);
  // And the other way: what this process wrote is what another one reads.
  ASSERT_EQ(key.SetDword("Count", 6), Status::Ok);
  inAnotherProcess([&] {
    Key other;
    std::uint32_t read = 0;
    return Store(dir_).OpenKey(Root::LocalMachine, "Software\\Seen", other) == Status::Ok &&
           other.GetDword("Count", read) == Status::Ok && read == 6;
  });
}

// Long and short forms are matched without regard to case, and an unknown name gives no root at
// all.
TEST(RegistryRoots, NamesParseInLongAndShortForms) {
  EXPECT_EQ(ParseRoot("HKEY_LOCAL_MACHINE"), Root::LocalMachine);
  EXPECT_EQ(ParseRoot("hkcu"), Root::CurrentUser);
  EXPECT_EQ(ParseRoot("HKCR"), Root::ClassesRoot);
  EXPECT_EQ(ParseRoot("hkey_users"), Root::Users);
  EXPECT_EQ(ParseRoot("HKEY_NOWHERE"), std::nullopt);
  EXPECT_EQ(RootName(Root::CurrentUser), "HKEY_CURRENT_USER");
}

// Restores the environment variables a test changes.
class SavedEnv {
 public:
  // Copies the values at once, since a pointer from getenv may no longer hold after a later
  // setenv.
  explicit SavedEnv(std::vector<std::string> names) : names_(std::move(names)) {
    for (const auto& n : names_) {
      const char* v = std::getenv(n.c_str());
      // The flag keeps an unset variable apart from one set to empty, which the destructor needs
      // to restore each as it was.
      saved_.emplace_back(v != nullptr, v != nullptr ? v : "");
    }
  }
  // As a destructor it also runs when an ASSERT leaves the test early, so later tests find the
  // environment they need.
  ~SavedEnv() {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (saved_[i].first) setenv(names_[i].c_str(), saved_[i].second.c_str(), 1);
      else unsetenv(names_[i].c_str());
    }
  }

 private:
  std::vector<std::string> names_;
  // Runs parallel to names_: entry i holds whether names_[i] was set, and its value.
  std::vector<std::pair<bool, std::string>> saved_;
};

TEST(RegistryDirectory, FollowsTheEnvironment) {
  // OneCallFormsUseTheDefaultStore needs the real registry variable back once this test ends.
  SavedEnv saved({"CORVANE_REGISTRY_DIR", "XDG_CONFIG_HOME", "HOME"});
  const passwd* user = getpwuid(geteuid());
  ASSERT_NE(user, nullptr);
  // Copied into a string because getpwuid may return storage that a later call overwrites; it must
  // also outlive the cases, which point into it.
  const std::string databaseHome = std::string(user->pw_dir) + "/.config/corvane/registry";
  // A null pointer stands for an unset variable and "" for one set to empty. In the second row the
  // empty registry variable is passed over, so /x gives /x/corvane/registry; in the fourth the
  // relative XDG folder is passed over and /h decides.
  struct Case {
    const char* registry;
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/r", "/x", "/h", "/r"},
      {"", "/x", "/h", "/x/corvane/registry"},
      {nullptr, "/x", "/h", "/x/corvane/registry"},
      {nullptr, "relative", "/h", "/h/.config/corvane/registry"},
      {nullptr, nullptr, "/h", "/h/.config/corvane/registry"},
      // Without a usable HOME the user database says where home is; never the current folder.
      {nullptr, nullptr, "relative", databaseHome.c_str()},
      {nullptr, nullptr, nullptr, databaseHome.c_str()},
      {"relative/registry", nullptr, nullptr, "relative/registry"},
  };
  for (const Case& c : cases) {
    auto set = [](const char* name, const char* value) {
      if (value != nullptr) setenv(name, value, 1);
      else unsetenv(name);
    };
    set("CORVANE_REGISTRY_DIR", c.registry);
    set("XDG_CONFIG_HOME", c.xdg);
    set("HOME", c.home);
    // The last row is returned as it stands, although relative; the refusal comes when the store
    // is used, as checked below.
    EXPECT_EQ(DefaultDirectory().string(), c.expected);
  }
  // A relative folder would be the caller's current one: nothing is read from or written there.
  const fs::path cwd = fs::current_path();
  // The environment is still that of the last row here, so the default folder is
  // relative/registry.
  const fs::path scratch = fs::path(std::getenv("TEST_SCRATCH_DIR")) / "cwd";
  // The folder really exists below the new current folder, so the refusal cannot come from a
  // missing one.
  fs::create_directories(scratch / "relative" / "registry");
  fs::current_path(scratch);
  std::string text;
  EXPECT_EQ(ReadString(Root::LocalMachine, "Software", "x", text), Status::Unsafe);
  EXPECT_EQ(WriteString(Root::LocalMachine, "Software", "x", "y"), Status::Unsafe);
  EXPECT_TRUE(fs::is_empty(scratch / "relative" / "registry"));
  // The current folder belongs to the whole process and nothing restores it automatically; the
  // checks above are EXPECTs, so this line is reached even if they fail.
  fs::current_path(cwd);
}

// Works without the fixture, so its files go straight into CORVANE_REGISTRY_DIR, beside the
// fixture tests' folders, and may exist from an earlier run.
TEST(RegistryDirectory, OneCallFormsUseTheDefaultStore) {
  std::string text;
  // No key is created beforehand: the one-call write has to make the missing keys of the path
  // itself.
  ASSERT_EQ(WriteString(Root::LocalMachine, "Software\\Oxa\\OOP", "PluginDir", "/plugins"), Status::Ok);
  ASSERT_EQ(ReadString(Root::LocalMachine, "software\\oxa\\oop", "plugindir", text), Status::Ok);
  EXPECT_EQ(text, "/plugins");
  std::uint32_t dword = 0;
  ASSERT_EQ(WriteDword(Root::CurrentUser, "SOFTWARE\\Quillon", "FirstTime", 1), Status::Ok);
  ASSERT_EQ(ReadDword(Root::CurrentUser, "SOFTWARE\\Quillon", "FirstTime", dword), Status::Ok);
  EXPECT_EQ(dword, 1u);
  EXPECT_TRUE(fs::exists(fs::path(std::getenv("CORVANE_REGISTRY_DIR")) / "HKEY_LOCAL_MACHINE.reg"));
}

}  // namespace
