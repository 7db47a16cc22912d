// Digital input and output requests and the DIO command interface's own requests.
#include <algorithm>

#include "corvane/cv_lib.h"
#include "ops.h"
#include "request.h"

using namespace cv::lib;
using cv::Request;

namespace {
constexpr std::size_t kPorts = 8;  // mask and interrupt data words per request
}

namespace cv::ops {

CvApiResult _CvDInSetCfg(int handle, std::uint32_t config) {
  return send_words(handle, Request::DInSetCfg, {config});
}

CvApiResult _CvDInGetStatus(int handle, std::uint32_t* status) {
  return answer_word(handle, Request::DInGetStatus, status);
}

CvApiResult _CvDInRead(int handle, std::uint32_t* value) {
  return answer_word(handle, Request::DInRead, value);
}

CvApiResult _CvDInClearData(int handle) { return send_plain(handle, Request::DInClearData); }
CvApiResult _CvDInReset(int handle) { return send_plain(handle, Request::DInReset); }

CvApiResult _CvDOutWrite(int handle, std::uint32_t value) {
  return send_words(handle, Request::DOutWrite, {value});
}

CvApiResult _CvDOutReset(int handle) { return send_plain(handle, Request::DOutReset); }

CvApiResult _CvDIO256CmdWrite(int handle, std::uint32_t command, std::uint32_t value) {
  return send_words(handle, Request::DioCmdWrite, {command, value});
}

CvApiResult _CvDIO256CmdRead(int handle, std::uint32_t command, std::uint32_t* value) {
  return answer_word(handle, Request::DioCmdRead, command, value);
}

CvApiResult _CvDIOSetIntrMask(int handle, const std::uint32_t mask[8]) {
  if (mask == nullptr) return CvBadArgument;
  cv::IoRecord r{};
  std::copy_n(mask, kPorts, r.w);
  return send(handle, Request::DioSetIntrMask, r);
}

CvApiResult _CvDIOGetIntrData(int handle, std::uint32_t first[8], std::uint32_t second[8]) {
  if (first == nullptr || second == nullptr) return CvBadArgument;
  cv::IoRecord r{};
  return send_and_copy(handle, Request::DioGetIntrData, r, [&](const cv::IoRecord& rec) {
    std::copy_n(rec.w, kPorts, first);
    std::copy_n(rec.w + kPorts, kPorts, second);
  });
}

CvApiResult _CvDIOIntrEnable(int handle, std::uint32_t enable) {
  return send_words(handle, Request::DioIntrEnable, {enable});
}

CvApiResult _CvDIODMASet(int handle, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2) {
  return send_words(handle, Request::DioDmaSet, {w0, w1, w2});
}

}  // namespace cv::ops
