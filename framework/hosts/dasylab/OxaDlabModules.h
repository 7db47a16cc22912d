// The message and data callbacks of the four module classes, by subsystem kind (0 AI, 1 AO,
// 2 DI, 3 DO).
#pragma once

#include <cstdint>

#include "dasylab/DlabRecords.h"

namespace oxadl {

DlabMessageCallback ModuleMessageCallback(std::int32_t kind);
DlabDataCallback ModuleDataCallback(std::int32_t kind);

}  // namespace oxadl
