// The applet's dialogs live in a library of their own beside it, libcvpanel_windows.so, which
// brings Qt and stays loaded (Qt cannot be unloaded cleanly, nor can the application the applet
// may make), while the control panel loads and unloads the applet at each opening. It is loaded
// only where windows can be shown: a control panel without a display never brings Qt in.
#pragma once

namespace cvpanel {

class ControlPanel;

inline constexpr char kWindowLibrary[] = "libcvpanel_windows.so";

// Its one export, cvpanel_ShowPanel: 0 once the dialog was shown and closed, -1 when it could
// not be.
using ShowPanelFunction = int (*)(ControlPanel* panel);

// Shows the boards' dialog over the panel until it is closed; false when there is no window
// layer or nothing to show windows on.
[[nodiscard]] bool ShowPanelWindow(ControlPanel& panel);

}  // namespace cvpanel
