// The library's live channels. A handle is a small positive number naming one entry; it is
// never reused for another channel while the process lives (numbers wrap only after 2^31
// acquires), so a stale handle cannot reach someone else's channel.
#pragma once

#include <condition_variable>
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
  // The live context of `handle`, or null, held for one call until leave(handle): calls on a
  // handle may come from several threads while another removes it.
  [[nodiscard]] CvIoContext* enter(int handle);
  void leave(int handle) noexcept;
  // Takes the context out of the table once the calls in progress on it have left; null when
  // the handle is not live. New calls fail from the moment it starts.
  [[nodiscard]] std::unique_ptr<CvIoContext> remove(int handle);

 private:
  struct Entry {
    std::unique_ptr<CvIoContext> context;
    int calls = 0;
    bool closing = false;
  };
  std::mutex mutex_;
  std::condition_variable idle_;
  std::map<int, Entry> live_;
  int next_ = 1;
};

}  // namespace cv::lib
