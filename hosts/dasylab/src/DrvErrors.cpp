/*
 * Turns a numeric id into the driver's message text by searching one constant table from the top.
 * The ids 1 to 17 are the codes the EDrvErrorWithCode types carry, so a caught error's code can be
 * looked up directly.
 */
#include "DrvErrors.h"

#include <array>
#include <utility>

namespace dlcorvane {
namespace {

// The size must follow the rows: one row too many does not compile, while a size too large
// silently adds entries with id 0 and no text.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 23> kStrings{{
    {0, "Operation complete, no error.\n"},
    {1, "Invalid CPU, driver requires an 80386 or better.\n"},
    {2, "Virtual Device not found.\n"},
    {3, "Invalid buffer size was requested.\n"},
    {4, "An input channel has not been specified.\n"},
    {5, "The driver has not been initialized.\n"},
    {6, "Cannot allocate the requested data buffer.\n"},
    {7, "Invalid error code found.\n"},
    {8, "Cannot open COMx:\n"},
    {9, "Software-selectable options not supported by this device.\n"},
    {10, "Stop measuring to carry out function.\n"},
    {11, "Hardware not found.\n"},
    {12, "Gain list changed.\n"},
    {13, "There's something wrong between hardware and dialog box.\n"},
    {14, "Wrong virtual device.\n"},
    {15, "Could not start experiment due to hardware conflict.\n"},
    {16, "The requested A/D clock frequency is out of range.\n"},
    {17, "Channel list changed.\n"},
    {kStringErrorNo, "Error No.: "},
    {kStringWarningNo, "Warning No.: "},
    {kStringBadStructure, "The driver cannot be initialized - bad internal structure\n"},
    {kStringNoDialog, "The driver does not support the requested dialogbox.\n"},
    {kStringNone, "None      "},
}};

}  // namespace

// The view refers to a string literal, so it stays valid for as long as the library is loaded.
std::string_view DriverString(std::uint32_t id) {
  for (const auto& [key, text] : kStrings)
    if (key == id) return text;
  // This empty view has a null data pointer, so test it for emptiness before using it as a C
  // string.
  return {};
}

}  // namespace dlcorvane
