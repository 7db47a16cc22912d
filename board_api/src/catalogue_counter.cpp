// The 82C54 counter-timer requests on a CounterTimer handle.
#include "corvane/cv_lib.h"
#include "ops.h"
#include "request.h"

using namespace cv::lib;
using cv::Request;

namespace cv::ops {

CvApiResult _CvUctSetCfg(int handle, std::uint32_t config) {
  return send_words(handle, Request::UctSetCfg, {config});
}

CvApiResult _CvUctGetStatus(int handle, std::uint32_t* status) {
  return answer_word(handle, Request::UctGetStatus, status);
}

CvApiResult _CvUctWrite(int handle, std::uint32_t value) {
  return send_words(handle, Request::UctWrite, {value});
}

CvApiResult _CvUctRead(int handle, std::uint32_t selector, std::uint32_t* value) {
  return answer_word(handle, Request::UctRead, selector, value);
}

CvApiResult _CvUctSwSetGate(int handle, std::uint32_t gate) {
  return send_words(handle, Request::UctSwSetGate, {gate});
}

CvApiResult _CvUctSwClkStrobe(int handle) { return send_plain(handle, Request::UctSwClkStrobe); }
CvApiResult _CvUctReset(int handle) { return send_plain(handle, Request::UctReset); }

}  // namespace cv::ops
