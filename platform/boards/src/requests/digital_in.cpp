// Digital-input requests (912-916).
#include "common.h"

namespace cv::lvrt {
namespace digital_in_requests {

DigitalUnit& digital(Call& call) { return hw(call).digital; }

// Multifunction and analog-output boards: the input word latched at the last detected change.
// Digital boards report their status word (bit 0x40: sequence steps passed), set by the control.
int get_status(Call& call) {
  const DigitalUnit& d = hw(call).digital;
  call.fields<Request::DInGetStatus>().status =
      traits(call).board_class == CvClassDigitalIo ? d.digital_board_status : d.latched_change();
  return kDrvOk;
}
int read(Call& call) {
  call.fields<Request::DInRead>().value = hw(call).digital.read_input();
  return kDrvOk;
}
int clear_data(Call& call) {
  hw(call).digital.clear_latch();
  return kDrvOk;
}
int reset(Call& call) {
  hw(call).digital.reset_input();
  return kDrvOk;
}

constexpr Handler kHandlers[] = {
    kept<Request::DInSetCfg, &ConfigRecord::config, digital, &DigitalUnit::input_config>(),
    standard(Request::DInGetStatus, get_status),
    standard(Request::DInRead, read),
    bare(Request::DInClearData, clear_data),
    bare(Request::DInReset, reset),
};

}  // namespace digital_in_requests

std::span<const Handler> digital_in_handlers() { return digital_in_requests::kHandlers; }

}  // namespace cv::lvrt
