// The Corvane subsystem kinds: analog input and output over the common session.
#pragma once

#include <cstdint>
#include <vector>

#include <oxadaq/OxaDaqDriver.h>

#include "OxaCorvaneSubsystem.h"

namespace OxaCorvane {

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
  bool NextRun(DWORD& first, DWORD& count) override;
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
  bool NextRun(DWORD& first, DWORD& count) override;
  DWORD EventMask() const override { return 0x34120; }
  TransferTexts Texts() const override;
  bool Regenerates() const override { return (config_ & 0x2000) != 0; }
  std::size_t RingScanBytes() const override;
  void ToRing(const std::uint16_t* scans, std::int32_t count, unsigned char* out) const override;

 private:
  [[nodiscard]] bool AnalogOutputBoard() const;
};

// Digital I/O and the counters are not served by this plug-in yet: their sessions are refused at
// Configure, so that nothing seems to run that does not.
class COxaCorvaneUnsupportedSubsystem final : public COxaCorvaneSubsystem {
 public:
  COxaCorvaneUnsupportedSubsystem(int kind, DWORD boardSubsystem) : COxaCorvaneSubsystem(kind, boardSubsystem) {}
  int Configure(OxaDaq::COxaSessionImpl*) override { return OxaDaq::OXADAQ_ERR_NOT_CAPABLE; }
};

}  // namespace OxaCorvane
