// Analog-input requests on an AnalogIn handle.
#include <cstring>

#include "corvane/cv_lib.h"
#include "ops.h"
#include "request.h"

using namespace cv::lib;
using cv::Request;

namespace {

// The channel list's words in request 715: w0 and w1 are not used.
constexpr std::size_t kListCountWord = 2;
constexpr std::size_t kListFirstWord = 3;
constexpr std::uint32_t kListCapacity = 64;  // entries the board's list holds
static_assert(kListFirstWord + kListCapacity <= cv::kRecordWords);

}  // namespace

namespace cv::ops {

CvApiResult _CvAInSetCfg(int handle, std::uint32_t config, std::uint32_t pre_scans,
                         std::uint32_t post_scans) {
  return send_words(handle, Request::AInSetCfg, {config, pre_scans, post_scans});
}

CvApiResult _CvAInSetCvClk(int handle, std::uint32_t divisor) {
  return send_words(handle, Request::AInSetCvClk, {divisor});
}

CvApiResult _CvAInSetClClk(int handle, std::uint32_t divisor) {
  return send_words(handle, Request::AInSetClClk, {divisor});
}

CvApiResult _CvAInSetChList(int handle, std::uint32_t count, const std::uint32_t* entries) {
  // The count travels with the list: one the list cannot hold would describe entries never sent.
  if (entries == nullptr || count == 0 || count > kListCapacity) return CvBadArgument;
  cv::IoRecord r{};
  r.w[kListCountWord] = count;
  std::memcpy(&r.w[kListFirstWord], entries, count * sizeof *entries);
  return send(handle, Request::AInSetChList, r);
}

CvApiResult _CvAInSetEvents(int handle, std::uint32_t mask) {
  return send_words(handle, Request::AInSetEvents, {mask});
}

CvApiResult _CvAInGetStatus(int handle, std::uint32_t* status) {
  return answer_word(handle, Request::AInGetStatus, status);
}

CvApiResult _CvAInEnableConv(int handle, std::uint32_t enable) {
  return send_words(handle, Request::AInEnableConv, {enable});
}

CvApiResult _CvAInSwStartTrig(int handle) { return send_plain(handle, Request::AInSwStartTrig); }
CvApiResult _CvAInSwStopTrig(int handle) { return send_plain(handle, Request::AInSwStopTrig); }
CvApiResult _CvAInSwCvStart(int handle) { return send_plain(handle, Request::AInSwCvStart); }
CvApiResult _CvAInSwClStart(int handle) { return send_plain(handle, Request::AInSwClStart); }
CvApiResult _CvAInResetCl(int handle) { return send_plain(handle, Request::AInResetCl); }
CvApiResult _CvAInClearData(int handle) { return send_plain(handle, Request::AInClearData); }
CvApiResult _CvAInReset(int handle) { return send_plain(handle, Request::AInReset); }

CvApiResult _CvAInGetValue(int handle, std::uint16_t* value) {
  if (value == nullptr) return CvBadArgument;
  cv::IoRecord r{};
  // The sample is the record's first 16 bits.
  return send_and_copy(handle, Request::AInGetValue, r, [value](const cv::IoRecord& rec) {
    std::memcpy(value, rec.w, sizeof *value);
  });
}

CvApiResult _CvAInGetDataCount(int handle, std::uint32_t* count) {
  return answer_word(handle, Request::AInDataCount, count);
}

CvApiResult _CvAInGetSamples(int handle, std::uint32_t maximum, std::uint16_t* buffer,
                             std::uint32_t* count) {
  if (buffer == nullptr) return CvBadArgument;
  cv::IoRecord r = record_of({maximum, 0});
  cv::put_address(r, cv::kAddressWords, buffer);
  return send_for_word(handle, Request::AInGetSamples, r, 1, count);
}

CvApiResult _CvAInSetXferSize(int handle, std::uint32_t size) {
  return send_words(handle, Request::AInSetXferSize, {size});
}

}  // namespace cv::ops
