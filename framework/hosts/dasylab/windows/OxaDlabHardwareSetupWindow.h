// The Hardware Setup window of the window layer.
#pragma once

#include <cstdint>

#include "dasylab/DlabDesktop.h"

namespace oxadl {

// Runs the dialog over the devices in use: 1 after OK (the settings copied back), 0 after Cancel.
std::int32_t RunHardwareSetup(HWND owner);

}  // namespace oxadl
