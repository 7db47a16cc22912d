// The message and data callbacks of the four module classes, by subsystem kind (0 AI, 1 AO,
// 2 DI, 3 DO).
#pragma once

#include <cstdint>
#include <string>

#include "dasylab/DlabRecords.h"

namespace oxadl {

DlabMessageCallback ModuleMessageCallback(std::int32_t kind);
DlabDataCallback ModuleDataCallback(std::int32_t kind);

// What a module's setup dialog hands back on OK: its working copy of the parameter block (of the
// class's size), the module's name and description, and its channel count.
struct ModuleSetupResult {
  const void* block = nullptr;
  std::string name;
  std::string description;
  std::uint32_t channels = 1;
};
// OK of the setup dialog: the working copy becomes the block, its resource names the channels,
// the host gets the name and the size, the channel names are published anew and the shared state
// takes the block's settings. 1, or 0 for a kind, block or count out of reach (nothing changed).
std::int32_t ApplyModuleSetup(DlabModule* module, std::int32_t kind, const ModuleSetupResult& result);
// The block's resource rewritten for `count` channels from its first channel ("simu://Dev1/AI0:2");
// empty when the block's resource cannot be read or the kind is none of the four.
std::string ModuleResource(std::int32_t kind, const void* block, std::uint32_t count);

}  // namespace oxadl
