// Plug-in results become exceptions at once and unchanged, whatever their value.
#pragma once

#include <cstdint>
#include <oxadaq/OxaException.h>

namespace OxaDaq {

inline void ThrowOnFailure(std::int32_t result) {
  if (result != OXADAQ_SUCCESS) throw COxaException(static_cast<_oxaError>(result));
}

}  // namespace OxaDaq
