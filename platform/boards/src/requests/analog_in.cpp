// Analog-input requests in FIFO mode (712-730 and the sample count 635). Every request first
// brings the clocked conversions up to now, so what it sees is what the board holds by then.
#include "common.h"

namespace cv::lvrt {
namespace analog_in_requests {

// Catching up before handing out the unit means that a handler's change applies after the
// conversions already due, not to them. The kept rows of the table use it as their unit accessor
// and so get the same order.
AnalogInUnit& ai(Call& call) {
  Hardware& h = hw(call);
  h.catch_up(now(call));
  return h.ai;
}

int set_cfg(Call& call) {
  const AnalogInConfigRecord& r = call.fields<Request::AInSetCfg>();
  AnalogInUnit& a = ai(call);
  a.config = r.config;
  a.pre = r.pre;
  a.post = r.post;
  return kDrvOk;
}

int set_list(Call& call) {
  const ChannelListRecord& r = call.fields<Request::AInSetChList>();
  // The count is checked before the span is built and the unit is touched, so a refused count
  // leaves the old list in place. A list that set_list() itself turns down gives the same error.
  if (r.count == 0 || r.count > AnalogInUnit::kMaxListEntries) return kDrvBadArgument;
  return ai(call).set_list({r.entries, r.count}) ? kDrvOk : kDrvBadArgument;
}

int get_status(Call& call) {
  call.fields<Request::AInGetStatus>().status = ai(call).status();
  return kDrvOk;
}
int enable(Call& call) {
  Hardware& h = hw(call);
  // The unit gets the current time directly here, as it does for the two triggers below, along
  // with the analog-output unit.
  h.ai.enable(call.fields<Request::AInEnableConv>().enable != 0, now(call), h.ao);
  return kDrvOk;
}
int start_trigger(Call& call) {
  Hardware& h = hw(call);
  h.ai.start_trigger(now(call), h.ao);
  return kDrvOk;
}
int stop_trigger(Call& call) {
  Hardware& h = hw(call);
  h.ai.stop_trigger(now(call), h.ao);
  return kDrvOk;
}
int convert_one(Call& call) {
  // A board without analog inputs is refused before its unit is touched, so no sample can appear
  // in its FIFO.
  if (!traits(call).has_analog_in) return kDrvUnsupported;
  Hardware& h = hw(call);
  // ai() runs the clocked conversions up to now first, so the software conversion comes after
  // them.
  ai(call).convert_one(h.ao);
  return kDrvOk;
}
int convert_scan(Call& call) {
  if (!traits(call).has_analog_in) return kDrvUnsupported;
  Hardware& h = hw(call);
  ai(call).convert_scan(h.ao);
  return kDrvOk;
}
int reset_list(Call& call) {
  ai(call).reset_list_pointer();
  return kDrvOk;
}
int clear_data(Call& call) {
  ai(call).clear();
  return kDrvOk;
}
int reset(Call& call) {
  // The catch-up runs before the reset, so conversions due earlier are settled in the old state
  // and not in the fresh one.
  ai(call).reset();
  return kDrvOk;
}

// One sample in the low 16 bits of the value; an empty FIFO answers kDrvNoData.
int get_value(Call& call) {
  std::uint16_t sample = 0;
  // On an empty FIFO the record's value is left as the caller sent it, so the result code has to
  // be checked before the value is used.
  if (!ai(call).pop(sample)) return kDrvNoData;
  call.fields<Request::AInGetValue>().value = sample;
  return kDrvOk;
}

// At most `maximum` samples into the caller's buffer; `count` the samples written.
int get_samples(Call& call) {
  SamplesRecord& r = call.fields<Request::AInGetSamples>();
  auto* buffer = static_cast<std::uint16_t*>(r.buffer.get());
  // A null buffer is accepted with a maximum of 0, since nothing will be written through it.
  if (buffer == nullptr && r.maximum > 0) return kDrvBadArgument;
  // Getting fewer samples than asked for is not an error: with 10 in the FIFO and a maximum of 64
  // the request succeeds with a count of 10.
  r.count = static_cast<std::uint32_t>(ai(call).pop_into(buffer, r.maximum));
  return kDrvOk;
}

int data_count(Call& call) {
  call.fields<Request::AInDataCount>().count = static_cast<std::uint32_t>(ai(call).count());
  return kDrvOk;
}

// Handlers in bare rows are given no record, so they must not call fields(); one that starts to
// need data has to move to a standard row. The kept rows need no function here, as they store one
// record field straight into the unit.
constexpr Handler kHandlers[] = {
    standard(Request::AInSetCfg, set_cfg),
    kept<Request::AInSetCvClk, &DivisorRecord::divisor, ai, &AnalogInUnit::cv_divisor>(),
    kept<Request::AInSetClClk, &DivisorRecord::divisor, ai, &AnalogInUnit::cl_divisor>(),
    standard(Request::AInSetChList, set_list),
    kept<Request::AInSetEvents, &MaskRecord::mask, ai, &AnalogInUnit::events>(),
    standard(Request::AInGetStatus, get_status),
    standard(Request::AInEnableConv, enable),
    bare(Request::AInSwStartTrig, start_trigger),
    bare(Request::AInSwStopTrig, stop_trigger),
    bare(Request::AInSwCvStart, convert_one),
    bare(Request::AInSwClStart, convert_scan),
    bare(Request::AInResetCl, reset_list),
    bare(Request::AInClearData, clear_data),
    bare(Request::AInReset, reset),
    standard(Request::AInGetValue, get_value),
    standard(Request::AInGetSamples, get_samples),
    standard(Request::AInDataCount, data_count),
    kept<Request::AInSetXferSize, &TransferSizeRecord::size, ai, &AnalogInUnit::xfer_size>(),
};

}  // namespace analog_in_requests

// The span stays valid after the return because the table has static storage.
std::span<const Handler> analog_in_handlers() { return analog_in_requests::kHandlers; }

}  // namespace cv::lvrt
