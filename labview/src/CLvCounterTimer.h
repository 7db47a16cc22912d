// The 82C54 counter-timer task of a board (kind CounterTimer). It has no handle of its own: the
// board-level event exports reach it through the flag 0x800000. So far what it takes from the
// board description.
#pragma once

#include "CLvTask.h"

namespace cvlv {

class CLvCounterTimer final : public CLvTask {
 public:
  CLvCounterTimer(std::uint32_t board, const CCorvaneLvAPI& api, CLvAdapterHandle& adapter)
      : CLvTask(board, CvSubsystem::CounterTimer, api, adapter) {}

  void TakeDescription(const CvAdapterInfo& info) override {
    counters_ = info.counter.channels;
    board_class_ = info.board_class;
    model_id_ = info.model_id & 0xFFFF;
  }

  std::uint32_t Counters() const { return counters_; }
  std::uint32_t BoardClass() const { return board_class_; }
  std::uint32_t ModelId() const { return model_id_; }

 private:
  std::uint32_t counters_ = 0;
  std::uint32_t board_class_ = 0;
  std::uint32_t model_id_ = 0;
};

}  // namespace cvlv
