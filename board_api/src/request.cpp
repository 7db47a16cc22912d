/*
 * Sends requests to the driver and combines some into larger answers. A ChannelCall looks the
 * handle up in the context table and holds its context until the request returns; without a
 * context nothing is sent. Counting boards needs no handle, because it opens and closes its own
 * context. Describing a board tries the kept description first, then reads PCI configuration and
 * EEPROM, and keeps only a successful result.
 */
#include "request.h"

#include <algorithm>
#include <cstring>

#include "context_table.h"
#include "description_cache.h"
#include "cv_description.h"
#include "corvane/cv_lvrt.h"

namespace cv::lib {

// An exception leaving a noexcept constructor would end the process, so a failed enter leaves the
// context null instead.
ChannelCall::ChannelCall(int handle) noexcept : handle_(handle), context_(nullptr) {
  try {
    context_ = ContextTable::instance().enter(handle);
  } catch (...) {
  }
}

ChannelCall::~ChannelCall() {
  if (context_ != nullptr) ContextTable::instance().leave(handle_);
}

int send_on(CvIoContext& context, Request code, void* record, int size) noexcept {
  return cv_io_devctl(&context, static_cast<int>(code), record, size);
}

int send_sized(int handle, Request code, void* record, int size) noexcept {
  const ChannelCall call(handle);
  if (call.context() == nullptr) return CvBadArgument;
  return send_on(*call.context(), code, record, size);
}

int send_plain(int handle, Request code) noexcept { return send_sized(handle, code, nullptr, 0); }

int read_eeprom(int handle, std::uint16_t (&words)[EepromRecord::kWords], std::size_t& count) noexcept {
  count = 0;
  EepromRecord r{.first = static_cast<std::uint32_t>(EepromRecord::kWords)};
  const int rc = send<Request::EepromRead>(handle, r);
  if (rc < 0) return rc;
  // A larger count from the driver is cut to the record's capacity, which bounds the copy below.
  count = std::min<std::size_t>(r.count, EepromRecord::kWords);
  std::memcpy(words, r.words, count * sizeof words[0]);
  return rc;
}

int count_adapters() noexcept {
  CvIoContext context{BoardLevel, 0};
  if (cv_io_open(&context) < 0) return CvBadArgument;
  std::int32_t count = 0;
  const int rc = send_on(context, Request::AdapterCount, &count, sizeof count);
  // The close comes before rc is looked at, so a failed count still releases the context.
  if (cv_io_close(&context) < 0) return CvBadArgument;
  // A failed count leaves the word unwritten; report the failure rather than a number.
  return rc < 0 ? CvBadArgument : count;
}

int describe(int handle, CvAdapterInfo* info) noexcept {
  if (info == nullptr) return CvBadArgument;
  // Held across both requests below, although each enters the handle again, so the handle cannot
  // be closed between them.
  const ChannelCall call(handle);
  if (call.context() == nullptr) return CvBadArgument;
  const std::uint32_t board = call.context()->board;
  // Read before the requests: a change while they run renews the description next time.
  const std::uint64_t generation = cv_io_generation();
  if (kept_description(board, generation, *info)) return 0;
  CvPciConfig pci{};
  int rc = send_sized(handle, Request::PciConfiguration, &pci, sizeof pci);
  if (rc < 0) return rc;
  std::uint16_t words[kEepromWordsPerRecord] = {};
  std::size_t count = 0;
  // The description uses only the words the driver read.
  rc = read_eeprom(handle, words, count);
  if (rc < 0) return rc;
  rc = describe_board(model_id_of(pci), words, count, info);
  if (rc == 0) keep_description(board, generation, *info);
  return rc;
}

}  // namespace cv::lib
