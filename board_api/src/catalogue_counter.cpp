// The 82C54 counter-timer requests on a CounterTimer handle.
#include "corvane/cv_lib.h"
#include "ops.h"
#include "request.h"

using namespace cv::lib;
using cv::Request;

namespace cv::ops {

CvApiResult _CvUctSetCfg(int handle, std::uint32_t config) {
  return send<Request::UctSetCfg>(handle, {.config = config});
}

CvApiResult _CvUctGetStatus(int handle, std::uint32_t* status) {
  return answer<Request::UctGetStatus, &cv::StatusRecord::status>(handle, status);
}

// The word is forwarded whole, so the caller composes whatever the counter chip expects in it.
CvApiResult _CvUctWrite(int handle, std::uint32_t value) { return send<Request::UctWrite>(handle, {.value = value}); }

// One record serves both directions: the selector goes out in it and the counter's value comes
// back in another field of the same record.
CvApiResult _CvUctRead(int handle, std::uint32_t selector, std::uint32_t* value) {
  return answer<Request::UctRead, &cv::CounterReadRecord::value>(handle, {.selector = selector}, value);
}

// The caller's word fills the record's gates field unmasked.
CvApiResult _CvUctSwSetGate(int handle, std::uint32_t gate) {
  return send<Request::UctSwSetGate>(handle, {.gates = gate});
}

CvApiResult _CvUctSwClkStrobe(int handle) { return send_plain(handle, Request::UctSwClkStrobe); }
CvApiResult _CvUctReset(int handle) { return send_plain(handle, Request::UctReset); }

}  // namespace cv::ops
