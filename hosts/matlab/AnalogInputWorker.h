// The worker of a buffered analog input: waits on the driver's private event and hands each
// event to the engine's thread that started it (Synchronize), where the driver events become
// engine warnings and each driver frame moves into an engine buffer; that thread must therefore
// process its messages. The start, the time-out and the end steps stay on the worker. An optional
// periodic timer makes the driver deliver partial FIFOs at low rates.
#pragma once

#include <atomic>

#include "AnalogInputConfig.h"
#include "BoardWorker.h"
#include "com/com.h"
#include "vcl/PeriodicTimer.h"

namespace corvane {

class AnalogInputWorker final : public BoardWorker {
 public:
  explicit AnalogInputWorker(const AnalogInputConfig& config);
  ~AnalogInputWorker() override;

  void Finish() override;

  LONGLONG ScansDelivered() const { return points_.load() / (config_.channelCount > 0 ? config_.channelCount : 1); }
  bool Running() const { return started_.load() && !Finished(); }

 protected:
  void Execute() override;

 private:
  // On the engine's thread, while the worker waits for it.
  void HandleEvents();
  void MoveFrames();
  void DropFrames();  // on the worker's thread, with no window to hand frames to
  void ImmediateUpdate();
  // An engine warning; false once the owner has stopped the worker.
  bool Warn(const char* text);

  AnalogInputConfig config_;
  com::ComPtr<IDaqEngine> engine_;
  DWORD pendingIndex_ = 0, pendingScans_ = 0;  // a driver run not yet in an engine buffer
  DWORD error_ = 0;
  std::atomic<LONGLONG> points_{0};
  DWORD frameIndex_ = 0;
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  vcl::PeriodicTimer timer_;
  std::atomic<bool> timerFailed_{false};
};

}  // namespace corvane
