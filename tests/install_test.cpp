// The installed suite, as a user who is not using this tree meets it: this build, installed into a
// temporary prefix and moved elsewhere. Its programs find their libraries and plug-ins relative to
// themselves, every library exports its entry points only, every public header compiles alone with
// the flags the package hands out, and a C program and a CMake project built outside against the
// moved prefix run acquisitions (simulated, Corvane, Netvane). The outside builds and runs see the
// build tree hidden (an empty file system over it) where the machine allows a private mount
// namespace. And what ./dev install builds is enough: in a tree configured afresh from the sources,
// building the install target alone makes every file that the install rules copy out of the tree.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"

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

// The end of a long output, where a build says what failed.
std::string Tail(const std::string& text) { return text.size() > 6000 ? "..." + text.substr(text.size() - 6000) : text; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An emulated Netvane module served by the installed ntvn-sim, on the first loopback address of a
// few that no other process holds.
class Module {
 public:
  explicit Module(const fs::path& program) {
    for (int host = 2; host < 12 && address_.empty(); ++host) {
      const std::string address = "127.0.93." + std::to_string(host);
      auto sim = std::make_unique<cv::test::Child>(std::vector<std::string>{program.string(), address, "0x202"});
      if (sim->read_line().rfind("module " + address, 0) == 0 && sim->read_line() == "ready") {
        address_ = address;
        sim_ = std::move(sim);
      }
    }
  }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  std::unique_ptr<cv::test::Child> sim_;
};

class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Outside the build tree, which the outside builds do not see.
    std::string root = (fs::temp_directory_path() / "corvane-installed-XXXXXX").string();
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    root_ = root;
    const fs::path staging = root_ / "staging";
    tree_ = root_ / "moved-elsewhere";
    const Ran install = Shell(Quoted(SUITE_CMAKE) + " --install " + Quoted(SUITE_BUILD_DIR) + " --prefix " + Quoted(staging));
    ASSERT_EQ(install.status, 0) << Tail(install.out);
    // Nothing may still point at where it was installed, let alone at the build tree.
    fs::rename(staging, tree_);
    for (const char* folder : {"state", "registry", "run", "work"}) {
      fs::create_directories(root_ / folder);
      fs::permissions(root_ / folder, fs::perms::owner_all);
    }
    hiding_ = Shell("unshare -rm sh -c " + Quoted(Hide())).status == 0;
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    if (configured_) fs::remove_all(SUITE_FRESH_DIR, ignored);
  }
  // The fresh tree is there only while the run that configured it lasts (the program's cases run
  // as two entries side by side, one of them without it).
  static std::string Hide() {
    return "mount -t tmpfs tmpfs " + Quoted(SUITE_BUILD_DIR) + " && { [ ! -d " + Quoted(SUITE_FRESH_DIR) +
           " ] || mount -t tmpfs tmpfs " + Quoted(SUITE_FRESH_DIR) + "; }";
  }
  // A tree configured afresh, with the code model that says what its install rules copy; nothing
  // in it is built.
  static Ran ConfigureAfresh() {
    std::error_code ignored;
    fs::remove_all(SUITE_FRESH_DIR, ignored);
    fs::create_directories(fs::path(SUITE_FRESH_DIR) / ".cmake/api/v1/query");
    std::ofstream(fs::path(SUITE_FRESH_DIR) / ".cmake/api/v1/query/codemodel-v2");
    configured_ = true;
    return Shell(Quoted(SUITE_CMAKE) + " -C " + Quoted(SUITE_FRESH_SETTINGS) + " -S " + Quoted(SUITE_SOURCE_DIR) +
                 " -B " + Quoted(SUITE_FRESH_DIR) + " -G " + Quoted(SUITE_GENERATOR) + " >/dev/null");
  }

  // A command in the scratch work folder with a clean environment of its own (no library path,
  // state, registry and runtime folders of its own) and, where it can be, the build tree hidden.
  static Ran Outside(const std::string& command) {
    std::string line = "cd " + Quoted((root_ / "work").string()) + " && exec env -u LD_LIBRARY_PATH -u LD_PRELOAD" +
                       " CORVANE_STATE_DIR=" + Quoted((root_ / "state").string()) +
                       " CORVANE_REGISTRY_DIR=" + Quoted((root_ / "registry").string()) +
                       " OXADAQ_RUNTIME_DIR=" + Quoted((root_ / "run").string()) + " sh -c " + Quoted(command);
    if (hiding_) line = "unshare -rm sh -c " + Quoted(Hide() + " && " + line);
    return Shell(line);
  }
  static std::string Program(const std::string& name) { return Quoted((tree_ / SUITE_INSTALL_BINDIR / name).string()); }
  static std::string PkgConfig(const std::string& packages) {
    return "PKG_CONFIG_PATH=" + Quoted((tree_ / SUITE_INSTALL_LIBDIR / "pkgconfig").string()) + " pkg-config " + packages;
  }

  static fs::path root_;
  static fs::path tree_;
  static bool hiding_;
  static bool configured_;
};

