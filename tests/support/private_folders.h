// A process's own state, registry and runtime folders, which the suite's test programs and fuzz
// targets run with so that they neither touch the user's nor meet another process's
// reservations. The framework's library opens the plug-ins' reservation tables in the runtime
// folder of the moment it is loaded, before main and before the program's own constructors: a
// folder set later left the process in the user's tables, where a subsystem that any other
// program held was "already reserved by another session". So a program that has no folders yet
// makes them and starts itself again with them in its environment from the first instruction.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

namespace private_folders {

// Makes `pattern` (ending in XXXXXX) a folder (0700) with the state, registry and runtime folders
// in it and points the environment there. On failure `failed` names the path (errno says why).
inline bool Make(std::string& pattern, std::string& failed) {
  if (::mkdtemp(pattern.data()) == nullptr) {
    failed = pattern;
    return false;
  }
  for (const auto& [variable, below] : {std::pair{"CORVANE_STATE_DIR", "/state"}, std::pair{"CORVANE_REGISTRY_DIR", "/registry"},
                                        std::pair{"OXADAQ_RUNTIME_DIR", "/run"}, std::pair{"XDG_RUNTIME_DIR", "/run"}}) {
    const std::string path = pattern + below;
    if ((::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) || ::setenv(variable, path.c_str(), 1) != 0) {
      failed = path;
      return false;
    }
  }
  return true;
}

// Whether `owner_variable` names this very process: the one that made the folders, started
// again (a process keeps its id across exec), and not a child it spawned, which only uses them.
inline bool Owned(const char* owner_variable) {
  const char* owner = std::getenv(owner_variable);
  return owner != nullptr && std::to_string(::getpid()) == owner;
}

// Marks the folders made as this process's and starts its program again with the environment of
// now; returns only where that failed.
inline void Restart(const char* owner_variable, char** argv) {
  if (::setenv(owner_variable, std::to_string(::getpid()).c_str(), 1) != 0) return;
  ::execv("/proc/self/exe", argv);
}

}  // namespace private_folders
