// The ESSI ports of a board: the receive side on DigitalIn (handle board index + 0x200000 + 16 x
// port), the transmit side on DigitalOut (board index + 0x100000 + 16 x port). So far their links
// and what they take from the board description.
#pragma once

#include "CLvTask.h"

namespace cvlv {

class CLvAnalogIn;
class CLvDigitalIO;

class CLvESSIPort final : public CLvTask {
 public:
  CLvESSIPort(std::uint32_t board, CvSubsystem kind, const CCorvaneLvAPI& api, CLvAdapterHandle& adapter,
              CLvDigitalIO& digital_in, CLvAnalogIn& analog_in)
      : CLvTask(board, kind, api, adapter), digital_in_(digital_in), analog_in_(analog_in) {}

  void TakeDescription(const CvAdapterInfo& info) override {
    board_class_ = info.board_class;
    model_id_ = info.model_id & 0xFFFF;
  }

  bool Receives() const { return TaskKind() == CvSubsystem::DigitalIn; }
  std::uint32_t BoardClass() const { return board_class_; }
  std::uint32_t ModelId() const { return model_id_; }
  CLvDigitalIO& DigitalIn() const { return digital_in_; }
  CLvAnalogIn& AnalogIn() const { return analog_in_; }

 private:
  CLvDigitalIO& digital_in_;
  CLvAnalogIn& analog_in_;
  std::uint32_t board_class_ = 0;
  std::uint32_t model_id_ = 0;
};

}  // namespace cvlv
