// Digital input and output requests and the DIO command interface's own requests.
#include <algorithm>

#include "corvane/cv_lib.h"
#include "ops.h"
#include "request.h"

using namespace cv::lib;
using cv::Request;

namespace {
// Must agree with the [8] in the signatures below: those parameters are plain pointers to the
// compiler, which checks no lengths.
constexpr std::size_t kPorts = 8;  // mask and interrupt data words per request
}

namespace cv::ops {

CvApiResult _CvDInSetCfg(int handle, std::uint32_t config) {
  return send<Request::DInSetCfg>(handle, {.config = config});
}

CvApiResult _CvDInGetStatus(int handle, std::uint32_t* status) {
  return answer<Request::DInGetStatus, &cv::StatusRecord::status>(handle, status);
}

// Takes the record's whole value field, where _CvAInGetValue takes just the first 16 bits of the
// same record type.
CvApiResult _CvDInRead(int handle, std::uint32_t* value) {
  return answer<Request::DInRead, &cv::InputRecord::value>(handle, value);
}

CvApiResult _CvDInClearData(int handle) { return send_plain(handle, Request::DInClearData); }
CvApiResult _CvDInReset(int handle) { return send_plain(handle, Request::DInReset); }

CvApiResult _CvDOutWrite(int handle, std::uint32_t value) { return send<Request::DOutWrite>(handle, {.value = value}); }

CvApiResult _CvDOutReset(int handle) { return send_plain(handle, Request::DOutReset); }

// The command travels in the record's address field, unchecked. Building a valid one is the
// caller's part, as dio_commands.cpp does by adding a bank to its command base.
CvApiResult _CvDIO256CmdWrite(int handle, std::uint32_t command, std::uint32_t value) {
  return send<Request::DioCmdWrite>(handle, {.address = command, .value = value});
}

CvApiResult _CvDIO256CmdRead(int handle, std::uint32_t command, std::uint32_t* value) {
  return answer<Request::DioCmdRead, &cv::RegisterRecord::value>(handle, {.address = command}, value);
}

// The caller must supply eight words even if fewer matter, since all eight are copied into the
// record.
CvApiResult _CvDIOSetIntrMask(int handle, const std::uint32_t mask[8]) {
  if (mask == nullptr) return CvBadArgument;
  cv::InterruptMaskRecord r{};
  std::copy_n(mask, kPorts, r.masks);
  return send<Request::DioSetIntrMask>(handle, r);
}

CvApiResult _CvDIOGetIntrData(int handle, std::uint32_t first[8], std::uint32_t second[8]) {
  // Both arrays are required, even by a caller that wants one of them, because the copy step fills
  // both.
  if (first == nullptr || second == nullptr) return CvBadArgument;
  cv::InterruptDataRecord r{};
  return send_and_copy<Request::DioGetIntrData>(handle, r, [&](const cv::InterruptDataRecord& rec) {
    // The first array receives the values and the second the changes, eight words each; swapping
    // them would still compile.
    std::copy_n(rec.values, kPorts, first);
    std::copy_n(rec.changes, kPorts, second);
  });
}

CvApiResult _CvDIOIntrEnable(int handle, std::uint32_t enable) {
  return send<Request::DioIntrEnable>(handle, {.enable = enable});
}

// The three words keep their order in the settings array and are not interpreted here.
CvApiResult _CvDIODMASet(int handle, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2) {
  return send<Request::DioDmaSet>(handle, {.settings = {w0, w1, w2}});
}

}  // namespace cv::ops
