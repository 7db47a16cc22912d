// Analog-output requests on an AnalogOut handle.
#include "corvane/cv_lib.h"
#include "ops.h"
#include "request.h"

using namespace cv::lib;
using cv::Request;

namespace cv::ops {

CvApiResult _CvAOutSetCfg(int handle, std::uint32_t config, std::uint32_t post_scans) {
  return send_words(handle, Request::AOutSetCfg, {config, post_scans});
}

CvApiResult _CvAOutSetCvClk(int handle, std::uint32_t divisor) {
  return send_words(handle, Request::AOutSetCvClk, {divisor});
}

CvApiResult _CvAOutSetEvents(int handle, std::uint32_t mask) {
  return send_words(handle, Request::AOutSetEvents, {mask});
}

CvApiResult _CvAOutGetStatus(int handle, std::uint32_t* status) {
  return answer_word(handle, Request::AOutGetStatus, status);
}

CvApiResult _CvAOutEnableConv(int handle, std::uint32_t enable) {
  return send_words(handle, Request::AOutEnableConv, {enable});
}

CvApiResult _CvAOutSwStartTrig(int handle) { return send_plain(handle, Request::AOutSwStartTrig); }
CvApiResult _CvAOutSwStopTrig(int handle) { return send_plain(handle, Request::AOutSwStopTrig); }
CvApiResult _CvAOutSwCvStart(int handle) { return send_plain(handle, Request::AOutSwCvStart); }
CvApiResult _CvAOutClearData(int handle) { return send_plain(handle, Request::AOutClearData); }
CvApiResult _CvAOutReset(int handle) { return send_plain(handle, Request::AOutReset); }

CvApiResult _CvAOutPutValue(int handle, std::uint32_t value) {
  return send_words(handle, Request::AOutPutValue, {value});
}

CvApiResult _CvAOutPutBlock(int handle, std::uint32_t count, const std::uint32_t* values,
                            std::uint32_t* taken) {
  if (values == nullptr) return CvBadArgument;
  cv::IoRecord r = record_of({count});
  cv::put_address(r, cv::kAddressWords, values);
  // The driver answers the values taken in w1; no caller variable travels in the record.
  return send_for_word(handle, Request::AOutPutBlock, r, 1, taken);
}

}  // namespace cv::ops
