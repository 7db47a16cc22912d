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

// Raises for a failed call with the code it wrote. Callers test the call's result first and read
// the code in the statement after it, as in
// if (!_CvAdapterOpen(n, &ErrorCode, &adapter)) Fail("_CvAdapterOpen", ErrorCode);
// C++ leaves the order of one call's arguments open, so a code passed beside the call that writes
// it may be the code of the call before.
[[noreturn]] inline void Fail(const char* funcName, std::uint32_t errorCode) {
  throw TCorvaneException(funcName, static_cast<std::int32_t>(errorCode));
}

// The code of a failed call that has no error pointer (the private-event calls).
inline constexpr std::uint32_t kUnknownError = static_cast<std::uint32_t>(-1);

// The steps of a clean-up: each runs whatever an earlier one did; Finish raises the first
// failure once all have run.
class CleanupSteps {
public:
  // A failed step, told after its call has returned (as Fail is): the first one is kept.
  void Failed(const char* funcName, std::uint32_t errorCode) {
    if (!first_) first_.emplace(funcName, static_cast<std::int32_t>(errorCode));
  }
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
