// Driver buffers, user events and asynchronous transfers.
#include <algorithm>

#include "corvane/cv_lib.h"
#include "ops.h"
#include "request.h"

using namespace cv::lib;
using cv::Request;

namespace {

constexpr std::uint32_t kAInListCapacity = 64;  // the board's channel list
constexpr std::uint32_t kDigitalLines = 96;
constexpr std::uint32_t kMaxCounters = 2;
// Added to the config by _CvAOAsyncInit alone; _CvAOutAsyncInit sends the same selector without
// it.
constexpr std::uint32_t kAoClassFlag = 0x40000000;
// These go both into the async init records and into the buffer state requests.
constexpr std::uint32_t kSelectorIn = 1, kSelectorOut = 2;

// An init record with the list still to fill.
cv::AsyncInitRecord init_record(std::uint32_t selector, std::uint32_t config, std::uint32_t events, std::uint32_t pre,
                                std::uint32_t post, std::uint32_t cv_divisor, std::uint32_t cl_divisor,
                                std::uint32_t count) {
  return {.selector = selector,
          .config = config,
          .events = events,
          .pre = pre,
          .post = post,
          .cv_divisor = cv_divisor,
          .cl_divisor = cl_divisor,
          .count = count};
}

// Must pass before copy_list, which checks nothing itself. A null list is accepted with a count of
// 0, since no entry is then read.
[[nodiscard]] bool list_fits(std::uint32_t count, const std::uint32_t* list, std::uint32_t capacity) {
  return count <= capacity && (count == 0 || list != nullptr);
}

void copy_list(cv::AsyncInitRecord& r, const std::uint32_t* list, std::uint32_t count) {
  std::copy_n(list, count, r.list);
}

// The output inits take the caller's list only for the counts the board's output list holds
// (1 to 63); any other count travels unchanged with no entry read from the caller, whose list
// may be no longer than the board's.
constexpr std::uint32_t kOutputListEntries = 63;

// Counts 1 and 63 are copied; 0 and 64 are not.
[[nodiscard]] bool output_list_copied(std::uint32_t count) { return count >= 1 && count <= kOutputListEntries; }

// A null list is refused only when its entries would be read, so a count of 0 passes with null. A
// count above the record's own capacity is refused even though it would not be copied.
[[nodiscard]] bool output_list_fits(std::uint32_t count, const std::uint32_t* list) {
  return count <= cv::AsyncInitRecord::kListCapacity && (!output_list_copied(count) || list != nullptr);
}

// For a count that is not copied, the record keeps the caller's count beside a list that is still
// zero.
void copy_output_list(cv::AsyncInitRecord& r, const std::uint32_t* list, std::uint32_t count) {
  if (output_list_copied(count)) copy_list(r, list, count);
}

// The output inits reset the analog output first; a failed reset ends the init.
[[nodiscard]] int output_init(int handle, cv::AsyncInitRecord& r) {
  // The reset's own error code is not passed on: any negative result becomes CvBadArgument. A
  // handle that is not live also ends here, before the init request.
  if (send_plain(handle, Request::AOutReset) < 0) return CvBadArgument;
  return send<Request::OutputAsyncInit>(handle, r);
}

[[nodiscard]] int buffer_state(int handle, std::uint32_t selector, std::uint32_t maximum, std::uint32_t mode,
                               std::uint32_t* scan_index, std::uint32_t* valid_scans) {
  // Both pointers are checked before sending. After that both are written whatever the request
  // answered, even for a handle that is not live, so a caller must look at the result before using
  // the values.
  if (scan_index == nullptr || valid_scans == nullptr) return CvBadArgument;
  CvBufState state{selector, maximum, 0, 0, mode};
  const int rc = send_sized(handle, Request::BufferState, &state, sizeof state);
  *scan_index = state.index;
  *valid_scans = state.valid;
  return rc;
}

}  // namespace

