// Analog output: single values in the host's calls, and timed output fed from the driver's
// analog-output ring on the 32-channel output boards and on the two-channel boards.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "TWrapperRing.h"
#include "win/winevent.h"
#include "workers/TWorkerThread.h"

namespace dlcorvane {

inline constexpr std::uint32_t kAo32MaxConversions = 360000;  // per second, all channels together
inline constexpr std::uint32_t kAo32MinScansPerBlock = 1024;
inline constexpr std::uint32_t kAoEventMask = 0x34120;

class TAnalogOutput final : public TWorkerThread {
 public:
  explicit TAnalogOutput(HANDLE adapter);
  ~TAnalogOutput() override;

  // Set before Resume.
  std::uint32_t rate = 0;  // scans per second
  std::array<std::uint32_t, 512> channelList{};
  std::uint32_t channelCount = 0;
  TWrapperRing* source = nullptr;
  std::uint32_t boardClass = 0;
  bool bufferMode = false;
  bool singleValuesOnly = true;
  std::uint32_t blockSize = 0;  // samples

  // One value on one channel, as the host's call writes it.
  void WriteSingle(std::uint32_t channel, std::uint32_t value);
  // The host gave a block (DRV_AdvanceAnalogOutputBuf).
  void SignalData();
  [[nodiscard]] bool ThirtyTwoChannel() const { return (boardClass & 0x10) != 0; }

 private:
  void Execute() override;
  // The board's event wakes the wait for the stop and the host's data too: the driver makes no
  // event of its own (see TAnalogInput).
  void WakeForTermination() override;
  void Run();
  void Finish();
  // Writes `scans` scans from the ring into the driver buffer from scan `index`; answers how
  // many were written.
  std::uint32_t FillScans(std::uint32_t index, std::uint32_t scans);
  [[nodiscard]] std::uint32_t WordsPerScan() const { return ThirtyTwoChannel() ? channelCount : 1; }

  std::atomic<HANDLE> boardEvent_{nullptr};
  std::atomic<bool> dataGiven_{false};
  std::mutex singleLock_;
  std::uint32_t lastWord_ = 0x800800;
  DWORD* buffer_ = nullptr;
  std::uint32_t bufferScans_ = 0;
  bool started_ = false;
  bool dataWritten_ = false;
  bool acquired_ = false;
};

}  // namespace dlcorvane
