// The QApplication that the windows of a library loaded by a host run in: the host's when it
// has one, else one made once and kept for the process's life (so the library must stay
// loaded), or none when there is no display to show windows on (no QT_QPA_PLATFORM,
// WAYLAND_DISPLAY or DISPLAY): then boxes go to standard error and windows are not shown.
#pragma once

class QApplication;

namespace vcl {

[[nodiscard]] QApplication* HostApplication();

// Whether windows can be shown: QT_QPA_PLATFORM, WAYLAND_DISPLAY or DISPLAY is set.
[[nodiscard]] bool HasDisplay();

// Window programs run unattended (offscreen among them) with "--quit-after MS": true for that
// option or none (milliseconds 0), false for any other command line.
[[nodiscard]] bool ParseQuitAfter(int argc, char** argv, int& milliseconds);
// Once the application runs: after `milliseconds`, and again each time that passes, closes the
// open modal box, else every window.
void CloseWindowsAfter(int milliseconds);

}  // namespace vcl
