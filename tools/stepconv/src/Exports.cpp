// The LabVIEW-callable export: strings in, one result code out, nothing thrown.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "StreamConvert.h"
#include "stepconv/stepconv.h"

namespace {

constexpr std::int32_t kErrFile = -10854;

// A count byte and its characters; false for a missing string or one with a NUL inside,
// which would name another file than the one the caller wrote.
bool ReadLvString(const std::uint8_t* lv, std::string& text) {
  if (lv == nullptr) return false;
  text.assign(reinterpret_cast<const char*>(lv + 1), lv[0]);
  return text.find('\0') == std::string::npos;
}

}  // namespace

extern "C" STEPCONV_API int32_t CVTSEQStreamConvert(int32_t words_per_scan, double start_time, double rate,
                                                    const uint8_t* input_file, const uint8_t* output_file,
                                                    int32_t* scans, int32_t select, int32_t mode) {
  try {
    stepconv::ConvertRequest request;
    if (scans == nullptr || !ReadLvString(input_file, request.input) || !ReadLvString(output_file, request.output))
      return kErrFile;
    request.wordsPerScan = words_per_scan;
    request.startTime = start_time;
    request.rate = rate;
    request.select = select;
    request.mode = mode;
    *scans = 0;
    const std::int64_t read = stepconv::ConvertStream(request);
    *scans = static_cast<int32_t>(std::min<std::int64_t>(read, std::numeric_limits<int32_t>::max()));
    return 0;
  } catch (...) {
    return kErrFile;
  }
}
