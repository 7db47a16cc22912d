// The host's four services, bound by name from the services library already in the process.
#pragma once
#include <cstddef>
#include <cstdint>

namespace hpcorvane {

struct HostServices {
  void (*raiseError)(std::int32_t, const char*) = nullptr;
  void* (*mallocMem)(std::size_t) = nullptr;
  void (*freeMem)(void*) = nullptr;
  void* (*reallocMem)(void*, std::size_t) = nullptr;  // bound, not used
  [[nodiscard]] bool Complete() const { return raiseError && mallocMem && freeMem && reallocMem; }
};

// Binds at the first call; the services library is never loaded by the driver itself.
const HostServices& Services();

}  // namespace hpcorvane
