// TAnalogInput: a buffered analog-input acquisition on its own thread, handing each run of
// filled scans to OnData (the form's handler puts them into the input FIFO).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "MultimediaTimer.h"
#include "WorkerThread.h"
#include "win/wintypes.h"

namespace quillon {

// Everything the run derives from the form's settings before it touches the board.
struct AInRun {
  DWORD config;            // CvAInCfg word
  DWORD baseClock;         // Hz
  DWORD listDivisor;       // channel-list clock divisor
  DWORD scansPerFrame;
  DWORD frames;
  bool slow;               // fewer than 10,240 samples a second
  DWORD timeoutMs;         // INFINITE (0xFFFFFFFF) when a trigger is selected
  bool immediateUpdates;   // the 50-ms timer
};
// Scan rate and channel count must be positive (checked by the caller).
AInRun ComputeAInRun(DWORD scanRate, DWORD channels, DWORD modeBits, DWORD typeBits, DWORD rangeBits,
                     DWORD triggerBits, DWORD transferMode);

// The driver's transfer mode: "TransferMode" under the corvane service's parameters, else under
// the Corvane2K one, else 0. A key without a readable integer raises (and the caller keeps 0).
DWORD ReadTransferMode();

inline constexpr DWORD kAInEvents = 0x34520;

class TAnalogInput final : public WorkerThread {
 public:
  // (first sample, samples, step)
  using DataHandler = std::function<void(const std::uint16_t*, DWORD, DWORD)>;

  explicit TAnalogInput(HANDLE adapter);
  ~TAnalogInput() override;

  // The form's stop: signal StopEvent, Terminate, wait for the thread.
  void StopRun();

  // Set by the form before Resume.
  DWORD Channels = 0;
  DWORD ScanRate = 0;
  DWORD ModeBits = 0, TypeBits = 0, RangeBits = 0, TriggerBits = 0;
  std::array<DWORD, 512> ChannelList{};
  DataHandler OnData;

  DWORD ErrorCode = 0;
  DWORD ScansPerFrame = 0;
  DWORD TransferMode = 0;
  const HANDLE Adapter;

 private:
  void Run() override;
  void DoTerminate() override;
  void ProcessEvents();
  void ImmediateUpdate();
  void InitAndStart();

  HANDLE StopEvent = nullptr;
  HANDLE PrivateEvent = nullptr;
  void* Buffer = nullptr;
  std::unique_ptr<TMultimediaTimer> Timer;
  AInRun run_{};
  // What the run holds, so that the clean-up gives back exactly that.
  bool reserved_ = false, registered_ = false, initialised_ = false;
};

}  // namespace quillon
