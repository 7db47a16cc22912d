// What every family's handlers reach for: the board's registers and the emulator's time. Each family
// names its handlers alike (reset, get_status, kHandlers), each in a namespace of its own (<file>_requests).
#pragma once

#include <chrono>

#include "../dispatch.h"
#include "../emulator.h"

namespace cv::lvrt {

[[nodiscard]] inline Hardware& hw(Call& call) { return call.board->hardware(); }
[[nodiscard]] inline std::chrono::nanoseconds now(const Call& call) { return call.emulator.clock.now(); }
[[nodiscard]] inline const ModelTraits& traits(const Call& call) { return call.board->traits(); }

// A handler that keeps a one-word record's field in a register:
// keep<code, &Record<code>::field, unit-of-the-call, &Unit::field>.
template <Request code, auto RecordField, auto UnitOf, auto Field>
int keep(Call& call) {
  (UnitOf(call).*Field) = call.fields<code>().*RecordField;
  return kDrvOk;
}

// A handler row for a request that takes the standard record, or none.
constexpr Handler standard(Request code, HandlerFn fn) { return {code, RecordSize::Standard, true, fn}; }
constexpr Handler bare(Request code, HandlerFn fn) { return {code, RecordSize::None, true, fn}; }
// The row of a keep handler: kept<code, &Record<code>::field, unit-of-the-call, &Unit::field>().
template <Request code, auto RecordField, auto UnitOf, auto Field>
constexpr Handler kept() {
  return standard(code, keep<code, RecordField, UnitOf, Field>);
}

}  // namespace cv::lvrt
