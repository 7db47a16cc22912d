// Start-up of the core as a client process sees it. The plug-ins are loaded while libOxaDaq.so
// itself is loaded, before main, so every scenario runs the probe program in a process of its
// own, with its own registry, current directory and runtime folder.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <registry/registry.h>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string kPlugins = LOADER_PLUGIN_DIR;  // the test plug-ins, see loader.cmake
const std::string kOwnFolder = LOADER_OWN_DIR;   // a copy of the core beside one plug-in

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::path(std::getenv("TEST_SCRATCH_DIR")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(base_);
    for (const char* dir : {"registry", "run", "cwd"}) fs::create_directories(base_ / dir);
  }

  void SetPluginDir(const std::string& value) {
    corvane::registry::Key key;
    ASSERT_EQ(corvane::registry::Store(base_ / "registry").CreateKey(corvane::registry::Root::LocalMachine, "Software\\Oxa\\OOP", key),
              corvane::registry::Status::Ok);
    ASSERT_EQ(key.SetString("PluginDir", value), corvane::registry::Status::Ok);
  }

  // Starts the probe; `header` gets what it printed before "ready".
  std::unique_ptr<test_support::ChildProcess> Start(Lines& header, const Lines& checks = {}, const std::string& libraryPath = "") {
    test_support::ChildOptions options;
    options.arguments = checks;
    options.environment = {{"CORVANE_REGISTRY_DIR", (base_ / "registry").string()},
                           {"OXADAQ_RUNTIME_DIR", (base_ / "run").string()},
                           {"LOADER_PLUGIN_LOG", Log().string()}};
    if (trace_) options.environment.emplace_back("OXADAQ_TRACE", "1");
    if (!libraryPath.empty()) options.environment.emplace_back("LD_LIBRARY_PATH", libraryPath);
    options.directory = (base_ / "cwd").string();
    options.errorOutput = (base_ / "stderr.txt").string();
    auto probe = std::make_unique<test_support::ChildProcess>(LOADER_PROBE, options);
    header = probe->ReadUntil("ready");
    return probe;
  }

  Lines Run(const Lines& checks = {}, const std::string& libraryPath = "") {
    Lines header;
    Start(header, checks, libraryPath)->Wait();
    return header;
  }

  [[nodiscard]] fs::path Log() const { return base_ / "plugin.log"; }
  [[nodiscard]] Lines ReadLines(const fs::path& file) const {
    Lines lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  [[nodiscard]] std::string ErrorOutput() const {
    std::ifstream in(base_ / "stderr.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path base_;
  bool trace_ = false;
};

std::string Plugin(const char* file) { return kPlugins + "/" + file; }
std::string Loaded(const std::string& path, bool yes) { return "loaded " + path + (yes ? " yes" : " no"); }

// The drivers of the test plug-in folder, in registry order, each with the file that gave it.
const Lines kFolderDrivers = {
    "driver alpha:// 2 a.cvd dev0",
    "driver beta:// 2 B.CVD dev0",
    "driver early:// 2 0early.cvd dev0",
    // and none from !first.cvd, whose name sorts before "." and which is never examined
    "driver twin:// 2 Dup2.cvd dev0",     // "Dup2.cvd" sorts after "dup1.cvd" when case is ignored
    // and none from long.cvd, whose driver name is too long to hand out
};

TEST_F(Loader, LoadsTheCvdFilesOfThePluginDirOnce) {
  SetPluginDir(kPlugins);
  const Lines header = Run({Plugin("a.cvd"), Plugin("readme.txt"), Plugin("b.cvd.bak"), Plugin("noexport.cvd"),
                            Plugin("nulldriver.cvd"), Plugin("dup1.cvd")});
  Lines expected = kFolderDrivers;
  for (const auto& [file, loaded] : std::vector<std::pair<const char*, bool>>{
           {"a.cvd", true},
           {"readme.txt", false},     // another extension
           {"b.cvd.bak", false},      // "cvd" is not the last extension
           {"noexport.cvd", false},   // no entry point: unloaded again
           {"nulldriver.cvd", true},  // gave no driver: stays loaded, recorded nowhere
           {"dup1.cvd", true},        // lost its name: stays loaded, unused
       })
    expected.push_back(Loaded(Plugin(file), loaded));
  EXPECT_EQ(header, expected);
  EXPECT_EQ(ErrorOutput(), "");
}

TEST_F(Loader, AskEveryDriverOnceAndNothingAtTheEnd) {
  SetPluginDir(kPlugins + "/");  // a closing "/" is not doubled
  EXPECT_EQ(Run(), kFolderDrivers);
  const Lines log = ReadLines(Log());
  const auto done = std::find(log.begin(), log.end(), "probe main done");
  ASSERT_NE(done, log.end());
  Lines before(log.begin(), done), after(done + 1, log.end());
  // Files whose extension is not "cvd" are never opened; the others are asked once each.
  for (const char* file : {"a.cvd", "B.CVD", "0early.cvd", "dup1.cvd", "Dup2.cvd", "nulldriver.cvd"})
    EXPECT_EQ(std::count(before.begin(), before.end(), std::string(file) + " GetOxaDaqDriver"), 1) << file;
  // The walk runs backwards, so the file sorting first is asked last and sees the three before.
  EXPECT_EQ(std::count(before.begin(), before.end(), "0early.cvd sees 3 drivers, alpha among them"), 1);
  for (const char* file : {"readme.txt", "b.cvd.bak", "!first.cvd"})
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.starts_with(file); }), 0) << file;
  // At the end the core calls no driver operation; each plug-in ends its own driver, once.
  for (const std::string& line : after) EXPECT_TRUE(line.ends_with(" ~driver")) << line;
  for (const char* file : {"a.cvd", "B.CVD", "Dup2.cvd"})
    EXPECT_EQ(std::count(after.begin(), after.end(), std::string(file) + " ~driver"), 1) << file;
}

