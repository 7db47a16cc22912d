// The analog-input task of a board (kind AnalogIn, handle board index + 0x1000000). So far it
// holds what it takes from the board description and its links; the acquisition comes later.
#pragma once

#include "CLvTask.h"
#include "LvHost.h"

namespace cvlv {

class CLvDigitalIO;

class CLvAnalogIn final : public CLvTask {
 public:
  CLvAnalogIn(std::uint32_t board, const CCorvaneLvAPI& api, CLvAdapterHandle& adapter, CLvDigitalIO& digital_in,
              LvOccurFunction occur)
      : CLvTask(board, CvSubsystem::AnalogIn, api, adapter), digital_in_(digital_in), occur_(occur) {}

  void TakeDescription(const CvAdapterInfo& info) override {
    board_channels_ = info.analog_in.channels;
    board_max_rate_ = info.analog_in.rate;
    data_xor_ = info.analog_in.data_xor;
    data_mask_ = info.analog_in.data_mask;
    fifo_size_ = info.analog_in.fifo_size;
    board_class_ = info.board_class;
  }

  std::uint32_t BoardChannels() const { return board_channels_; }
  std::uint32_t BoardMaxRate() const { return board_max_rate_; }
  std::uint16_t DataXor() const { return data_xor_; }
  std::uint16_t DataMask() const { return data_mask_; }
  std::uint32_t FifoSize() const { return fifo_size_; }
  std::uint32_t BoardClass() const { return board_class_; }
  LvOccurFunction Occurrence() const { return occur_; }
  CLvDigitalIO& DigitalIn() const { return digital_in_; }

 private:
  CLvDigitalIO& digital_in_;  // the digital trigger's partner
  const LvOccurFunction occur_;
  std::uint32_t board_channels_ = 0;
  std::uint32_t board_max_rate_ = 0;
  std::uint16_t data_xor_ = 0x8000;
  std::uint16_t data_mask_ = 0xFFFF;
  std::uint32_t fifo_size_ = 0;
  std::uint32_t board_class_ = 0;
};

}  // namespace cvlv
