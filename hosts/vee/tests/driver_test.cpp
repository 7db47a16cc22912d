#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corvane/emulator_control.h"
#include "driver_fixture.h"
#include "vee/VeeRecord.h"
#include "wait_until.h"

namespace {

TEST_F(DriverTest, ExportsOnlyItsEntryPoints) {
  EXPECT_EQ(dlsym(TheDriver().library, "_ZN9hpcorvane5StateEv"), nullptr);
  EXPECT_EQ(Get<Fn0>("GetNumAdapters")(), 3);
}

TEST_F(DriverTest, OpenReadsBoardFactsAndReopenGivesNewHandle) {
  const std::int32_t first = Open(0);
  ASSERT_NE(first, -1);
  using Info = void (*)(std::int32_t, std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*,
                        std::int32_t*, char*, char*, char*, char*, char*, char*, char*, char*, std::int32_t*,
                        char*, std::int32_t*, char*, std::int32_t*, std::int32_t*);
  std::int32_t n[10] = {};
  char t[10][128] = {};
  Get<Info>("GetAdapterInfo")(first, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], t[0], t[1], t[2], t[3], t[4], t[5],
                              t[6], t[7], &n[6], t[8], &n[7], t[9], &n[8], &n[9]);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(n[5], 0x111);
  EXPECT_EQ(std::string(t[1]), cv::emu::board_serial(0));
  EXPECT_EQ(std::string(t[2]), "PCI");
  EXPECT_GT(n[6], 0);
  EXPECT_GT(n[2], 0) << "the test acquisition read samples";

  // Reopening closes first, returns a new handle and resets the shared settings.
  Get<FnII>("SetInputBufferParams")(2, 100);
  Get<FnI>("SetTimeOut")(7);
  const std::int32_t second = Open(0);
  EXPECT_NE(second, first);
  Get<FnV>("Idle")(first);
  EXPECT_EQ(Errors(), std::vector<std::int32_t>{2004});
}

TEST_F(DriverTest, DigitalBoardSkipsTheTestAcquisition) {
  const std::int32_t h = Open(2);
  using Info = void (*)(std::int32_t, std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*,
                        std::int32_t*, char*, char*, char*, char*, char*, char*, char*, char*, std::int32_t*,
                        char*, std::int32_t*, char*, std::int32_t*, std::int32_t*);
  std::int32_t n[10] = {-1, -1, -1};
  char t[10][128] = {};
  cv::emu::clear_request_log();
  Get<Info>("GetAdapterInfo")(h, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], t[0], t[1], t[2], t[3], t[4], t[5], t[6],
                              t[7], &n[6], t[8], &n[7], t[9], &n[8], &n[9]);
  EXPECT_EQ(n[2], 0);
  EXPECT_TRUE(cv::emu::request_log().empty());
}

