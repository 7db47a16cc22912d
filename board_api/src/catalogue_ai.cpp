// Analog-input requests on an AnalogIn handle.
#include <cstring>
#include <type_traits>

#include "corvane/cv_lib.h"
#include "ops.h"
#include "request.h"

using namespace cv::lib;
using cv::Request;

namespace {

constexpr std::uint32_t kListCapacity = 64;  // entries the board's list holds
// _CvAInSetChList copies up to kListCapacity entries with no other bound, so a record array
// shorter than that has to stop the build here.
static_assert(kListCapacity <= std::extent_v<decltype(cv::ChannelListRecord::entries)>);

}  // namespace

namespace cv::ops {

// All three words go into the record as given, with no range check on this side; pre_scans and
// post_scans end up in its pre and post fields.
CvApiResult _CvAInSetCfg(int handle, std::uint32_t config, std::uint32_t pre_scans,
                         std::uint32_t post_scans) {
  return send<Request::AInSetCfg>(handle, {.config = config, .pre = pre_scans, .post = post_scans});
}

CvApiResult _CvAInSetCvClk(int handle, std::uint32_t divisor) {
  return send<Request::AInSetCvClk>(handle, {.divisor = divisor});
}

CvApiResult _CvAInSetClClk(int handle, std::uint32_t divisor) {
  return send<Request::AInSetClClk>(handle, {.divisor = divisor});
}

// Refuses a null list, a count of 0 and a count above 64 before anything is sent: 64 entries pass,
// 65 give CvBadArgument.
CvApiResult _CvAInSetChList(int handle, std::uint32_t count, const std::uint32_t* entries) {
  // The count travels with the list: one the list cannot hold would describe entries never sent.
  if (entries == nullptr || count == 0 || count > kListCapacity) return CvBadArgument;
  // Members not named here are initialised as well, so a short list is not followed by leftover
  // stack bytes.
  cv::ChannelListRecord r{.count = count};
  // The length is in bytes, four per entry: a count of 3 copies 12. The caller's array must really
  // hold count entries.
  std::memcpy(r.entries, entries, count * sizeof *entries);
  return send<Request::AInSetChList>(handle, r);
}

CvApiResult _CvAInSetEvents(int handle, std::uint32_t mask) {
  return send<Request::AInSetEvents>(handle, {.mask = mask});
}

// The reply field is a template argument, which ties the request to the record member its answer
// is read from.
CvApiResult _CvAInGetStatus(int handle, std::uint32_t* status) {
  return answer<Request::AInGetStatus, &cv::StatusRecord::status>(handle, status);
}

CvApiResult _CvAInEnableConv(int handle, std::uint32_t enable) {
  return send<Request::AInEnableConv>(handle, {.enable = enable});
}

// These seven carry no arguments, so only the handle and the request code are passed on.
CvApiResult _CvAInSwStartTrig(int handle) { return send_plain(handle, Request::AInSwStartTrig); }
CvApiResult _CvAInSwStopTrig(int handle) { return send_plain(handle, Request::AInSwStopTrig); }
CvApiResult _CvAInSwCvStart(int handle) { return send_plain(handle, Request::AInSwCvStart); }
CvApiResult _CvAInSwClStart(int handle) { return send_plain(handle, Request::AInSwClStart); }
CvApiResult _CvAInResetCl(int handle) { return send_plain(handle, Request::AInResetCl); }
CvApiResult _CvAInClearData(int handle) { return send_plain(handle, Request::AInClearData); }
CvApiResult _CvAInReset(int handle) { return send_plain(handle, Request::AInReset); }

CvApiResult _CvAInGetValue(int handle, std::uint16_t* value) {
  // Tested before sending because the copy step below writes through value without looking again.
  if (value == nullptr) return CvBadArgument;
  cv::InputRecord r{};
  // The sample is the value's first 16 bits.
  return send_and_copy<Request::AInGetValue>(
      handle, r, [value](const cv::InputRecord& rec) { std::memcpy(value, &rec.value, sizeof *value); });
}

CvApiResult _CvAInGetDataCount(int handle, std::uint32_t* count) {
  return answer<Request::AInDataCount, &cv::CountRecord::count>(handle, count);
}

// Only the count comes back through the record; no samples are copied here. The record is given
// the caller's buffer itself, which must therefore stay valid during the call and have room for
// maximum samples: 512 of them need 1024 bytes.
CvApiResult _CvAInGetSamples(int handle, std::uint32_t maximum, std::uint16_t* buffer,
                             std::uint32_t* count) {
  if (buffer == nullptr) return CvBadArgument;
  cv::SamplesRecord r{.maximum = maximum};
  r.buffer.set(buffer);
  return send_for_field<Request::AInGetSamples, &cv::SamplesRecord::count>(handle, r, count);
}

CvApiResult _CvAInSetXferSize(int handle, std::uint32_t size) {
  return send<Request::AInSetXferSize>(handle, {.size = size});
}

}  // namespace cv::ops
