// Calibration DAC writes (1213): the value is chip << 13 | 0x1000 | dac << 8 | value.
#include "common.h"

namespace cv::lvrt {
namespace calibration_requests {

constexpr std::uint32_t kDacStrobe = 0x1000;

int cal_dac_write(Call& call) {
  const std::uint32_t w = call.fields<Request::CalDacWrite>().value;
  if ((w & kDacStrobe) == 0 || w > 0xFFFF) return kDrvBadArgument;
  const std::uint32_t chip = w >> 13, dac = (w >> 8) & 7;
  hw(call).calibration_dacs[chip * 8 + dac] = static_cast<std::uint8_t>(w);
  return kDrvOk;
}

constexpr Handler kHandlers[] = {standard(Request::CalDacWrite, cal_dac_write)};

}  // namespace calibration_requests

std::span<const Handler> calibration_handlers() { return calibration_requests::kHandlers; }

}  // namespace cv::lvrt
