/*
 * Finds a level crossing between the reader and the writer, or the ring's end once the writer has
 * wrapped, and turns it into a window only when its scans are written. With no crossing the reader
 * passes over the stretch; with an unfinished window it steps back to find the same crossing
 * later. The ring is reached only through sample, and the state between searches is the reader and
 * carry the caller passes back.
 */
#include "TriggerSearch.h"

namespace hpcorvane {
namespace {

// Whether every scan the window takes has been written.
bool Complete(const RingPositions& r, std::int64_t start, std::uint32_t points) {
  const bool writerAhead = r.writer >= r.reader;
  std::int64_t pos = start < 0 ? start + r.total : start;
  bool passedEnd = false;
  for (std::uint32_t i = 0; i < points; ++i) {
    // With the writer ahead, nothing past the ring's end counts as written; once it has wrapped,
    // the tail is complete and only positions after the wrap are held against the writer.
    if (writerAhead ? (passedEnd || pos >= r.writer) : (passedEnd && pos >= r.writer)) return false;
    pos += r.decimation;
    if (pos >= r.total) {
      pos = 0;
      passedEnd = true;
    }
  }
  return true;
}

}  // namespace

TriggerOutcome PassOver(const RingPositions& r) {
  TriggerOutcome out;
  const std::uint32_t end = r.writer >= r.reader ? r.writer : r.total;
  out.reader = end == r.total ? 0 : end;
  return out;
}

TriggerOutcome SearchTrigger(const RingPositions& r, std::uint32_t carry, const TriggerLevels& levels,
                             std::uint32_t pre, std::uint32_t post,
                             const std::function<std::int32_t(std::uint32_t)>& sample) {
  TriggerOutcome out;
  const bool writerAhead = r.writer >= r.reader;
  const std::uint32_t end = writerAhead ? r.writer : r.total;
  bool found = false, first = true;
  std::int32_t previous = 0;
  std::uint32_t t = 0;
  for (std::uint64_t s = std::uint64_t(r.reader) + carry; s < end; s += r.decimation) {
    const std::int32_t v = sample(static_cast<std::uint32_t>(s));
    if (!first) {
      const bool crossed = levels.falling ? (v <= levels.lower && previous > levels.lower)
                                          : (v >= levels.upper && previous < levels.upper);
      if (crossed) {
        found = true;
        t = static_cast<std::uint32_t>(s);
        break;
      }
    }
    // The first scan only primes previous, so a crossing needs two scans of one search.
    first = false;
    previous = v;
  }
  if (!found) return PassOver(r);
  const std::int64_t start = std::int64_t(t) - pre;
  if (!Complete(r, start, pre + post)) {
    // One scan before the crossing, so that at decimation 1 the next search primes there and
    // crosses at t again.
    out.reader = t == 0 ? r.total - 1 : t - 1;
    return out;
  }
  out.window = true;
  out.first = static_cast<std::uint32_t>(start < 0 ? start + r.total : start);
  const std::uint64_t resume = std::uint64_t(t) + pre + post;
  if (writerAhead) {
    if (resume <= r.writer) out.reader = static_cast<std::uint32_t>(resume);
    else {
      out.reader = r.writer;
      // With writer 100, t 90, pre 5 and post 10, resume is 105: the reader stops at 100 and carry
      // 5 skips the rest.
      out.carry = static_cast<std::uint32_t>(resume - r.writer);
    }
  } else if (resume < r.total) {
    out.reader = static_cast<std::uint32_t>(resume);
  } else {
    const std::uint64_t wrapped = resume - r.total;
    if (wrapped < r.writer) out.reader = static_cast<std::uint32_t>(wrapped);
    else {
      out.reader = r.writer;
      out.carry = static_cast<std::uint32_t>(wrapped - r.writer);
    }
  }
  return out;
}

}  // namespace hpcorvane
