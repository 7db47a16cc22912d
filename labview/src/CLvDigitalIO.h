// The digital tasks of a board: one on DigitalIn (handle board index + 0x4000000), one on
// DigitalOut (board index + 0x8000000). So far what they take from the board description.
#pragma once

#include "CLvTask.h"

namespace cvlv {

class CLvDigitalIO final : public CLvTask {
 public:
  CLvDigitalIO(std::uint32_t board, CvSubsystem kind, const CCorvaneLvAPI& api, CLvAdapterHandle& adapter)
      : CLvTask(board, kind, api, adapter) {}

  void TakeDescription(const CvAdapterInfo& info) override {
    const CvSubsystemInfo& block = TaskKind() == CvSubsystem::DigitalIn ? info.digital_in : info.digital_out;
    fifo_size_ = block.fifo_size;
    data_mask_ = block.data_mask;
    data_xor_ = block.data_xor;
    max_rate_ = block.rate;
    board_class_ = info.board_class;
    model_id_ = info.model_id & 0xFFFF;
    if ((board_class_ & CvClassesWithAnalogIn) != 0) {
      board_lines_ = 16;
    } else if ((board_class_ & CvClassAnalogOut) != 0) {
      board_lines_ = 8;
    } else {
      board_lines_ = static_cast<std::int32_t>(block.channels);
    }
  }

  std::int32_t BoardLines() const { return board_lines_; }
  std::uint32_t MaxRate() const { return max_rate_; }
  std::uint32_t FifoSize() const { return fifo_size_; }
  std::uint16_t DataMask() const { return data_mask_; }
  std::uint16_t DataXor() const { return data_xor_; }
  std::uint32_t BoardClass() const { return board_class_; }
  std::uint32_t ModelId() const { return model_id_; }

 private:
  std::int32_t board_lines_ = 0;
  std::uint32_t max_rate_ = 0;
  std::uint32_t fifo_size_ = 0;
  std::uint16_t data_mask_ = 0xFFFF;
  std::uint16_t data_xor_ = 0;
  std::uint32_t board_class_ = 0;
  std::uint32_t model_id_ = 0;
};

}  // namespace cvlv
