// The extension's menu in the host's menu bar and its two commands.
#pragma once

#include <cstdint>

namespace oxadl {

inline constexpr std::uint32_t kHardwareSetupCommand = 4990;
inline constexpr std::uint32_t kMeasurementSetupCommand = 4991;

// Inserts the "OxaDA&Q" popup at position 3 of the host's main menu and registers both commands.
void AddExtensionMenu();

// The commands' handlers, as the host calls them.
void OnHardwareSetup();
void OnMeasurementSetup();

}  // namespace oxadl
