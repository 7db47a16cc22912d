// The HP VEE host's data container and its services, as drivers see them. The host's own
// layout holds 32-bit pointers; here every field keeps its order in natural 64-bit layout.
#pragma once
#include <cstddef>
#include <cstdint>

#define VEE_SERVICES_API __attribute__((visibility("default")))

extern "C" {

enum VeeContainerType : std::uint16_t { kVeeInteger = 1, kVeeReal = 2, kVeeWaveform = 6, kVeeText = 9 };

struct VeeTimeMapping {
  double start;  // seconds
  double end;
  std::uint8_t flag;  // 1
};

struct VeeContainer {
  std::uint16_t type;          // VeeContainerType
  std::uint16_t dimensions;    // 1 or 2
  std::int32_t* sizes;         // one per dimension; 2 dimensions: channels, then points
  std::uint8_t waveform;       // 1 for waveforms
  VeeTimeMapping* mapping;     // waveforms only
  std::uint32_t reserved;      // 0
  void* data;                  // 32-bit integers, doubles or the text's characters
};

// The host's services. Ours returns from veeRaiseError; the host then carries on.
VEE_SERVICES_API void veeRaiseError(std::int32_t number, const char* text);
VEE_SERVICES_API void* veeMallocMem(std::size_t size);
VEE_SERVICES_API void veeFreeMem(void* memory);
VEE_SERVICES_API void* veeReallocMem(void* memory, std::size_t size);
}
