/*
 * Builds the tasks of one board on a shared adapter handle, fills in the board's description and
 * takes it all down again. The tasks are built in dependency order; Describe then passes the
 * driver's answer to them and reads the texts through the board-information task. Operations on
 * the whole board walk the array from Tasks(), while OwnsHandle searches a list of its own.
 */
#include "CLvBoard.h"

#include <cstring>

namespace cvlv {

namespace {

// At most `room` bytes are examined, so a field without a terminator is not read past its end; a
// 50-character name with `keep` 39 yields its first 39 characters.
std::string Bounded(const char* text, std::size_t room, std::size_t keep) {
  return std::string(text, strnlen(text, room)).substr(0, keep);
}

}  // namespace

CLvBoard::CLvBoard(std::uint32_t index, const CCorvaneLvAPI& api, LvOccurFunction occur)
    : index_(index), enabled_(true) {
  adapter_ = std::make_unique<CLvAdapterHandle>(index, api);
  CLvAdapterHandle& adapter = *adapter_;
  digital_in_ = std::make_unique<CLvDigitalIO>(index, CvSubsystem::DigitalIn, api, adapter);
  digital_out_ = std::make_unique<CLvDigitalIO>(index, CvSubsystem::DigitalOut, api, adapter);
  // This task and both ESSI ports take references to tasks built earlier, so moving these lines up
  // would dereference null pointers.
  analog_in_ = std::make_unique<CLvAnalogIn>(index, api, adapter, *digital_in_, occur);
  analog_out_ = std::make_unique<CLvAnalogOut>(index, api, adapter);
  counter_timer_ = std::make_unique<CLvCounterTimer>(index, api, adapter);
  dsp_counter_ = std::make_unique<CLvDSPCounter>(index, api, adapter);
  essi_receive_ = std::make_unique<CLvESSIPort>(index, CvSubsystem::DigitalIn, api, adapter, *digital_in_, *analog_in_);
  essi_transmit_ = std::make_unique<CLvESSIPort>(index, CvSubsystem::DigitalOut, api, adapter, *digital_in_, *analog_in_);
  board_info_ = std::make_unique<CLvBoardInfo>(index, api, adapter);
  try {
    Describe(api);
  } catch (const ECorvane&) {
    enabled_ = false;
  }
}

void CLvBoard::Describe(const CCorvaneLvAPI& api) {
  CvAdapterInfo info{};
  (void)api.CvGetAdapterInfo(static_cast<int>(index_), &info);
  model_id_ = static_cast<std::uint16_t>(info.model_id & 0xFFFF);
  model_name_ = Bounded(info.name, sizeof info.name, kTextChars);
  for (CLvTask* task : Tasks()) task->TakeDescription(info);
  // A driver failure in the text call is caught inside the read, so it leaves the text empty and
  // does not disable the board.
  serial_number_ = board_info_->ReadSerialNumber().substr(0, kTextChars);
  manufacture_date_ = board_info_->ReadManufactureDate().substr(0, kTextChars);
  calibration_date_ = board_info_->ReadCalibrationDate().substr(0, kTextChars);
  for (std::size_t i = 0; i < ai_gains_.size(); ++i) ai_gains_[i] = info.analog_in.gains[i];
  board_class_ = info.board_class;
}

CLvBoard::~CLvBoard() {
  // Every worker ends before the first task goes, because analog input and the ESSI ports were
  // given references to the digital input, which is destroyed first.
  for (CLvTask* task : Tasks())
    if (task != nullptr) task->StopWorker();
  // The fixed order of unload; each task releases what it holds.
  digital_in_.reset();
  digital_out_.reset();
  analog_in_.reset();
  analog_out_.reset();
  counter_timer_.reset();
  dsp_counter_.reset();
  essi_receive_.reset();
  essi_transmit_.reset();
  board_info_.reset();
}

void CLvBoard::EndCalls() const {
  for (CLvTask* task : Tasks())
    if (task != nullptr) task->EndCalls();
}

std::array<CLvTask*, 9> CLvBoard::Tasks() const {
  return {digital_in_.get(),    digital_out_.get(), analog_in_.get(),    analog_out_.get(), counter_timer_.get(),
          dsp_counter_.get(), essi_receive_.get(), essi_transmit_.get(), board_info_.get()};
}

bool CLvBoard::OwnsHandle(std::uint32_t handle) const {
  // An idle task can carry handle 0 (the DSP counter sets it on reset), so 0 would otherwise
  // match.
  if (!enabled_ || handle == 0) return false;
  const CLvTask* const tasks[] = {analog_in_.get(),     analog_out_.get(),    digital_in_.get(),
                                  digital_out_.get(),   counter_timer_.get(), essi_transmit_.get(),
                                  essi_receive_.get(),  dsp_counter_.get()};
  for (const CLvTask* task : tasks)
    if (task != nullptr && task->TaskHandle() == handle) return true;
  return false;
}

}  // namespace cvlv
