// The DSP-counter task of a board (kind DSPCounter, handle board index + 0x800000). So far what
// it takes from the board description.
#pragma once

#include "CLvTask.h"

namespace cvlv {

class CLvDSPCounter final : public CLvTask {
 public:
  CLvDSPCounter(std::uint32_t board, const CCorvaneLvAPI& api, CLvAdapterHandle& adapter)
      : CLvTask(board, CvSubsystem::DSPCounter, api, adapter) {}

  void TakeDescription(const CvAdapterInfo& info) override {
    board_class_ = info.board_class;
    model_id_ = info.model_id & 0xFFFF;
  }

  std::uint32_t BoardClass() const { return board_class_; }
  std::uint32_t ModelId() const { return model_id_; }

 private:
  std::uint32_t board_class_ = 0;
  std::uint32_t model_id_ = 0;
};

}  // namespace cvlv
