// Analog-input requests in FIFO mode (712-730 and the sample count 635). Every request first
// brings the clocked conversions up to now, so what it sees is what the board holds by then.
#include "common.h"

namespace cv::lvrt {
namespace {

AnalogInUnit& ai(Call& call) {
  Hardware& h = hw(call);
  h.catch_up(now(call));
  return h.ai;
}

int set_cfg(Call& call) {
  AnalogInUnit& a = ai(call);
  a.config = call.word(0);
  a.pre = call.word(1);
  a.post = call.word(2);
  return kDrvOk;
}

// w2 the count, w3 on the entries.
constexpr std::size_t kListCountWord = 2, kListFirstWord = 3;
int set_list(Call& call) {
  const std::uint32_t count = call.word(kListCountWord);
  if (count == 0 || count > AnalogInUnit::kMaxListEntries) return kDrvBadArgument;
  return ai(call).set_list({&call.word(kListFirstWord), count}) ? kDrvOk : kDrvBadArgument;
}

int get_status(Call& call) {
  call.word(0) = ai(call).status();
  return kDrvOk;
}
int enable(Call& call) {
  Hardware& h = hw(call);
  h.ai.enable(call.word(0) != 0, now(call), h.ao);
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
  if (!traits(call).has_analog_in) return kDrvUnsupported;
  Hardware& h = hw(call);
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
  ai(call).reset();
  return kDrvOk;
}

// One sample in the low 16 bits of w0; an empty FIFO answers kDrvNoData.
int get_value(Call& call) {
  std::uint16_t sample = 0;
  if (!ai(call).pop(sample)) return kDrvNoData;
  call.word(0) = sample;
  return kDrvOk;
}

// w0 the most samples wanted, the caller's buffer at kAddressWords; w1 the samples written.
int get_samples(Call& call) {
  const std::uint32_t max = call.word(0);
  auto* buffer = static_cast<std::uint16_t*>(get_address(call.words(), kAddressWords));
  if (buffer == nullptr && max > 0) return kDrvBadArgument;
  call.word(1) = static_cast<std::uint32_t>(ai(call).pop_into(buffer, max));
  return kDrvOk;
}

int data_count(Call& call) {
  call.word(0) = static_cast<std::uint32_t>(ai(call).count());
  return kDrvOk;
}

constexpr Handler kHandlers[] = {
    standard(Request::AInSetCfg, set_cfg),       standard(Request::AInSetCvClk, keep<ai, &AnalogInUnit::cv_divisor>),
    standard(Request::AInSetClClk, keep<ai, &AnalogInUnit::cl_divisor>), standard(Request::AInSetChList, set_list),
    standard(Request::AInSetEvents, keep<ai, &AnalogInUnit::events>), standard(Request::AInGetStatus, get_status),
    standard(Request::AInEnableConv, enable),    bare(Request::AInSwStartTrig, start_trigger),
    bare(Request::AInSwStopTrig, stop_trigger),  bare(Request::AInSwCvStart, convert_one),
    bare(Request::AInSwClStart, convert_scan),   bare(Request::AInResetCl, reset_list),
    bare(Request::AInClearData, clear_data),     bare(Request::AInReset, reset),
    standard(Request::AInGetValue, get_value),   standard(Request::AInGetSamples, get_samples),
    standard(Request::AInDataCount, data_count), standard(Request::AInSetXferSize, keep<ai, &AnalogInUnit::xfer_size>),
};

}  // namespace

std::span<const Handler> analog_in_handlers() { return kHandlers; }

}  // namespace cv::lvrt
