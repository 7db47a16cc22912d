// Each shipped library loaded by a host program that links none of them (library_host), in a
// process of its own per scenario: the process ends with the library loaded, or unloads it, or
// unloads and loads it again, and answers the same each time. A sanitizer's report, a crash or a
// hang at the end fails the scenario through the host's exit status.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <netvane/emulator.h>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

struct Library {
  const char* path;
  Lines answers;  // what one use of it prints
  bool resident;  // whether dlclose leaves it in the process
};

// The plug-ins the core loads from its own folder, in registry order.
const Lines kCoreDrivers = {"core driver corvane://", "core driver ntvn://", "core driver simu://"};
const Lines kDriverAccess = {"driver access: open 0", "driver access: close 0"};

Lines Joined(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The core stays once loaded (its plug-ins need it); a plug-in stays because the core holds it;
// the driver stand-in runs the boards on a thread of its own; the Windows form's adapters and
// events are held by the driver. Only the C form goes.
const Library kLibraries[] = {
    {CORE_LIBRARY, kCoreDrivers, true},
    {SIMU_PLUGIN, Joined({{"plug-in gives a driver"}, kCoreDrivers}), true},
    {CORVANE_PLUGIN, Joined({{"plug-in gives a driver"}, kCoreDrivers}), true},
    {C_FORM_LIBRARY, Joined({{"c form: 2 adapters"}, kDriverAccess}), false},
    {WINDOWS_FORM_LIBRARY, Joined({{"windows form: 2 adapters"}, kDriverAccess}), true},
    {DRIVER_ACCESS_LIBRARY, kDriverAccess, true},
};

class Hosting : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = fs::path(std::getenv("TEST_SCRATCH_DIR")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
  }

  // Runs the host to its end: what it printed, and its exit status in `status`.
  Lines Host(const Lines& arguments, int& status) {
    test_support::ChildOptions options = test_support::ChildOptions::WithArguments(arguments);
    options.environment = {{"CORVANE_BOARDS", "0x111,0x14B"}};  // one multifunction, one digital board
    options.errorOutput = (scratch_ / "stderr.txt").string();
    test_support::ChildProcess host(LIBRARY_HOST, options);
    Lines lines = host.ReadUntil("<end of output>");
    status = host.Wait();
    return lines;
  }

  [[nodiscard]] std::string ErrorOutput() const {
    std::ifstream in(scratch_ / "stderr.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path scratch_;
};

TEST_F(Hosting, EveryLibraryEndsWithTheProcessIsUnloadedAndLoadsAgain) {
  for (const Library& library : kLibraries) {
    const Lines resident = {std::string("resident ") + (library.resident ? "yes" : "no")};
    const struct {
      const char* mode;
      Lines output;
    } scenarios[] = {
        {"exit", Joined({library.answers, {"done"}})},
        {"unload", Joined({library.answers, resident, {"done"}})},
        {"reload", Joined({library.answers, resident, library.answers, {"done"}})},
    };
    for (const auto& scenario : scenarios) {
      SCOPED_TRACE(std::string(scenario.mode) + " " + fs::path(library.path).filename().string());
      int status = -1;
      EXPECT_EQ(Host({scenario.mode, library.path}, status), scenario.output);
      EXPECT_EQ(status, 0) << ErrorOutput();
    }
  }
}

// Reads under way as the process ends ("reading"), as well as running acquisitions without one.
TEST_F(Hosting, TheProcessEndsWhileAcquisitionsRun) {
  // A Netvane module emulated here, at an address of this test's own on the plug-in's port.
  const std::string address = "127.63." + std::to_string(getpid() % 250 + 1) + ".1";
  ntvn::emu::Module module(ntvn::emu::ModuleSetup{address, 6334, *ntvn::emu::parse_layers("0x202")});
  const std::string netvane = "ntvn://" + address + "/Dev0/ai0:3";
  const struct {
    const char* what;
    Lines resources;
  } cases[] = {
      {"simulated", {"simu://Dev0/ai0:3"}},
      {"Corvane", {"corvane://Dev0/ai0:7"}},
      {"Netvane", {netvane}},
      {"all", {"simu://Dev0/ai0:3", "corvane://Dev0/ai0:7", netvane}},
  };
  for (const char* mode : {"acquire", "reading"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(mode) + " " + c.what);
      Lines arguments = {mode, CORE_LIBRARY};
      Lines expected;
      for (const std::string& resource : c.resources) {
        arguments.push_back(resource);
        expected.push_back("running " + resource);
      }
      expected.push_back("done");
      int status = -1;
      EXPECT_EQ(Host(arguments, status), expected);
      EXPECT_EQ(status, 0) << ErrorOutput();
      EXPECT_EQ(ErrorOutput(), "");
    }
  }
}

}  // namespace
