// The run time's base exception: a message and a help context. Handlers show Message().
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vcl {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message, std::int32_t helpContext = 0)
      : std::runtime_error(message), helpContext_(helpContext) {}

  [[nodiscard]] std::string Message() const { return what(); }
  [[nodiscard]] std::int32_t HelpContext() const { return helpContext_; }

 private:
  std::int32_t helpContext_;
};

// A settings file that could not be written ("Unable to write to <file>").
class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};

// A text that is no number of the kind asked for ("'$12G' is not a valid integer value").
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace vcl
