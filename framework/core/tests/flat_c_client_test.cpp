// Runs the C client in a process of its own, with the scripted plug-in's folder as the plug-in
// folder of its registry, and passes on what it reported.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <registry/registry.h>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;

TEST(FlatCClient, DrivesAWholeAcquisitionThroughTheFlatFunctions) {
  const fs::path base = fs::path(std::getenv("TEST_SCRATCH_DIR")) / "c-client";
  fs::remove_all(base);
  for (const char* dir : {"registry", "run"}) fs::create_directories(base / dir);
  corvane::registry::Key key;
  ASSERT_EQ(corvane::registry::Store(base / "registry").CreateKey(corvane::registry::Root::LocalMachine, "Software\\Oxa\\OOP", key),
            corvane::registry::Status::Ok);
  ASSERT_EQ(key.SetString("PluginDir", SESSION_PLUGIN_DIR), corvane::registry::Status::Ok);

  test_support::ChildOptions options;
  options.environment = {{"CORVANE_REGISTRY_DIR", (base / "registry").string()}, {"OXADAQ_RUNTIME_DIR", (base / "run").string()}};
  test_support::ChildProcess client(FLAT_C_CLIENT, options);
  std::string output;
  bool summary = false;
  for (const std::string& line : client.ReadUntil("<end of output>")) {
    output += line + "\n";
    summary = summary || line.find(" checks, 0 failed") != std::string::npos;
  }
  EXPECT_EQ(client.Wait(), 0) << output;
  EXPECT_TRUE(summary) << output;
}

}  // namespace
