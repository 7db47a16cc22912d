// Sessions against a driver that the core loaded as a plug-in. The core loads its plug-ins while
// libOxaDaq.so itself is loaded, before main, so each scenario of the client program runs in a
// process of its own, started once the plug-in folder is in that process's registry.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <registry/registry.h>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;

class SessionPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::path(std::getenv("TEST_SCRATCH_DIR")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(base_);
    for (const char* dir : {"registry", "run"}) fs::create_directories(base_ / dir);
    corvane::registry::Key key;
    ASSERT_EQ(corvane::registry::Store(base_ / "registry").CreateKey(corvane::registry::Root::LocalMachine, "Software\\Oxa\\OOP", key),
              corvane::registry::Status::Ok);
    ASSERT_EQ(key.SetString("PluginDir", SESSION_PLUGIN_DIR), corvane::registry::Status::Ok);
  }

  // Runs the client's scenario of this test's name; what it printed goes into the failure message.
  void RunScenario() {
    test_support::ChildOptions options;
    options.arguments = {std::string("--gtest_filter=PluginSession.") + ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    options.environment = {{"CORVANE_REGISTRY_DIR", (base_ / "registry").string()}, {"OXADAQ_RUNTIME_DIR", (base_ / "run").string()}};
    test_support::ChildProcess client(SESSION_PLUGIN_CLIENT, options);
    std::string output;
    bool ran = false;
    for (const std::string& line : client.ReadUntil("<end of output>")) {
      output += line + "\n";
      ran = ran || line.starts_with("[  PASSED  ] 1 test");
    }
    const int status = client.Wait();
    EXPECT_TRUE(status == 0 && ran) << "exit status " << status << "\n" << output;  // and the filter found the scenario
  }

  fs::path base_;
};

TEST_F(SessionPlugin, ACompleteRunReadsThroughEveryPathAndReleasesTheSubsystem) {
  RunScenario();
}

TEST_F(SessionPlugin, AFailedTransferAndARunThatEndsOnItsOwnStillCleanUp) {
  RunScenario();
}

}  // namespace
