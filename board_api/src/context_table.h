// The library's live channels. A handle is a small positive number naming one entry; it is
// never reused for another channel while the process lives (numbers wrap only after 2^31
// acquires), so a stale handle cannot reach someone else's channel.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "corvane/cv_protocol.h"

namespace cv::lib {

class ContextTable {
 public:
  static ContextTable& instance();

  // Takes an opened context and returns its handle.
  // When the table cannot grow the context stays with the caller, who still has to close it.
  [[nodiscard]] int add(std::unique_ptr<CvIoContext>&& context);
  // The live context of `handle`, or null. The pointer stays valid until the handle is removed,
  // which its owner does only after its last call (one call at a time per handle).
  [[nodiscard]] CvIoContext* find(int handle) const;
  // Takes the context out of the table; null when the handle is not live.
  [[nodiscard]] std::unique_ptr<CvIoContext> remove(int handle);

 private:
  mutable std::mutex mutex_;
  std::map<int, std::unique_ptr<CvIoContext>> live_;
  int next_ = 1;
};

}  // namespace cv::lib
