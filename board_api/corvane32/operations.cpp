// The operations shared with the C form: each export runs the C form's body on the adapter's
// channel for the operation's subsystem (adapters.h, by_rule; the channel is `on`, a name no
// parameter of the list uses). The list is ops_list.h.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "adapters.h"
#include "cv_description.h"
#include "ops.h"
#include "request.h"

using namespace cv::win32;

namespace {

// The board description of the adapter's board, for the conversions.
[[nodiscard]] bool describe(HANDLE adapter, CvAdapterInfo& info) {
  // Channel 0 means the handle is not live, so the test must come before describe uses it.
  const int channel = AdapterTable::adapters().channel(adapter, BoardLevel);
  return channel != 0 && cv::lib::describe(channel, &info) >= 0;
}

// With the offset, -10 V gives code 0, 0 V gives 32760 and +10 V gives 20 * 3276 = 65520, just
// under full scale.
constexpr double kAo16CodesPerVolt = 3276.0;  // the analog-output boards' factor
constexpr double kAo16Offset = 10.0;
constexpr double kAo16FullScale = 65535.0;
// The gain code is bits 6 and 7 of a list entry: 0x85 >> 6 is 2, which picks gains[2].
constexpr std::uint32_t kGainShift = 6, kGainMask = 0x3;

// Each sample divided by its list entry's gain, as the entries name them. A gain of 1 leaves the
// sample as it is and a power of two is an exact product, so only the other gains divide; a list
// of unit gains (the usual one) costs nothing.
void divide_by_gains(const CvSubsystemInfo& ai, DWORD channels, const DWORD* channel_list, double* volts, DWORD scans) {
  enum class Step : std::uint8_t { Keep, Multiply, Divide };
  std::vector<Step> steps(channels, Step::Keep);
  std::vector<double> factors(channels, 1.0);
  bool any = false;
  for (DWORD c = 0; c < channels; ++c) {
    const std::uint32_t code = (channel_list[c] >> kGainShift) & kGainMask;
    // A code the board does not list, or one past the array, counts as gain 1 and leaves its
    // channel unchanged.
    const double gain = code < ai.gain_count && code < std::size(ai.gains) ? ai.gains[code] : 1.0;
    // Written as a negated comparison so that a NaN gain is skipped along with zero and negative
    // ones.
    if (!(gain > 0.0) || gain == 1.0) continue;
    int exponent = 0;
    // frexp returns a mantissa in [0.5, 1), which is exactly 0.5 only for powers of two. Gain 8 is
    // 0.5 * 2^4 and multiplies by 0.125; gain 10 is 0.625 * 2^4 and divides, since 0.1 has no
    // exact double.
    const bool power_of_two = std::frexp(gain, &exponent) == 0.5;
    steps[c] = power_of_two ? Step::Multiply : Step::Divide;
    factors[c] = power_of_two ? 1.0 / gain : gain;
    any = true;
  }
  if (!any) return;
  // Samples are interleaved by scan, so volts moves on by one whole scan each round: with 3
  // channels, scan 2 starts at sample 6.
  for (DWORD s = 0; s < scans; ++s, volts += channels) {
    for (DWORD c = 0; c < channels; ++c) {
      if (steps[c] == Step::Multiply) volts[c] *= factors[c];
      else if (steps[c] == Step::Divide) volts[c] /= factors[c];
    }
  }
}

}  // namespace

