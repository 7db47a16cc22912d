// Buffered analog input into the driver's input ring through the data callback.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "corvane/cv_clocks.h"
#include "win/winevent.h"
#include "workers/TWorkerThread.h"

namespace dlcorvane {

// Rates and counts in whole units, halves to even.
inline std::uint32_t Nearest(double v) { return static_cast<std::uint32_t>(std::nearbyint(v)); }

// The transfer's shape for a conversion rate and a channel count.
struct AnalogInputGeometry {
  std::uint32_t divider = 0;        // of the 33 MHz base clock, conversion and channel list alike
  std::uint32_t scansPerFrame = 0;
  std::uint32_t frames = 0;
  bool slow = false;                // 10 ms waits with immediate updates on each time-out
  std::uint32_t waitMs = 0;         // the wait for the board event
};
// `codes`: the clock and trigger codes, which decide whether a time-out can be known.
AnalogInputGeometry ComputeAnalogInputGeometry(std::uint32_t rate, std::uint32_t channels, std::uint32_t clockCodes,
                                               std::uint32_t triggerCodes);

inline constexpr std::uint32_t kAiEventMask = 0x34520;

using InputDataCallback = void (*)(void* object, const std::uint16_t* samples, std::uint32_t count);

class TAnalogInput final : public TWorkerThread {
 public:
  explicit TAnalogInput(HANDLE adapter);
  ~TAnalogInput() override;

  // Set before Resume.
  bool gapFree = false;
  std::uint32_t rate = 0;  // conversions per second
  std::uint32_t mode = 0, type = 0, range = 0, clockCodes = 0, triggerCodes = 0;
  std::uint32_t channelCount = 0;
  std::array<std::uint32_t, 512> channelList{};
  InputDataCallback callback = nullptr;
  void* callbackObject = nullptr;

  // Ends the run: the thread wakes out of its wait (StopMeas).
  void SignalStop() { Terminate(); }
  [[nodiscard]] const AnalogInputGeometry& Geometry() const { return geometry_; }

 private:
  void Execute() override;
  // The board's own event wakes the wait: the driver makes no event of its own, whose memory
  // would outlive the library (the platform keeps closed events' memory).
  void WakeForTermination() override;
  bool MarksItsEnd() const override { return true; }
  void BeginTransfer(std::uint32_t configuration);
  void Restart(std::uint32_t configuration);
  void HandleBoardEvent();

  std::atomic<HANDLE> boardEvent_{nullptr};
  void* buffer_ = nullptr;
  AnalogInputGeometry geometry_;
  // How far the set-up went, so that the end undoes exactly that.
  bool acquired_ = false, registered_ = false, initialised_ = false;
};

}  // namespace dlcorvane
