// A tap on the driver-access interface for the board API's tests: every request that this
// process sends is recorded with its whole record, and a test may answer requests itself in
// place of the emulated driver (to script output words and results).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace cv::test {

struct Sent {
  int code = 0;
  int size = 0;
  std::vector<std::uint32_t> words;  // the whole record as sent; empty without a record
};

// Answers one request: may write the record's words, returns the result; nullopt lets the
// driver answer it.
using Answer = std::function<std::optional<int>(int code, std::uint32_t* words, int size)>;

// Records from construction to destruction (one tap at a time).
class WireTap {
 public:
  WireTap();
  ~WireTap();
  WireTap(const WireTap&) = delete;
  WireTap& operator=(const WireTap&) = delete;

  void answer(Answer answer);  // from now on
  void forward();              // the driver answers everything again
  [[nodiscard]] std::vector<Sent> sent() const;
  void clear();
};

}  // namespace cv::test
