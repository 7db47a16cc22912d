// One board slot: whether the board is there, its description and texts, and the tasks it owns.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "CLvAnalogIn.h"
#include "CLvAnalogOut.h"
#include "CLvBoardInfo.h"
#include "CLvCounterTimer.h"
#include "CLvDSPCounter.h"
#include "CLvDigitalIO.h"
#include "CLvESSIPort.h"
#include "LvHost.h"

namespace cvlv {

class CLvBoard {
 public:
  static constexpr std::size_t kTextChars = 39;  // the model name, serial number and dates

  // A slot without a board: index only, no tasks.
  explicit CLvBoard(std::uint32_t index) : index_(index) {}
  // A board that is there: builds its tasks, then reads its description and texts. A board whose
  // description cannot be read is disabled but keeps the tasks it built.
  CLvBoard(std::uint32_t index, const CCorvaneLvAPI& api, LvOccurFunction occur);
  CLvBoard(const CLvBoard&) = delete;
  CLvBoard& operator=(const CLvBoard&) = delete;
  // Destroys whatever was built, in the fixed order of the tasks.
  ~CLvBoard();

  bool Enabled() const { return enabled_; }
  std::uint32_t Index() const { return index_; }
  std::uint16_t ModelId() const { return model_id_; }
  std::uint32_t BoardClass() const { return board_class_; }
  const std::string& ModelName() const { return model_name_; }
  const std::string& SerialNumber() const { return serial_number_; }
  const std::string& ManufactureDate() const { return manufacture_date_; }
  const std::string& CalibrationDate() const { return calibration_date_; }
  const std::array<float, 4>& AIGains() const { return ai_gains_; }

  // Ends every task's calls in flight that wait on the board (CLvTask::EndCalls).
  void EndCalls() const;

  // True when the board is enabled and one of its tasks carries `handle` (never 0).
  bool OwnsHandle(std::uint32_t handle) const;

  // Null on a slot without a board.
  CLvAnalogIn* AnalogIn() const { return analog_in_.get(); }
  CLvAnalogOut* AnalogOut() const { return analog_out_.get(); }
  CLvDigitalIO* DigitalIn() const { return digital_in_.get(); }
  CLvDigitalIO* DigitalOut() const { return digital_out_.get(); }
  CLvCounterTimer* CounterTimer() const { return counter_timer_.get(); }
  CLvDSPCounter* DSPCounter() const { return dsp_counter_.get(); }
  CLvESSIPort* EssiReceive() const { return essi_receive_.get(); }
  CLvESSIPort* EssiTransmit() const { return essi_transmit_.get(); }
  CLvBoardInfo* BoardInfo() const { return board_info_.get(); }
  CLvAdapterHandle* Adapter() const { return adapter_.get(); }

 private:
  void Describe(const CCorvaneLvAPI& api);
  // Every task in the fixed order of construction and unload; null on a slot without a board.
  std::array<CLvTask*, 9> Tasks() const;

  const std::uint32_t index_;
  bool enabled_ = false;
  std::uint16_t model_id_ = 0;
  std::uint32_t board_class_ = 0;
  std::string model_name_;
  std::string manufacture_date_;
  std::string calibration_date_;
  std::string serial_number_;
  std::array<float, 4> ai_gains_{1.0f, 1.0f, 1.0f, 1.0f};

  // Destroyed in the reverse of the declaration order, after the tasks that use it.
  std::unique_ptr<CLvAdapterHandle> adapter_;
  std::unique_ptr<CLvBoardInfo> board_info_;
  std::unique_ptr<CLvESSIPort> essi_transmit_;
  std::unique_ptr<CLvESSIPort> essi_receive_;
  std::unique_ptr<CLvDSPCounter> dsp_counter_;
  std::unique_ptr<CLvCounterTimer> counter_timer_;
  std::unique_ptr<CLvAnalogOut> analog_out_;
  std::unique_ptr<CLvAnalogIn> analog_in_;
  std::unique_ptr<CLvDigitalIO> digital_out_;
  std::unique_ptr<CLvDigitalIO> digital_in_;
};

}  // namespace cvlv
