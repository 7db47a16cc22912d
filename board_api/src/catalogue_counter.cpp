// The 82C54 counter-timer requests on a CounterTimer handle.
#include "corvane/cv_lib.h"
#include "request.h"

using namespace cv::lib;
using cv::Request;

extern "C" {

CV_LIB_API CvApiResult _CvUctSetCfg(int handle, std::uint32_t config) {
  return send_words(handle, Request::UctSetCfg, {config});
}

CV_LIB_API CvApiResult _CvUctGetStatus(int handle, std::uint32_t* status) {
  return answer_word(handle, Request::UctGetStatus, status);
}

CV_LIB_API CvApiResult _CvUctWrite(int handle, std::uint32_t value) {
  return send_words(handle, Request::UctWrite, {value});
}

CV_LIB_API CvApiResult _CvUctRead(int handle, std::uint32_t selector, std::uint32_t* value) {
  return answer_word(handle, Request::UctRead, selector, value);
}

CV_LIB_API CvApiResult _CvUctSwSetGate(int handle, std::uint32_t gate) {
  return send_words(handle, Request::UctSwSetGate, {gate});
}

CV_LIB_API CvApiResult _CvUctSwClkStrobe(int handle) { return send_plain(handle, Request::UctSwClkStrobe); }
CV_LIB_API CvApiResult _CvUctReset(int handle) { return send_plain(handle, Request::UctReset); }

}  // extern "C"
