// The subsystem classes of a Netvane layer: analog input of the 0x201, 0x202, 0x205 and 0x225
// layers, analog output of the 0x301 and 0x302, and digital input and output of the 0x403 (six
// 8-bit ports) and of the 40x family (one 32-bit line word).
#pragma once

#include <cstdint>

#include "OxaNtvnSubsystem.h"

class COxaNtvnAISubsystem final : public COxaNtvnSubsystem {
 public:
  COxaNtvnAISubsystem() : COxaNtvnSubsystem(OxaDaq::OxaSubsystemKindAI) {}

  int Start() override;
  int Stop() override;
  int ReadSingleScan(std::uint32_t* scan) override;
  int ReadSingleScan(std::uint16_t* scan) override;
  int ConvertRawToScaled(const std::uint32_t* raw, double* scaled, std::int32_t numberOfScans, std::int32_t scanSize) override;
  int ConvertRawToScaled(const std::uint16_t* raw, double* scaled, std::int32_t numberOfScans, std::int32_t scanSize) override;

  // The position in the device's range list of the closest range holding minimum to maximum;
  // 0 when none does.
  [[nodiscard]] int ChooseRange(double minimum, double maximum) const;
  // Volts of a raw value (already in the model's 16- or 18/24-bit form) in range `index`.
  [[nodiscard]] int RawToVolts(std::uint32_t value, int index, double* volts) const;

 private:
  template <typename Sample>
  int ReadScan(Sample* scan, int flag);
  template <typename Sample>
  int Convert(const Sample* raw, double* scaled, std::int32_t numberOfScans, std::int32_t scanSize);
  // The caller's scans without the cold-junction sample, which is kept.
  template <typename Sample>
  void CopyScan(Sample* destination, const Sample* source);
  [[nodiscard]] int ColdJunction(int scale, double* temperature) const;

  bool cjcAppended_ = false;
  std::atomic<std::uint32_t> lastCjcSample_{0};  // written by a read, read by a conversion
};

class COxaNtvnAOSubsystem final : public COxaNtvnSubsystem {
 public:
  COxaNtvnAOSubsystem() : COxaNtvnSubsystem(OxaDaq::OxaSubsystemKindAO) {}

  int Start() override;
  int Stop() override;
  int WriteSingleScan(std::uint32_t* scan) override;
  int WriteSingleScan(std::uint16_t* scan) override;
  int ConvertScaledToRaw(const double* scaled, std::uint32_t* raw, std::int32_t numberOfScans, std::int32_t scanSize) override;
  int ConvertScaledToRaw(const double* scaled, std::uint16_t* raw, std::int32_t numberOfScans, std::int32_t scanSize) override;

 private:
  template <typename Sample>
  int Write(const Sample* scan, int flag);
  template <typename Sample>
  int ToRaw(const double* scaled, Sample* raw, std::int32_t numberOfScans, std::int32_t scanSize);
};

class COxaNtvnDISubsystem final : public COxaNtvnSubsystem {
 public:
  COxaNtvnDISubsystem() : COxaNtvnSubsystem(OxaDaq::OxaSubsystemKindDI) {}

  int Start() override;
  int Stop() override;
  int ReadSingleScan(std::uint32_t* scan) override;
  int ReadSingleScan(std::uint16_t* scan) override;
};

class COxaNtvnDOSubsystem final : public COxaNtvnSubsystem {
 public:
  COxaNtvnDOSubsystem() : COxaNtvnSubsystem(OxaDaq::OxaSubsystemKindDO) {}

  int Start() override;
  int Stop() override;
  int WriteSingleScan(std::uint32_t* scan) override;
  int WriteSingleScan(std::uint16_t* scan) override;

 private:
  // What was last written to each 0x403 port, so ports the list does not name keep their bytes.
  std::uint8_t ports_[6] = {};
};
