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

// A failed board call raises with its name and the code it wrote. Callers test the call's result
// first and read the code in the statement after it, as in
// if (!_CvAdapterOpen(n, &error, &adapter)) Fail("_CvAdapterOpen", error);
// C++ leaves the order of one call's arguments open, so a code passed beside the call that writes
// it may be the code of the call before.
[[noreturn]] inline void Fail(const char* FuncName, std::uint32_t ErrorCode) {
  throw TCorvaneException(FuncName, static_cast<std::int32_t>(ErrorCode));
}

}  // namespace apps
