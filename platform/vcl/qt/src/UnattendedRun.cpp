/*
 * Lets window programs run and end with nobody watching. The check before QApplication is made
 * refuses a missing display, or an unseen platform without a time limit, and arms a Qt message
 * handler that turns a fatal start into one line and exit code 2. Start then disarms that,
 * silences one offscreen warning and sets a repeating timer that closes windows. The handler and
 * its flags are shared by the whole process, so the order End, QApplication, Start matters.
 */
#include "vcl/UnattendedRun.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "vcl/Display.h"

namespace vcl {

namespace {

QtMessageHandler g_previousHandler = nullptr;
// Atomic, like the flag below, because Qt calls the message handler on whichever thread logs.
std::atomic<bool> g_quiet{false};
// Set while a QApplication is being made after CheckDisplay: Qt's start ends the process with a
// fatal message when it cannot open the display named.
std::atomic<bool> g_starting{false};
// Filled before g_starting is set; the handler reads it only while that flag is true.
std::string g_cannotStart;

void HandleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg && g_starting) {
    std::fprintf(stderr, "%s\n", g_cannotStart.c_str());
    std::fflush(stderr);
    // Ends at once, before Qt's own abort and without exit handlers or static destructors, hence
    // the flush above.
    std::_Exit(2);
  }
  if (type == QtWarningMsg && g_quiet && text == QLatin1String("This plugin does not support propagateSizeHints()")) return;
  if (g_previousHandler != nullptr) {
    g_previousHandler(type, context, text);
  } else {
    std::cerr << qPrintable(qFormatLogMessage(type, context, text)) << std::endl;
  }
}

void InstallHandler() {
  // The static initializer runs once; a second installation would save HandleMessage as its own
  // predecessor and forwarding would recurse.
  static const bool installed = [] {
    g_previousHandler = qInstallMessageHandler(HandleMessage);
    return true;
  }();
  (void)installed;
}

// The platforms whose windows no one sees: Qt's offscreen and minimal ones (QT_QPA_PLATFORM is
// "name" or "name:options", a list of them tried in turn beginning with the first).
bool Unseen(const char* platform) {
  for (const char* name : {"offscreen", "minimal"}) {
    const std::size_t length = std::strlen(name);
    // The name must end where the platform's does: "offscreen:x" and "minimal;xcb" match,
    // "minimalegl" does not, nor does "xcb;offscreen", whose first entry is xcb.
    if (std::strncmp(platform, name, length) == 0 && (platform[length] == '\0' || platform[length] == ':' || platform[length] == ';'))
      return true;
  }
  return false;
}

}  // namespace

void QuietOffscreenWarnings() {
  g_quiet = true;
  InstallHandler();
}

std::optional<int> CheckDisplay(std::string_view name, bool unattended) {
  const std::string program(name);
  const std::string needs = "needs a display (DISPLAY or WAYLAND_DISPLAY), or QT_QPA_PLATFORM=offscreen with --quit-after MS";
  if (!HasDisplay()) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), needs.c_str());
    return 2;
  }
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!unattended && platform != nullptr && Unseen(platform)) {
    std::fprintf(stderr, "%s: the %s platform needs --quit-after MS: no one can see or answer its windows\n",
                 program.c_str(), platform);
    return 2;
  }
  g_cannotStart = program + ": cannot open the display; " + needs;
  InstallHandler();
  g_starting = true;
  return std::nullopt;
}

void StartedWindows() { g_starting = false; }

bool UnattendedRun::Take(CommandLine& line) {
  if (!line.Is("--quit-after")) return false;
  // A bad number leaves 0 here, but Number has then refused the line, so End returns that refusal.
  quitAfter_ = line.Number(1, kLongest).value_or(0);
  return true;
}

std::optional<int> UnattendedRun::End(const CommandLine& line) const {
  // Asked first, so that help and refusals work without a display.
  if (const std::optional<int> end = line.End()) return end;
  return CheckDisplay(line.Name(), quitAfter_ > 0);
}

void UnattendedRun::Start(QApplication& app) const {
  StartedWindows();
  QuietOffscreenWarnings();
  if (quitAfter_ > 0) CloseWindowsAfter(app, quitAfter_);
}

void CloseWindowsAfter(QApplication& app, int milliseconds) {
  QuietOffscreenWarnings();
  auto* timer = new QTimer(&app);
  QObject::connect(timer, &QTimer::timeout, [] {
    // One tick closes the modal widget only, the next one the rest: with 500 ms and one open box,
    // the box goes at 500 and the windows at 1000.
    if (QWidget* modal = QApplication::activeModalWidget()) {
      modal->close();
    } else {
      QApplication::closeAllWindows();
    }
  });
  timer->start(milliseconds);
}

}  // namespace vcl
