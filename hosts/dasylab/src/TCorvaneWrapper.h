// The concrete driver: describes the chosen Corvane board in the host's structure, checks the
// structure, runs a measurement through the five workers and answers the host's buffer,
// single-value, dialog and error calls.
#pragma once

#include <array>
#include <memory>

#include "SetupForms.h"
#include "TWrapper.h"
#include "workers/TAnalogInput.h"
#include "workers/TAnalogOutput.h"
#include "workers/TDigitalWorkers.h"

namespace dlcorvane {

class TCorvaneWrapper final : public TWrapper {
 public:
  TCorvaneWrapper();
  ~TCorvaneWrapper() override;

  std::int32_t AdvanceAnalogOutputBuf() override;
  std::int32_t AdvanceDigitalOutputBuf() override;
  const char* ExplainGainCode(std::int32_t, std::int32_t gainIndex) override;
  std::uint16_t* GetAnalogOutputBuf() override;
  std::int32_t GetAnalogOutputStatus() override;
  std::uint16_t* GetDigitalOutputBuf() override;
  std::int32_t GetDigitalOutputStatus() override;
  std::int32_t GetInputBufStatus() override;
  MeasInfo* GetMeasInfoEx() override;
  std::int32_t InitDevice(void* structure) override;
  std::int32_t KillDevice() override;
  std::int32_t ReadCounterInput(std::int32_t counter) override;
  std::int32_t ReadDigitalInput(std::int32_t) override;
  std::int32_t ShowDialog(std::int32_t kind, std::int32_t counter) override;
  std::int32_t ShowError() override;
  std::int32_t StartMeas() override;
  std::int32_t StopMeas() override;
  std::int32_t TestStruct() override;
  std::int32_t WriteAnalogOutput(std::int32_t channel, std::int32_t value) override;
  std::int32_t WriteCounterOutput(std::int32_t counter, std::int32_t value) override;
  std::int32_t WriteDigitalOutput(std::int32_t, std::int32_t value) override;
  void Slot33() override;

  // The analog-input worker's data callback: samples into the input ring.
  void InputData(const std::uint16_t* samples, std::uint32_t count);

  // For the window layer and tests in the library's process.
  [[nodiscard]] THardwareSetup* HardwareSetup() const { return hardwareSetup_.get(); }
  [[nodiscard]] TTimerSetup* TimerSetup() const { return timerSetup_.get(); }
  [[nodiscard]] TAnalogInput* AnalogInputThread() const { return analogInput_.get(); }

 private:
  // Fills the structure from the chosen board; a full one also clears the gain codes.
  void Describe(bool full);
  void RequireForms() const;
  void MakeThreads(dlab::drv::DriverStructView view);
  void ResumeThreads();
  void FreeThreads();
  void ShowHardwareDialog();

  std::unique_ptr<TAnalogInput> analogInput_;
  std::unique_ptr<TAnalogOutput> analogOutput_;
  std::unique_ptr<TDigitalInput> digitalInput_;
  std::unique_ptr<TDigitalOutput> digitalOutput_;
  std::unique_ptr<TCounter> counter_;
  double percentFactor_ = 0.0;

  std::unique_ptr<TTimerSetup> timerSetup_;
  std::unique_ptr<THardwareSetup> hardwareSetup_;
  std::array<char, 64> gainText_{};
  std::uint32_t boardClass_ = 0;
};

// The library's one driver object (null before attach and after detach).
TCorvaneWrapper* Driver();

}  // namespace dlcorvane
