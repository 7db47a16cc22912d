// Error texts of the adaptor, and errors reported to the engine through COM error information.
#pragma once

#include <string>
#include <string_view>

#include "com/com.h"

namespace oxadaqm {

// Every text this adaptor gives the engine for a framework failure starts with this.
inline constexpr std::string_view kErrorPrefix = "OxaDaq: ";

struct ErrorText {
  std::string text;  // empty when no text exists
  LONG count = 0;    // the length of a system message; 0 for the module's own strings or none
};

// The module's string for the low 16 bits of the code, else the system's message for it.
ErrorText GetErrorText(HRESULT code);

// The framework's own text for a code it knows; empty for one it does not.
std::string FrameworkErrorText(HRESULT code);

// Makes an error object (description = text, source = the class's program identifier when it
// is registered) the thread's error information; returns DISP_E_EXCEPTION.
HRESULT ReportClassError(const CLSID& clsid, std::string_view text);

}  // namespace oxadaqm
