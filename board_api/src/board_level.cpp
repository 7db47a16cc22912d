// Board-level requests on a handle.
#include <algorithm>
#include <cstring>

#include "corvane/cv_lib.h"
#include "request.h"

namespace {
constexpr std::uint32_t kEepromCopyLimit = 128;  // what callers' buffers are sized for
}

extern "C" {

CV_LIB_API CvApiResult _CvAdapterEepromRead(int handle, std::uint32_t maximum, std::uint16_t* words,
                                            std::uint32_t* read) {
  cv::IoRecord r = cv::lib::record_of({maximum});
  const int rc = cv::lib::send(handle, cv::Request::EepromRead, r);
  const std::uint32_t count = r.w[1];
  if (read != nullptr) *read = count;
  const std::size_t n = std::min({maximum, count, kEepromCopyLimit});
  if (words != nullptr) {
    std::memcpy(words, reinterpret_cast<const std::uint8_t*>(&r) + cv::kEepromDataByte, n * sizeof *words);
  }
  return rc;
}

}  // extern "C"
