// The assistant's hints by clip number, as the bubble shows them. The build makes the table
// from hints.txt and speaks each text into the clip of the same number.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quillon {

struct Hint {
  std::int32_t clip;
  std::string_view text;
};

inline constexpr Hint kHints[] = {
#include "HintTable.inc"
};

// Empty for a number that has no clip.
constexpr std::string_view HintText(std::int32_t clip) {
  for (const Hint& h : kHints)
    if (h.clip == clip) return h.text;
  return {};
}

}  // namespace quillon
