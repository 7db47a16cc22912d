// The input of tabulon: lines of nine decimal integers separated by white space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace tabulon {

inline constexpr std::size_t kColumns = 9;
inline constexpr std::size_t kMaxLines = 90000;

// The integers of the lines, line after line, up to the end of the file, the first line that
// does not hold exactly nine integers (of 32 bits), or `maxLines` lines. Lines are read one by
// one, so a short line never borrows numbers from the next; blank lines are passed over.
std::vector<std::int32_t> ReadNineColumns(std::FILE* in, std::size_t maxLines = kMaxLines);

}  // namespace tabulon
