// How the control interface reaches a board's registers: brought up to the present first, as a
// request would.
#pragma once

#include "emulator.h"

namespace cv::emu {

// Runs fn(Hardware&, const ModelTraits&) on a board brought up to now; `fallback` without a board.
template <typename Fn, typename R>
R with_hardware(int board, R fallback, Fn fn) {
  lvrt::Emulator& e = lvrt::Emulator::instance();
  return e.with_board(board, [&](lvrt::Board* b) -> R {
    if (b == nullptr) return fallback;
    b->catch_up_transfers(e.clock.now());
    lvrt::Hardware& h = b->hardware();
    h.catch_up(e.clock.now());
    return fn(h, b->traits());
  });
}

}  // namespace cv::emu
