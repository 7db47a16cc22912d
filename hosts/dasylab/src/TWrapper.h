// The abstract driver object behind the 32 entry points: the host's structure, the channel
// lists, the measurement-information record, the four sample rings and the flags they share.
// Slots 0 to 31 carry the entry points' names (without "DRV_") in alphabetical order; an
// operation the concrete class does not implement raises EAbstractError.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "DrvErrors.h"
#include "TWrapperRing.h"
#include "dasylab/DlabDriverStruct.h"
#include "win/wintypes.h"

namespace dlcorvane {

using MeasInfo = dlab::drv::MeasInfo;

class TWrapper {
 public:
  TWrapper() = default;
  virtual ~TWrapper() = default;
  TWrapper(const TWrapper&) = delete;
  TWrapper& operator=(const TWrapper&) = delete;

  // Slots, in order.
  virtual std::int32_t AdvanceAnalogOutputBuf() { throw EAbstractError(); }                      // 0
  virtual std::int32_t AdvanceCounterOutputBuf() { throw EAbstractError(); }                     // 1
  virtual std::int32_t AdvanceDigitalOutputBuf() { throw EAbstractError(); }                     // 2
  virtual std::int32_t AdvanceInputBuf() { throw EAbstractError(); }                             // 3
  virtual const char* ExplainGainCode(std::int32_t, std::int32_t) { throw EAbstractError(); }    // 4
  virtual std::uint16_t* GetAnalogOutputBuf() { throw EAbstractError(); }                        // 5
  virtual std::int32_t GetAnalogOutputStatus() { throw EAbstractError(); }                       // 6
  virtual std::uint16_t* GetCounterOutputBuf() { throw EAbstractError(); }                       // 7
  virtual std::int32_t GetCounterOutputStatus() { throw EAbstractError(); }                      // 8
  virtual std::uint16_t* GetDigitalOutputBuf() { throw EAbstractError(); }                       // 9
  virtual std::int32_t GetDigitalOutputStatus() { throw EAbstractError(); }                      // 10
  virtual void* GetHardwareDescription() { throw EAbstractError(); }                             // 11
  virtual std::uint16_t* GetInputBuf() { throw EAbstractError(); }                               // 12
  virtual std::int32_t GetInputBufStatus() { throw EAbstractError(); }                           // 13
  virtual MeasInfo* GetMeasInfoEx() { throw EAbstractError(); }                                  // 14
  virtual std::int32_t InitDevice(void*) { throw EAbstractError(); }                             // 15
  virtual std::int32_t KillDevice() { throw EAbstractError(); }                                  // 16
  virtual std::int32_t ReadCounterInput(std::int32_t) { throw EAbstractError(); }                // 17
  virtual std::int32_t ReadDigitalInput(std::int32_t) { throw EAbstractError(); }                // 18
  virtual std::int32_t SetAnalogOutputBufferMode(std::int32_t mode, std::uint32_t size, std::int32_t);  // 19
  virtual std::int32_t SetCounterOutputBufferMode(std::int32_t, std::uint32_t size, std::int32_t);      // 20
  virtual std::int32_t SetDigitalOutputBufferMode(std::int32_t, std::uint32_t size, std::int32_t);      // 21
  virtual std::int32_t SetInputBufferSize(std::uint32_t size);                                           // 22
  virtual std::int32_t SetScanList(std::int32_t, std::int32_t) { throw EAbstractError(); }       // 23
  virtual std::int32_t ShowDialog(std::int32_t, std::int32_t) { throw EAbstractError(); }        // 24
  virtual std::int32_t ShowError() { throw EAbstractError(); }                                   // 25
  virtual std::int32_t StartMeas() { throw EAbstractError(); }                                   // 26
  virtual std::int32_t StopMeas() { throw EAbstractError(); }                                    // 27
  virtual std::int32_t TestStruct() { throw EAbstractError(); }                                  // 28
  virtual std::int32_t WriteAnalogOutput(std::int32_t, std::int32_t) { throw EAbstractError(); } // 29
  virtual std::int32_t WriteCounterOutput(std::int32_t, std::int32_t) { throw EAbstractError(); }  // 30
  virtual std::int32_t WriteDigitalOutput(std::int32_t, std::int32_t) { throw EAbstractError(); }  // 31
  virtual void Slot32() {}
  virtual void Slot33() { throw EAbstractError(); }  // the hardware setup dialog
  virtual void Slot34() {}

  // The entry points' own steps.
  // DRV_AdvanceInputBuf: the read position a block further.
  void StepInputRead();
  // DRV_GetInputBuf.
  std::uint16_t* InputReadAddress() const;
  // DRV_AdvanceAnalogOutputBuf before slot 0: the write position a block further, and the count.
  void StepAnalogOutputWrite();

  // The host's structure, or null before DRV_InitDevice.
  [[nodiscard]] void* Structure() const { return structure_; }
  [[nodiscard]] dlab::drv::DriverStructView View() const;
  // Writes a code into the structure's error field (when there is a structure).
  void WriteError(std::int32_t code);

  TWrapperRing& InputRing() { return rings_[0]; }
  TWrapperRing& AnalogOutputRing() { return rings_[1]; }
  TWrapperRing& DigitalOutputRing() { return rings_[2]; }
  TWrapperRing& CounterOutputRing() { return rings_[3]; }
  [[nodiscard]] bool Running() const { return running_.load(std::memory_order_acquire); }

 protected:
  // Raises EDrvErrDeviceNotInit without a structure.
  dlab::drv::DriverStructView RequireStructure() const;
  // The block size in samples that the host takes or gives per step: the one fixed at the
  // measurement's start while it runs, else the structure's.
  [[nodiscard]] std::uint32_t InputBlock() const;
  [[nodiscard]] std::uint32_t AnalogOutputBlock() const;

  HANDLE adapter_ = nullptr;  // valid while a measurement runs
  void* structure_ = nullptr;
  std::array<std::uint32_t, 512> aiChannelList_{};
  std::array<std::uint32_t, 512> aoChannelList_{};
  MeasInfo measInfo_{};
  std::array<TWrapperRing, 4> rings_;  // input, analog output, digital output, counter output
  std::atomic<bool> running_{false};
  std::uint16_t dataMask_ = 0xFFFF;
  std::uint16_t dataXor_ = 0;
  std::atomic<bool> ignoreOverflow_{false};
  bool aoBufferMode_ = false;
  // Block sizes fixed when the measurement started (0 when none runs).
  std::uint32_t runInputBlock_ = 0;
  std::uint32_t runAnalogOutputBlock_ = 0;

 private:
  void Reallocate(TWrapperRing& ring, std::uint32_t size);
};

}  // namespace dlcorvane
