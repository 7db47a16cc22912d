// Whether this process can show windows, told by the environment alone, so that code without Qt
// decides before loading any window layer.
#pragma once

namespace vcl {

// Whether windows can be shown: QT_QPA_PLATFORM, WAYLAND_DISPLAY or DISPLAY is set.
[[nodiscard]] bool HasDisplay();

// Unsets those three for the process, before any library of it makes its QApplication: a
// program that runs as text keeps the libraries it loads from opening dialogs that no one would
// see or answer, so they take the answers they give without a window.
void ForgetDisplay();

}  // namespace vcl
