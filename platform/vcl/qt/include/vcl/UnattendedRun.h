// Window programs run unattended (offscreen among them) for a set time: every `milliseconds`
// the open message box is closed, else every window, so a program ends even while a box of its
// start waits for an answer.
#pragma once

class QApplication;

namespace vcl {

// Also drops the offscreen platform's size-hint warning (QuietOffscreenWarnings).
void CloseWindowsAfter(QApplication& app, int milliseconds);

// Drops the one warning of Qt's offscreen platform that tells a user nothing: it has no window
// manager to take size hints, and says so each time a shown window's layout changes its minimum
// size. Every other message goes where it went before.
void QuietOffscreenWarnings();

// Reads a command line of nothing but "[--quit-after MS]": false for anything else or an MS
// not above 0; MS is 0 when the option is absent.
[[nodiscard]] bool ParseQuitAfter(int argc, char** argv, int& milliseconds);

}  // namespace vcl
