// Sending requests on a handle: the one path every export takes to the driver. Records start
// zeroed, so that the driver never sees a word the request does not name.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "corvane/cv_lib.h"
#include "corvane/cv_protocol.h"

namespace cv::lib {

// A zeroed standard record with its first words set.
[[nodiscard]] inline IoRecord record_of(std::initializer_list<std::uint32_t> words) {
  IoRecord r{};
  std::size_t i = 0;
  for (std::uint32_t w : words) r.w[i++] = w;
  return r;
}

// The driver's result; CvBadArgument when the handle is not live (nothing is sent).
[[nodiscard]] int send(int handle, Request code, IoRecord& record);
// A request of another record size: 80 bytes (PCI header), 20 (CvBufState), 4 (a count).
[[nodiscard]] int send_sized(int handle, Request code, void* record, int size);
// A request without a record.
[[nodiscard]] int send_plain(int handle, Request code);

// The same on a context the caller holds (the adapter count, the acquire before its handle
// exists).
[[nodiscard]] int send_on(CvIoContext& context, Request code, void* record, int size);

// The board count taken when the library was loaded.
[[nodiscard]] int board_count_at_load();

}  // namespace cv::lib
