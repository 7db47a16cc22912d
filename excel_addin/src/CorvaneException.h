// TCorvaneException: a failed board-API call, reported by its name and error code.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillon {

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

// Raises for a failed call (a zero BOOL) with the code the call wrote, as in
// Check(_CvAdapterOpen(n, &ErrorCode, &adapter), "_CvAdapterOpen", ErrorCode). The code is taken
// by reference so that it is read here, after the call has run: C++ leaves the order of a call's
// arguments open, and a copy may hold the code of the call before. A value made in the argument
// list is refused for the same reason; a fixed code is passed as a named constant.
inline void Check(int ok, const char* funcName, const std::uint32_t& errorCode) {
  if (!ok) throw TCorvaneException(funcName, static_cast<std::int32_t>(errorCode));
}
void Check(int ok, const char* funcName, const std::uint32_t&& errorCode) = delete;

// The code of a failed call that has no error pointer (the private-event calls).
inline constexpr std::uint32_t kUnknownError = static_cast<std::uint32_t>(-1);

// The steps of a clean-up: each runs whatever an earlier one did; Finish raises the first
// failure once all have run.
class CleanupSteps {
public:
  // The code by reference, read after the call, as Check does.
  void Call(int ok, const char* funcName, const std::uint32_t& errorCode) {
    if (!ok && !first_) first_.emplace(funcName, static_cast<std::int32_t>(errorCode));
  }
  void Call(int ok, const char* funcName, const std::uint32_t&& errorCode) = delete;
  template <class Step>
  void Run(Step step) {
    try {
      step();
    } catch (const TCorvaneException& e) {
      if (!first_) first_ = e;
    }
  }
  void Finish() {
    if (first_) throw *first_;
  }

private:
  std::optional<TCorvaneException> first_;
};

}  // namespace quillon
