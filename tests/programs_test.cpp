// Every program, host and tool of the suite, built, as a person at a terminal first meets it:
// --help and -h give its usage on standard output and exit code 0 at once (offscreen, where a
// window that opened would wait for ever); an unknown option gives what was wrong and the usage on
// standard error and 2 (but for the four whose other words are arguments as they come); a window program without a display, or offscreen with nothing to close
// its windows, says what it needs in one line and ends with 2 instead of aborting inside Qt.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// name -> path of every built program, written by the build.
const std::map<std::string, std::string>& Built() {
  static const std::map<std::string, std::string> programs = [] {
    std::map<std::string, std::string> found;
    std::ifstream in(SUITE_PROGRAM_LIST);
    for (std::string name, path; in >> name >> path;) found[name] = path;
    return found;
  }();
  return programs;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

struct Program {
  std::string name;
  std::string usage;                    // how its usage begins
  std::vector<std::string> windowArgs;  // what makes it open a window; none: no window program
  bool window = false;
};

const std::vector<Program>& Table() {
  static const std::vector<Program> programs = [] {
    const std::string extension = Built().count("liboxadaqdl.so") ? Built().at("liboxadaqdl.so") : "liboxadaqdl.so";
    std::vector<Program> list = {
        {"cvxiconf", "usage: cvxiconf [--quit-after MS]\n", {}, true},
        {"Initvals", "usage: Initvals [/c] [--info] [--quit-after MS]\n", {}, true},
        {"Initvals_v1", "usage: Initvals_v1 [/c] [--info] [--quit-after MS]\n", {}, true},
        {"kelvra", "usage: kelvra [--run] [--quit-after MS]\n", {}, true},
        {"probex", "usage: probex [board] [--quit-after MS]\n", {}, true},
        {"tensix", "usage: tensix [--quit-after MS]\n", {}, true},
        {"cvpanel", "usage: cvpanel [--text] [--quit-after MS]\n", {}, true},
        {"rawlist", "usage: rawlist [--quit-after MS]\n", {}, true},
        {"dlab-host", "usage: dlab-host [--values | --gui [--quit-after MS]] EXTENSION.so [WORKSHEET]\n",
         {"--gui", extension}, true},
        {"xl-host", "usage: xl-host [--gui [--snap DIR] [--quit-after MS]] [SCRIPT]\n", {"--gui"}, true},
        // Without a display it gives its hint (exit code 1); offscreen it needs --quit-after.
        {"exbrowse", "usage: exbrowse [--quit-after MS]\n", {}, false},
        {"tabulon", "\n   Usage: tabulon <fname>\n", {}, false},
        {"setuplaunch", "usage: setuplaunch [DOCUMENT]", {}, false},
        {"vee-host", "usage: vee-host DRIVER (SCRIPT-FILE | -c \"CALL; CALL; ...\")\n", {}, false},
        {"ntvn-sim", "usage: ntvn-sim [--port N] ADDRESS MODELS [ADDRESS MODELS]...\n", {}, false},
        {"com-register", "usage: com-register [-u] server.so...", {}, false},
        {"list_boards", "usage: list_boards [board...]", {}, false},
        {"acquire", "usage: acquire [resource] [rate] [scans]", {}, false},
        {"flat_acquire", "usage: flat_acquire [resource] [scans 1 to 1000]", {}, false},
        {"ax_session", "usage: ax_session [resource]", {}, false},
        {"lv_capabilities", "usage: lv_capabilities\n", {}, false},
        {"lv_measure", "usage: lv_measure\n", {}, false},
        {"lv_streams", "usage: lv_streams\n", {}, false},
        {"toolbox_info", "usage: toolbox_info\n", {}, false},
        {"toolbox_boards", "usage: toolbox_boards\n", {}, false},
        {"toolbox_outputs", "usage: toolbox_outputs\n", {}, false},
    };
    return list;
  }();
  return programs;
}

// Programs whose every word but --help and -h is theirs: the wizards ignore what they do not know,
// tabulon's word is a file name, setuplaunch's line is the document.
bool TakesEveryWord(const std::string& name) {
  return name == "Initvals" || name == "Initvals_v1" || name == "tabulon" || name == "setuplaunch";
}

class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tools::test::ScratchFolder("programs");
    for (const char* folder : {"state", "registry", "config", "run"}) {
      fs::create_directories(dir_ / folder);
      fs::permissions(dir_ / folder, fs::perms::owner_all);
    }
  }
  // Bounded, so that a program that waits shows as exit code 124 rather than a hung suite; no
  // Java run time or desktop opener on PATH.
  // `wrapper`: a command that runs the program, such as a shell that sets a limit first; `in`:
  // the folder it runs in, when not the test's own.
  tools::test::ProgramRun Run(const std::string& name, std::vector<std::string> args, const std::string& platform,
                              const std::vector<std::string>& wrapper = {}, const fs::path& in = {}) {
    args.insert(args.begin(), Built().at(name));
    args.insert(args.begin(), wrapper.begin(), wrapper.end());
    args.insert(args.begin(), {"-k", "5", "60"});
    return tools::test::RunProgram(
        "/usr/bin/timeout", args, in.empty() ? dir_ : in,
        {"QT_QPA_PLATFORM=" + platform, "DISPLAY=", "WAYLAND_DISPLAY=", "PATH=/nonexistent", "CORVANE_BOARDS=0x111",
         "CORVANE_STATE_DIR=" + (dir_ / "state").string(), "CORVANE_REGISTRY_DIR=" + (dir_ / "registry").string(),
         "XDG_CONFIG_HOME=" + (dir_ / "config").string(), "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
         "OXADAQ_RUNTIME_DIR=" + (dir_ / "run").string()});
  }
  fs::path dir_;
};

