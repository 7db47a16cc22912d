// The exception of the library's board-API wrapper: the failing function's negative result and a
// text naming the function. Caught inside every task operation; never crosses an export.
#pragma once

#include <cstdint>
#include <string>

namespace cvlv {

class ECorvane {
 public:
  // text: "Error <code> " + " in " + name (two blanks before "in").
  ECorvane(std::int32_t code, const char* name);

  std::int32_t Code() const noexcept { return code_; }
  const std::string& Text() const noexcept { return text_; }

 private:
  std::int32_t code_;
  std::string text_;
};

// One step of a teardown: a board failure only sets `failed`, so that the steps after it still
// run (buffers and subsystems go in any case).
template <typename Request>
void TeardownStep(bool& failed, Request&& request) {
  try {
    request();
  } catch (const ECorvane&) {
    failed = true;
  }
}

}  // namespace cvlv
