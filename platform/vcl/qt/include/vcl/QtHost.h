// The QApplication that the windows of a library loaded by a host run in: the host's when it
// has one, else one made once and kept for the process's life (so the library must stay
// loaded), or none when there is no display to show windows on (no QT_QPA_PLATFORM,
// WAYLAND_DISPLAY or DISPLAY): then boxes go to standard error and windows are not shown.
#pragma once

#include "vcl/Display.h"

class QApplication;

namespace vcl {

[[nodiscard]] QApplication* HostApplication();

}  // namespace vcl
