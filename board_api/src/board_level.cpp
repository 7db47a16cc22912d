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
int read_text(int handle, Request code, char* text) noexcept {
  if (text == nullptr) return CvBadArgument;
  cv::IoRecord r{};
  return send_and_copy(handle, code, r, [text](const cv::IoRecord& rec) {
    static_assert(CvTextChars <= sizeof rec);
    const char* bytes = reinterpret_cast<const char*>(rec.w);
    const std::size_t n = ::strnlen(bytes, CvTextChars - 1);
    std::memcpy(text, bytes, n);
    text[n] = '\0';
  });
}

}  // namespace

namespace cv::ops {

CvApiResult _CvAdapterEnableInterrupt(int handle, std::uint32_t enable) {
  return send_words(handle, Request::EnableInterrupt, {enable});
}

CvApiResult _CvAdapterGetBoardStatus(int handle, std::uint32_t* status) {
  return answer_word(handle, Request::BoardStatus, status);
}

CvApiResult _CvAdapterSetBoardEvents1(int handle, std::uint32_t mask) {
  return send_words(handle, Request::SetBoardEvents1, {mask});
}

CvApiResult _CvAdapterSetBoardEvents2(int handle, std::uint32_t mask) {
  return send_words(handle, Request::SetBoardEvents2, {mask});
}

CvApiResult _CvGetSerialNumber(int handle, char* text) {
  return read_text(handle, Request::SerialNumber, text);
}

CvApiResult _CvGetManufactureDate(int handle, char* text) {
  return read_text(handle, Request::ManufactureDate, text);
}

CvApiResult _CvGetCalibrationDate(int handle, char* text) {
  return read_text(handle, Request::CalibrationDate, text);
}

CvApiResult _CvAdapterEepromRead(int handle, std::uint32_t maximum, std::uint16_t* words,
                                 std::uint32_t* read) {
  if (words == nullptr || read == nullptr) return CvBadArgument;
  cv::IoRecord r = record_of({maximum});
  return send_and_copy(handle, Request::EepromRead, r, [&](const cv::IoRecord& rec) {
    // The count of words copied, not the driver's: a caller that writes back what it was told
    // it read never writes words it was not given.
    const std::uint32_t n = std::min({maximum, rec.w[1], kEepromCopyLimit});
    *read = n;
    std::memcpy(words, reinterpret_cast<const std::uint8_t*>(&rec) + cv::kEepromDataByte, n * sizeof *words);
  });
}

CvApiResult _CvAdapterEepromWrite(int handle, const std::uint16_t* words, std::uint32_t count) {
  // A count the record cannot hold would tell the driver of words that were never sent.
  if (words == nullptr || count > cv::kEepromWordsPerRecord) return CvBadArgument;
  cv::IoRecord r = record_of({count, count});
  std::memcpy(reinterpret_cast<std::uint8_t*>(&r) + cv::kEepromDataByte, words, count * sizeof *words);
  return send(handle, Request::EepromWrite, r);
}

CvApiResult _CvCalDACWrite(int handle, std::uint32_t value) {
  return send_words(handle, Request::CalDacWrite, {value});
}

CvApiResult _CvDspRegWrite(int handle, std::uint32_t address, std::uint32_t value) {
  return send_words(handle, Request::DspRegWrite, {address, value});
}

CvApiResult _CvDspRegRead(int handle, std::uint32_t address, std::uint32_t* value) {
  return answer_word(handle, Request::DspRegRead, address, value);
}

}  // namespace cv::ops
