/*
 * Composes the message before the base class is constructed, from the sign of the code; MessageFor
 * is static and needs no object.
 */
#include "TCorvaneException.h"

namespace apps {

std::string TCorvaneException::MessageFor(const std::string& FuncName, std::int32_t ErrorCode) {
  if (ErrorCode > 0) return FuncName + " failed with error " + std::to_string(ErrorCode);
  if (ErrorCode < 0) return FuncName + " failed with unknown error";
  return FuncName;
}

TCorvaneException::TCorvaneException(const std::string& FuncName, std::int32_t ErrorCode)
    : vcl::Exception(MessageFor(FuncName, ErrorCode)) {}

}  // namespace apps
