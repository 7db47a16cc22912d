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

// Each test uses table names of its own, so that tests never see each other's bytes.
std::string Name(const char* suffix) {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return name + "-" + suffix;
}

TEST(ReservationTable, AcquireAndReleaseWithinOneProcess) {
  COxaReservationTable table(Name("a"), kBoardDevices, kKinds);
  ASSERT_TRUE(table.IsShared());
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
  EXPECT_EQ(fs::file_size(table.path()), static_cast<std::uintmax_t>(kBoardDevices * kKinds));
  EXPECT_EQ(fs::path(table.path()).parent_path(), fs::path(std::getenv("OXADAQ_RUNTIME_DIR")));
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
  EXPECT_EQ(other.Acquire(3, 2), R::Ok);
  ASSERT_EQ(second.Release(3, 2), R::Ok);
  EXPECT_EQ(first.Acquire(3, 2), R::Ok);
}

TEST(ReservationTable, TheFirstToOpenStartsFromZero) {
  std::string name = Name("a");
  std::string path = std::string(std::getenv("OXADAQ_RUNTIME_DIR")) + "/oxadaq-resv-" + name;
  { std::ofstream(path, std::ios::binary) << std::string(kBoardDevices * kKinds, '\1'); }
  COxaReservationTable table(name, kBoardDevices, kKinds);
  ASSERT_TRUE(table.IsShared());
  EXPECT_FALSE(table.IsReserved(0, 0));
  EXPECT_EQ(table.Acquire(255, 5), R::Ok);
}

TEST(ReservationTable, WithoutAUsableFileTheTableIsPrivateButWorks) {
  // Another table of the same name but fewer bytes is in use: mapping it would fault.
  COxaReservationTable small(Name("a"), 2, kKinds);
  COxaReservationTable large(Name("a"), kBoardDevices, kKinds);
  EXPECT_TRUE(small.IsShared());
  EXPECT_FALSE(large.IsShared());
  EXPECT_EQ(large.Acquire(255, 5), R::Ok);
  EXPECT_EQ(large.Acquire(255, 5), R::Busy);

  for (const char* bad : {"", "../escape", "Upper", "a/b", "dot.name"}) {
    COxaReservationTable table(bad, kBoardDevices, kKinds);
    EXPECT_FALSE(table.IsShared()) << bad;
    EXPECT_EQ(table.Acquire(0, 0), R::Ok);
    EXPECT_EQ(table.Acquire(0, 0), R::Busy);
  }
  EXPECT_FALSE(fs::exists(fs::path(std::getenv("OXADAQ_RUNTIME_DIR")).parent_path() / "escape"));

  COxaReservationTable empty(Name("e"), 0, kKinds);
  EXPECT_EQ(empty.Acquire(0, 0), R::BadDevice);
}

// A reservation table in a process of its own, driven through its standard input.
class Probe : public test_support::ChildProcess {
  using ChildOptions = test_support::ChildOptions;

 public:
  explicit Probe(const std::string& name, int devices = kBoardDevices, int kinds = kKinds)
      : ChildProcess(OXA_RESERVATION_PROBE, ChildOptions::WithArguments({name, std::to_string(devices), std::to_string(kinds)})), ready_(ReadLine()) {}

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

TEST(ReservationTableProcesses, AKilledHoldersByteStaysUntilNoProcessHasTheTable) {
  // This process never opens the table itself, so that the probes alone decide who is first.
  auto p1 = std::make_unique<Probe>(Name("t"));
  {
    Probe p2(Name("t"));
    ASSERT_EQ(p2.Ask("acquire 0 0"), "ok");
    p2.Kill();
  }
  EXPECT_EQ(p1->Ask("acquire 0 0"), "busy");
  p1.reset();
  Probe p3(Name("t"));
  EXPECT_EQ(p3.Ask("acquire 0 0"), "ok");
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
    // A loser's release frees the byte too, whoever set it.
    EXPECT_EQ(probes[(winner + 1) % kProcesses]->Ask("release 4 2"), "ok");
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

}  // namespace
