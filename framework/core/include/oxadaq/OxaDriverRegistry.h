// The drivers of the plug-ins the core loaded when it started, by name. Filled as the library is
// loaded (or, when a host loads a plug-in which brings the core in, at the first of these calls)
// and read-only afterwards; the calls are safe from any thread.
#pragma once

#include <string>

#include <oxadaq/OxaDaqDriver.h>
#include <oxadaq/OxaDaqExport.h>

namespace OxaDaq {

// The driver whose name, lower-cased, equals `name` exactly ("simu" finds the simulated driver,
// "Simu" finds nothing); null when there is none.
OXADAQ_API IOxaDaqDriver* FindDriver(const std::string& name);

// The index-th driver in the byte-wise order of the names: `prefix` becomes its name and "://"
// (simu:// for example). False, with `prefix` unchanged, for an index outside the registry.
OXADAQ_API bool GetDriverPrefix(int index, std::string& prefix);

}  // namespace OxaDaq
