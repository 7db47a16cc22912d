// Window programs run unattended (offscreen among them) for a set time: every `milliseconds`
// the open message box is closed, else every window, so a program ends even while a box of its
// start waits for an answer. And none of them is left to wait where no one can see it, or to
// abort inside Qt where there is no display.
#pragma once

#include <optional>
#include <string_view>

#include "vcl/CommandLine.h"

class QApplication;

namespace vcl {

// The start every window program shares:
//
//   vcl::UnattendedRun run;
//   while (line.Next()) {
//     if (run.Take(line)) continue;
//     ...the program's own arguments...
//   }
//   if (const std::optional<int> end = run.End(line)) return *end;
//   QApplication app(argc, argv);
//   run.Start(app);
class UnattendedRun {
 public:
  static constexpr int kLongest = 3'600'000;  // an hour, in milliseconds

  // Reads "--quit-after MS" when it is the line's argument (true; a bad MS refuses the line).
  [[nodiscard]] bool Take(CommandLine& line);
  [[nodiscard]] int QuitAfter() const { return quitAfter_; }

  // The line's end (help, a refused line), else the display's (CheckDisplay).
  [[nodiscard]] std::optional<int> End(const CommandLine& line) const;

  // Once the program's QApplication is made: StartedWindows(), QuietOffscreenWarnings(), and the
  // windows closed after QuitAfter() when it is set.
  void Start(QApplication& app) const;

 private:
  int quitAfter_ = 0;
};

// Whether program `name` may make its QApplication here: none (go on) when a display is named, and
// offscreen only when `unattended`; else 2, after one line on standard error that says what it
// needs. Where a display is named but cannot be opened, Qt's start ends the program with that line
// and 2 too, not with an abort; the check lasts until StartedWindows().
[[nodiscard]] std::optional<int> CheckDisplay(std::string_view name, bool unattended);
void StartedWindows();

// Also drops the offscreen platform's size-hint warning (QuietOffscreenWarnings).
void CloseWindowsAfter(QApplication& app, int milliseconds);

// Drops the one warning of Qt's offscreen platform that tells a user nothing: it has no window
// manager to take size hints, and says so each time a shown window's layout changes its minimum
// size. Every other message goes where it went before.
void QuietOffscreenWarnings();

}  // namespace vcl