TEST_F(Loader, RegistryOrderAndPrefixes) {
  SetPluginDir(kPlugins);
  Lines header;
  auto probe = Start(header);
  EXPECT_EQ(probe->Ask("prefix 0"), "prefix alpha://");
  EXPECT_EQ(probe->Ask("prefix 3"), "prefix twin://");
  EXPECT_EQ(probe->Ask("prefix 4"), "false unchanged");
  EXPECT_EQ(probe->Ask("prefix -1"), "false unchanged");
}

TEST_F(Loader, WithoutAUsablePluginDirTheCoresOwnFolderIsUsedNotTheCurrentOne) {
  // A plug-in in the current directory that must never run.
  fs::copy_file(LOADER_CWD_PLUGIN, base_ / "cwd" / "cwd.cvd");
  const std::string cwdPlugin = (base_ / "cwd" / "cwd.cvd").string();
  const Lines expected = {"driver own:// 2 own.cvd dev0", Loaded(cwdPlugin, false), Loaded(kOwnFolder + "/libOxaDaq.so", true)};

  struct Case {
    const char* what;
    std::optional<std::string> value;
  } cases[] = {
      {"no value", std::nullopt},
      {"an empty value", ""},
      {"a value that does not fit", std::string(260, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base_ / "registry");
    fs::create_directories(base_ / "registry");
    if (c.value) SetPluginDir(*c.value);
    EXPECT_EQ(Run({cwdPlugin, kOwnFolder + "/libOxaDaq.so"}, kOwnFolder), expected);
    EXPECT_EQ(ErrorOutput(), "");
  }
}

TEST_F(Loader, ARelativePluginDirIsRefusedWithATraceAndTheCoresFolderIsUsed) {
  fs::create_directories(base_ / "cwd" / "plugins");
  fs::copy_file(LOADER_CWD_PLUGIN, base_ / "cwd" / "cwd.cvd");
  fs::copy_file(LOADER_CWD_PLUGIN, base_ / "cwd" / "plugins" / "cwd.cvd");
  const std::string cwdPlugin = (base_ / "cwd" / "cwd.cvd").string();
  const std::string subPlugin = (base_ / "cwd" / "plugins" / "cwd.cvd").string();
  const Lines expected = {"driver own:// 2 own.cvd dev0", Loaded(cwdPlugin, false), Loaded(subPlugin, false)};
  trace_ = true;
  for (const char* value : {".", "./", "plugins", "../cwd/plugins/"}) {
    SCOPED_TRACE(value);
    SetPluginDir(value);
    EXPECT_EQ(Run({cwdPlugin, subPlugin}, kOwnFolder), expected);
    EXPECT_NE(ErrorOutput().find("OxaDaq: PluginDir \"" + std::string(value) + "\" is not an absolute path and is not used\n"),
              std::string::npos)
        << ErrorOutput();
  }
}

// Code that others could have put or changed there never runs as the caller: a plug-in folder or
// plug-in that others can write, or that belongs to another user than the caller or root, is
// refused with a trace; a link leads to the folder the plug-in really lives in.
TEST_F(Loader, PluginFoldersAndPluginsOthersCanWriteOrOwnAreRefused) {
  constexpr uid_t kStranger = 4242;
  const bool canChown = geteuid() == 0;
  const fs::path folder = base_ / "plugins";
  const std::string plugin = (folder / "cwd.cvd").string();
  const std::string loaded = "driver currentdir:// 2 cwd.cvd dev0";
  struct Case {
    const char* what;
    fs::perms folderMode;
    fs::perms pluginMode;
    bool strangerFolder, strangerPlugin, linked;
    std::string trace;  // "" when the plug-in loads
  } cases[] = {
      {"ours, written by us alone", fs::perms(0755), fs::perms(0755), false, false, false, ""},
      {"a folder anyone can write", fs::perms(0777), fs::perms(0755), false, false, false,
       "OxaDaq: plug-in folder " + folder.string() + " can be written by other users (mode 0777) and is not used\n"},
      {"a sticky folder anyone can add to", fs::perms(01777), fs::perms(0755), false, false, false,
       "OxaDaq: plug-in folder " + folder.string() + " can be written by other users (mode 1777) and is not used\n"},
      {"a folder the group can write", fs::perms(0775), fs::perms(0755), false, false, false,
       "OxaDaq: plug-in folder " + folder.string() + " can be written by other users (mode 0775) and is not used\n"},
      {"a plug-in the group can write", fs::perms(0755), fs::perms(0775), false, false, false,
       "OxaDaq: " + plugin + " can be written by other users (mode 0775) and is not loaded\n"},
      {"a folder of another user", fs::perms(0755), fs::perms(0755), true, false, false,
       "OxaDaq: plug-in folder " + folder.string() + " belongs to another user (uid 4242) and is not used\n"},
      {"a plug-in of another user", fs::perms(0755), fs::perms(0755), false, true, false,
       "OxaDaq: " + plugin + " belongs to another user (uid 4242) and is not loaded\n"},
      {"a link to a plug-in in a folder anyone can write", fs::perms(0755), fs::perms(0755), false, false, true,
       "OxaDaq: " + plugin + " lies in folder " + (base_ / "open").string() +
           ", which can be written by other users (mode 0777) and is not loaded\n"},
  };
  trace_ = true;
  SetPluginDir(folder.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.strangerFolder || c.strangerPlugin) && !canChown) continue;  // only root gives files away
    fs::remove_all(folder);
    fs::remove_all(base_ / "open");
    fs::create_directories(folder);
    if (c.linked) {
      fs::create_directories(base_ / "open");
      fs::permissions(base_ / "open", fs::perms(0777));
      fs::copy_file(LOADER_CWD_PLUGIN, base_ / "open" / "cwd.cvd");
      fs::create_symlink(base_ / "open" / "cwd.cvd", plugin);
    } else {
      fs::copy_file(LOADER_CWD_PLUGIN, plugin);
      fs::permissions(plugin, c.pluginMode);
    }
    fs::permissions(folder, c.folderMode);
    if (c.strangerPlugin) {
      ASSERT_EQ(chown(plugin.c_str(), kStranger, kStranger), 0);
    }
    if (c.strangerFolder) {
      ASSERT_EQ(chown(folder.c_str(), kStranger, kStranger), 0);
    }
    const Lines expected = c.trace.empty() ? Lines{loaded, Loaded(plugin, true)} : Lines{Loaded(plugin, false)};
    EXPECT_EQ(Run({plugin}), expected);
    if (!c.trace.empty()) {
      EXPECT_NE(ErrorOutput().find(c.trace), std::string::npos) << ErrorOutput();
    }
    fs::permissions(folder, fs::perms(0755));
  }
}

