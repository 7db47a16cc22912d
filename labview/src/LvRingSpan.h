// Copies out of and into driver rings at indices the driver or the caller gave: checked against
// the ring's capacity, and split in two where a span runs past the ring's end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace cvlv {

// Elements [first, first + head) and then [0, tail) of a ring.
struct RingSpan {
  std::size_t first = 0;
  std::size_t head = 0;
  std::size_t tail = 0;
  std::size_t Count() const { return head + tail; }
};

// The span of `count` elements from `start` in a ring of `capacity`, or nullopt when `start` is
// not inside the ring or `count` exceeds it.
inline std::optional<RingSpan> SpanInRing(std::uint64_t start, std::uint64_t count, std::size_t capacity) {
  if (start >= capacity || count > capacity) return std::nullopt;
  const std::size_t first = static_cast<std::size_t>(start);
  const std::size_t head = std::min<std::size_t>(static_cast<std::size_t>(count), capacity - first);
  return RingSpan{first, head, static_cast<std::size_t>(count) - head};
}

// Copies `count` elements from `ring` at `start` to the front of `out`; false (nothing copied)
// when the span is not inside the ring or `out` is too small.
template <typename T>
bool CopyFromRing(std::span<const T> ring, std::uint64_t start, std::uint64_t count, std::span<T> out) {
  const std::optional<RingSpan> span = SpanInRing(start, count, ring.size());
  if (!span || span->Count() > out.size()) return false;
  std::copy_n(ring.begin() + static_cast<std::ptrdiff_t>(span->first), span->head, out.begin());
  std::copy_n(ring.begin(), span->tail, out.begin() + static_cast<std::ptrdiff_t>(span->head));
  return true;
}

// Copies the front of `in` into `ring` at `start`, `count` elements; false (nothing copied) as
// above.
template <typename T>
bool CopyIntoRing(std::span<const T> in, std::uint64_t start, std::uint64_t count, std::span<T> ring) {
  const std::optional<RingSpan> span = SpanInRing(start, count, ring.size());
  if (!span || span->Count() > in.size()) return false;
  std::copy_n(in.begin(), span->head, ring.begin() + static_cast<std::ptrdiff_t>(span->first));
  std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(span->head), span->tail, ring.begin());
  return true;
}

}  // namespace cvlv
