// The analog-output task of a board (kind AnalogOut, handle board index + 0x2000000): so far what
// it takes from the board description.
#pragma once

#include "CLvTask.h"

namespace cvlv {

class CLvAnalogOut final : public CLvTask {
 public:
  static constexpr std::uint32_t kAnalogOutClassRate = 450000;  // Hz, the AO-class boards' update limit

  CLvAnalogOut(std::uint32_t board, const CCorvaneLvAPI& api, CLvAdapterHandle& adapter)
      : CLvTask(board, CvSubsystem::AnalogOut, api, adapter) {}

  void TakeDescription(const CvAdapterInfo& info) override {
    model_id_ = info.model_id & 0xFFFF;
    board_class_ = info.board_class;
    channels_ = info.analog_out.channels;
    // These two models carry 96 outputs whatever the description says.
    if (model_id_ == 337 || model_id_ == 340) channels_ = 96;
    fifo_size_ = info.analog_out.fifo_size;
    data_xor_ = info.analog_out.data_xor;
    data_mask_ = info.analog_out.data_mask;
    max_rate_ = (board_class_ & CvClassAnalogOut) != 0 ? kAnalogOutClassRate : info.analog_out.rate;
  }

  std::uint32_t Channels() const { return channels_; }
  std::uint32_t MaxRate() const { return max_rate_; }
  std::uint32_t FifoSize() const { return fifo_size_; }
  std::uint16_t DataXor() const { return data_xor_; }
  std::uint16_t DataMask() const { return data_mask_; }
  std::uint32_t BoardClass() const { return board_class_; }
  std::uint32_t ModelId() const { return model_id_; }

 private:
  std::uint32_t channels_ = 0;
  std::uint32_t max_rate_ = 0;
  std::uint32_t fifo_size_ = 0;
  std::uint16_t data_xor_ = 0;
  std::uint16_t data_mask_ = 0xFFFF;
  std::uint32_t board_class_ = 0;
  std::uint32_t model_id_ = 0;
};

}  // namespace cvlv
