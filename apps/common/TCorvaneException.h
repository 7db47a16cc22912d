// The board kit of the VCL-era board programs and host libraries: the board exception, the check
// after a failed board-API call and the clean-up that runs every step. Header and a static
// library without Qt, so that the libraries hosts load (the add-in, the MATLAB adaptor, the
// DASYLab driver) take it as the programs do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vcl/Exception.h"

namespace apps {

// Raised after a failed call of the board API with the call's name and the code it wrote; its
// message is its only payload.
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

// The code of a failed call that has no error pointer (the private-event calls).
inline constexpr std::uint32_t kUnknownError = static_cast<std::uint32_t>(-1);

// The steps of a clean-up: each runs whatever an earlier one did; Finish raises the first
// failure once all have run.
class CleanupSteps {
 public:
  // A failed step, told after its call has returned (as Fail is): the first one is kept.
  void Failed(const char* FuncName, std::uint32_t ErrorCode) {
    if (!first_) first_.emplace(FuncName, static_cast<std::int32_t>(ErrorCode));
  }
  // A step that raises the board exception itself.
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

}  // namespace apps
