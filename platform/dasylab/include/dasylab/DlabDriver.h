// The host's side of the board-driver interface: a driver library loaded by name, its 32 DRV_
// entry points resolved by name, the host's zeroed driver structure (version 17) that the host
// owns and hands to DRV_InitDevice, and a measurement run as the host runs one: sizes and
// channels into the structure, DRV_TestStruct, DRV_StartMeas, blocks taken from the input ring
// and given to the output ring while it runs, DRV_StopMeas.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dasylab/DlabDriverStruct.h"

namespace dlab {

class BoardDriver {
 public:
  // The entry points, as the host calls them (32-bit arguments; some answers are addresses).
  struct EntryPoints {
    std::int32_t (*AdvanceAnalogOutputBuf)();
    std::int32_t (*AdvanceCounterOutputBuf)();
    std::int32_t (*AdvanceDigitalOutputBuf)();
    std::int32_t (*AdvanceInputBuf)();
    const char* (*ExplainGainCode)(std::int32_t, std::int32_t);
    std::uint16_t* (*GetAnalogOutputBuf)();
    std::int32_t (*GetAnalogOutputStatus)();
    std::uint16_t* (*GetCounterOutputBuf)();
    std::int32_t (*GetCounterOutputStatus)();
    std::uint16_t* (*GetDigitalOutputBuf)();
    std::int32_t (*GetDigitalOutputStatus)();
    void* (*GetHardwareDescription)();
    std::uint16_t* (*GetInputBuf)();
    std::int32_t (*GetInputBufStatus)();
    drv::MeasInfo* (*GetMeasInfoEx)();
    std::int32_t (*InitDevice)(void*);
    std::int32_t (*KillDevice)();
    std::int32_t (*ReadCounterInput)(std::int32_t);
    std::int32_t (*ReadDigitalInput)(std::int32_t);
    std::int32_t (*SetAnalogOutputBufferMode)(std::int32_t, std::uint32_t, std::int32_t);
    std::int32_t (*SetCounterOutputBufferMode)(std::int32_t, std::uint32_t, std::int32_t);
    std::int32_t (*SetDigitalOutputBufferMode)(std::int32_t, std::uint32_t, std::int32_t);
    std::int32_t (*SetInputBufferSize)(std::uint32_t);
    std::int32_t (*SetScanList)(std::int32_t, std::int32_t);
    std::int32_t (*ShowDialog)(std::int32_t, std::int32_t);
    std::int32_t (*ShowError)();
    std::int32_t (*StartMeas)();
    std::int32_t (*StopMeas)();
    std::int32_t (*TestStruct)();
    std::int32_t (*WriteAnalogOutput)(std::int32_t, std::int32_t);
    std::int32_t (*WriteCounterOutput)(std::int32_t, std::int32_t);
    std::int32_t (*WriteDigitalOutput)(std::int32_t, std::int32_t);
  };
  // The 32 names, in the order of EntryPoints.
  static const std::vector<std::string>& EntryPointNames();

  BoardDriver();
  ~BoardDriver();  // DRV_KillDevice when initialised, then the library is closed
  BoardDriver(const BoardDriver&) = delete;
  BoardDriver& operator=(const BoardDriver&) = delete;

  // dlopen(RTLD_NOW | RTLD_LOCAL) and every name; false (with `error`) when the file is no
  // driver or lacks an entry point.
  bool Load(const std::string& path, std::string* error = nullptr);
  void Unload();
  [[nodiscard]] bool Loaded() const { return library_ != nullptr; }
  [[nodiscard]] const EntryPoints& Calls() const { return calls_; }

  // The host's structure: zeroed, version 17, kDlabDriverStructSize bytes.
  [[nodiscard]] drv::DriverStructView Struct() { return drv::DriverStructView(structure_.data()); }
  [[nodiscard]] std::uint8_t* StructBytes() { return structure_.data(); }
  void ClearStruct();
  [[nodiscard]] std::int32_t ErrorCode() { return Struct().Get<std::int32_t>(drv::kErrorCode); }

  // DRV_InitDevice with the structure.
  std::int32_t InitDevice();
  [[nodiscard]] bool Initialised() const { return initialised_; }

 private:
  void* library_ = nullptr;
  EntryPoints calls_{};
  std::vector<std::uint8_t> structure_;
  bool initialised_ = false;
};

// A measurement through a driver, as a worksheet with the driver's input and output modules
// would run it.
struct DriverRun {
  std::vector<std::uint32_t> inputChannels;   // analog input, enabled in the structure
  double sampleRate = 1000.0;                 // conversions per second
  std::uint32_t inputBlock = 0;               // samples a block (0: 16 per channel)
  std::uint32_t blocks = 1;                   // input blocks to take
  std::vector<std::uint32_t> outputChannels;  // timed analog output (channels 0 to 15)
  std::vector<std::uint16_t> outputCodes;     // played in turn into the output ring
  std::uint32_t outputBlock = 0;              // samples a block
  std::uint32_t outputRing = 0;               // samples (0: four blocks)
  std::uint32_t timeoutMs = 10000;            // the run gives up when no block comes in this time
};

struct DriverRunResult {
  bool ok = false;
  std::string failure;                        // what answered 0, and the driver's error code
  std::vector<std::vector<std::uint16_t>> inputBlocks;  // as taken from the input ring
  std::uint32_t outputBlocks = 0;             // blocks given to the output ring
  drv::MeasInfo lastInfo{};
};

// Runs the measurement: sets the structure, DRV_TestStruct, DRV_StartMeas, takes `blocks` input
// blocks (each handed to `onBlock` too) and keeps the output ring fed, then DRV_StopMeas.
DriverRunResult RunMeasurement(BoardDriver& driver, const DriverRun& run,
                               const std::function<void(const std::vector<std::uint16_t>&)>& onBlock = {});

}  // namespace dlab
