// dlab-host's window (`--gui`): the host's menu with what extensions inserted into it, the
// worksheet's modules, statements typed or run, and the host's own time-base dialog, so that a
// person can try an extension's dialogs over a worksheet.
#pragma once

#include <string>

namespace dlab {

class Host;

// For unattended runs: every `milliseconds`, the modal dialog open is cancelled, else the
// application quits. Started before anything opens, so that dialogs of a worksheet's modules
// are closed too. Needs the application made.
void CloseUnattended(int milliseconds);

// The host's time-base dialog: each time base's block size and sample distance editable; OK
// hands each changed one to the host, which notifies the extension that registered it. 1 for
// OK, 0 for Cancel.
int RunTimeBaseDialog(Host& host);

// Installs the host's time-base dialog, shows the window with `output` (what the worksheet
// printed so far) and runs until the window is closed.
void RunHostWindow(Host& host, const std::string& title, const std::string& output);

}  // namespace dlab
