#include "model_traits.h"

#include "corvane/cv_protocol.h"

namespace cv::lvrt {
namespace {

struct ClassRange {
  std::uint32_t first, last;
  BoardClass board_class;
};

// By PCI id; where ranges overlap the later row wins.
constexpr ClassRange kClassRanges[] = {
    {0x101, 0x10E, BoardClass::FirstGenMultifunction},
    {0x10F, 0x110, BoardClass::FirstGenSimultaneous},
    {0x111, 0x12C, BoardClass::Multifunction},
    {0x16F, 0x182, BoardClass::Multifunction},
    {0x12D, 0x14A, BoardClass::Simultaneous},
    {0x169, 0x16E, BoardClass::Simultaneous},
    {0x14B, 0x14D, BoardClass::DigitalIo},
    {0x159, 0x168, BoardClass::DigitalIo},
    {0x187, 0x18A, BoardClass::DigitalIo},
    {0x14E, 0x158, BoardClass::AnalogOut},
    {0x183, 0x186, BoardClass::Multifunction},
    {0x18B, 0x18E, BoardClass::AnalogOut},
};

constexpr std::uint32_t pci_twin(std::uint32_t model_id) {
  return (model_id & kPxiModelBit) != 0 ? model_id - 256 : model_id;
}

}  // namespace

BoardClass board_class_of(std::uint32_t model_id) {
  if (model_id < kFirstModelId || model_id > kLastModelId) return BoardClass::None;
  const std::uint32_t id = pci_twin(model_id);
  BoardClass found = BoardClass::None;
  for (const ClassRange& r : kClassRanges) {
    if (id >= r.first && id <= r.last) found = r.board_class;
  }
  return found;
}

bool is_known_model(std::uint32_t model_id) { return board_class_of(model_id) != BoardClass::None; }

ModelTraits traits_of(std::uint32_t model_id) {
  ModelTraits t;
  t.model_id = model_id;
  t.board_class = board_class_of(model_id);
  t.pxi = (model_id & kPxiModelBit) != 0;
  switch (t.board_class) {
    case BoardClass::FirstGenMultifunction:
    case BoardClass::FirstGenSimultaneous:
      t.has_analog_in = t.has_analog_out = true;
      t.ai_fifo_kilo = 1;
      t.second_fifo_quarter = 1;
      break;
    case BoardClass::Multifunction:
    case BoardClass::Simultaneous:
      t.has_analog_in = t.has_analog_out = true;
      t.ai_fifo_kilo = 4;
      t.second_fifo_quarter = 4;
      break;
    case BoardClass::AnalogOut:
      t.has_analog_out = true;
      break;
    case BoardClass::DigitalIo:
    case BoardClass::None:
      break;
  }
  return t;
}

}  // namespace cv::lvrt
