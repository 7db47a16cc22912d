// The host application's exception handler: what an adaptor shows the user (a message box in
// the toolbox's host) is kept here in order, so that a host program or a test can read it, and
// written to standard error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toolbox/export.h"

namespace toolbox {

TOOLBOX_API void ShowHostMessage(std::string_view caption, std::string_view text);
// The texts shown since the last clear, oldest first.
TOOLBOX_API std::vector<std::string> HostMessages();
TOOLBOX_API void ClearHostMessages();

}  // namespace toolbox
