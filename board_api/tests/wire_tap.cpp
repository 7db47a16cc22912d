/*
 * Interposes cv_io_devctl in the test process. While a tap is on, the replacement copies each
 * request into one process-wide state, then offers it to the test's answer if there is one, and
 * otherwise passes it on to the driver. WireTap holds no data of its own: its methods change or
 * copy that state under the same mutex that the replacement takes.
 */
#include "wire_tap.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "corvane/cv_protocol.h"

namespace cv::test {
namespace {

struct TapState {
  std::mutex mutex;
  bool on = false;
  // Shared with the request being answered, so that an answer keeps its own state from one
  // request to the next and may be replaced meanwhile.
  std::shared_ptr<Answer> answer;
  std::vector<Sent> sent;
};

TapState& state() {
  static TapState s;
  return s;
}

using DevCtl = int (*)(CvIoContext*, int, void*, int);

// RTLD_NEXT skips this definition and finds the one after it in the lookup order; a plain call by
// name would come back here. The lookup runs once, at the first forwarded request.
DevCtl driver() {
  static const DevCtl next = [] {
    auto fn = reinterpret_cast<DevCtl>(dlsym(RTLD_NEXT, "cv_io_devctl"));
    if (fn == nullptr) {
      std::fputs("wire tap: the driver's cv_io_devctl is not loaded\n", stderr);
      std::abort();
    }
    return fn;
  }();
  return next;
}

}  // namespace

WireTap::WireTap() {
  std::lock_guard guard(state().mutex);
  state().on = true;
  state().answer = nullptr;
  state().sent.clear();
}

WireTap::~WireTap() {
  std::lock_guard guard(state().mutex);
  state().on = false;
  state().answer = nullptr;
}

void WireTap::answer(Answer answer) {
  std::lock_guard guard(state().mutex);
  // An empty function, as forward() passes, is stored as a null pointer, which the replacement
  // takes as no answer.
  state().answer = answer ? std::make_shared<Answer>(std::move(answer)) : nullptr;
}

void WireTap::forward() { answer(nullptr); }

std::vector<Sent> WireTap::sent() const {
  std::lock_guard guard(state().mutex);
  return state().sent;
}

void WireTap::clear() {
  std::lock_guard guard(state().mutex);
  state().sent.clear();
}

}  // namespace cv::test

// Found before the driver's own definition, since the program comes first in the lookup order.
extern "C" __attribute__((visibility("default"))) int cv_io_devctl(CvIoContext* context, int request,
                                                                   void* record, int size) {
  using namespace cv::test;
  std::shared_ptr<Answer> answer;
  {
    std::lock_guard guard(state().mutex);
    if (state().on) {
      Sent s{request, size, {}};
      if (record != nullptr && size > 0) {
        // Rounds up to whole words: a size of 5 gives 2 words, the last one padded with zero
        // bytes.
        s.words.resize((static_cast<std::size_t>(size) + 3) / 4);
        std::memcpy(s.words.data(), record, static_cast<std::size_t>(size));
      }
      state().sent.push_back(std::move(s));
      answer = state().answer;
    }
  }
  // The lock is released by now, so an answer may call the tap's own methods, and sent() already
  // includes this request.
  if (answer) {
    // One word more than the whole words in size: 5 bytes get 2 words, and a request without a
    // record still gets one.
    std::vector<std::uint32_t> words((size > 0 ? static_cast<std::size_t>(size) : 0) / 4 + 1);
    if (record != nullptr && size > 0) std::memcpy(words.data(), record, static_cast<std::size_t>(size));
    // The answer writes to a copy, so with nullopt its changes are dropped and the driver gets the
    // record as the caller sent it.
    if (const std::optional<int> rc = (*answer)(request, words.data(), size)) {
      if (record != nullptr && size > 0) std::memcpy(record, words.data(), static_cast<std::size_t>(size));
      return *rc;
    }
  }
  return driver()(context, request, record, size);
}
