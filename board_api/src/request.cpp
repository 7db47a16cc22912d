#include "request.h"

#include <algorithm>
#include <cstring>

#include "context_table.h"
#include "corvane/cv_lvrt.h"

namespace cv::lib {

CvIoContext* channel_of(int handle) noexcept {
  try {
    return ContextTable::instance().find(handle);
  } catch (...) {
    return nullptr;
  }
}

int send_on(CvIoContext& context, Request code, void* record, int size) noexcept {
  return cv_io_devctl(&context, static_cast<int>(code), record, size);
}

int send_sized(int handle, Request code, void* record, int size) noexcept {
  CvIoContext* context = channel_of(handle);
  if (context == nullptr) return CvBadArgument;
  return send_on(*context, code, record, size);
}

int send(int handle, Request code, IoRecord& record) noexcept {
  return send_sized(handle, code, &record, static_cast<int>(sizeof record));
}

int send_plain(int handle, Request code) noexcept { return send_sized(handle, code, nullptr, 0); }

int send_words(int handle, Request code, std::initializer_list<std::uint32_t> words) noexcept {
  IoRecord r = record_of(words);
  return send(handle, code, r);
}

int send_for_word(int handle, Request code, IoRecord& record, std::size_t word,
                  std::uint32_t* out) noexcept {
  if (out == nullptr) return CvBadArgument;
  return send_and_copy(handle, code, record, [&](const IoRecord& r) { *out = r.w[word]; });
}

int answer_word(int handle, Request code, std::uint32_t* out) noexcept {
  IoRecord r{};
  return send_for_word(handle, code, r, 0, out);
}

int answer_word(int handle, Request code, std::uint32_t in, std::uint32_t* out) noexcept {
  IoRecord r = record_of({in});
  return send_for_word(handle, code, r, 1, out);
}

int read_eeprom(int handle, std::uint16_t (&words)[kEepromWordsPerRecord], std::size_t& count) noexcept {
  count = 0;
  IoRecord r = record_of({static_cast<std::uint32_t>(kEepromWordsPerRecord)});
  const int rc = send(handle, Request::EepromRead, r);
  if (rc < 0) return rc;
  count = std::min<std::size_t>(r.w[1], kEepromWordsPerRecord);
  std::memcpy(words, reinterpret_cast<const std::uint8_t*>(&r) + kEepromDataByte, count * sizeof words[0]);
  return rc;
}

}  // namespace cv::lib
