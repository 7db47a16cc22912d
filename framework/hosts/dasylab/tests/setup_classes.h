// One module of each class for the setup dialogs' tests: the group it is made on, its channels,
// and what its dialog shows first.
#pragma once

#include <cstdint>

struct SetupClassCase {
  const char* cls;
  std::int32_t kind;
  const char* group;
  std::uint32_t inputs, outputs;
  const char* caption;
  int count, maximum;
  const char* firstLabel;
  const char* picture;
};

inline constexpr SetupClassCase kSetupClasses[] = {
    {"OXA:OXADAQ_AI", 0, "simu://127.0.0.1/Dev1/AI16:31", 0, 3, "OxaDaq Analog Input Setup", 3, 16, "16", "module_setup_ai"},
    {"OXA:OXADAQ_AO", 1, "simu://127.0.0.1/Dev0/AO0:1", 2, 0, "OxaDaq Analog Output Setup", 2, 2, "0", "module_setup_ao"},
    {"OXA:OXADAQ_DI", 2, "simu://127.0.0.1/Dev0/DI0", 0, 1, "OxaDaq Digital Input Setup", 1, 1, "0", "module_setup_di"},
    {"OXA:OXADAQ_DO", 3, "simu://127.0.0.1/Dev0/DO0", 1, 0, "OxaDaq Digital Output Setup", 1, 1, "0", "module_setup_do"},
};
