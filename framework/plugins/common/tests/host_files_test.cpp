// What a host of the framework sees when the files and folders that processes share go wrong:
// each case starts a client in a process of its own (the core loads its plug-ins before main).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildOptions;
using test_support::ChildProcess;

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of the test's own, emptied.
fs::path Scratch(const char* name) {
  const fs::path dir = fs::path(std::getenv("TEST_SCRATCH_DIR")) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all);
  return dir;
}

// Two hosts hold the simulated plug-in; the one holding a subsystem is killed, and the other
// gets it at once.
TEST(HostFiles, AKilledSessionHostFreesItsSubsystemForABystander) {
  ChildProcess bystander(OXA_SESSION_PROBE);
  ASSERT_EQ(bystander.ReadLine(), "ready");
  {
    ChildProcess holder(OXA_SESSION_PROBE);
    ASSERT_EQ(holder.ReadLine(), "ready");
    ASSERT_EQ(holder.Ask("take simu://Dev0/ai0:1"), "ok");
    EXPECT_EQ(bystander.Ask("take simu://Dev0/ai1"), "0x8029000C");
    EXPECT_EQ(bystander.Ask("take simu://Dev1/ai0"), "ok");
    holder.Kill();
  }
  EXPECT_EQ(bystander.Ask("take simu://Dev0/ai0"), "ok");
  EXPECT_EQ(bystander.Ask("drop"), "ok");
}

// A FIFO in place of the registry's hive: the core's start-up, before main, reads PluginDir from
// it. It must neither hang nor read it, and must say why; the plug-ins of its own folder load.
TEST(HostFiles, AFifoAsTheRegistryFileHoldsNobodyUp) {
  const fs::path registry = Scratch("fifo-registry");
  const fs::path hive = registry / "HKEY_LOCAL_MACHINE.reg";
  ASSERT_EQ(mkfifo(hive.c_str(), 0600), 0);
  ChildOptions options;
  options.environment = {{"CORVANE_REGISTRY_DIR", registry.string()}};
  options.errorOutput = (registry.parent_path() / "fifo-registry.stderr").string();
  ChildProcess host(OXA_SESSION_PROBE, options);
  ASSERT_EQ(host.ReadLine(), "ready");
  EXPECT_EQ(host.Ask("take simu://Dev0/ai0"), "ok");
  host.Wait();
  EXPECT_EQ(FileText(options.errorOutput), "corvane registry: " + hive.string() + " is not a regular file; not used\n");
}

// A state folder others could write to: the boards' driver cannot promise a reservation across
// processes. The session gets an access error that says so, not "in use by another session";
// within the process a second session is still refused as before.
TEST(HostFiles, AnUnusableStateFolderIsAnAccessErrorNotABusySubsystem) {
  const fs::path state = Scratch("open-state");
  fs::permissions(state, fs::perms::all);
  ChildOptions options;
  options.environment = {{"CORVANE_STATE_DIR", state.string()}, {"CORVANE_BOARDS", "0x111"}};
  options.errorOutput = (state.parent_path() / "open-state.stderr").string();
  ChildProcess host(OXA_SESSION_PROBE, options);
  ASSERT_EQ(host.ReadLine(), "ready");
  ASSERT_EQ(host.Ask("take corvane://Dev0/ai0"), "ok");
  EXPECT_EQ(host.Ask("configure"), "0x80290013");
  EXPECT_EQ(host.Ask("configure"), "0x80290013");
  host.Wait();
  EXPECT_TRUE(fs::is_empty(state));
  const std::string error = FileText(options.errorOutput);
  EXPECT_NE(error.find("corvane: board 0: no reservation across processes: state folder unusable: folder " +
                       state.string() + " can be written by other users (mode 0777)\n"),
            std::string::npos)
      << error;

  // The same host with a sound folder: configured once, and a second session of its own refused.
  fs::permissions(state, fs::perms::owner_all);
  ChildProcess sound(OXA_SESSION_PROBE, options);
  ASSERT_EQ(sound.ReadLine(), "ready");
  ASSERT_EQ(sound.Ask("take corvane://Dev0/ai0"), "ok");
  EXPECT_EQ(sound.Ask("configure"), "ok");
}

}  // namespace