TEST_F(Programs, AllAreBuilt) {
  for (const Program& program : Table()) EXPECT_EQ(Built().count(program.name), 1u) << program.name;
}

// The programs that tests and build steps start (peers, probes, generators) live beside them, out
// of the folder of the suite's programs, where a user would take them for programs and expect
// their conventions (a test helper there crashed on an empty name, a generator wrote a file named
// "--help").
TEST_F(Programs, HelpersLiveOutOfTheProgramsFolder) {
  const fs::path programs = fs::path(Built().at("vee-host")).parent_path();
  std::ifstream in(SUITE_HELPER_LIST);
  std::size_t helpers = 0;
  for (std::string path; std::getline(in, path); ++helpers)
    EXPECT_NE(fs::path(path).parent_path(), programs) << path;
  EXPECT_GT(helpers, 0u) << "no helper listed in " << SUITE_HELPER_LIST;
}

TEST_F(Programs, HelpIsTheUsageOnStandardOutputAndNothingElse) {
  for (const Program& program : Table()) {
    if (!Built().count(program.name)) continue;
    fs::remove_all(dir_ / "state");
    fs::create_directories(dir_ / "state");
    fs::permissions(dir_ / "state", fs::perms::owner_all);
    for (const char* help : {"--help", "-h"}) {
      std::vector<std::string> args = program.windowArgs;
      args.push_back(help);
      const tools::test::ProgramRun run = Run(program.name, args, "offscreen");
      EXPECT_EQ(run.exitCode, 0) << program.name << " " << help << "\n" << run.err;
      EXPECT_EQ(run.out.rfind(program.usage, 0), 0u) << program.name << " " << help << "\n" << run.out;
      EXPECT_EQ(run.err, "") << program.name << " " << help;
    }
    // Nor was anything stored for the boards: the libraries of some programs read them as they
    // are loaded (the framework core starts its plug-ins), but a read keeps nothing.
    EXPECT_TRUE(fs::is_empty(dir_ / "state")) << program.name;
  }
}

TEST_F(Programs, AnUnknownOptionIsRefusedWithTheUsage) {
  for (const Program& program : Table()) {
    if (!Built().count(program.name) || TakesEveryWord(program.name)) continue;
    const tools::test::ProgramRun run = Run(program.name, {"--bogus"}, "offscreen");
    EXPECT_EQ(run.exitCode, 2) << program.name << "\n" << run.err;
    EXPECT_EQ(FirstLine(run.err), program.name + ": unknown option --bogus") << run.err;
    EXPECT_NE(run.err.find(program.usage), std::string::npos) << program.name << "\n" << run.err;
    EXPECT_EQ(run.out, "") << program.name;
  }
}

