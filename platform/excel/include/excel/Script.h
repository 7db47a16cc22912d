// The scripts of xl-host: one command a line (see README.md). Runs them on the calling thread,
// which must be the host's own.
#pragma once

#include <iosfwd>
#include <string>

#include "excel/Host.h"

namespace excel {

// False, with "line N: why" in error, at the first command that fails.
bool RunScript(Host& host, std::istream& in, std::ostream& out, std::string& error);

// Prints the cells of a sheet of the active book (the active sheet when the name is empty), one
// "Sheet!A1 value" line per cell in row order.
bool PrintSheet(Host& host, const std::string& sheet, std::ostream& out, std::string& error);

}  // namespace excel