TEST_F(DriverTest, BadInputRaisesItsNumberOnce) {
  struct Case {
    const char* what;
    void (*call)(DriverTest&);
    std::int32_t error;
    const char* text;
  };
  const Case cases[] = {
      {"unknown handle", [](DriverTest& t) { t.Get<FnV>("Idle")(12345); }, 2004, "Invalid adapter handle selected"},
      {"StartMeas reports its own", [](DriverTest& t) { t.Get<FnV>("StartMeas")(12345); }, 2008,
       "Error start measurement"},
      {"StopMeas reports its own", [](DriverTest& t) { t.Get<FnV>("StopMeas")(12345); }, 2009,
       "Error stop measurement"},
      {"adapter number 4", [](DriverTest& t) { t.Get<FnI>("OpenAdapter")(4); }, 2037, "Invalid adapter number"},
      {"adapter number -1", [](DriverTest& t) { t.Get<FnI>("OpenAdapter")(-1); }, 2037, "Invalid adapter number"},
      {"adapter number 3 of 3", [](DriverTest& t) { t.Get<FnI>("OpenAdapter")(3); }, 2037, "Invalid adapter number"},
      {"frames 1", [](DriverTest& t) { t.Get<FnII>("SetInputBufferParams")(1, 10); }, 2036,
       "Invalid buffer parameters"},
      {"blocks 0", [](DriverTest& t) { t.Get<FnII>("SetInputBufferParams")(64, 0); }, 2036,
       "Invalid buffer parameters"},
      {"blocks 101", [](DriverTest& t) { t.Get<FnII>("SetInputBufferParams")(64, 101); }, 2036,
       "Invalid buffer parameters"},
  };
  for (const auto& c : cases) {
    vee::ClearRecord();
    c.call(*this);
    const auto raised = vee::RaisedErrors();
    ASSERT_EQ(raised.size(), 1u) << c.what;
    EXPECT_EQ(raised[0].number, c.error) << c.what;
    EXPECT_EQ(raised[0].text, c.text) << c.what;
  }
  vee::ClearRecord();
  Get<FnII>("SetInputBufferParams")(2, 1);
  Get<FnII>("SetInputBufferParams")(2, 100);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(DriverTest, SetTimeOutReturnsItsArgument) {
  EXPECT_EQ(Get<FnI>("SetTimeOut")(-5), -5);
  EXPECT_EQ(Get<FnI>("SetTimeOut")(0), 0);
  EXPECT_EQ(Get<FnI>("SetTimeOut")(500), 500);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(DriverTest, MeasurementStartsOnceAndStops) {
  const std::int32_t a = Open(0);
  const std::int32_t b = Open(1);
  Get<FnV>("StartMeas")(a);
  Get<FnV>("StartMeas")(a);
  Get<FnV>("StartMeas")(b);
  Get<FnV>("Idle")(a);
  Get<FnV>("StopMeas")(a);
  Get<FnV>("StopMeas")(a);
  Get<FnV>("StartMeas")(a);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(DriverTest, DriverVersionTextIsAlwaysTerminated) {
  std::int32_t major = -1, minor = -1;
  char build = 0;
  char text[25];
  std::memset(text, 'x', sizeof text);
  using Version = void (*)(std::int32_t*, std::int32_t*, char*, char*);
  Get<Version>("GetDriverVersion")(&major, &minor, &build, text);
  EXPECT_TRUE(Errors().empty());
  EXPECT_GE(major, 0);
  EXPECT_LT(std::strlen(text), 24u);
  EXPECT_EQ(text[24], 'x') << "wrote past the 24 characters";
}

// The real host's veeRaiseError never returns: it jumps back to the host's call site, past the
// driver. The driver raises as its very last step, with no lock of its own held, so every later
// export still runs (where the first one after it hung on the lock the unwound export kept).
TEST_F(DriverTest, AHostWhoseRaiseUnwindsToItsCallSiteFindsTheDriverWhole) {
  const auto idle = Get<FnV>("Idle");
  const auto count = Get<Fn0>("GetNumAdapters");
  const auto open = Get<FnI>("OpenAdapter");
  const auto close = Get<FnV>("CloseAdapter");
  const int code = AsHostInChild([&] {
    vee::SetRaiseMode(vee::RaiseMode::Unwind);
    idle(12345);
    if (count() != 3) return 1;
    const std::int32_t h = open(0);
    idle(12345);
    close(h);
    close(h);
    return Errors() == std::vector<std::int32_t>{2004, 2004, 2004} ? 0 : 2;
  });
  EXPECT_EQ(code, 0) << "1: GetNumAdapters answered wrong; 2: other errors; -1: hung";
}

// A host that calls the driver again from inside veeRaiseError, or ends the process there (its
// exit runs the driver's unload), in either mode of its raise.
TEST_F(DriverTest, AHostMayCallTheDriverOrExitFromInsideItsRaise) {
  const auto idle = Get<FnV>("Idle");
  const auto count = Get<Fn0>("GetNumAdapters");
  const auto open = Get<FnI>("OpenAdapter");
  const auto close = Get<FnV>("CloseAdapter");
  for (const vee::RaiseMode mode : {vee::RaiseMode::Return, vee::RaiseMode::Unwind}) {
    const int shown = static_cast<int>(mode);
    const int reentered = AsHostInChild([&] {
      vee::SetRaiseMode(mode);
      const std::int32_t h = open(0);
      std::int32_t adapters = -1;
      vee::OnRaise([&] {
        adapters = count();
        close(h);
      });
      idle(12345);
      vee::OnRaise(nullptr);
      idle(h);  // closed from inside the raise
      return adapters == 3 && Errors() == std::vector<std::int32_t>{2004, 2004} ? 0 : 1;
    });
    EXPECT_EQ(reentered, 0) << "mode " << shown << "; -1: hung";
    const int exited = AsHostInChild([&] {
      vee::SetRaiseMode(mode);
      (void)open(0);  // left open: the unload at exit closes it
      vee::OnRaise([] { std::exit(7); });
      idle(12345);
      return 1;
    });
    EXPECT_EQ(exited, 7) << "mode " << shown << "; -1: hung at exit";
  }
}

// A host's action that calls the driver directly, from no call site of its own: the error raised
// there unwinds out of the action to the outer call site, and the action runs again at the next
// error (where the services took it for still running and never ran it again).
TEST_F(DriverTest, AnActionARaiseUnwoundOutOfRunsAgainAtTheNextError) {
  const auto idle = Get<FnV>("Idle");
  auto* const direct = reinterpret_cast<FnV>(dlsym(TheDriver().library, "Idle"));
  const int code = AsHostInChild([&] {
    vee::SetRaiseMode(vee::RaiseMode::Unwind);
    int runs = 0;
    vee::OnRaise([&] {
      ++runs;
      direct(12345);
    });
    idle(12345);
    idle(12345);
    vee::OnRaise(nullptr);
    return runs == 2 && Errors() == std::vector<std::int32_t>{2004, 2004, 2004, 2004} ? 0 : 1;
  });
  EXPECT_EQ(code, 0) << "1: the action ran once only; -1: hung";
}

std::string RunProgram(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::string out;
  if (!pipe) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

TEST(WithoutHost, ExportsCallNoServiceAndReturnTheirEmptyResult) {
  const std::string out = RunProgram(std::string("CORVANE_BOARDS=0x111 ") + WITHOUT_HOST_PROGRAM + " " + HPCORVANE_LIBRARY);
  EXPECT_NE(out.find("hpcorvane: OpenAdapter: the host's services (libveesrvcs.so) are not loaded"), std::string::npos)
      << out;
  EXPECT_NE(out.find("OpenAdapter -1 GetNumAdapters 0"), std::string::npos) << out;
}

TEST(VeeHost, RunsAScriptOfCalls) {
  const std::string out = RunProgram(std::string("CORVANE_BOARDS=0x111 ") + VEE_HOST_PROGRAM + " " +
                                     HPCORVANE_LIBRARY +
                                     " -c 'GetNumAdapters; OpenAdapter 0; StartMeas h0; wait 5; Idle h0; StopMeas h0; "
                                     "Idle 99; CloseAdapter h0'");
  EXPECT_NE(out.find("GetNumAdapters -> 1"), std::string::npos) << out;
  EXPECT_NE(out.find("error 2004: Invalid adapter handle selected"), std::string::npos) << out;

  // The host ends with a measurement running: the unload closes it cleanly.
  const std::string left = RunProgram(std::string("CORVANE_BOARDS=0x111 ") + VEE_HOST_PROGRAM + " " +
                                      HPCORVANE_LIBRARY +
                                      " -c 'OpenAdapter 0; AInInit h0 0,1 0,0 1000 100000 0 1 1 0 0 0 0 0 0; "
                                      "StartMeas h0; wait 5'; echo rc=$?");
  EXPECT_NE(left.find("rc=0"), std::string::npos) << left;
}

// The host's exit code says whether the script ran as written: errors it did not mark with
// "expect", an expected error that did not come, or a word that is not the number its call needs.
TEST(VeeHost, ExitsWithOneWhenTheScriptDidNotRunAsWritten) {
  struct Case {
    const char* script;
    const char* says;      // on either stream
    const char* uncalled;  // what the refused call would have printed, or null
    int rc;
  };
  const Case cases[] = {
      {"OpenAdapter 0; expect 2004 Idle 99; CloseAdapter h0", "  error 2004: Invalid adapter handle selected\n", nullptr, 0},
      {"OpenAdapter 0; Idle 99; CloseAdapter h0", "vee-host: 1 error the script did not expect\n", nullptr, 1},
      {"OpenAdapter 0; expect 2004 CloseAdapter h0", "vee-host: 1 expected error not raised\n", nullptr, 1},
      {"OpenAdapter 0; expect 2027 Idle 99", "vee-host: 1 error the script did not expect\n", nullptr, 1},
      {"GetNumAdapters; OpenAdapter x", "vee-host: line 2: not a number: \"x\"\n", "OpenAdapter ", 1},
      {"SetTimeOut 1e12", "vee-host: line 1: not a number: \"1e12\"\n", "SetTimeOut ", 1},
      {"SetTimeOut 4294967296", "vee-host: line 1: not a number: \"4294967296\"\n", "SetTimeOut ", 1},
      {"OpenAdapter 0; PutAnalogSample h0 0 2.5V", "vee-host: line 2: not a number: \"2.5V\"\n", "PutAnalogSample", 1},
      {"OpenAdapter 0; PutAnalogWave h0 0 0.5,,1", "vee-host: line 2: not a number: \"\"\n", "PutAnalogWave", 1},
      {"OpenAdapter 0; Idle h1; CloseAdapter h0", "vee-host: line 2: not a number: \"h1\"\n", "CloseAdapter", 1},
      {"expect x Idle 99", "vee-host: line 1: not a number: \"x\"\n", "Idle ", 1},
      {"expect 2004", "vee-host: line 1: expect takes an error number and a call\n", nullptr, 1},
      // An expectation holds whatever follows it; numbers are decimal, leading zeros too.
      {"expect 2041 wait 1", "vee-host: 1 expected error not raised\n", nullptr, 1},
      {"OpenAdapter 0; expect 02004 Idle 99", "  error 2004: Invalid adapter handle selected\n", nullptr, 0},
      {"SetTimeOut 010", "SetTimeOut 10 -> ", nullptr, 0},
      {"SetTimeOut 0x10", "vee-host: line 1: not a number: \"0x10\"\n", "SetTimeOut ", 1},
      // Only the driver's own exports, never what its dependencies define.
      {"free 4096", "vee-host: line 1: no such export: free\n", nullptr, 1},
      {"abort", "vee-host: line 1: no such export: abort\n", nullptr, 1},
      {"GetNumAdapters; exit 3; GetDriverVersion", "vee-host: line 2: no such export: exit\n", "GetDriverVersion", 1},
  };
  for (const Case& c : cases) {
    const std::string out = RunProgram(std::string("CORVANE_BOARDS=0x111 ") + VEE_HOST_PROGRAM + " " + HPCORVANE_LIBRARY +
                                       " -c '" + c.script + "' 2>&1; echo rc=$?");
    EXPECT_NE(out.find(c.says), std::string::npos) << c.script << "\n" << out;
    EXPECT_NE(out.find("rc=" + std::to_string(c.rc)), std::string::npos) << c.script << "\n" << out;
    if (c.uncalled) {
      EXPECT_EQ(out.find(c.uncalled), std::string::npos) << "the script stops at the bad line\n" << out;
    }
  }
  // The README's recording example without a board: every call fails, none expectedly.
  const std::string none = RunProgram(std::string("CORVANE_BOARDS= ") + VEE_HOST_PROGRAM + " " + HPCORVANE_LIBRARY + " " +
                                      VEE_EXAMPLES_DIR + "/acquire_and_record.vee 2>&1; echo rc=$?");
  EXPECT_NE(none.find(" errors the script did not expect\n"), std::string::npos) << none;
  EXPECT_NE(none.find("rc=1"), std::string::npos) << none;
}

// A script calls only the driver's functions: an exported data object is refused by its line,
// where the host called it as code and ended with SIGSEGV.
TEST(VeeHost, AScriptCallsOnlyFunctions) {
  for (const char* data : {"probeData", "probeText"}) {
    const std::string out = RunProgram(std::string(VEE_HOST_PROGRAM) + " " + EXPORT_PROBE_LIBRARY +
                                       " -c 'probeCall 5; " + data + "; probeCall 6' 2>&1; echo rc=$?");
    EXPECT_EQ(out, std::string("probeCall 5\nvee-host: line 2: no such export: ") + data + "\nrc=1\n");
  }
}

// The example of the outputs, a counter and a streamed digital input, as the README shows it.
TEST(VeeHost, DrivesOutputsACounterAndAStreamedInput) {
  const std::string out = RunProgram(std::string("CORVANE_BOARDS=0x111 ") + VEE_HOST_PROGRAM + " " +
                                     HPCORVANE_LIBRARY + " " + VEE_EXAMPLES_DIR +
                                     "/outputs_counter_stream.vee; echo rc=$?");
  for (const char* line : {"PutAnalogSample 0 2.5 V\n", "PutTimerData 0 2 50000\n",
                           "GetStreamingDigitalData -> Real Array 2D (1, 8): [0, 0, 0, 0, 0, 0, 0, 0] span 0.008000 s",
                           "  error 2027: Invalid counter number\nCloseAdapter", "rc=0"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(out.find("error 2013"), std::string::npos) << out;
}

}  // namespace
