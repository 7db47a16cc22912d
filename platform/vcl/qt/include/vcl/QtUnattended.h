// Unattended runs of the window programs (tests, offscreen pictures, the tour): the
// "--quit-after MS" option, and a timer that then closes whatever box or window is up.
#pragma once

namespace vcl {

// Reads "[--quit-after MS]" from the command line: false for anything else or MS not above 0;
// MS is 0 when the option is absent.
[[nodiscard]] bool ParseQuitAfter(int argc, char** argv, int& milliseconds);

// Every MS milliseconds closes the modal box or dialog that is up, or else every window. Needs a
// QApplication; nothing happens for MS 0.
void CloseWindowsAfter(int milliseconds);

}  // namespace vcl
