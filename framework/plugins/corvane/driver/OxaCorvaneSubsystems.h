// The Corvane subsystem kinds over the common session: analog and digital input and output, counters.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include <oxadaq/OxaDaqDriver.h>

#include "OxaCorvaneSubsystem.h"

namespace OxaCorvane {

// The configuration word's pacing bits of one direction: scan clock and external triggers.
struct PacingBits {
  std::uint32_t internal, external, continuous, startRising, startOther, stopRising, stopOther;
};
inline constexpr PacingBits kInputPacing{0x8, 0x10, 0x18, 0x800, 0x1800, 0x2000, 0x6000};
inline constexpr PacingBits kOutputPacing{0x1, 0x2, 0x3, 0x80, 0x180, 0x200, 0x600};

// Adds the pacing bits to config and sets the scan divisor; false for an internal clock whose rate
// the base clock cannot give a buffered session.
[[nodiscard]] bool Pacing(const OxaDaq::COxaSessionImpl& session, const PacingBits& bits, double base, bool buffered,
                          std::uint32_t& config, std::uint32_t& scanDivisor);

// The buffered DI's failure texts, which the buffered CI carries too.
inline constexpr TransferTexts kDigitalReadTexts{"Driver detects timeout (DI Read)", "DI Read error - eBufferError",
                                                 "DI Read error - data error (out-of-range)", OxaDaq::OXADAQ_ERR_BUFFER};

class COxaCorvaneAISubsystem final : public COxaCorvaneSubsystem {
 public:
  COxaCorvaneAISubsystem();
  ~COxaCorvaneAISubsystem() override;

  int ReadSingleScan(std::uint16_t* scan) override;
  int ConvertRawToScaled(const std::uint16_t* raw, double* scaled, std::int32_t numberOfScans, std::int32_t scanSize) override;

 protected:
  void ResetBoard() override;
  int Programme() override;
  void StopBoard(bool wasBuffered) override;
  void SetUpTransfer() override;
  bool NextRun(DWORD maximum, DWORD& first, DWORD& count) override;
  DWORD EventMask() const override { return 0x34121; }
  TransferTexts Texts() const override;
  void BeforeLoop() override;

 private:
  struct Thermocouple {
    std::int32_t position;
    int type;
    int scale;
    double cjc;
  };
  std::vector<Thermocouple> thermocouples_;  // set at Start, read by the caller's conversions
};

class COxaCorvaneAOSubsystem final : public COxaCorvaneSubsystem {
 public:
  COxaCorvaneAOSubsystem();
  ~COxaCorvaneAOSubsystem() override;

  int WriteSingleScan(std::uint16_t* scan) override;
  int ConvertScaledToRaw(const double* scaled, std::uint16_t* raw, std::int32_t numberOfScans, std::int32_t scanSize) override;

 protected:
  void ResetBoard() override;
  int Programme() override;
  void StopBoard(bool wasBuffered) override;
  void SetUpTransfer() override;
  bool NextRun(DWORD maximum, DWORD& first, DWORD& count) override;
  DWORD EventMask() const override { return 0x34120; }
  TransferTexts Texts() const override;
  bool Regenerates() const override { return (config_ & 0x2000) != 0; }
  void StartTransfer() override;
  int DrainMilliseconds() const override;
  std::size_t RingScanBytes() const override;
  void ToRing(const std::uint16_t* scans, std::int32_t count, unsigned char* out) const override;

 private:
  [[nodiscard]] bool AnalogOutputBoard() const;
};

class COxaCorvaneDISubsystem final : public COxaCorvaneSubsystem {
 public:
  COxaCorvaneDISubsystem();
  ~COxaCorvaneDISubsystem() override;

  int Start() override;
  int Stop() override;
  int ReadSingleScan(std::uint16_t* scan) override;
  int ReadMultipleScans(std::int32_t numberOfScans, std::uint16_t* buffer, OxaDaq::IOxaEventListener* listener) override;

 protected:
  void ResetBoard() override;
  int Programme() override;
  void StopBoard(bool wasBuffered) override;
  void SetUpTransfer() override;
  bool NextRun(DWORD maximum, DWORD& first, DWORD& count) override;
  DWORD EventMask() const override { return 0x34120; }
  TransferTexts Texts() const override;