namespace cv::ops {

CvApiResult _CvRegisterBuffer(int handle, void** buffer, std::uint32_t kind, std::uint32_t frames,
                              std::uint32_t scans_per_frame, std::uint32_t scan_size, std::uint32_t mode) {
  // The caller's pointer is cleared before the request, so a failed registration leaves null there
  // and not an old address.
  if (buffer == nullptr) return CvBadArgument;
  *buffer = nullptr;
  // The record orders these fields differently from the parameters; naming each one keeps the
  // neighbouring integers from being swapped.
  cv::RegisterBufferRecord r{
      .scan_size = scan_size, .scans_per_frame = scans_per_frame, .frames = frames, .mode = mode, .kind = kind};
  const int rc = send<Request::RegisterBuffer>(handle, r);
  if (rc >= 0) *buffer = r.buffer.get();
  return rc;
}

// The buffer address is ignored: the handle and kind alone tell the driver what to unregister.
CvApiResult _CvUnregisterBuffer(int handle, void* /*buffer*/, std::uint32_t kind) {
  return send<Request::UnregisterBuffer>(handle, {.kind = kind});
}

CvApiResult _CvSetUserEvents(int handle, std::uint32_t kind, std::uint32_t mask) {
  return send<Request::SetUserEvents>(handle, {.kind = kind, .events = mask});
}

CvApiResult _CvClearUserEvents(int handle, std::uint32_t kind, std::uint32_t mask) {
  return send<Request::ClearUserEvents>(handle, {.kind = kind, .events = mask});
}

// A null events pointer is refused before anything is sent. On a live handle *events is written
// even when the request fails, so only a nonnegative result makes it meaningful.
CvApiResult _CvGetUserEvents(int handle, std::uint32_t kind, std::uint32_t* events) {
  return answer<Request::GetUserEvents, &cv::UserEventsRecord::events>(handle, {.kind = kind}, events);
}

CvApiResult _CvImmediateUpdate(int handle) { return send_plain(handle, Request::ImmediateUpdate); }

CvApiResult _CvWaitForEvent(int handle, std::uint32_t mask, std::uint32_t timeout_ms) {
  cv::WaitRecord r{.mask = mask, .timeout_ms = timeout_ms};
  const int rc = send<Request::WaitForEvents>(handle, r);
  // A failed wait says so: its result is negative, never an event word (which fits 20 bits).
  if (rc < 0) return rc;
  // Masking keeps the value nonnegative, so callers can tell events from errors by the sign alone.
  return static_cast<int>(r.events & eAllEvents);
}

CvApiResult _CvAInAsyncInit(int handle, std::uint32_t config, std::uint32_t pre_scans,
                            std::uint32_t post_scans, std::uint32_t cv_divisor, std::uint32_t cl_divisor,
                            std::uint32_t events, std::uint32_t count, const std::uint32_t* list) {
  if (!list_fits(count, list, kAInListCapacity)) return CvBadArgument;
  cv::AsyncInitRecord r =
      init_record(kSelectorIn, config, events, pre_scans, post_scans, cv_divisor, cl_divisor, count);
  copy_list(r, list, count);
  return send<Request::InputAsyncInit>(handle, r);
}

CvApiResult _CvDIAsyncInit(int handle, std::uint32_t config, std::uint32_t divisor, std::uint32_t events,
                           std::uint32_t count, std::uint32_t first_line) {
  if ((count % 2 == 1 && count != 1) || first_line >= kDigitalLines) return CvBadArgument;
  // The list is one entry per line from the first: it must end at the last line.
  if (count > kDigitalLines - first_line) return CvBadArgument;
  // The two masks are complements within 24 bits. Bits 1, 6, 7, 22 and 23 are forced on whatever
  // the caller passed, the other low bits pass through, and bits 24 and up are dropped: config 0
  // becomes 0xC000C2.
  cv::AsyncInitRecord r = init_record(3, (config & 0x3FFF3D) | 0xC000C2, events, 0, 0, divisor, divisor, count);
  for (std::uint32_t i = 0; i < count; ++i) r.list[i] = first_line + i;
  return send<Request::InputAsyncInit>(handle, r);
}

CvApiResult _CvCTAsyncInit(int handle, std::uint32_t config, std::uint32_t divisor, std::uint32_t events,
                           std::uint32_t count) {
  // The counter list is built here as 0, 1, so the limit on count also bounds the loop that fills
  // it.
  if (count > kMaxCounters) return CvBadArgument;
  // Bits 1, 6, 7 and 23 are forced on and bits 24 and up are dropped. Unlike the digital init, bit
  // 22 stays the caller's.
  std::uint32_t word = (config & 0x7FFF3D) | 0x8000C2;
  // Two counters force bit 21 on, so config 0 gives 0xA000C2. For 0 or 1 counter the caller's own
  // bit 21 is kept.
  if (count == 2) word |= 0x200000;
  cv::AsyncInitRecord r = init_record(3, word, events, 0, 0, divisor, divisor, count);
  for (std::uint32_t i = 0; i < count; ++i) r.list[i] = i;
  return send<Request::InputAsyncInit>(handle, r);
}

CvApiResult _CvAOutAsyncInit(int handle, std::uint32_t config, std::uint32_t divisor, std::uint32_t events) {
  // Takes no list from the caller: the count is fixed at 2, and entries 0 and 1 are filled in
  // below.
  cv::AsyncInitRecord r = init_record(kSelectorOut, config, events, 0, 0, divisor, divisor, 2);
  r.list[0] = 0;
  r.list[1] = 1;
  return output_init(handle, r);
}

CvApiResult _CvAOAsyncInit(int handle, std::uint32_t config, std::uint32_t divisor, std::uint32_t events,
                           std::uint32_t count, const std::uint32_t* list) {
  // The list is checked before output_init, so a bad argument is refused without resetting the
  // analog output.
  if (!output_list_fits(count, list)) return CvBadArgument;
  cv::AsyncInitRecord r = init_record(kSelectorOut, config | kAoClassFlag, events, 0, 0, divisor, divisor, count);
  copy_output_list(r, list, count);
  return output_init(handle, r);
}

CvApiResult _CvDOAsyncInit(int handle, std::uint32_t config, std::uint32_t divisor, std::uint32_t events,
                           std::uint32_t count, const std::uint32_t* list) {
  if (!output_list_fits(count, list)) return CvBadArgument;
  // The config goes through unchanged, with no class flag. Although this is the digital output,
  // output_init still resets the analog output first.
  cv::AsyncInitRecord r = init_record(4, config, events, 0, 0, divisor, divisor, count);
  copy_output_list(r, list, count);
  return output_init(handle, r);
}

// The analog, digital and counter input inits all send InputAsyncInit, and these three requests
// carry no record to tell them apart, so they act on the handle's input side as a whole.
CvApiResult _CvAInAsyncTerm(int handle) { return send_plain(handle, Request::InputAsyncTerm); }
CvApiResult _CvAInAsyncStart(int handle) { return send_plain(handle, Request::InputAsyncStart); }
CvApiResult _CvAInAsyncStop(int handle) { return send_plain(handle, Request::InputAsyncStop); }

// Likewise shared by the three output inits, which all send OutputAsyncInit.
CvApiResult _CvAOutAsyncTerm(int handle) { return send_plain(handle, Request::OutputAsyncTerm); }
CvApiResult _CvAOutAsyncStart(int handle) { return send_plain(handle, Request::OutputAsyncStart); }
CvApiResult _CvAOutAsyncStop(int handle) { return send_plain(handle, Request::OutputAsyncStop); }

CvApiResult _CvAInGetScans(int handle, std::uint32_t maximum, std::uint32_t mode, std::uint32_t* scan_index,
                           std::uint32_t* valid_scans) {
  return buffer_state(handle, kSelectorIn, maximum, mode, scan_index, valid_scans);
}

// The input buffer states share one body, which asks as _CvAInGetScans does.
CvApiResult _CvAInGetBufState(int handle, std::uint32_t maximum, std::uint32_t mode,
                              std::uint32_t* scan_index, std::uint32_t* valid_scans) {
  return _CvAInGetScans(handle, maximum, mode, scan_index, valid_scans);
}

// Differs from the input query only in the selector, so the same rules for null pointers and
// failed requests hold.
CvApiResult _CvAOutGetBufState(int handle, std::uint32_t maximum, std::uint32_t mode,
                               std::uint32_t* scan_index, std::uint32_t* valid_scans) {
  return buffer_state(handle, kSelectorOut, maximum, mode, scan_index, valid_scans);
}

}  // namespace cv::ops
