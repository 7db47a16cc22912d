// The core's start-up: the plug-in drivers it loads and the registry that names
// them. Internal; clients reach the registry through OxaDriverRegistry.h.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <oxadaq/OxaDaqDriver.h>

namespace OxaDaq {

struct CDriverEntry {
  std::intptr_t library;  // the plug-in file, as OxaOsLoadLibrary gave it
  IOxaDaqDriver* driver;  // owned by the plug-in
  std::string name;       // the key again
};

// Keyed by the driver's name lower-cased; ordered byte-wise. Built on first use (plug-ins may
// call into the core while it is still loading them) and never destroyed. Plug-ins whose loading
// was deferred (see LoadPlugins) are loaded by the first call.
using CDriverRegistry = std::map<std::string, CDriverEntry>;
CDriverRegistry& DriverRegistry();

// The folder to load plug-ins from: the registry's PluginDir under HKEY_LOCAL_MACHINE
// "Software\Oxa\OOP" when it is an absolute path; when that is missing, empty, relative or does
// not fit (each but the first two traced), the folder that holds the
// core itself. Never the current directory. "" when neither can be had.
[[nodiscard]] std::string PluginDirectory();
// The folder of the library (or program) that holds the core's code; "" when unknown.
[[nodiscard]] std::string CoreFolder();

// Loads every "*.cvd" file (the extension in any case) of `directory` that exports a driver;
// among files whose drivers report the same name, the one whose name sorts last (without regard
// to case) keeps it. Prints the scan's failure to standard error; passes over the rest silently.
// When one of the files is already in the process (a host is loading that plug-in, which brought
// the core in), none is called now: they are loaded at the first use of the registry.
void LoadPlugins(const std::string& directory);

// What the library does when it is loaded into a process.
void StartUpLibrary() noexcept;

}  // namespace OxaDaq
