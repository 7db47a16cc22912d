// Sending requests on a handle: the one path every export takes to the driver. Records start
// zeroed, so that the driver never sees a word the request does not name.
#pragma once

#include <cstdint>

#include "corvane/cv_adapter_info.h"
#include "corvane/cv_lib_status.h"
#include "corvane/cv_protocol.h"

// Another export name for the body `target` (an extern "C" function of the same file and type).
#define CV_LIB_ALIAS(target) __attribute__((alias(#target)))

namespace cv::lib {

// The live context of `handle` (null when not live), kept from being closed while this lives.
class ChannelCall {
 public:
  explicit ChannelCall(int handle) noexcept;
  ~ChannelCall();
  ChannelCall(const ChannelCall&) = delete;
  ChannelCall& operator=(const ChannelCall&) = delete;
  [[nodiscard]] CvIoContext* context() const { return context_; }

 private:
  int handle_;
  CvIoContext* context_;
};

// The same on a context the caller holds (the adapter count, the acquire before its handle
// exists).
[[nodiscard]] int send_on(CvIoContext& context, Request code, void* record, int size) noexcept;

// A request of any record size: the standard record, 80 bytes (PCI header), 20 (CvBufState),
// 4 (a count). The driver's result; CvBadArgument when the handle is not live (nothing is sent).
[[nodiscard]] int send_sized(int handle, Request code, void* record, int size) noexcept;
// A request without a record.
[[nodiscard]] int send_plain(int handle, Request code) noexcept;

// Request `code` in its typed record (cv_protocol.h), which the caller starts zeroed:
// send<Request::AInSetCvClk>(handle, {.divisor = divisor}).
template <Request code>
[[nodiscard]] int send(int handle, Record<code>& record) noexcept {
  return send_sized(handle, code, &record, static_cast<int>(sizeof record));
}
template <Request code>
[[nodiscard]] int send(int handle, Record<code>&& record) noexcept {
  return send<code>(handle, record);
}

// Sends `record`, then lets `copy_out` hand its outputs to the caller's pointers, also when
// the request failed (the caller looks at the result first). A handle that is not live gives
// CvBadArgument with nothing sent and nothing written.
template <Request code, class CopyOut>
[[nodiscard]] int send_and_copy(int handle, Record<code>& record, CopyOut&& copy_out) noexcept {
  const ChannelCall call(handle);
  if (call.context() == nullptr) return CvBadArgument;
  const int rc = send_on(*call.context(), code, &record, sizeof record);
  copy_out(static_cast<const Record<code>&>(record));
  return rc;
}

// One output field of `record` into *out; CvBadArgument without sending when out is null.
template <Request code, auto Field>
[[nodiscard]] int send_for_field(int handle, Record<code>& record, std::uint32_t* out) noexcept {
  if (out == nullptr) return CvBadArgument;
  return send_and_copy<code>(handle, record, [out](const Record<code>& r) { *out = r.*Field; });
}
// The usual shapes: a record with nothing in, or with the fields in that `record` holds, and
// its answer in `Field`.
template <Request code, auto Field>
[[nodiscard]] int answer(int handle, std::uint32_t* out) noexcept {
  Record<code> r{};
  return send_for_field<code, Field>(handle, r, out);
}
template <Request code, auto Field>
[[nodiscard]] int answer(int handle, Record<code>&& record, std::uint32_t* out) noexcept {
  return send_for_field<code, Field>(handle, record, out);
}

// The result of an operation made of several requests: every step is sent whatever the earlier
// ones answered; the first failed step's result is reported, else the last step's.
class StepResults {
 public:
  void add(int rc) noexcept {
    if (failed_) return;
    result_ = rc;
    failed_ = rc < 0;
  }
  [[nodiscard]] int result() const noexcept { return result_; }

 private:
  int result_ = 0;
  bool failed_ = false;
};

// As much of the EEPROM as one record carries (request 613, at most 256 words from word 0):
// `count` gets the number of words the driver placed in `words`. The driver's result.
[[nodiscard]] int read_eeprom(int handle, std::uint16_t (&words)[EepromRecord::kWords], std::size_t& count) noexcept;

// The driver's board count (a channel of board 0 opened for request 521), or -1.
[[nodiscard]] int count_adapters() noexcept;

// Describes the board of `handle` (PCI configuration and EEPROM read on it, or the description
// kept since the driver's generation last changed): 0, or the failed request's result with
// *info untouched.
[[nodiscard]] int describe(int handle, CvAdapterInfo* info) noexcept;

// The board count taken when the library was loaded.
[[nodiscard]] int board_count_at_load();

}  // namespace cv::lib
