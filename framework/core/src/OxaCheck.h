// Failures become exceptions at once, plug-in results unchanged whatever their value.
#pragma once

#include <cstdint>
#include <oxadaq/OxaException.h>

namespace OxaDaq {

[[noreturn]] inline void Fail(_oxaError error) { throw COxaException(error); }

inline void ThrowOnFailure(std::int32_t result) {
  if (result != OXADAQ_SUCCESS) throw COxaException(static_cast<_oxaError>(result));
}

}  // namespace OxaDaq
