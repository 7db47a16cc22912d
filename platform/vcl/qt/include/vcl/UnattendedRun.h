// Window programs run unattended (offscreen among them) for a set time: every `milliseconds`
// the open message box is closed, else every window, so a program ends even while a box of its
// start waits for an answer.
#pragma once

class QApplication;

namespace vcl {

void CloseWindowsAfter(QApplication& app, int milliseconds);

// Reads a command line of nothing but "[--quit-after MS]": false for anything else or an MS
// not above 0; MS is 0 when the option is absent.
[[nodiscard]] bool ParseQuitAfter(int argc, char** argv, int& milliseconds);

}  // namespace vcl
