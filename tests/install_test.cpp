// The installed suite runs on its own: installed into a temporary prefix and then moved
// elsewhere, its programs find their libraries and plug-ins relative to themselves, with no
// LD_LIBRARY_PATH and no run path into the build tree.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct Ran {
  int status = -1;
  std::string out;
};

std::string Quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Ran Shell(const std::string& command) {
  Ran run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path scratch = fs::path(std::getenv("TEST_SCRATCH_DIR"));
    const fs::path staging = scratch / "staging";
    tree_ = scratch / "moved-elsewhere";
    fs::remove_all(staging);
    fs::remove_all(tree_);
    const Ran install = Shell(Quoted(SUITE_CMAKE) + " --install " + Quoted(SUITE_BUILD_DIR) + " --prefix " + Quoted(staging));
    ASSERT_EQ(install.status, 0) << install.out;
    // Nothing may still point at where it was installed, let alone at the build tree.
    fs::rename(staging, tree_);
  }

  // A program of the installed tree, with a clean environment of its own: no library path, no
  // plug-in folder in its registry, state and runtime folders in the scratch folder.
  static Ran Program(const std::string& name, const std::string& arguments) {
    const fs::path scratch = fs::path(std::getenv("TEST_SCRATCH_DIR"));
    return Shell("cd " + Quoted(scratch.string()) + " && env -u LD_LIBRARY_PATH -u LD_PRELOAD" +
                 " CORVANE_REGISTRY_DIR=" + Quoted((scratch / "empty-registry").string()) + " " +
                 Quoted((tree_ / SUITE_INSTALL_BINDIR / name).string()) + " " + arguments);
  }

  static fs::path tree_;
};

fs::path Installed::tree_;

TEST_F(Installed, EveryLibraryPlugInAndProgramFindsItsNeighboursRelativeToItself) {
  std::vector<fs::path> elves;
  for (const char* folder : {SUITE_INSTALL_LIBDIR, SUITE_INSTALL_BINDIR}) {
    for (const auto& entry : fs::directory_iterator(tree_ / folder)) {
      if (entry.is_regular_file()) elves.push_back(entry.path());
    }
  }
  std::vector<std::string> names;
  for (const fs::path& elf : elves) names.push_back(elf.filename().string());
  for (const char* expected : {"libOxaDaq.so", "libcv_lib.so", "libcorvane32.so", "libcv_lvrt.so", "OxaSimuDriver.cvd",
                               "OxaCorvaneDriver.cvd", "acquire", "list_boards"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  for (const fs::path& elf : elves) {
    const Ran dynamic = Shell(std::string(SUITE_READELF) + " -d " + Quoted(elf.string()));
    ASSERT_EQ(dynamic.status, 0) << dynamic.out;
    for (const std::string& line : Lines(dynamic.out)) {
      if (line.find("(RUNPATH)") == std::string::npos && line.find("(RPATH)") == std::string::npos) continue;
      const std::string paths = line.substr(line.find('[') + 1, line.rfind(']') - line.find('[') - 1) + ":";
      // Every entry, the empty ones too: an empty entry is the current directory.
      for (std::size_t at = 0, end; (end = paths.find(':', at)) != std::string::npos; at = end + 1)
        EXPECT_EQ(paths.substr(at, end - at).rfind("$ORIGIN", 0), 0u) << elf << ": " << line;
    }
  }
}

TEST_F(Installed, AcquireRunsFromTheInstalledTree) {
  const Ran simulated = Program("acquire", "simu://Dev0/ai0:1 100 5");
  ASSERT_EQ(simulated.status, 0) << simulated.out;
  const std::vector<std::string> lines = Lines(simulated.out);
  ASSERT_EQ(lines.size(), 7u) << simulated.out;
  EXPECT_EQ(lines[0].rfind("simu://Dev0/ai0:1: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("5 scans at 100 Hz"), std::string::npos) << lines[0];

  // The Corvane plug-in binds libcorvane32.so, which reaches the emulated boards through
  // libcv_lvrt.so: all found beside it.
  const Ran boards = Program("acquire", "corvane://Dev0/ai0 0 2");
  ASSERT_EQ(boards.status, 0) << boards.out;
  EXPECT_EQ(Lines(boards.out).size(), 4u) << boards.out;
  const Ran listed = Program("list_boards", "");
  EXPECT_EQ(listed.status, 0) << listed.out;
}

TEST_F(Installed, HeadersExamplesAndPkgConfigFilesAreInPlace) {
  for (const char* file : {"include/oxadaq/OxaSession.h", "include/oxadaq/OxaDaqFlat.h", "include/corvane/cv_lib.h",
                           "include/corvane/corvane32.h", "include/corvane/cv_lvrt.h", "include/win/wintypes.h",
                           "share/corvane-suite/examples/acquire/main.cpp"})
    EXPECT_TRUE(fs::is_regular_file(tree_ / file)) << file;
  const fs::path pkgconfig = tree_ / SUITE_INSTALL_LIBDIR / "pkgconfig";
  for (const char* pc : {"oxadaq.pc", "cv_lib.pc", "corvane32.pc"}) EXPECT_TRUE(fs::is_regular_file(pkgconfig / pc)) << pc;
  if (Shell("command -v pkg-config").status != 0) GTEST_SKIP() << "no pkg-config on this machine";
  const Ran flags = Shell("PKG_CONFIG_PATH=" + Quoted(pkgconfig.string()) + " pkg-config --cflags --libs oxadaq");
  ASSERT_EQ(flags.status, 0) << flags.out;
  EXPECT_NE(flags.out.find("-lOxaDaq"), std::string::npos) << flags.out;
  EXPECT_NE(flags.out.find(tree_.string()), std::string::npos) << flags.out;
}

}  // namespace
