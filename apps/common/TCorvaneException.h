// The board exception of the VCL-era board programs and libraries: raised after a failed call of
// the board API with the call's name and the code it wrote; its message is its only payload.
#pragma once

#include <cstdint>
#include <string>

#include "vcl/Exception.h"

namespace apps {

class TCorvaneException : public vcl::Exception {
 public:
  // Code > 0: "<FuncName> failed with error <code>"; code < 0: "<FuncName> failed with unknown
  // error"; code 0: FuncName alone, which callers use for a plain sentence.
  TCorvaneException(const std::string& FuncName, std::int32_t ErrorCode);

  [[nodiscard]] static std::string MessageFor(const std::string& FuncName, std::int32_t ErrorCode);
};

}  // namespace apps
