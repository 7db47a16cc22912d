// The board-information task: the serial number and the two dates, read through BoardLevel.
#pragma once

#include <string>

#include "CLvTask.h"

namespace cvlv {

class CLvBoardInfo final : public CLvTask {
 public:
  static constexpr std::size_t kTextChars = 64;

  CLvBoardInfo(std::uint32_t board, const CCorvaneLvAPI& api, CLvAdapterHandle& adapter)
      : CLvTask(board, CvSubsystem::BoardLevel, api, adapter) {}

  void TakeDescription(const CvAdapterInfo&) override {}

  // Each read holds BoardLevel for the call only; a failed read keeps the text as it was.
  const std::string& ReadSerialNumber();
  const std::string& ReadManufactureDate();
  const std::string& ReadCalibrationDate();

 private:
  const std::string& Read(std::int32_t (*read)(const CCorvaneLvAPI&, std::int32_t, char*), std::string& text);

  std::string serial_;
  std::string manufactured_;
  std::string calibrated_;
};

}  // namespace cvlv
