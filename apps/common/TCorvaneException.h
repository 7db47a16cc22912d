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

// The check after a board call: a zero result raises with the call's name and the code it wrote,
// as in Check(_CvAdapterOpen(n, &error, &adapter), "_CvAdapterOpen", error). The code is taken
// by reference so that it is read here, after the call has run: C++ leaves the order of a
// call's arguments open, and a copy may hold the code of the call before. A value made in the
// argument list is refused for the same reason; a fixed code is passed as a named constant.
inline void Check(int ok, const char* FuncName, const std::uint32_t& ErrorCode) {
  if (ok == 0) throw TCorvaneException(FuncName, static_cast<std::int32_t>(ErrorCode));
}
void Check(int ok, const char* FuncName, const std::uint32_t&& ErrorCode) = delete;

}  // namespace apps
