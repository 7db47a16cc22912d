// dlab-host: loads a DASYLab extension as DASYLab does, runs a worksheet file against it and
// prints what the host holds afterwards (classes, menu commands, time bases, blocks, messages).
// With --gui it shows its window over the worksheet, so that the extension's dialogs open.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dasylab/DlabDriver.h"
#include "dasylab/DlabHost.h"
#include "dasylab/DlabScript.h"
#include "vcl/CommandLine.h"

#ifdef DLAB_HOST_WINDOW
#include <QApplication>

#include "DlabHostWindow.h"
#include "vcl/QtHost.h"
#include "vcl/UnattendedRun.h"
#endif

namespace {

// Parse tests for each option by its own literal, so an option added or renamed there has to be
// changed here by hand as well.
constexpr const char* kUsage =
    "usage: dlab-host [--values | --gui [--quit-after MS]] EXTENSION.so [WORKSHEET]\n"
    "       dlab-host [--values | --gui [--quit-after MS]] --driver DRIVER.so [EXTENSION.so] [WORKSHEET]\n"
    "\n"
    "Loads the DASYLab extension, runs the worksheet file (one statement a line: module, connect,\n"
    "feed, timebase, pause, run, menu, remove, measure), prints what the host holds and unloads it.\n"
    "\n"
    "  --values         print only what a DASYLab user sees: each module channel's blocks as\n"
    "                   values with their times, message boxes and faults\n"
    "  --gui            show the host's window: its menu with the extension's commands (the\n"
    "                   extension's menu holds Hardware Setup and Measurement Setup), the\n"
    "                   worksheet's modules (double click or Setup... opens a module's setup\n"
    "                   dialog), Run 3 Cycles, Report, and a line for further statements. New\n"
    "                   modules ask for their channel group. Needs a display (or\n"
    "                   QT_QPA_PLATFORM=offscreen, and there --quit-after); the report is printed\n"
    "                   when the window closes. Without --gui no window opens: a new module takes\n"
    "                   the first free channel group, and boxes are recorded in the report.\n"
    "  --quit-after MS  with --gui: every MS milliseconds press OK in the dialog that is open\n"
    "                   (after its first choice OK takes, where it waits for one; a message box\n"
    "                   is cancelled), else close the window (for unattended runs)\n"
    "  --driver LIB     load a board driver too (DRV_InitDevice with the host's driver\n"
    "                   structure); the worksheet's measure statements run through it\n"
    "  --help           this text\n"
    "\n"
    "To try the extension's dialogs (channel groups, module setup and Channel Setup, Hardware\n"
    "Setup):\n"
    "  dlab-host --gui build/debug/lib/liboxadaqdl.so examples/dasylab/dialogs.worksheet\n";

struct Options {
  bool gui = false;
  bool values = false;
  // In milliseconds. 0 means the option was not given, a meaning Parse keeps free by accepting
  // only 1 and up.
  int quitAfter = 0;
  // An empty string here, as in the next two, means not given; main tests each with empty() before
  // it loads or opens anything.
  std::string driver;
  std::string extension;
  std::string worksheet;
};

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than `end`. "a.so" against ".so" compares from position 4 - 3 = 1 and matches; "so" is refused
// by its length alone.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Reads the command line into `options`; the line says when it cannot be used.
void Parse(vcl::CommandLine& line, Options& options) {
  // Which file is which depends on how many there are and on --driver, which may follow them on
  // the line, so they are collected first and told apart after the loop.
  std::vector<std::string> files;
  while (line.Next()) {
    if (line.Is("--gui")) {
      options.gui = true;
    } else if (line.Is("--values")) {
      options.values = true;
    } else if (line.Is("--quit-after")) {
      // The upper limit is one hour. A value that Number does not yield becomes 0, which the
      // checks below read as no --quit-after at all.
      options.quitAfter = line.Number(1, 3'600'000).value_or(0);
    } else if (line.Is("--driver")) {
      if (const char* driver = line.Value()) {
        if (*driver == '\0') line.Refuse("an empty file name");
        options.driver = driver;
      }
    } else if (line.IsOption()) {
      line.Refuse();
    } else {
      files.emplace_back(line.Arg());
    }
  }
  // These checks wait for the end of the loop so that the order of the options does not matter:
  // --quit-after may stand before --gui.
  if (files.size() > 2) line.Refuse("at most an extension and a worksheet");
  // dlopen would take an empty name for the program itself.
  for (const std::string& file : files)
    if (file.empty()) line.Refuse("an empty file name");
  if (options.quitAfter != 0 && !options.gui) line.Refuse("--quit-after goes with --gui");
  if (options.values && options.gui) line.Refuse("--values or --gui, not both");
  if (files.empty() && options.driver.empty()) line.Refuse("an extension, or --driver, is needed");
  // A driver alone is a complete run; extension and worksheet stay empty and main skips both.
  if (files.empty()) return;
  // With a driver the extension may be left out: a lone file that is no library is the worksheet.
  if (!options.driver.empty() && files.size() == 1 && !EndsWith(files[0], ".so")) {
    // "--driver d.so sheet.worksheet" ends here with no extension, while "--driver d.so ext.so"
    // goes on below and takes the lone file as the extension.
    options.worksheet = files[0];
    return;
  }
  options.extension = files[0];
  if (files.size() == 2) options.worksheet = files[1];
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  vcl::CommandLine line(argc, argv, "dlab-host", kUsage);
  Parse(line, options);
  // Asked before anything is loaded, so a command line that ends the run does so without calling
  // into a driver or an extension.
  if (const std::optional<int> end = line.End()) return *end;
#ifdef DLAB_HOST_WINDOW
  // Made before the extension is loaded, so that its window layer takes this application.
  std::unique_ptr<QApplication> app;
  // `app` is declared ahead of `host`, and locals are destroyed in reverse order, so the
  // application outlives the host and what the host still holds.
  if (options.gui) {
    // Qt ends the process itself when it finds no usable display, so this check has to come before
    // the QApplication is made.
    if (const std::optional<int> end = vcl::CheckDisplay("dlab-host", options.quitAfter != 0)) return *end;
    app = std::make_unique<QApplication>(argc, argv);
    vcl::StartedWindows();
    vcl::QuietOffscreenWarnings();
    if (options.quitAfter != 0) dlab::CloseUnattended(options.quitAfter);
  } else {
    // A run as text opens no window, so its libraries' dialogs take their answers without one
    // rather than wait where no one can see them.
    vcl::ForgetDisplay();
  }
#else
  // Parse accepts --gui in either build, so a build without the window turns it down here, with
  // status 2 where a failed load gives 1.
  if (options.gui) {
    std::fputs("dlab-host: built without Qt Widgets, so there is no window\n", stderr);
    return 2;
  }
#endif
  dlab::Host host;
  std::string error;
  if (!options.driver.empty()) {
    if (!host.Driver().Load(options.driver, &error)) {
      std::fprintf(stderr, "dlab-host: %s\n", error.c_str());
      return 1;
    }
    // The answer is only reported: whatever it is, the run goes on and the exit status does not
    // change. It is printed with --values too, unlike SetupDlabDLL's answer below.
    const std::int32_t init = host.Driver().InitDevice();
    std::cout << "DRV_InitDevice answered " << init << " (error " << host.Driver().ErrorCode() << ")\n";
  }
  // Starting at 1, the answer that means success, lets a run with only a driver pass the tests
  // below as if an extension had accepted.
  std::optional<std::int32_t> bound = 1;
  if (!options.extension.empty()) {
    // No value means the library could not be loaded, and the run ends. A number is what
    // SetupDlabDLL answered, where anything but 1 is a refusal.
    bound = host.LoadExtension(options.extension, &error);
    if (!bound) {
      std::fprintf(stderr, "dlab-host: %s\n", error.c_str());
      return 1;
    }
    if (!options.values) std::cout << "SetupDlabDLL answered " << *bound << "\n";
  }
  // After a refusal the worksheet and the window are skipped, but the report is still printed and
  // the extension unloaded, and the program exits with 1.
  int status = *bound == 1 ? 0 : 1;
  // Collected rather than written straight to std::cout because the same text is also handed to
  // the window further down.
  std::ostringstream output;
  if (!options.worksheet.empty() && *bound == 1) {
    std::ifstream file(options.worksheet);
    if (!file) {
      std::fprintf(stderr, "dlab-host: cannot read %s\n", options.worksheet.c_str());
      return 1;
    }
    if (!dlab::RunScript(host, file, output, error)) {
      std::cout << output.str();
      std::fprintf(stderr, "dlab-host: %s: %s\n", options.worksheet.c_str(), error.c_str());
      // Appended after the output was printed, so the window receives the error with the rest
      // while standard output does not repeat what went to stderr.
      output << options.worksheet << ": " << error << "\n";
      status = 1;
    } else {
      std::cout << output.str();
    }
  }
#ifdef DLAB_HOST_WINDOW
  if (options.gui && *bound == 1) {
    // The name passed along is the first one given of worksheet, extension and driver; Parse has
    // made sure that at least one exists.
    dlab::RunHostWindow(host, !options.worksheet.empty() ? options.worksheet
                              : !options.extension.empty() ? options.extension : options.driver,
                        output.str());
    std::cout << "window closed\n";
  }
#endif
  if (options.values) {
    dlab::PrintValues(host, std::cout);
    if (options.extension.empty()) return status;
    // UnloadExtension runs in every case as the initializer of this `if`; only an answer other
    // than 1 is worth a line in the short output.
    if (const std::int32_t finished = host.UnloadExtension(); finished != 1) std::cout << "FinishDlabDLL answered " << finished << "\n";
    return status;
  }
  // The report has to come before the unloading in the next statement, since it shows what the
  // host holds while the extension is still in place.
  dlab::PrintReport(host, std::cout);
  if (!options.extension.empty()) std::cout << "FinishDlabDLL answered " << host.UnloadExtension() << "\n";
  return status;
}
