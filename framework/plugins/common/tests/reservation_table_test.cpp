#include "oxaplugin/OxaReservationTable.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;
using R = OxaReservation;

// The dimensions of the plug-ins' tables.
constexpr int kBoardDevices = 256, kNetvaneSlots = 16, kKinds = 6;
// Owner of the files another user plants.
constexpr uid_t kOtherUser = 54321;

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The runtime folder outlives a run: tables an earlier build left there would stand in for the
// new files these tests make and look at. The probes are programs of their own, so this runs
// once, before any table of this run exists.
class FreshRuntimeFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* dir = std::getenv("OXADAQ_RUNTIME_DIR");
    if (dir == nullptr) return;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ignored))
      fs::remove_all(entry.path(), ignored);
  }
};
const auto* const kFreshRuntimeFolder = ::testing::AddGlobalTestEnvironment(new FreshRuntimeFolder);

// Each test uses table names of its own, so that tests never see each other's bytes.
std::string Name(const char* suffix) {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return name + "-" + suffix;
}

TEST(ReservationTable, AcquireAndReleaseWithinOneProcess) {
  COxaReservationTable table(Name("a"), kBoardDevices, kKinds);
  ASSERT_TRUE(table.IsUsable()) << table.Problem();
  struct Step {
    bool acquire;
    int device, kind;
    R expected;
  } steps[] = {
      {true, 0, 0, R::Ok},    {true, 0, 0, R::Busy},  // a second session is refused
      {true, 0, 1, R::Ok},                            // AI and AO of one device are apart
      {true, 1, 0, R::Ok},    {true, 255, 5, R::Ok},  // the last byte
      {false, 0, 0, R::Ok},   {false, 0, 0, R::Ok},   // releasing twice is fine
      {true, 0, 0, R::Ok},                            // free again after the release
      {false, 7, 3, R::Ok},                           // releasing a free byte is fine
      {true, 0, 6, R::BadKind},   {false, 0, 6, R::BadKind},   {true, 0, -1, R::BadKind},
      {true, 256, 0, R::BadDevice}, {false, -1, 0, R::BadDevice},
      {true, 256, 9, R::BadDevice},  // the device is checked first
  };
  for (const Step& s : steps) {
    R got = s.acquire ? table.Acquire(s.device, s.kind) : table.Release(s.device, s.kind);
    EXPECT_EQ(got, s.expected) << (s.acquire ? "acquire " : "release ") << s.device << " " << s.kind;
  }
  EXPECT_TRUE(table.IsReserved(0, 0));
  EXPECT_FALSE(table.IsReserved(2, 0));
  EXPECT_FALSE(table.IsReserved(0, 6));
  // One byte per slot, 1 while held.
  const std::string bytes = FileBytes(table.path());
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kBoardDevices * kKinds));
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[2 * kKinds], 0);
  EXPECT_EQ(bytes[255 * kKinds + 5], 1);
  EXPECT_EQ(fs::path(table.path()).parent_path(), fs::path(std::getenv("OXADAQ_RUNTIME_DIR")));
  EXPECT_EQ(fs::status(table.path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(ReservationTable, NetvaneDimensionsBoundTheSlots) {
  COxaReservationTable table(Name("n"), kNetvaneSlots, kKinds);
  EXPECT_EQ(table.Acquire(15, 5), R::Ok);
  EXPECT_EQ(table.Acquire(16, 0), R::BadDevice);
  EXPECT_EQ(fs::file_size(table.path()), 96u);
}

TEST(ReservationTable, TablesOfOneNameShareTheirBytesAndOthersDoNot) {
  COxaReservationTable first(Name("a"), kBoardDevices, kKinds);
  COxaReservationTable second(Name("a"), kBoardDevices, kKinds);
  COxaReservationTable other(Name("b"), kBoardDevices, kKinds);
  ASSERT_EQ(first.Acquire(3, 2), R::Ok);
  EXPECT_EQ(second.Acquire(3, 2), R::Busy);
  EXPECT_TRUE(second.IsReserved(3, 2));
  EXPECT_EQ(other.Acquire(3, 2), R::Ok);
  // Another table's holder stays the holder: a release through this one frees nothing of it.
  EXPECT_EQ(second.Release(3, 2), R::Ok);
  EXPECT_EQ(second.Acquire(3, 2), R::Busy);
  ASSERT_EQ(first.Release(3, 2), R::Ok);
  EXPECT_FALSE(second.IsReserved(3, 2));
  EXPECT_EQ(second.Acquire(3, 2), R::Ok);
}

TEST(ReservationTable, BytesLeftByEndedHoldersAreClearedByTheNextOpen) {
  std::string name = Name("a");
  std::string path = std::string(std::getenv("OXADAQ_RUNTIME_DIR")) + "/oxadaq-resv-" + name;
  { std::ofstream(path, std::ios::binary) << std::string(kBoardDevices * kKinds, '\1'); }
  chmod(path.c_str(), 0600);
  COxaReservationTable table(name, kBoardDevices, kKinds);
  ASSERT_TRUE(table.IsUsable()) << table.Problem();
  EXPECT_FALSE(table.IsReserved(0, 0));
  EXPECT_EQ(FileBytes(path), std::string(kBoardDevices * kKinds, '\0'));
  EXPECT_EQ(table.Acquire(255, 5), R::Ok);
}

// Everything that can stand where the table file belongs and must not be shared. The table is
// refused (every Acquire answers Unavailable), never silently made private to the process.
TEST(ReservationTable, UnsafeTableFilesAreRefused) {
  const fs::path dir = std::getenv("OXADAQ_RUNTIME_DIR");
  const auto plant = [&](const std::string& name, auto&& make) {
    const fs::path path = dir / ("oxadaq-resv-" + name);
    fs::remove_all(path);
    fs::remove_all(path.string() + ".target");
    make(path.string());
  };
  const auto regular = [](const std::string& path, mode_t mode) {
    { std::ofstream(path, std::ios::binary) << std::string(kBoardDevices * kKinds, '\0'); }
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  };
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* problem;
  } cases[] = {
      {"other-owner", [&](const std::string& p) {
         regular(p, 0600);
         ASSERT_EQ(chown(p.c_str(), kOtherUser, kOtherUser), 0) << "the tests need to run as root";
       }, "belongs to another user (uid 54321)"},
      {"world-writable", [&](const std::string& p) { regular(p, 0666); }, "can be written by other users (mode 0666)"},
      {"group-writable", [&](const std::string& p) { regular(p, 0620); }, "can be written by other users (mode 0620)"},
      {"symlink", [&](const std::string& p) {
         regular(p + ".target", 0600);
         ASSERT_EQ(symlink((p + ".target").c_str(), p.c_str()), 0);
       }, "is a symbolic link"},
      {"dangling-symlink", [&](const std::string& p) { ASSERT_EQ(symlink((dir / "nowhere").c_str(), p.c_str()), 0); },
       "is a symbolic link"},
      {"fifo", [&](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "is not a regular file"},
      {"folder", [&](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, "Is a directory"},
      {"other-size", [&](const std::string& p) {
         { std::ofstream(p, std::ios::binary) << std::string(12, '\0'); }
         ASSERT_EQ(chmod(p.c_str(), 0600), 0);
       }, "holds 12 bytes, not 1536 (a table of other dimensions)"},
  };
  for (const Case& c : cases) {
    const std::string name = Name(c.name);
    plant(name, c.make);
    COxaReservationTable table(name, kBoardDevices, kKinds);
    EXPECT_FALSE(table.IsUsable()) << c.name;
    EXPECT_NE(table.Problem().find(c.problem), std::string::npos) << c.name << ": " << table.Problem();
    EXPECT_EQ(table.Acquire(0, 0), R::Unavailable) << c.name;
    EXPECT_EQ(table.Acquire(256, 0), R::BadDevice) << c.name;
    EXPECT_EQ(table.Release(0, 0), R::Ok) << c.name;
    EXPECT_FALSE(table.IsReserved(0, 0)) << c.name;
  }
  // Nothing was written through the links.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_EQ(fs::file_size(dir / ("oxadaq-resv-" + Name("symlink") + ".target")), 1536u);

  for (const char* bad : {"", "../escape", "Upper", "a/b", "dot.name"}) {
    COxaReservationTable table(bad, kBoardDevices, kKinds);
    EXPECT_FALSE(table.IsUsable()) << bad;
    EXPECT_EQ(table.Acquire(0, 0), R::Unavailable) << bad;
  }
  EXPECT_FALSE(fs::exists(dir.parent_path() / "escape"));

  COxaReservationTable empty(Name("e"), 0, kKinds);
  EXPECT_EQ(empty.Acquire(0, 0), R::BadDevice);
}

// A reservation table in a process of its own, driven through its standard input.
class Probe : public test_support::ChildProcess {
  using ChildOptions = test_support::ChildOptions;

 public:
  explicit Probe(const std::string& name, int devices = kBoardDevices, int kinds = kKinds)
      : Probe(name, ChildOptions::WithArguments({name, std::to_string(devices), std::to_string(kinds)})) {}
  Probe(const std::string&, const ChildOptions& options) : ChildProcess(OXA_RESERVATION_PROBE, options), ready_(ReadLine()) {}

  [[nodiscard]] const std::string& ready() const { return ready_; }

 private:
  std::string ready_;
};

TEST(ReservationTableProcesses, ASecondProcessIsRefusedUntilTheHolderReleases) {
  Probe p1(Name("t")), p2(Name("t"));
  ASSERT_EQ(p1.ready(), "ready shared");
  ASSERT_EQ(p2.ready(), "ready shared");
  EXPECT_EQ(p1.Ask("acquire 0 0"), "ok");
  EXPECT_EQ(p2.Ask("acquire 0 0"), "busy");
  EXPECT_EQ(p2.Ask("acquire 0 1"), "ok");
  EXPECT_EQ(p2.Ask("acquire 1 0"), "ok");
  EXPECT_EQ(p1.Ask("release 0 0"), "ok");
  EXPECT_EQ(p2.Ask("acquire 0 0"), "ok");
  EXPECT_EQ(p1.Ask("acquire 0 0"), "busy");
}

TEST(ReservationTableProcesses, AKilledHolderFreesItsSubsystemsAtOnce) {
  // The bystander keeps the table open all along, as a host with the plug-in loaded would.
  Probe bystander(Name("t"));
  {
    Probe holder(Name("t"));
    ASSERT_EQ(holder.Ask("acquire 0 0"), "ok");
    ASSERT_EQ(holder.Ask("acquire 7 3"), "ok");
    EXPECT_EQ(bystander.Ask("acquire 0 0"), "busy");
    holder.Kill();
  }
  EXPECT_EQ(bystander.Ask("acquire 0 0"), "ok");
  // The killed holder's other byte is still set in the file, but nobody holds it.
  const std::string path = std::string(std::getenv("OXADAQ_RUNTIME_DIR")) + "/oxadaq-resv-" + Name("t");
  EXPECT_EQ(FileBytes(path)[7 * kKinds + 3], 1);
  EXPECT_EQ(bystander.Ask("acquire 7 3"), "ok");
  Probe late(Name("t"));
  EXPECT_EQ(late.Ask("acquire 0 0"), "busy");
  EXPECT_EQ(late.Ask("acquire 7 3"), "busy");
}

TEST(ReservationTableProcesses, EightRacingProcessesGiveExactlyOneWinner) {
  constexpr int kProcesses = 8, kRounds = 5;
  std::vector<std::unique_ptr<Probe>> probes;
  for (int i = 0; i < kProcesses; ++i) {
    probes.push_back(std::make_unique<Probe>(Name("t")));
    ASSERT_EQ(probes.back()->ready(), "ready shared");
  }
  for (int round = 0; round < kRounds; ++round) {
    // Every probe is blocked reading its input: the writes release them all at nearly once.
    for (auto& p : probes) p->Send("acquire 4 2");
    int winner = -1, busy = 0;
    for (int i = 0; i < kProcesses; ++i) {
      std::string answer = probes[i]->ReadLine();
      if (answer == "ok") {
        EXPECT_EQ(winner, -1) << "second winner " << i;
        winner = i;
      } else {
        EXPECT_EQ(answer, "busy");
        ++busy;
      }
    }
    ASSERT_NE(winner, -1);
    EXPECT_EQ(busy, kProcesses - 1);
    // A loser's release cannot take the winner's reservation away; the winner's own does.
    auto& loser = probes[(winner + 1) % kProcesses];
    EXPECT_EQ(loser->Ask("release 4 2"), "ok");
    EXPECT_EQ(loser->Ask("acquire 4 2"), "busy");
    EXPECT_EQ(probes[winner]->Ask("release 4 2"), "ok");
  }
}

TEST(ReservationTableProcesses, TwoPluginsTablesAreIndependent) {
  Probe simu(Name("simu")), corvane(Name("corvane")), ntvn(Name("ntvn"), kNetvaneSlots);
  EXPECT_EQ(simu.Ask("acquire 0 0"), "ok");
  EXPECT_EQ(corvane.Ask("acquire 0 0"), "ok");
  EXPECT_EQ(ntvn.Ask("acquire 0 0"), "ok");
  EXPECT_EQ(ntvn.Ask("acquire 16 0"), "bad-device");
  Probe simu2(Name("simu"));
  EXPECT_EQ(simu2.Ask("acquire 0 0"), "busy");
}

// The runtime folder: the environment's choice, else a folder of our own; one that others could
// use to plant or replace tables is refused, and the refusal is reported on standard error.
TEST(ReservationTableProcesses, TheRuntimeFolderIsTheUsersOwn) {
  const fs::path scratch = fs::path(std::getenv("TEST_SCRATCH_DIR")) / "runtime-folders";
  fs::remove_all(scratch);
  const std::string own = "oxadaq-" + std::to_string(geteuid());
  const auto folder = [&](const char* name, mode_t mode, uid_t owner) {
    const fs::path path = scratch / name;
    fs::create_directories(path);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    EXPECT_EQ(chown(path.c_str(), owner, owner), 0);
    return path.string();
  };
  const uid_t me = geteuid();
  struct Case {
    std::string oxadaq, xdg, tmp;  // "" leaves the variable empty, which counts as unset
    std::string ready, where;      // the table's folder, or the reported problem
  } cases[] = {
      {folder("given", 0700, me), "", "", "ready shared", scratch / "given"},
      {"", folder("xdg", 0700, me), "", "ready shared", scratch / "xdg"},
      {"", "", folder("tmp-a", 0755, me), "ready shared", scratch / "tmp-a" / own},
      {folder("sticky", 01777, me), "", "", "ready shared", scratch / "sticky"},
      {"relative/run", "", "", "ready refused", "OXADAQ_RUNTIME_DIR (relative/run) is not an absolute path"},
      {folder("open", 0777, me), "", "", "ready refused", "can be written by other users"},
      {folder("foreign", 0700, kOtherUser), "", "", "ready refused", "belongs to another user"},
      {"", "", folder("tmp-b", 0755, me), "ready refused", "is open to other users (mode 0777)"},
      {"", "", folder("tmp-c", 0755, me), "ready refused", "belongs to another user"},
  };
  // Our own folders that someone else made first.
  folder(("tmp-b/" + own).c_str(), 0777, me);
  folder(("tmp-c/" + own).c_str(), 0700, kOtherUser);

  for (const Case& c : cases) {
    test_support::ChildOptions options = test_support::ChildOptions::WithArguments({Name("f"), "256", "6"});
    options.environment = {{"OXADAQ_RUNTIME_DIR", c.oxadaq}, {"XDG_RUNTIME_DIR", c.xdg}, {"TMPDIR", c.tmp}};
    options.directory = scratch.string();
    options.errorOutput = (scratch / "stderr").string();
    Probe probe(Name("f"), options);
    EXPECT_EQ(probe.ready(), c.ready) << c.where;
    if (c.ready == "ready shared") {
      EXPECT_TRUE(fs::is_regular_file(fs::path(c.where) / ("oxadaq-resv-" + Name("f")))) << c.where;
      EXPECT_EQ(probe.Ask("acquire 0 0"), "ok");
    } else {
      EXPECT_EQ(probe.Ask("acquire 0 0"), "unavailable");
    }
    probe.Wait();
    const std::string error = FileBytes(options.errorOutput);
    if (c.ready == "ready shared") {
      EXPECT_EQ(error, "") << c.where;
    } else {
      EXPECT_EQ(error.rfind("OxaDaq: reservation table refused: ", 0), 0u) << error;
      EXPECT_NE(error.find(c.where), std::string::npos) << error;
    }
  }
  EXPECT_FALSE(fs::exists(scratch / "relative"));
}

TEST(ReservationTableProcesses, APlantedTableIsReportedOnStandardError) {
  const std::string path = std::string(std::getenv("OXADAQ_RUNTIME_DIR")) + "/oxadaq-resv-" + Name("p");
  { std::ofstream(path, std::ios::binary) << std::string(kBoardDevices * kKinds, '\1'); }
  ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherUser), 0) << "the tests need to run as root";
  test_support::ChildOptions options = test_support::ChildOptions::WithArguments({Name("p"), "256", "6"});
  options.errorOutput = std::string(std::getenv("TEST_SCRATCH_DIR")) + "/planted-stderr";
  Probe probe(Name("p"), options);
  EXPECT_EQ(probe.ready(), "ready refused");
  EXPECT_EQ(probe.Ask("acquire 0 0"), "unavailable");
  probe.Wait();
  EXPECT_EQ(FileBytes(options.errorOutput),
            "OxaDaq: reservation table refused: " + path +
                " belongs to another user (uid 54321); no subsystem of this plug-in can be reserved\n");
}

}  // namespace