TEST_F(Loader, AFolderThatCannotBeScannedLoadsNothing) {
  struct Case {
    const char* what;
    std::string value;
  } cases[] = {
      {"a missing folder", (base_ / "missing").string()},
      // Fits the registry's buffer, but is longer than a directory text the scan accepts.
      {"256 characters", "/" + std::string(255, 'd')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetPluginDir(c.value);
    EXPECT_EQ(Run(), Lines{});
    EXPECT_TRUE(ErrorOutput().starts_with("scandir: ")) << ErrorOutput();
  }
}

// With the trace on, the folder searched is named and what was found there: each plug-in's driver,
// or no plug-in at all (the folder missing, empty, or holding no *.cvd file).
TEST_F(Loader, TheTraceNamesTheFolderSearchedAndWhatWasFoundThere) {
  trace_ = true;
  const fs::path empty = base_ / "empty";
  fs::create_directories(empty);
  std::ofstream(empty / "readme.txt") << "not a plug-in\n";
  const std::string missing = (base_ / "missing").string();
  struct Case {
    const char* what;
    std::string folder;
    std::vector<std::string> traced;  // in this order
  } cases[] = {
      {"the test plug-ins",
       kPlugins,
       {"OxaDaq: loading the plug-ins (*.cvd) of " + kPlugins + "\n",
        "OxaDaq: " + Plugin("a.cvd") + " gives driver alpha\n",
        "OxaDaq: " + Plugin("0early.cvd") + " gives driver early\n"}},
      {"a folder without plug-ins",
       empty.string(),
       {"OxaDaq: loading the plug-ins (*.cvd) of " + empty.string() + "\n",
        "OxaDaq: no plug-in (*.cvd) in " + empty.string() + "\n"}},
      {"a missing folder",
       missing,
       {"OxaDaq: loading the plug-ins (*.cvd) of " + missing + "\n", "scandir: No such file or directory\n",
        "OxaDaq: " + missing + " cannot be scanned; no plug-in is loaded\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetPluginDir(c.folder);
    (void)Run();
    const std::string traced = ErrorOutput();
    std::size_t at = 0;
    for (const std::string& line : c.traced) {
      at = traced.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << " is not traced in order:\n" << traced;
    }
  }
}

TEST_F(Loader, TheEnumeratorListsTheDevicesOfALoadedDriver) {
  SetPluginDir(kPlugins);
  Lines header;
  auto probe = Start(header);
  struct Case {
    const char* command;
    const char* answer;
  } cases[] = {
      {"enum alpha -", "count 2 a.cvd dev0,a.cvd dev1"},
      {"enum alpha 10.1.2.3", "count 2 a.cvd dev0,a.cvd dev1"},  // local devices: any host
      {"enum twin -", "count 2 Dup2.cvd dev0,Dup2.cvd dev1"},
      {"enum Alpha -", "error 0x8029000A"},  // names are looked up exactly, in lower case
      {"enum readme -", "error 0x8029000A"},
      {"resource alpha://dev0", "device a.cvd dev0"},
      {"resource Alpha://DEV1/ai3", "device a.cvd dev1"},  // what follows the device is ignored
      {"resource beta://", "device B.CVD dev1"},           // no device segment: device 1
      {"resource alpha://127.0.0.1/dev0", "device a.cvd dev0"},
      {"resource alpha://dev9", "null"},
      {"resource alpha:/dev0", "null"},  // not a device resource
      {"resource nothing://dev0", "error 0x8029000A"},
  };
  for (const Case& c : cases) EXPECT_EQ(probe->Ask(c.command), c.answer) << c.command;
}

TEST_F(Loader, ReservationsHoldAcrossProcesses) {
  SetPluginDir(kPlugins);
  Lines header1, header2;
  auto p1 = Start(header1);
  auto p2 = Start(header2);
  ASSERT_EQ(header1, kFolderDrivers);
  ASSERT_EQ(header2, kFolderDrivers);
  struct Step {
    test_support::ChildProcess* probe;
    const char* command;
    const char* answer;
  } steps[] = {
      {p1.get(), "acquire alpha alpha://dev0 0", "0x00000000"},
      {p2.get(), "acquire alpha alpha://dev0 0", "0x8029000C"},  // held by the other process
      {p1.get(), "acquire alpha alpha://dev0 0", "0x8029000C"},  // and by another session alike
      {p2.get(), "acquire alpha alpha://dev0 1", "0x00000000"},  // AO of the same device
      {p2.get(), "acquire alpha alpha://dev1 0", "0x00000000"},
      {p2.get(), "acquire beta beta://dev0 0", "0x00000000"},    // another plug-in, another table
      {p2.get(), "acquire alpha alpha://dev0 6", "0x8029000B"},
      {p2.get(), "release alpha alpha://dev0 6", "0x8029000B"},
      {p2.get(), "acquire alpha beta://dev0 0", "0x80290005"},   // not one of alpha's devices
      {p2.get(), "release alpha foreign 0", "0x80290005"},
      {p2.get(), "acquire alpha foreign 9", "0x80290005"},        // the device is checked first
      {p1.get(), "release alpha alpha://dev0 0", "0x00000000"},
      {p1.get(), "release alpha alpha://dev0 0", "0x00000000"},  // releasing twice is fine
      {p2.get(), "acquire alpha alpha://dev0 0", "0x00000000"},
      {p1.get(), "acquire alpha alpha://dev0 0", "0x8029000C"},
  };
  for (const Step& s : steps) EXPECT_EQ(s.probe->Ask(s.command), s.answer) << s.command;
}

}  // namespace
