/*
 * Runs worksheets against a probe extension and checks them by the log the probe keeps of its
 * callbacks, by the blocks the sheet records as released, and by the text of scripts and of the
 * host program. The fixture loads the extension and sets a time base of 4 samples at 0.5; one test
 * stands outside it and starts the program as a process of its own. Modules are created and wired
 * first, then Start, one Cycle per block, and Stop, and the recorded blocks are compared after
 * that. The probe picks some behaviour by module label, so labels such as "refuse", "nostart" and
 * "peek" are part of the test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "dasylab/DlabHost.h"
#include "dasylab/DlabScript.h"
#include "dasylab/DlabWorksheet.h"

namespace {

using dlab::Host;

class WorksheetTest : public ::testing::Test {
 protected:
  // The fatal assertions keep a test body from running without its extension. The time base must
  // come before any module starts, since the expected sums and times rest on it.
  void SetUp() override {
    std::string error;
    auto bound = host.LoadExtension(PROBE_EXTENSION, &error);
    ASSERT_TRUE(bound) << error;
    ASSERT_EQ(*bound, 1);
    host.ChangeTimeBase(DlabTimeBaseRecord{1, 1, 4, 2, 0.5, {0, 0}});
  }
  // The text is copied into a string, so a result taken earlier does not change when the probe
  // logs more. A missing symbol gives an empty log, which then fails the comparison instead of
  // crashing.
  std::string Log() {
    auto log = reinterpret_cast<const char* (*)()>(host.ExtensionSymbol("ProbeLog"));
    return log != nullptr ? log() : "";
  }
  Host host;
  // Bound to the host above, which must stay declared first because members are initialised in
  // order of declaration.
  dlab::Worksheet& sheet = host.Sheet();
};

TEST_F(WorksheetTest, RunsCallbacksInTheHostsOrderAndMovesBlocksAlongWires) {
  DlabModule* gen = sheet.Create("PROBE:RAMP", "gen", 0, 1);
  DlabModule* sink = sheet.Create("PROBE:SINK", "sink", 1, 0);
  ASSERT_NE(gen, nullptr);
  ASSERT_NE(sink, nullptr);
  ASSERT_TRUE(sheet.Connect(gen, 0, sink, 0));
  EXPECT_FALSE(sheet.Connect(gen, 1, sink, 0));  // no second output
  ASSERT_TRUE(sheet.Start());
  // The ramp goes on across cycles: the first block is 0 1 2 3, which the sink sums to 6, and the
  // second is 4 5 6 7, which makes 22.
  ASSERT_TRUE(sheet.Cycle());
  ASSERT_TRUE(sheet.Cycle());
  sheet.Stop();
  // The sink runs after the generator in each cycle, so it sums the block of the same cycle.
  EXPECT_EQ(Log(),
            "gen:101 sink:101 gen:106 gen:running sink:106 sink:running gen:201/0 gen:128 sink:128 "
            "sink:in0=6 sink:in0=22 gen:107 sink:107 ");
  ASSERT_EQ(sheet.Released().size(), 2u);
  const dlab::ReleasedBlock& second = sheet.Released()[1];
  EXPECT_EQ(second.module, "gen");
  // One block of 4 samples at distance 0.5 lasts 2.0, so the second block starts there.
  EXPECT_DOUBLE_EQ(second.startTime, 2.0);
  EXPECT_DOUBLE_EQ(second.sampleDistance, 0.5);
  EXPECT_EQ(second.samples, (std::vector<float>{4, 5, 6, 7}));
  EXPECT_EQ(sheet.Queued(sink, 0), 0u);
  EXPECT_EQ(host.GetLinked<BOOL>("bExperimentIsRunning"), 0);
  EXPECT_TRUE(host.Faults().empty());
  // The second call passes a pointer that has just left the sheet and must be answered with false.
  // The log is read afresh below because 102 is written only by this removal.
  EXPECT_TRUE(sheet.Remove(gen));
  EXPECT_FALSE(sheet.Remove(gen));
  EXPECT_NE(Log().find("gen:102"), std::string::npos);
}

TEST_F(WorksheetTest, ModulesThatRefuseCreationOrStartAreHandledAsTheHostDoes) {
  // A module that refuses its creation must leave nothing behind, so its label cannot be found
  // afterwards.
  EXPECT_EQ(sheet.Create("PROBE:RAMP", "refuse", 0, 1), nullptr);
  EXPECT_EQ(sheet.Find("refuse"), nullptr);
  EXPECT_EQ(sheet.Create("PROBE:NONE", "x", 0, 1), nullptr);
  EXPECT_EQ(sheet.Create("PROBE:RAMP", "wide", 0, 17), nullptr);
  ASSERT_NE(sheet.Create("PROBE:RAMP", "nostart", 0, 1), nullptr);
  EXPECT_EQ(sheet.Create("PROBE:RAMP", "nostart", 0, 1), nullptr);  // labels are unique
  // One module that will not start keeps the whole sheet from running, and Cycle then refuses as
  // well. The module still gets 107, the callback that ends a normal run.
  EXPECT_FALSE(sheet.Start());
  EXPECT_FALSE(sheet.Running());
  EXPECT_FALSE(sheet.Cycle());
  EXPECT_NE(Log().find("nostart:107"), std::string::npos);
}

TEST_F(WorksheetTest, SavedBlocksLoadBackAndBlocksFedToAnInputAreTakenInOrder) {
  DlabModule* sink = sheet.Create("PROBE:SINK", "sink", 2, 0);
  ASSERT_NE(sink, nullptr);
  // A byte set by hand makes the saved block differ from a freshly created one, so the comparison
  // after Load proves that the contents travelled.
  static_cast<std::uint8_t*>(sink->parameterBlock)[10] = 0x5A;
  const std::vector<std::uint8_t> saved = sheet.Save(sink);
  ASSERT_EQ(saved.size(), 64u);
  DlabModule* loaded = sheet.Load("PROBE:SINK", "loaded", saved, 1, 0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(sheet.Save(loaded), saved);
  EXPECT_NE(Log().find("loaded:105"), std::string::npos);
  ASSERT_TRUE(sheet.Start());
  // Feeding input 1 leaves input 0 without data. Each cycle takes one block from the queue: 1+2
  // gives 3, then 10+20 gives 30. Input 2 is refused because two inputs are numbered 0 and 1.
  ASSERT_TRUE(sheet.Feed(sink, 1, {1, 2}, 0.0, 0.1));
  ASSERT_TRUE(sheet.Feed(sink, 1, {10, 20}, 0.2, 0.1));
  EXPECT_FALSE(sheet.Feed(sink, 2, {1}, 0.0, 0.1));
  ASSERT_TRUE(sheet.Cycle());
  ASSERT_TRUE(sheet.Cycle());
  sheet.Stop();
  EXPECT_NE(Log().find("sink:in1=3 sink:in1=30"), std::string::npos);
}

TEST_F(WorksheetTest, ALongRunOfLargeBlocksIsRecordedOnlyUpToItsBound) {
  // 64 blocks of 65,535 samples fill the record's 2^22 samples; the next are only counted.
  ASSERT_TRUE(host.ChangeTimeBase(DlabTimeBaseRecord{1, 1, 65535, 2, 0.001, {0, 0}}));
  ASSERT_NE(sheet.Create("PROBE:RAMP", "gen", 0, 1), nullptr);
  ASSERT_TRUE(sheet.Start());
  // 64 blocks hold 4,194,240 samples, which leaves room for 64 more, too few for another block.
  // Cycles 65 and 66 therefore still succeed but only raise the unrecorded count to 2.
  for (int c = 0; c < 66; ++c) ASSERT_TRUE(sheet.Cycle());
  sheet.Stop();
  ASSERT_EQ(sheet.Released().size(), 64u);
  EXPECT_EQ(sheet.Released().back().samples.size(), 65535u);
  EXPECT_EQ(sheet.Unrecorded(), 2u);
  std::ostringstream report;
  dlab::PrintReport(host, report);
  EXPECT_NE(report.str().find("blocks not recorded 2\n"), std::string::npos);
}

TEST_F(WorksheetTest, EveryOutputBlockComesAsNewAlsoWhenTheHostGivesOneOutAgain) {
  ASSERT_NE(sheet.Create("PROBE:RAMP", "peek", 0, 1), nullptr);
  ASSERT_TRUE(sheet.Start());
  for (int c = 0; c < 3; ++c) ASSERT_TRUE(sheet.Cycle());
  sheet.Stop();
  EXPECT_NE(Log().find("peek:fresh peek:fresh peek:fresh"), std::string::npos) << Log();
  ASSERT_EQ(sheet.Released().size(), 3u);
  // The third block begins after 8 samples, hence values 8 to 11 and a start time of 8 × 0.5 =
  // 4.0.
  EXPECT_EQ(sheet.Released()[2].samples, (std::vector<float>{8, 9, 10, 11}));
  EXPECT_DOUBLE_EQ(sheet.Released()[2].startTime, 4.0);
}

TEST(DlabHostProgram, RunsAWorksheetFileAndPrintsItsBlocks) {
  const std::string folder = std::getenv("TEST_SCRATCH_DIR");
  const std::string sheetFile = folder + "/ramp.txt";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the program opens it.
  std::ofstream(sheetFile) << "# a ramp into a sink\n"
                              "timebase 1 3 0.25\n"
                              "module gen PROBE:RAMP outputs 1\n"
                              "module sink PROBE:SINK inputs 1 outputs 0\n"
                              "connect gen 0 sink 0\n"
                              "run 2\n";
  const std::string command = std::string(DLAB_HOST_PROGRAM) + " " + PROBE_EXTENSION + " " + sheetFile + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[512];
  // Reading to the end before pclose keeps the program from blocking on a full pipe.
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  EXPECT_EQ(pclose(pipe), 0) << output;
  EXPECT_NE(output.find("SetupDlabDLL answered 1"), std::string::npos) << output;
  EXPECT_NE(output.find("class PROBE:RAMP"), std::string::npos) << output;
  EXPECT_NE(output.find("block gen.0 t=0 dt=0.25 n=3: 0 1 2\n"), std::string::npos) << output;
  EXPECT_NE(output.find("block gen.0 t=0.75 dt=0.25 n=3: 3 4 5\n"), std::string::npos) << output;
  EXPECT_NE(output.find("FinishDlabDLL answered 1"), std::string::npos) << output;
}

TEST_F(WorksheetTest, ScriptErrorsNameTheirLine) {
  std::istringstream in("module gen PROBE:RAMP\nconnect gen 0 nobody 0\n");
  std::ostringstream out;
  std::string error;
  EXPECT_FALSE(dlab::RunScript(host, in, out, error));
  EXPECT_EQ(error, "line 2: cannot wire gen 0 to nobody 0");
  std::istringstream bad("run many\n");
  EXPECT_FALSE(dlab::RunScript(host, bad, out, error));
  EXPECT_EQ(error, "line 1: expected a number of cycles up to 1000000");
}

TEST_F(WorksheetTest, DriverStatementsNeedAReadableRunAndALoadedDriver) {
  // No driver is loaded here, so a statement that parses ends in the driver error and one that
  // does not ends in the reading error. This shows that text and ranges are checked before the
  // driver is looked for.
  struct Case {
    const char* statement;
    const char* error;
  } const cases[] = {
      {"measure ai 0,1 rate 1000 block 64 blocks 2", "line 1: no board driver is loaded (dlab-host --driver)"},
      {"measure ai 512", "line 1: cannot read the measurement"},
      {"measure ai 0 rate 0", "line 1: cannot read the measurement"},
      {"measure ai 0 block", "line 1: cannot read the measurement"},
      {"measure ai 0 ao 16 codes 1", "line 1: cannot read the measurement"},
      {"measure ao 0", "line 1: cannot read the measurement"},
      {"dialog 1", "line 1: no board driver is loaded (dlab-host --driver)"},
      {"dialog one", "line 1: expected dialog KIND [COUNTER]"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.statement);
    std::ostringstream out;
    std::string error;
    EXPECT_FALSE(dlab::RunScript(host, in, out, error)) << c.statement;
    EXPECT_EQ(error, c.error) << c.statement;
  }
}

}  // namespace
