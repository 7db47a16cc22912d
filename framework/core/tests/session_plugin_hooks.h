// What the session plug-in exports besides its driver: the scripting of the scripted driver, for
// a test program that has the core load the plug-in and finds these in the loaded library. Each
// answers -1 for a device or kind the driver does not have.
#pragma once

namespace session_plugin {

// int (device, kind, op, code): the next call of `op` (an objects_test::Op) answers `code`.
inline constexpr const char* kFailNext = "SessionPluginFailNext";
using FailNextFunction = int (*)(int, int, int, int);
// int (device, kind): a running subsystem ends on its own.
inline constexpr const char* kEndRun = "SessionPluginEndRun";
// int (device, kind): returns once every queued asynchronous request has been completed.
inline constexpr const char* kWaitUntilIdle = "SessionPluginWaitUntilIdle";
using SubsystemFunction = int (*)(int, int);
// int (device, kind, op): how often the subsystem saw `op`.
inline constexpr const char* kCalls = "SessionPluginCalls";
using CallsFunction = int (*)(int, int, int);

}  // namespace session_plugin