fs::path Installed::root_;
fs::path Installed::tree_;
bool Installed::hiding_ = false;
bool Installed::configured_ = false;

std::vector<fs::path> Files(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  return files;
}

// What ./dev install builds, from a fresh tree: the files that building suite_installed alone
// makes there (its build graph, as ninja would run it) hold every file that the install rules copy
// out of the tree, or configuration wrote it already. A file installed from the build tree that
// only the full build makes (a test's target, a forgotten dependency) is missing from an install
// after `./dev install`, however complete this build is.
TEST_F(Installed, BuildingTheInstallTargetAloneMakesEveryFileInstalledFromAFreshTree) {
  const Ran configured = ConfigureAfresh();
  ASSERT_EQ(configured.status, 0) << configured.out;
  const fs::path fresh = SUITE_FRESH_DIR;
  const fs::path listing = root_ / "installed-from-the-tree.txt";
  const Ran read = Shell(Quoted(SUITE_CMAKE) + " -DREPLY=" + Quoted((fresh / ".cmake/api/v1/reply").string()) +
                         " -DOUT=" + Quoted(listing.string()) + " -P " +
                         Quoted(SUITE_SOURCE_DIR "/tests/install_sources.cmake"));
  ASSERT_EQ(read.status, 0) << read.out;
  const Ran graph = Shell(Quoted(SUITE_NINJA) + " -C " + Quoted(fresh.string()) + " -t graph suite_installed");
  ASSERT_EQ(graph.status, 0) << Tail(graph.out);
  // The graph's files, each a node of its own; the steps that make them are drawn as ellipses or
  // arrows.
  std::set<std::string> made;
  const std::regex node(R"re(^"0x[0-9a-f]+" \[label="([^"]*)"\]$)re");
  for (const std::string& line : Lines(graph.out)) {
    std::smatch file;
    if (std::regex_match(line, file, node)) made.insert(file[1]);
  }
  // Ninja names a file of the tree relative to it.
  const auto made_here = [&](const fs::path& file) {
    return made.count(file.lexically_relative(fresh).string()) > 0 || made.count(file.string()) > 0;
  };

  std::ifstream in(listing);
  std::set<std::string> installed;
  for (std::string kind, path; in >> kind && std::getline(in >> std::ws, path);) {
    if (kind == "file") {
      installed.insert(fs::path(path).lexically_relative(fresh).string());
      EXPECT_TRUE(made_here(path) || fs::exists(path)) << path << " is installed, but building suite_installed does not make it";
    } else if (kind == "folder") {
      // What the build puts into a folder is seen in this build's folder of the same name.
      const fs::path built = SUITE_BUILD_DIR / fs::path(path).lexically_relative(fresh);
      ASSERT_TRUE(fs::is_directory(built)) << built;
      for (const auto& entry : fs::recursive_directory_iterator(built)) {
        if (!entry.is_regular_file()) continue;
        const fs::path file = fresh / fs::relative(entry.path(), SUITE_BUILD_DIR);
        installed.insert(file.lexically_relative(fresh).string());
        EXPECT_TRUE(made_here(file)) << file << " is installed with " << path << ", but building suite_installed does not make it";
      }
    } else {
      ADD_FAILURE() << "an install rule of type '" << path << "', whose files the code model does not name";
    }
  }
  // The rules were read: the framework library, a configured file and a built folder's file among them.
  for (const char* expected : {"lib/libOxaDaq.so", "pkgconfig/oxadaq.pc", "lib/cvspeech/1.wav"})
    EXPECT_TRUE(installed.count(expected)) << expected << " is not among the files installed from the tree";
}

TEST_F(Installed, EveryDeliverableAndStandInIsInstalledAndFindsItsNeighboursRelativeToItself) {
  std::set<std::string> names;
  std::vector<fs::path> elves = Files(tree_ / SUITE_INSTALL_LIBDIR);
  for (const fs::path& program : Files(tree_ / SUITE_INSTALL_BINDIR)) elves.push_back(program);
  for (const fs::path& elf : elves) names.insert(elf.filename().string());
  for (const char* expected :
       {"libOxaDaq.so", "libcv_lib.so", "libcorvane32.so", "libcv_lvrt.so", "libNtvnLib.so", "libcvaqlv32.so",
        "libplatform_com.so", "libplatform_toolbox.so", "libdlab_desktop.so", "liboxadaqax.so", "libOxaDaqm.so",
        "liboxadaqdl.so", "OxaSimuDriver.cvd", "OxaCorvaneDriver.cvd", "OxaNtvnDriver.cvd", "libQuillon.so", "acquire",
        "list_boards", "lv_capabilities", "lv_measure", "toolbox_info", "toolbox_boards", "toolbox_outputs", "ax_session",
        "ntvn-sim", "dlab-host", "com-register"})
    EXPECT_TRUE(names.count(expected)) << expected;
  // The assistant's clips, which the build makes rather than compiles.
  EXPECT_TRUE(fs::exists(tree_ / SUITE_INSTALL_LIBDIR / "cvspeech/1.wav"));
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

// Standard-library, compiler-support and Qt template code that headers mark visible never leaves a
// library: a client binding to it would tie itself to one library's copy.
TEST_F(Installed, EveryLibraryExportsItsEntryPointsOnly) {
  // After an optional "typeinfo for ", thunk or return type (template functions demangle with it).
  const std::regex foreign(
      R"(^((typeinfo name|typeinfo|vtable|VTT|guard variable|construction vtable) for |(non-)?virtual thunk to |[\w ]+[*&]* )?)"
      R"((std::|__gnu_cxx::|__cxxabiv1::|Q[A-Z]\w*|QtPrivate::|qt_))");
  for (const fs::path& library : Files(tree_ / SUITE_INSTALL_LIBDIR)) {
    const Ran symbols = Shell("nm -D --defined-only -C " + Quoted(library.string()));
    ASSERT_EQ(symbols.status, 0) << symbols.out;
    int shown = 0;
    for (const std::string& line : Lines(symbols.out)) {
      const std::string name = line.size() > 19 ? line.substr(19) : line;
      if (std::regex_search(name, foreign) && shown++ < 5) ADD_FAILURE() << library.filename() << " exports " << name;
    }
  }
}

TEST_F(Installed, ProgramsRunFromTheInstalledTree) {
  const Ran simulated = Outside(Program("acquire") + " simu://Dev0/ai0:1 100 5");
  ASSERT_EQ(simulated.status, 0) << simulated.out;
  EXPECT_NE(simulated.out.find(", 5 scans at 100 Hz"), std::string::npos) << simulated.out;
  // The Corvane plug-in binds libcorvane32.so, which reaches the emulated boards through
  // libcv_lvrt.so: all found beside it.
  const Ran boards = Outside(Program("acquire") + " corvane://Dev0/ai0 0 2");
  ASSERT_EQ(boards.status, 0) << boards.out;
  EXPECT_EQ(Lines(boards.out).size(), 4u) << boards.out;
  const Module module(tree_ / SUITE_INSTALL_BINDIR / "ntvn-sim");
  ASSERT_FALSE(module.address().empty()) << "no loopback address free for the module emulator";
  const Ran netvane = Outside(Program("acquire") + " ntvn://" + module.address() + "/Dev0/ai0:1 100 3");
  EXPECT_EQ(netvane.status, 0) << netvane.out;
  const Ran listed = Outside(Program("list_boards"));
  EXPECT_EQ(listed.status, 0) << listed.out;
  // It registers the board-API adaptor for its run from the library folder it finds by its run path.
  const Ran outputs = Outside(Program("toolbox_outputs"));
  EXPECT_EQ(outputs.status, 0) << outputs.out;
  EXPECT_NE(outputs.out.find("port 0 reads 0xA5"), std::string::npos) << outputs.out;

  // The COM servers, registered by the documented command, serve clients that find them by name.
  const std::string lib = (tree_ / SUITE_INSTALL_LIBDIR).string();
  const Ran registered = Outside(Program("com-register") + " " + Quoted(lib + "/liboxadaqax.so") + " " +
                                 Quoted(lib + "/libOxaDaqm.so"));
  ASSERT_EQ(registered.status, 0) << registered.out;
  const Ran client = Outside(Program("ax_session"));
  EXPECT_EQ(client.status, 0) << client.out;
  EXPECT_EQ(Outside(Program("com-register") + " -u " + Quoted(lib + "/liboxadaqax.so") + " " +
                    Quoted(lib + "/libOxaDaqm.so")).status, 0);

  // The hosts' example scripts are where their usage says, and run from there.
  const fs::path examples = tree_ / SUITE_EXAMPLES_DIR;
  for (const auto& [host, scripts] : {std::pair{"vee-host", " " SUITE_EXAMPLES_DIR "/vee/*.vee"},
                                      std::pair{"xl-host", " " SUITE_EXAMPLES_DIR "/excel/*.xlh"}}) {
    const Ran help = Outside(Program(host) + " --help");
    EXPECT_NE(help.out.find(scripts), std::string::npos) << host << "\n" << help.out;
  }
  const Ran vee = Outside("CORVANE_BOARDS=0x111 " + Program("vee-host") + " " + Quoted(lib + "/libhpcorvane.so") + " " +
                          Quoted((examples / "vee/acquire_and_record.vee").string()));
  EXPECT_EQ(vee.status, 0) << vee.out;
  EXPECT_TRUE(fs::exists(examples / "vee/outputs_counter_stream.vee"));
  const Ran book = Outside("CORVANE_BOARDS=0x111 " + Program("xl-host") + " " +
                           Quoted((examples / "excel/acquire-into-book.xlh").string()));
  EXPECT_EQ(book.status, 0) << book.out;
  EXPECT_NE(book.out.find("Acquisition stopped"), std::string::npos) << book.out;
  EXPECT_TRUE(fs::exists(examples / "excel/first-book.xlh"));
}

TEST_F(Installed, CProgramsBuiltOutsideRunAcquisitions) {
  if (Shell("command -v pkg-config").status != 0) GTEST_SKIP() << "no pkg-config on this machine";
  for (const char* pc : {"oxadaq", "cv_lib", "corvane32", "cv_lvrt", "cvaqlv32", "ntvnlib", "platform_com",
                         "platform_toolbox", "dlab_desktop"})
    EXPECT_EQ(Shell(PkgConfig(std::string("--exists ") + pc)).status, 0) << pc;
  // What the package hands out is what a user's program needs, whatever this build was compiled
  // with: no sanitizer run time rides along.
  for (const fs::path& pc : Files(tree_ / SUITE_INSTALL_LIBDIR / "pkgconfig")) {
    const Ran flags = Shell(PkgConfig("--cflags --libs " + pc.stem().string()));
    EXPECT_EQ(flags.out.find("sanitize"), std::string::npos) << pc.filename() << ": " << flags.out;
  }
  for (const fs::path& file : Files(tree_ / SUITE_INSTALL_LIBDIR / "cmake/CorvaneSuite")) {
    std::ifstream in(file);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text.find("sanitize"), std::string::npos) << file.filename();
  }
  // The suite's version is its framework library's own ("1, 0, 8, 3").
  EXPECT_EQ(Shell(PkgConfig("--modversion oxadaq")).out, "1.0.8.3\n");
  // Strict C, compiled and linked by the C compiler as a user's C program is (a sanitized suite
  // needs its run time in the program too).
  const std::string flags = std::string(" -std=c11 -Wall -Wextra -Werror -pedantic ") + SUITE_OUTSIDE_FLAGS + " ";
  const std::string linker = SUITE_C_COMPILER;
  // As the README tells a user: the library folder, as pkg-config names it, as the run path.
  const std::string lib = "$(" + PkgConfig("--variable=libdir cv_lib") + ")";
  const std::string build =
      std::string(SUITE_C_COMPILER) + flags + "$(" + PkgConfig("--cflags cv_lib oxadaq") + ") -c install_client.c && " +
      linker + " " + SUITE_OUTSIDE_FLAGS + " install_client.o -o client $(" + PkgConfig("--libs cv_lib oxadaq") +
      ") -Wl,-rpath," + lib + " && " + SUITE_C_COMPILER + flags + "$(" + PkgConfig("--cflags corvane32") +
      ") -c install_client_win.c && " + linker + " " + SUITE_OUTSIDE_FLAGS + " install_client_win.o -o win $(" +
      PkgConfig("--libs corvane32") + ") -Wl,-rpath," + lib;
  // The sources are copied first: the source tree stays visible, the build tree does not.
  const Ran copied = Shell("cp " + Quoted(SUITE_SOURCE_DIR "/tests/install_client.c") + " " +
                           Quoted(SUITE_SOURCE_DIR "/tests/install_client_win.c") + " " + Quoted((root_ / "work").string()));
  ASSERT_EQ(copied.status, 0) << copied.out;
  const Ran built = Outside(build);
  ASSERT_EQ(built.status, 0) << built.out;

  const Module module(tree_ / SUITE_INSTALL_BINDIR / "ntvn-sim");
  ASSERT_FALSE(module.address().empty());
  const Ran ran = Outside("./client simu://Dev0/ai0:3 corvane://Dev0/ai0:1 ntvn://" + module.address() + "/Dev0/ai0:1");
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_NE(ran.out.find("boards: 2\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("simu://Dev0/ai0:3: 10 scans of 4 channels"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("corvane://Dev0/ai0:1: 10 scans of 2 channels"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("/Dev0/ai0:1: 10 scans of 2 channels"), std::string::npos) << ran.out;
  const Ran windows = Outside("./win");
  EXPECT_EQ(windows.status, 0) << windows.out;
  EXPECT_NE(windows.out.find("adapters: 2\n"), std::string::npos) << windows.out;
}

TEST_F(Installed, TheExamplesBuildAsAnOutsideCMakeProject) {
  const std::string flags = std::string(SUITE_OUTSIDE_FLAGS);
  const Ran built = Outside(Quoted(SUITE_CMAKE) + " -S " +
                            Quoted((tree_ / "share/corvane-suite/examples").string()) + " -B examples -G Ninja" +
                            " -DCMAKE_PREFIX_PATH=" + Quoted(tree_.string()) + " -DCMAKE_C_FLAGS=" + Quoted(flags) +
                            " -DCMAKE_CXX_FLAGS=" + Quoted(flags) + " -DCMAKE_EXE_LINKER_FLAGS=" + Quoted(flags) +
                            " >/dev/null && " + Quoted(SUITE_CMAKE) + " --build examples");
  ASSERT_EQ(built.status, 0) << built.out;
  const Ran acquired = Outside("examples/acquire corvane://Dev0/ai0:1 1000 3");
  EXPECT_EQ(acquired.status, 0) << acquired.out;
  EXPECT_NE(acquired.out.find("3 scans at 1000 Hz"), std::string::npos) << acquired.out;
  const Ran labview = Outside("examples/lv_capabilities");
  EXPECT_EQ(labview.status, 0) << labview.out;
  EXPECT_NE(labview.out.find("CV2-MF-16-250/12L"), std::string::npos) << labview.out;
  const Ran toolbox = Outside("examples/toolbox_info");
  EXPECT_EQ(toolbox.status, 0) << toolbox.out;
  const Ran flat = Outside("examples/flat_acquire");
  EXPECT_EQ(flat.status, 0) << flat.out;
  EXPECT_NE(flat.out.find("driver simu://\n  simu://Dev0  Simu-Multi16-12\n"), std::string::npos) << flat.out;
  EXPECT_NE(flat.out.find("simu://Dev0/ai0:3: 10 scans of 4 channels at 1000 Hz\n"), std::string::npos) << flat.out;
  const Ran boards = Outside("examples/toolbox_boards");
  EXPECT_EQ(boards.status, 0) << boards.out;
  EXPECT_NE(boards.out.find("CV2-MF-16-250/12L"), std::string::npos) << boards.out;
}

// What installs each public header, from the tree that was installed: its library's pkg-config
// file and imported target; a plug-in's header has no pkg-config file of its own and takes the
// package's umbrella target.
struct Owner {
  std::string pc;
  std::string target;
};

std::map<std::string, std::vector<Owner>> HeaderOwners() {
  std::map<std::string, std::vector<Owner>> owners;
  std::ifstream in(SUITE_BUILD_DIR "/package/headers.txt");  // this build's, whose headers were installed
  for (std::string header, pc, target; in >> header >> pc >> target;) owners[header].push_back({pc, target});
  return owners;
}

std::string FileName(std::string text) {
  for (char& c : text)
    if (c == '/' || c == '.') c = '_';
  return text;
}

// Every public header compiles alone, as a user's first include, with exactly what the package
// hands out: the Cflags of the pkg-config file of the library that installs it (all of them
// together for a plug-in's header), and that library's imported target in a CMake project that
// asks for no standard of its own. The interfaces meant for C compile as strict C the same two ways.
TEST_F(Installed, EveryPublicHeaderCompilesAloneWithThePackagesFlags) {
  const std::map<std::string, std::vector<Owner>> owners = HeaderOwners();
  ASSERT_FALSE(owners.empty());
  const fs::path include = tree_ / "include";
  std::vector<std::string> headers;
  for (const auto& entry : fs::recursive_directory_iterator(include)) {
    if (!entry.is_regular_file()) continue;
    headers.push_back(fs::relative(entry.path(), include).string());
    EXPECT_TRUE(owners.count(headers.back())) << headers.back() << " is installed by no library";
  }
  std::string every_pc;
  for (const fs::path& pc : Files(tree_ / SUITE_INSTALL_LIBDIR / "pkgconfig")) every_pc += " " + pc.stem().string();

  // Each with the package a C program takes it from.
  const std::map<std::string, std::string> c_headers = {
      {"corvane/cv_lib.h", "cv_lib"},       {"corvane/cv_lib_status.h", "cv_lib"},
      {"corvane/cv_protocol.h", "cv_lib"},  {"corvane/cv_adapter_info.h", "cv_lib"},
      {"corvane/corvane32.h", "corvane32"}, {"win/wintypes.h", "corvane32"},
      {"corvane/cv_lvrt.h", "cv_lvrt"},     {"oxadaq/OxaDaqFlat.h", "oxadaq"},
      {"oxadaq/OxaDaqValues.h", "oxadaq"},  {"oxadaq/OxaDaqAttributes.h", "oxadaq"},
      {"labview/lvruntime.h", "oxadaq"},    {"cvaqlv32/cvaqlv32.h", "cvaqlv32"},
      {"netvane/NtvnLib.h", "ntvnlib"},     {"stepconv/stepconv.h", "stepconv"}};
  for (const auto& [header, pc] : c_headers) EXPECT_TRUE(owners.count(header)) << header << " is not installed";

  // One ninja file for the pkg-config compiles, one CMake project for the package's.
  const fs::path work = root_ / "work" / "headers";
  fs::create_directories(work / "package");
  std::ofstream ninja(work / "build.ninja");
  const std::string cflags =
      "$$(PKG_CONFIG_PATH=" + Quoted((tree_ / SUITE_INSTALL_LIBDIR / "pkgconfig").string()) + " pkg-config --cflags $pc)";
  ninja << "rule cxx\n  command = " << SUITE_CXX_COMPILER << " -Wall -Wextra -Werror " << cflags
        << " -fsyntax-only $in && touch $out\n"
        << "rule c\n  command = " << SUITE_C_COMPILER << " -std=c11 -Wall -Wextra -Werror -pedantic " << cflags
        << " -fsyntax-only $in && touch $out\n";
  std::map<std::string, std::vector<std::string>> sources_of;  // imported target: its translation units
  for (const std::string& header : headers) {
    const auto found = owners.find(header);
    if (found == owners.end()) continue;
    const std::string name = FileName(header);
    std::ofstream(work / (name + ".cpp")) << "#include <" << header << ">\n";
    for (const Owner& owner : found->second) {
      ninja << "build " << name << "." << owner.pc << ".ok: cxx " << name << ".cpp\n  pc ="
            << (owner.pc == "-" ? every_pc : " " + owner.pc) << "\n";
      sources_of[owner.target].push_back("../" + name + ".cpp");
    }
    const auto c = c_headers.find(header);
    if (c == c_headers.end()) continue;
    std::ofstream(work / (name + ".c")) << "#include <" << header << ">\n";
    ninja << "build " << name << ".c.ok: c " << name << ".c\n  pc = " << c->second << "\n";
    for (const Owner& owner : found->second)
      if (owner.pc == c->second) sources_of[owner.target].push_back("../" + name + ".c");
  }
  ninja.close();
  const Ran flags = Outside("ninja -k 0 -C " + Quoted(work.string()));
  EXPECT_EQ(flags.status, 0) << Tail(flags.out);

  std::ofstream project(work / "package" / "CMakeLists.txt");
  project << "cmake_minimum_required(VERSION 3.25)\nproject(headers LANGUAGES C CXX)\n"
             "find_package(CorvaneSuite REQUIRED)\nset(CMAKE_C_STANDARD 11)\nset(CMAKE_C_EXTENSIONS OFF)\n"
             "add_compile_options(-Wall -Wextra -Werror $<$<COMPILE_LANGUAGE:C>:-pedantic>)\n";
  for (const auto& [target, sources] : sources_of) {
    project << "add_library(alone_" << target << " OBJECT";
    for (const std::string& source : sources) project << " " << source;
    project << ")\ntarget_link_libraries(alone_" << target << " PRIVATE CorvaneSuite::" << target << ")\n";
  }
  project.close();
  const std::string package_build = Quoted((work / "package-build").string());
  const Ran package = Outside(Quoted(SUITE_CMAKE) + " -S " + Quoted((work / "package").string()) + " -B " +
                              package_build + " -G Ninja -DCMAKE_PREFIX_PATH=" + Quoted(tree_.string()) +
                              " >/dev/null && " + Quoted(SUITE_CMAKE) + " --build " + package_build + " -- -k 0");
  EXPECT_EQ(package.status, 0) << Tail(package.out);
}

}  // namespace
