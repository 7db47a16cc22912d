// Analog-output requests on an AnalogOut handle.
#include "corvane/cv_lib.h"
#include "ops.h"
#include "request.h"

using namespace cv::lib;
using cv::Request;

namespace cv::ops {

// Unlike the analog-input configuration this takes no pre-scan count. Only config and post are
// named, and the record's other members keep their initial values.
CvApiResult _CvAOutSetCfg(int handle, std::uint32_t config, std::uint32_t post_scans) {
  return send<Request::AOutSetCfg>(handle, {.config = config, .post = post_scans});
}

CvApiResult _CvAOutSetCvClk(int handle, std::uint32_t divisor) {
  return send<Request::AOutSetCvClk>(handle, {.divisor = divisor});
}

CvApiResult _CvAOutSetEvents(int handle, std::uint32_t mask) {
  return send<Request::AOutSetEvents>(handle, {.mask = mask});
}

CvApiResult _CvAOutGetStatus(int handle, std::uint32_t* status) {
  return answer<Request::AOutGetStatus, &cv::StatusRecord::status>(handle, status);
}

CvApiResult _CvAOutEnableConv(int handle, std::uint32_t enable) {
  return send<Request::AOutEnableConv>(handle, {.enable = enable});
}

CvApiResult _CvAOutSwStartTrig(int handle) { return send_plain(handle, Request::AOutSwStartTrig); }
CvApiResult _CvAOutSwStopTrig(int handle) { return send_plain(handle, Request::AOutSwStopTrig); }
CvApiResult _CvAOutSwCvStart(int handle) { return send_plain(handle, Request::AOutSwCvStart); }
CvApiResult _CvAOutClearData(int handle) { return send_plain(handle, Request::AOutClearData); }
CvApiResult _CvAOutReset(int handle) { return send_plain(handle, Request::AOutReset); }

// The full 32-bit value goes out as it is: no mask, clamp or conversion from volts happens here.
CvApiResult _CvAOutPutValue(int handle, std::uint32_t value) {
  return send<Request::AOutPutValue>(handle, {.value = value});
}

// The values stay in the caller's array, which the record refers to, so it must hold count of them
// until the call returns. Compare taken with count to see how far the block got: with a count of
// 100 and 60 taken, the rest starts at values + 60.
CvApiResult _CvAOutPutBlock(int handle, std::uint32_t count, const std::uint32_t* values,
                            std::uint32_t* taken) {
  // Only the pointer is tested; a count of 0 is sent on, whereas the analog-input channel list
  // refuses one.
  if (values == nullptr) return CvBadArgument;
  cv::BlockRecord r{.count = count};
  r.values.set(values);
  // The driver answers the values taken; no caller variable travels in the record.
  return send_for_field<Request::AOutPutBlock, &cv::BlockRecord::taken>(handle, r, taken);
}

}  // namespace cv::ops
