// Analog-output requests (812-823). Every request first drains what the update clock has
// consumed by now.
#include "common.h"

namespace cv::lvrt {
namespace analog_out_requests {

AnalogOutUnit& ao(Call& call) {
  Hardware& h = hw(call);
  h.catch_up(now(call));
  return h.ao;
}

int set_cfg(Call& call) {
  const AnalogOutConfigRecord& r = call.fields<Request::AOutSetCfg>();
  AnalogOutUnit& a = ao(call);
  a.config = r.config;
  a.post = r.post;
  return kDrvOk;
}
int get_status(Call& call) {
  call.fields<Request::AOutGetStatus>().status = ao(call).status();
  return kDrvOk;
}
int enable(Call& call) {
  ao(call).enable(call.fields<Request::AOutEnableConv>().enable != 0, now(call));
  return kDrvOk;
}
int start_trigger(Call& call) {
  ao(call).start(now(call));
  return kDrvOk;
}
int stop_trigger(Call& call) {
  ao(call).stop(now(call));
  return kDrvOk;
}
int convert(Call& call) {
  ao(call).convert_once();
  return kDrvOk;
}
int clear_data(Call& call) {
  ao(call).clear();
  return kDrvOk;
}
int reset(Call& call) {
  ao(call).reset();
  return kDrvOk;
}
int put_value(Call& call) {
  ao(call).put_value(call.fields<Request::AOutPutValue>().value);
  return kDrvOk;
}

// What one set of the waveform player takes: N x channels, from the player's control word.
std::uint32_t player_set_words(Call& call) {
  constexpr std::uint32_t kSetWordsControl = 0x11;
  Hardware& h = hw(call);
  const std::uint32_t base = h.dsp_read(DspSpace::kProgramBase, now(call), false).value_or(0);
  return h.dsp_read((base + kSetWordsControl) & (DspSpace::kAddressLimit - 1), now(call), false).value_or(0);
}

// `count` of the caller's values; `taken` the values taken (what fits the FIFO; a load of the
// waveform player's memory takes the whole block). Every block is recorded.
int put_block(Call& call) {
  BlockRecord& r = call.fields<Request::AOutPutBlock>();
  const std::uint32_t count = r.count;
  const auto* values = static_cast<const std::uint32_t*>(r.values.get());
  if (values == nullptr && count > 0) return kDrvBadArgument;
  const std::span<const std::uint32_t> block(values, count);
  AnalogOutUnit& unit = ao(call);
  WaveformPlayer& player = hw(call).player;
  const bool load = traits(call).board_class == CvClassAnalogOut && WaveformPlayer::is_load(block);
  std::uint32_t taken = 0;
  if (load) {
    player.load(block, player_set_words(call));
    taken = count;
  } else if (count > 0) {
    taken = unit.put_block(block);
  }
  player.record(block, taken, load);
  r.taken = taken;
  return kDrvOk;
}

constexpr Handler kHandlers[] = {
    standard(Request::AOutSetCfg, set_cfg),
    kept<Request::AOutSetCvClk, &DivisorRecord::divisor, ao, &AnalogOutUnit::divisor>(),
    kept<Request::AOutSetEvents, &MaskRecord::mask, ao, &AnalogOutUnit::events>(),
    standard(Request::AOutGetStatus, get_status),
    standard(Request::AOutEnableConv, enable),
    bare(Request::AOutSwStartTrig, start_trigger),
    bare(Request::AOutSwStopTrig, stop_trigger),
    bare(Request::AOutSwCvStart, convert),
    bare(Request::AOutClearData, clear_data),
    bare(Request::AOutReset, reset),
    standard(Request::AOutPutValue, put_value),
    standard(Request::AOutPutBlock, put_block),
};

}  // namespace analog_out_requests

std::span<const Handler> analog_out_handlers() { return analog_out_requests::kHandlers; }

}  // namespace cv::lvrt
