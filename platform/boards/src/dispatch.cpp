/*
 * Merges the families' handler tables into one array indexed by request code, so that finding a
 * request's handler takes a range check and one array read.
 */
#include "dispatch.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace cv::lvrt {
namespace {

constexpr int kCodeLimit = 1500;  // every request code is below

using Table = std::array<const Handler*, kCodeLimit>;

Table build_table() {
  Table table{};
  for (auto family : {board_handlers(), reservation_handlers(), transfer_handlers(),
                      analog_in_handlers(), analog_out_handlers(), digital_in_handlers(),
                      digital_out_handlers(), counter_handlers(), calibration_handlers(),
                      dsp_handlers(), windows_handlers()}) {
    for (const Handler& h : family) {
      const int code = static_cast<int>(h.code);
      if (code < 0 || code >= kCodeLimit || table[code] != nullptr) {
        std::fprintf(stderr, "corvane: request %d has two handlers\n", code);
        std::abort();  // a build mistake, found by the first request of any test
      }
      // Only the row's address is kept, so each family's table must outlive this one.
      table[code] = &h;
    }
  }
  return table;
}

}  // namespace

const Handler* find_handler(int code) {
  // Built on the first lookup; threads arriving meanwhile wait until it is complete.
  static const Table table = build_table();
  if (code < 0 || code >= kCodeLimit) return nullptr;
  return table[code];
}

}  // namespace cv::lvrt
