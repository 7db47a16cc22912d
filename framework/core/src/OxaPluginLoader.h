// The core's start-up and shut-down: the plug-in drivers it loads and the registry that names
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

// Keyed by the driver's name lower-cased; ordered byte-wise. Built on first use: plug-ins may
// call into the core while it is still loading them.
using CDriverRegistry = std::map<std::string, CDriverEntry>;
CDriverRegistry& DriverRegistry();

// The folder to load plug-ins from: the registry's PluginDir under HKEY_LOCAL_MACHINE
// "Software\Oxa\OOP"; when that is missing, empty or does not fit, the folder that holds the
// core itself. Never the current directory. "" when neither can be had.
[[nodiscard]] std::string PluginDirectory();
// The folder of the library (or program) that holds the core's code; "" when unknown.
[[nodiscard]] std::string CoreFolder();

// Loads every "*.cvd" file (the extension in any case) of `directory` that exports a driver;
// among files whose drivers report the same name, the one whose name sorts last (without regard
// to case) keeps it. Prints the scan's failure to standard error; passes over the rest silently.
void LoadPlugins(const std::string& directory);
// Unloads the recorded plug-ins without calling their drivers and empties the registry.
void UnloadPlugins();

// What the library does when it is loaded into a process and when it is unloaded.
void StartUpLibrary() noexcept;
void ShutDownLibrary() noexcept;

}  // namespace OxaDaq
