// DSP register access (622, 623): w0 a 24-bit address, w1 the value. The timers and serial
// ports answer their own addresses (Hardware::dsp_write).
#include "common.h"

namespace cv::lvrt {
namespace {

int dsp_write(Call& call) {
  return hw(call).dsp_write(call.word(0), call.word(1), now(call)) ? kDrvOk : kDrvBadArgument;
}

int dsp_read(Call& call) {
  const std::optional<std::uint32_t> value = hw(call).dsp_read(call.word(0), now(call), true);
  if (!value) return kDrvBadArgument;
  call.word(1) = *value;
  return kDrvOk;
}

constexpr Handler kHandlers[] = {
    standard(Request::DspRegWrite, dsp_write),
    standard(Request::DspRegRead, dsp_read),
};

}  // namespace

std::span<const Handler> dsp_handlers() { return kHandlers; }

}  // namespace cv::lvrt
