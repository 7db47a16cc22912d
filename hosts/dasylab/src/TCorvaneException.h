// The board exception: a failed corvane32 call, its name and code folded into the message.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "win/wintypes.h"

namespace dlcorvane {

class TCorvaneException : public std::runtime_error {
 public:
  TCorvaneException(const std::string& funcName, std::int32_t errorCode)
      : std::runtime_error(Message(funcName, errorCode)) {}

  static std::string Message(const std::string& funcName, std::int32_t errorCode) {
    if (errorCode > 0) return funcName + " failed with error " + std::to_string(errorCode);
    if (errorCode < 0) return funcName + " failed with unknown error";
    return funcName;
  }
};

// Every corvane32 call is tested at once: a zero result raises with the call's name and code.
inline void Check(BOOL ok, const char* funcName, DWORD error) {
  if (ok == FALSE) throw TCorvaneException(funcName, static_cast<std::int32_t>(error));
}

}  // namespace dlcorvane
