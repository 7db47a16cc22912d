// The loader's test plug-in: its driver, the same in every copy, is compiled once
// (loader_test_plugin.cpp); each copy names itself and has its own entry point
// (loader_test_plugin_entry.cpp, compiled with the copy's definitions).
#pragma once

#include <oxadaq/OxaDaqDriver.h>

namespace loader_test_plugin {

// Given by each copy.
extern const char* const kDriverName;  // what its driver's GetName answers
extern const char* const kTag;         // its file name, in its devices' names and its log lines
extern const char* const kTable;       // its reservation table

// Appends "<tag> <what>" to the file that LOADER_PLUGIN_LOG names, when set.
void Log(const char* what);

// The copy's driver, made at the first call.
OxaDaq::IOxaDaqDriver* Driver();

}  // namespace loader_test_plugin
