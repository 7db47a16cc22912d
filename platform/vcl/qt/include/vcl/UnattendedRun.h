// Window programs run unattended (offscreen among them) for a set time: every `milliseconds`
// the open message box is closed, else every window, so a program ends even while a box of its
// start waits for an answer.
#pragma once

class QApplication;

namespace vcl {

void CloseWindowsAfter(QApplication& app, int milliseconds);

}  // namespace vcl
