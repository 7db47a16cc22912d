// The 82C54 counter-timer requests (1112-1118).
#include "common.h"

namespace cv::lvrt {
namespace counter_requests {

// Does not advance the counters, unlike the accessors of the analog families. Handlers pass the
// time to the unit or call catch_up() themselves.
Counter8254& counters(Call& call) { return hw(call).counters; }

int set_cfg(Call& call) {
  counters(call).set_config(call.fields<Request::UctSetCfg>().config, now(call));
  return kDrvOk;
}
int get_status(Call& call) {
  Counter8254& c = counters(call);
  // status() takes no time, so without this step it would report the counters as they stood at the
  // last request.
  c.catch_up(now(call));
  call.fields<Request::UctGetStatus>().status = c.status();
  return kDrvOk;
}
int write(Call& call) {
  counters(call).write(call.fields<Request::UctWrite>().value, now(call));
  return kDrvOk;
}
// (selector >> 9) & 3 the counter; the value its count.
int read(Call& call) {
  CounterReadRecord& r = call.fields<Request::UctRead>();
  // Selector 0x400 picks counter 2, as 0x400 >> 9 is 2. When the unit returns no value, the
  // request fails and the record's value stays unchanged.
  const std::optional<std::uint16_t> value = counters(call).read(r.selector, now(call));
  if (!value) return kDrvBadArgument;
  r.value = *value;
  return kDrvOk;
}
int set_gate(Call& call) {
  counters(call).set_gate_word(call.fields<Request::UctSwSetGate>().gates, now(call));
  return kDrvOk;
}
int strobe(Call& call) {
  counters(call).strobe(now(call));
  return kDrvOk;
}
int reset(Call& call) {
  Counter8254& c = counters(call);
  // reset() takes no time either, so the counters are brought up to now before their state is
  // dropped.
  c.catch_up(now(call));
  c.reset();
  return kDrvOk;
}

// Strobe and reset carry no record, hence their bare rows.
constexpr Handler kHandlers[] = {
    standard(Request::UctSetCfg, set_cfg),  standard(Request::UctGetStatus, get_status),
    standard(Request::UctWrite, write),     standard(Request::UctRead, read),
    standard(Request::UctSwSetGate, set_gate), bare(Request::UctSwClkStrobe, strobe),
    bare(Request::UctReset, reset),
};

}  // namespace counter_requests

std::span<const Handler> counter_handlers() { return counter_requests::kHandlers; }

}  // namespace cv::lvrt