TEST_F(Programs, WordsThatLookLikeOptionsAreArgumentsWhereTheProgramTakesEveryWord) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // how it begins
    std::string err;
  };
  const std::string tabulonUsage = "\n   Usage: tabulon <fname>\n  Translates <fname> into <fname>.mat \n";
  const std::vector<Case> cases = {
      {"Initvals", {"-c", "-x", "--", "--info", "--quit-after", "300"}, 0, "board: ", ""},
      {"Initvals_v1", {"--bogus", "-c", "--info", "--quit-after", "300"}, 0, "board: ", ""},
      {"tabulon", {"-x"}, 1, "Reading text file -x\nCan't open -x for reading\n", ""},
      {"tabulon", {"--", "table.txt"}, 1, tabulonUsage, ""},
      // No opener on PATH here: the document "-x --" was asked for and could not be opened.
      {"setuplaunch", {"-x", "--"}, 1, "", "setuplaunch: no desktop opener: xdg-open could not be started (No such file or directory)\n"},
  };
  for (const Case& c : cases) {
    if (!Built().count(c.name)) continue;
    const tools::test::ProgramRun run = Run(c.name, c.args, "offscreen");
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name << " " << c.args[0] << "\n" << run.err;
    EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << c.name << " " << c.args[0] << "\n" << run.out;
    EXPECT_EQ(run.err, c.err) << c.name << " " << c.args[0];
  }
  // tabulon converts a file of that name.
  std::ofstream(dir_ / "-x") << "1 2 3 4 5 6 7 8 9\n";
  EXPECT_EQ(Run("tabulon", {"-x"}, "offscreen").exitCode, 0);
  EXPECT_TRUE(fs::exists(dir_ / "-x.MAT"));
}

// A program's own options with what they must have, options among them that it does not know,
// and library names that name nothing (dlopen takes "" for the program itself), as the first
// line on standard error says.
TEST_F(Programs, OptionsNeedTheirValuesAndLibrariesTheirNames) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"probex", {"--quit-after"}, "probex: --quit-after takes a whole number from 1 to 3600000"},
      {"probex", {"--bogus", "--quit-after", "300"}, "probex: unknown option --bogus"},
      {"probex", {"1", "--quit-after", "0"}, "probex: --quit-after takes a whole number from 1 to 3600000, not \"0\""},
      {"Initvals",
       {"/c", "--quit-after", "25x"},
       "Initvals: --quit-after takes a whole number from 1 to 3600000, not \"25x\""},
      {"kelvra", {"--run", "-x", "--quit-after", "100"}, "kelvra: unknown option -x"},
      {"rawlist", {"--convert", "a.bin", "a.fmt"}, "rawlist: --convert takes BINARY FORMAT OUTPUT, and only them"},
      {"dlab-host", {"--quit-after", "100", "lib.so"}, "dlab-host: --quit-after goes with --gui"},
      {"xl-host", {"--snap"}, "xl-host: --snap needs a value"},
      {"xl-host", {"--gui", "--snap=", "--quit-after", "100"}, "xl-host: --snap needs a value"},
      // A short option takes no value; a server named "-u=1" would be "./-u=1".
      {"com-register", {"-u=1", "libnone.so"}, "com-register: unknown option -u=1"},
      {"dlab-host", {""}, "dlab-host: an empty file name"},
      {"dlab-host", {"--driver", ""}, "dlab-host: an empty file name"},
      {"com-register", {""}, "com-register: an empty file name"},
      {"com-register", {"-u", "", "libnone.so"}, "com-register: an empty file name"},
      {"vee-host", {"", "-c", "GetNumAdapters"}, "vee-host: an empty file name"},
      // A long option's value after "=" is read and checked as the next word is.
      {"probex", {"--quit-after=0"}, "probex: --quit-after takes a whole number from 1 to 3600000, not \"0\""},
      {"kelvra", {"--run=yes", "--quit-after", "100"}, "kelvra: --run takes no value"},
      {"xl-host", {"--snap=pictures"}, "xl-host: --snap and --quit-after go with --gui"},
      {"ntvn-sim",
       {"--port=x", "127.0.0.2", "0x202"},
       "ntvn-sim: --port takes a whole number from 0 to 65535, not \"x\""},
  };
  for (const Case& c : cases) {
    if (!Built().count(c.name)) continue;
    const tools::test::ProgramRun run = Run(c.name, c.args, "offscreen");
    EXPECT_EQ(run.exitCode, 2) << c.name << " " << c.args[0] << "\n" << run.err;
    EXPECT_EQ(FirstLine(run.err), c.said) << run.err;
    EXPECT_EQ(run.out, "") << c.name;
  }
}

// Users of GNU-style command lines write a value after "=": every option that takes one reads it so.
TEST_F(Programs, ALongOptionsValueMayFollowAnEqualsSign) {
  for (const char* name : {"rawlist", "tensix"}) {
    const tools::test::ProgramRun run = Run(name, {"--quit-after=300"}, "offscreen");
    EXPECT_EQ(run.exitCode, 0) << name << "\n" << run.err;
  }
}

