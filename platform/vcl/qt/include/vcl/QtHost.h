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

// Unsets those three for the process, before any library of it makes its QApplication: a
// program that runs as text keeps the libraries it loads from opening dialogs that no one would
// see or answer, so they take the answers they give without a window.
void ForgetDisplay();

}  // namespace vcl
