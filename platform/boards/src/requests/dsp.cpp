// DSP register access (622, 623): a 24-bit address and its value. The timers and serial
// ports answer their own addresses (Hardware::dsp_write).
#include "common.h"

namespace cv::lvrt {
namespace dsp_requests {

int dsp_write(Call& call) {
  const RegisterRecord& r = call.fields<Request::DspRegWrite>();
  return hw(call).dsp_write(r.address, r.value, now(call)) ? kDrvOk : kDrvBadArgument;
}

int dsp_read(Call& call) {
  RegisterRecord& r = call.fields<Request::DspRegRead>();
  const std::optional<std::uint32_t> value = hw(call).dsp_read(r.address, now(call), true);
  if (!value) return kDrvBadArgument;
  r.value = *value;
  return kDrvOk;
}

constexpr Handler kHandlers[] = {
    standard(Request::DspRegWrite, dsp_write),
    standard(Request::DspRegRead, dsp_read),
};

}  // namespace dsp_requests

std::span<const Handler> dsp_handlers() { return dsp_requests::kHandlers; }

}  // namespace cv::lvrt
