// Board-level requests on a handle: interrupts, status, board events, the board's texts, the
// EEPROM, the calibration DAC and the DSP registers; and the names this library does not serve.
#include <algorithm>
#include <cstring>

#include "corvane/cv_lib.h"
#include "ops.h"
#include "request.h"

using namespace cv::lib;
using cv::Request;

namespace {

constexpr std::uint32_t kEepromCopyLimit = 128;  // what callers' buffers are sized for

// The text at the start of the record, never past the record nor the caller's CvTextChars.
template <Request code>
int read_text(int handle, char* text) noexcept {
  if (text == nullptr) return CvBadArgument;
  cv::TextRecord r{};
  return send_and_copy<code>(handle, r, [text](const cv::TextRecord& rec) {
    static_assert(CvTextChars <= sizeof rec.text);
    const std::size_t n = ::strnlen(rec.text, CvTextChars - 1);
    std::memcpy(text, rec.text, n);
    text[n] = '\0';
  });
}

}  // namespace

namespace cv::ops {

CvApiResult _CvAdapterEnableInterrupt(int handle, std::uint32_t enable) {
  return send<Request::EnableInterrupt>(handle, {.enable = enable});
}

CvApiResult _CvAdapterGetBoardStatus(int handle, std::uint32_t* status) {
  return answer<Request::BoardStatus, &cv::StatusRecord::status>(handle, status);
}

CvApiResult _CvAdapterSetBoardEvents1(int handle, std::uint32_t mask) {
  return send<Request::SetBoardEvents1>(handle, {.mask = mask});
}

CvApiResult _CvAdapterSetBoardEvents2(int handle, std::uint32_t mask) {
  return send<Request::SetBoardEvents2>(handle, {.mask = mask});
}

CvApiResult _CvGetSerialNumber(int handle, char* text) { return read_text<Request::SerialNumber>(handle, text); }

CvApiResult _CvGetManufactureDate(int handle, char* text) { return read_text<Request::ManufactureDate>(handle, text); }

CvApiResult _CvGetCalibrationDate(int handle, char* text) { return read_text<Request::CalibrationDate>(handle, text); }

CvApiResult _CvAdapterEepromRead(int handle, std::uint32_t maximum, std::uint16_t* words,
                                 std::uint32_t* read) {
  if (words == nullptr || read == nullptr) return CvBadArgument;
  cv::EepromRecord r{.first = maximum};
  return send_and_copy<Request::EepromRead>(handle, r, [&](const cv::EepromRecord& rec) {
    // The count of words copied, not the driver's: a caller that writes back what it was told
    // it read never writes words it was not given.
    const std::uint32_t n = std::min({maximum, rec.count, kEepromCopyLimit});
    *read = n;
    std::memcpy(words, rec.words, n * sizeof *words);
  });
}

CvApiResult _CvAdapterEepromWrite(int handle, const std::uint16_t* words, std::uint32_t count) {
  // A count the record cannot hold would tell the driver of words that were never sent.
  if (words == nullptr || count > cv::EepromRecord::kWords) return CvBadArgument;
  cv::EepromRecord r{.first = count, .count = count};
  std::memcpy(r.words, words, count * sizeof *words);
  return send<Request::EepromWrite>(handle, r);
}

CvApiResult _CvCalDACWrite(int handle, std::uint32_t value) {
  return send<Request::CalDacWrite>(handle, {.value = value});
}

CvApiResult _CvDspRegWrite(int handle, std::uint32_t address, std::uint32_t value) {
  return send<Request::DspRegWrite>(handle, {.address = address, .value = value});
}

CvApiResult _CvDspRegRead(int handle, std::uint32_t address, std::uint32_t* value) {
  return answer<Request::DspRegRead, &cv::RegisterRecord::value>(handle, {.address = address}, value);
}

}  // namespace cv::ops
