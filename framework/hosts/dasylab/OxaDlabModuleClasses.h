// The extension's module classes as it registers them with the host, its string table, and the
// two window classes of the setup dialogs' channel strip.
#pragma once

#include <array>
#include <cstdint>

#include "dasylab/DlabRecords.h"

namespace oxadl {

// The extension's string table: the texts of the module classes' short and long names.
// Copies at most size - 1 characters, terminated; answers the number copied (0 for an unknown id).
std::int32_t LoadExtensionString(std::uint32_t id, char* buffer, std::int32_t size);

struct ModuleClassDefinition {
  const char* className;
  std::uint32_t parameterBlockSize;
  std::uint32_t moduleStateSize;
  std::uint32_t channelStateSize;
  std::uint32_t stringId;  // the short name's; the long name's is 1000 above
  std::uint32_t bitmaps[2];
  std::int32_t subsystemKind;  // 0 AI, 1 AO, 2 DI, 3 DO
};

// Analog input, analog output, digital input, digital output: the order of registration.
extern const std::array<ModuleClassDefinition, 4> kModuleClasses;

inline constexpr std::uint32_t kShortNameRoom = 13;
inline constexpr std::uint32_t kLongNameRoom = 39;

// Registers the four classes with the host, each from a fresh zeroed record.
void RegisterModuleClasses();
// The channel strip's window classes ("EVA:CONTROLKANAL", "EVA:CONTROLLESSMORE").
void RegisterWindowClasses();
void UnregisterWindowClasses();
// The bitmaps loaded for the class records, deleted when the extension finishes.
void FreeClassBitmaps();

}  // namespace oxadl