 private:
  using Inputs = std::array<std::uint32_t, 8>;
  [[nodiscard]] bool DigitalBoard() const;
  [[nodiscard]] bool Detecting() const { return mode_ == OxaDaq::OxaTimingModeChangeDetection; }
  static int DetectTrampoline(void* self);
  void Detect();
  void ArmDetection(DWORD& eventKind);
  void TakeChange();
  void StopDetection();

  COxaOsThread detector_;
  std::atomic<bool> detecting_{false};
  std::uint32_t interruptMasks_[8] = {};
  // Guarded by changeLock_: the latest inputs, the changes no synchronous read has taken yet
  // (oldest first) and a queued request's progress.
  std::mutex changeLock_;
  std::condition_variable changed_;
  Inputs latest_{};
  std::deque<Inputs> unread_;
  bool detectorEnded_ = false;
  bool armed_ = false;
  OxaDaq::IOxaEventListener* pendingListener_ = nullptr;
  std::uint16_t* pendingBuffer_ = nullptr;
  std::int32_t pendingScans_ = 0;
  std::int32_t pendingDone_ = 0;
};

class COxaCorvaneDOSubsystem final : public COxaCorvaneSubsystem {
 public:
  COxaCorvaneDOSubsystem();
  ~COxaCorvaneDOSubsystem() override;

  int WriteSingleScan(std::uint16_t* scan) override;

 protected:
  void ResetBoard() override;
  int Programme() override;
  void StopBoard(bool wasBuffered) override;
  void SetUpTransfer() override;
  bool NextRun(DWORD maximum, DWORD& first, DWORD& count) override;
  DWORD EventMask() const override { return 0x34120; }
  TransferTexts Texts() const override;
  bool Regenerates() const override { return (config_ & 0x2000) != 0; }
  void StartTransfer() override;

 private:
  [[nodiscard]] bool DigitalBoard() const;
};

// The counters of CI and CO: the multifunction boards' 82C54 user counters, else the DSP timers.
class COxaCorvaneCounterSubsystem : public COxaCorvaneSubsystem {
 public:
  explicit COxaCorvaneCounterSubsystem(int kind);
  int Configure(OxaDaq::COxaSessionImpl* session) override;

 protected:
  [[nodiscard]] bool UserCounters() const;
  // 0 or the refusal; board failures give OXADAQ_ERR_PLUGIN.
  [[nodiscard]] int SetUpUserCounter(std::uint32_t n, int mode, int source, int gate, std::uint32_t ticks);
  [[nodiscard]] int SetUpDspCounter(std::uint32_t n, int mode, int source, std::uint32_t prescale, std::uint32_t ticks1,
                                    std::uint32_t ticks2, bool inverted);
  // Stops the counters the last Start set up; board failures throw ECorvane.
  void StopCounters();
  // Outside buffered I/O every Stop stops the counters, in the Configured state too.
  int StopFirst() override;

  std::int32_t countersListed_ = 0;  // counters of channelList_ set up by the last Start
};

class COxaCorvaneCISubsystem final : public COxaCorvaneCounterSubsystem {
 public:
  explicit COxaCorvaneCISubsystem(int kind);
  ~COxaCorvaneCISubsystem() override;
  int ReadSingleScan(std::uint16_t* scan) override;

 protected:
  int Programme() override;
  void StopBoard(bool wasBuffered) override;
  void SetUpTransfer() override;
  bool NextRun(DWORD maximum, DWORD& first, DWORD& count) override;
  DWORD EventMask() const override { return 0x34120; }
  TransferTexts Texts() const override;
};

class COxaCorvaneCOSubsystem final : public COxaCorvaneCounterSubsystem {
 public:
  explicit COxaCorvaneCOSubsystem(int kind);
  ~COxaCorvaneCOSubsystem() override;
  int WriteSingleScan(std::uint16_t* scan) override;

 protected:
  void ResetBoard() override;
  int Programme() override;
  void StopBoard(bool wasBuffered) override;
};

}  // namespace OxaCorvane