// A failure names what failed and the system's reason, beside the text a window would show.
TEST_F(Programs, AFailureSaysWhatFailed) {
  // The DASYLab extension is a library, but no COM server: nothing was called.
  const tools::test::ProgramRun notServer = Run("com-register", {Built().at("liboxadaqdl.so")}, "offscreen");
  EXPECT_EQ(notServer.exitCode, 1);
  EXPECT_EQ(notServer.err, "com-register: " + Built().at("liboxadaqdl.so") +
                               " is not a COM server (no DllRegisterServer entry point)\n");
  EXPECT_EQ(notServer.out, "");

  // A bare name is the file in the folder, as a user in lib/ means it, not one of the loader's path.
  const fs::path lib = fs::path(Built().at("liboxadaqax.so")).parent_path();
  const tools::test::ProgramRun here = Run("com-register", {"liboxadaqax.so"}, "offscreen", {}, lib);
  EXPECT_EQ(here.exitCode, 0) << here.err;
  EXPECT_EQ(here.out, "registered liboxadaqax.so\n");
  const tools::test::ProgramRun searched = Run("com-register", {"libc.so.6"}, "offscreen");
  EXPECT_EQ(searched.exitCode, 1);
  EXPECT_EQ(searched.err.rfind("com-register: ./libc.so.6: cannot open shared object file", 0), 0u) << searched.err;

  // A stream file of 40,000 samples of one channel, some 400 kB of text.
  std::ofstream(dir_ / "ch0.fmt") << "[BoardSettings]\nGeneration=0\n[Channels settings]\nChannelUse0=1\n";
  std::ofstream(dir_ / "ch0.bin", std::ios::binary) << std::string(80'000, '\x08');
  struct Case {
    const char* what;
    std::string output;
    std::vector<std::string> wrapper;
    std::string said;
  } cases[] = {
      {"a full device",
       "/dev/full",
       {},
       "rawlist: Stream write error: cannot write /dev/full: No space left on device\n"},
      // A file that may not grow past 32 kB: the part written is removed.
      {"a file that cannot grow",
       "ch0.txt",
       {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\""},
       "rawlist: Stream write error: cannot write ch0.txt: File too large; the partial output was removed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tools::test::ProgramRun run =
        Run("rawlist", {"--convert", "ch0.bin", "ch0.fmt", c.output}, "offscreen", c.wrapper);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, c.said);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(fs::exists(dir_ / "ch0.txt"));
}

TEST_F(Programs, AWindowProgramWithoutADisplaySaysSoInOneLine) {
  for (const Program& program : Table()) {
    if (!program.window || !Built().count(program.name)) continue;
    std::vector<std::string> args = program.windowArgs;
    args.insert(args.end(), {"--quit-after", "300"});
    const tools::test::ProgramRun run = Run(program.name, args, "");
    EXPECT_EQ(run.exitCode, 2) << program.name << "\n" << run.err;
    EXPECT_EQ(run.err, program.name + ": needs a display (DISPLAY or WAYLAND_DISPLAY), or QT_QPA_PLATFORM=offscreen with --quit-after MS\n");
  }
}

// Offscreen no one sees its windows or answers its boxes: without --quit-after it would wait for
// ever (the control panel's runner in the applet's modal dialog).
TEST_F(Programs, AWindowProgramOffscreenNeedsQuitAfter) {
  for (const Program& program : Table()) {
    if (!Built().count(program.name) || (!program.window && program.name != "exbrowse")) continue;
    const tools::test::ProgramRun run = Run(program.name, program.windowArgs, "offscreen");
    EXPECT_EQ(run.exitCode, 2) << program.name << "\n" << run.err;
    EXPECT_EQ(run.err, program.name + ": the offscreen platform needs --quit-after MS: no one can see or answer its windows\n");
  }
}

// A display that is named but cannot be opened: the same line, not Qt's abort.
TEST_F(Programs, ADisplayThatCannotBeOpenedEndsTheStartWithTwo) {
  const tools::test::ProgramRun run = Run("tensix", {"--quit-after", "300"}, "no-such-platform");
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err.find("tensix: cannot open the display; needs a display (DISPLAY or WAYLAND_DISPLAY), or "
                         "QT_QPA_PLATFORM=offscreen with --quit-after MS\n"),
            std::string::npos)
      << run.err;
}

}  // namespace