extern "C" {

// The export and the body in cv::ops share one name here; CV32_SAME_BODY below serves exports
// whose body is named differently. A handle that is not live or an exception becomes CvBadArgument
// in by_rule.
#define CV32_BY_RULE(name, kind, params, args)                                                    \
  CORVANE32_API BOOL name(HANDLE adapter, DWORD* error CV_TAIL params) {                          \
    return by_rule(adapter, error, kind, [&](int on) { return cv::ops::name(on CV_TAIL args); }); \
  }
CV_OPS_BY_RULE(CV32_BY_RULE)
#undef CV32_BY_RULE

#define CV32_SAME_BODY(name, kind, params, args, body)                                            \
  CORVANE32_API BOOL name(HANDLE adapter, DWORD* error CV_TAIL params) {                          \
    return by_rule(adapter, error, kind, [&](int on) { return cv::ops::body(on CV_TAIL args); }); \
  }
CV_OPS_SAME_BODY(CV32_SAME_BODY)
#undef CV32_SAME_BODY

// The buffer states: the C form's bodies with its mode word 0.
#define CV32_BUF_STATE(name, kind, body)                                                                        \
  CORVANE32_API BOOL name(HANDLE adapter, DWORD* error, DWORD maximum, DWORD* scan_index, DWORD* valid_scans) { \
    return by_rule(adapter, error, kind,                                                                        \
                   [&](int on) { return cv::ops::body(on, maximum, 0, scan_index, valid_scans); });             \
  }
CV32_BUF_STATE(_CvAInGetScans, AnalogIn, _CvAInGetScans)
CV32_BUF_STATE(_CvDIGetBufState, DigitalIn, _CvAInGetScans)
CV32_BUF_STATE(_CvCTGetBufState, CounterTimer, _CvAInGetScans)
CV32_BUF_STATE(_CvAOutGetBufState, AnalogOut, _CvAOutGetBufState)
CV32_BUF_STATE(_CvAOGetBufState, AnalogOut, _CvAOutGetBufState)
CV32_BUF_STATE(_CvDOGetBufState, DigitalOut, _CvAOutGetBufState)
#undef CV32_BUF_STATE

CORVANE32_API std::int32_t _CvDspCtGetCountAddr(DWORD counter) { return cv::ops::_CvDspCtGetCountAddr(counter); }
// The address lookups need no adapter and have no error slot, so the C form's result is returned
// as it is, not turned into a BOOL.
CORVANE32_API std::int32_t _CvDspCtGetLoadAddr(DWORD counter) { return cv::ops::_CvDspCtGetLoadAddr(counter); }
CORVANE32_API std::int32_t _CvDspCtGetCompareAddr(DWORD counter) { return cv::ops::_CvDspCtGetCompareAddr(counter); }
CORVANE32_API std::int32_t _CvDspCtGetStatusAddr(DWORD counter) { return cv::ops::_CvDspCtGetStatusAddr(counter); }

// Reads the image in blocks, with *read as both the running total and the next word to ask for.
// When a later block fails, the call returns FALSE but *read still counts the words already
// copied.
CORVANE32_API BOOL _CvAdapterEepromRead(HANDLE adapter, DWORD* error, DWORD maximum, WORD* words, DWORD* read) {
  if (words == nullptr || read == nullptr) return fail(error, CvBadArgument);
  *read = 0;
  return by_rule(adapter, error, BoardLevel, [&](int on) {
    while (*read < maximum) {
      // The last block is cut to what is left: a maximum of kWords + 10 takes two requests, the
      // second for 10 words.
      const auto wanted = static_cast<std::uint32_t>(std::min<std::size_t>(maximum - *read, cv::EepromRecord::kWords));
      cv::EepromRecord r{.first = *read, .count = wanted};
      const int rc = cv::lib::send<cv::Request::EepromReadFrom>(on, r);
      if (rc < 0) return rc;
      // The count that comes back is capped at the request, so the copy cannot run past the
      // caller's array.
      const std::uint32_t n = std::min(r.count, wanted);
      std::memcpy(words + *read, r.words, n * sizeof *words);
      *read += n;
      if (n < wanted) break;  // the image's end
    }
    return 0;
  });
}

// These two fail on every call, without looking at the handle or the variable arguments; only
// their error codes differ.
CORVANE32_API BOOL _CvDIOSetIntCh(HANDLE, DWORD* error, ...) { return fail(error, CvNotAvailable); }
CORVANE32_API BOOL _CvCalSet(HANDLE, DWORD* error, ...) { return fail(error, CvBadKind); }

// The conversions have no error slot: a handle that is not live, a failed description, a negative
// conversion result and an exception all come back as plain FALSE.
CORVANE32_API BOOL CvAInRawToVolts(HANDLE adapter, DWORD mode, const WORD* raw, double* volts, DWORD count) {
  try {
    CvAdapterInfo info{};
    return describe(adapter, info) && cv::ain_raw_to_volts(info, mode, raw, volts, count) >= 0 ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

// The second parameter is accepted but ignored; the scaling depends on the board description
// alone.
CORVANE32_API BOOL CvAOutVoltsToRaw(HANDLE adapter, DWORD, const double* volts, DWORD* codes, DWORD count) {
  try {
    CvAdapterInfo info{};
    return describe(adapter, info) && cv::aout_volts_to_raw(info, volts, codes, count) >= 0 ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

CORVANE32_API BOOL CvAInScanToVolts(HANDLE adapter, DWORD mode, DWORD channels, const DWORD* channel_list,
                                    const WORD* raw, double* volts, DWORD scans) {
  if (channels == 0 || channel_list == nullptr || raw == nullptr || volts == nullptr || scans == 0) return FALSE;
  try {
    CvAdapterInfo info{};
    if (!describe(adapter, info)) return FALSE;
    // Multiplied in 64 bits because 65536 channels by 65536 scans would wrap to 0 in 32 bits and
    // slip past the limit below.
    const std::uint64_t samples = std::uint64_t{channels} * scans;
    if (samples > 0xFFFFFFFFu) return FALSE;
    if (cv::ain_raw_to_volts(info, mode, raw, volts, static_cast<std::uint32_t>(samples)) < 0) return FALSE;
    // Runs in place on the converted volts, so it must follow the conversion.
    divide_by_gains(info.analog_in, channels, channel_list, volts, scans);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

CORVANE32_API BOOL CvAOVoltsToRaw16(HANDLE adapter, const double* volts, WORD* codes, DWORD count) {
  if (volts == nullptr || codes == nullptr || count == 0) return FALSE;
  // Only checks that the handle is live; the fixed factors above need no board description.
  if (AdapterTable::adapters().channel(adapter, BoardLevel) == 0) return FALSE;
  for (DWORD i = 0; i < count; ++i) {
    const double code = std::trunc((volts[i] + kAo16Offset) * kAo16CodesPerVolt);
    // NaN is replaced first because clamp would let it through and converting it to WORD is
    // undefined. Out-of-range volts saturate: -11 V gives 0 and 12 V gives 65535.
    codes[i] = static_cast<WORD>(std::isnan(code) ? 0.0 : std::clamp(code, 0.0, kAo16FullScale));
  }
  return TRUE;
}

}  // extern "C"
