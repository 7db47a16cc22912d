// The framework's failure codes. The values are shared with plug-ins, the flat function interface
// and the COM type library, so they never change. The enumeration is a fixed 32-bit type: a
// plug-in may return any 32-bit value and the core passes it on unchanged. They live in the header
// that C shares.
#pragma once

#include <cstdint>

#include <oxadaq/OxaDaqValues.h>  // OxaDaq::_oxaError
