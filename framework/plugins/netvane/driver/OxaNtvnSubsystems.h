// The subsystem classes of a Netvane layer: analog input of the 0x201, 0x202, 0x205 and 0x225
// layers, analog output of the 0x301 and 0x302, and digital input and output of the 0x403 (six
// 8-bit ports) and of the 40x family (one 32-bit line word).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>

#include "OxaNtvnSubsystem.h"

// One channel's settings of the 0x205's three filter stages.
struct COxaNtvnFilter {
  static constexpr int kStages = 3;
  static constexpr int kMaxTaps = 128;

  COxaNtvnFilter();

  std::array<int, kStages> decimation{};
  std::array<int, kStages> taps{};
  std::array<std::array<double, kMaxTaps>, kStages> coefficients{};
};

class COxaNtvnAISubsystem final : public COxaNtvnSubsystem {
 public:
  COxaNtvnAISubsystem() : COxaNtvnSubsystem(OxaDaq::OxaSubsystemKindAI) {}

  int Configure(OxaDaq::COxaSessionImpl* session) override;
  int GetCustomProperty(std::string name, int size, void* value) override;
  int SetCustomProperty(std::string name, int size, void* value) override;
  int Start() override;
  int Stop() override;
  int ReadSingleScan(std::uint32_t* scan) override;
  int ReadSingleScan(std::uint16_t* scan) override;
  int ConvertRawToScaled(const std::uint32_t* raw, double* scaled, std::int32_t numberOfScans, std::int32_t scanSize) override;
  int ConvertRawToScaled(const std::uint16_t* raw, double* scaled, std::int32_t numberOfScans, std::int32_t scanSize) override;

  // The position in the device's range list of the closest range holding minimum to maximum;
  // 0 when none does.
  [[nodiscard]] int ChooseRange(double minimum, double maximum) const;
  // Volts of a raw value in range `index`: the model's 16-bit, 18-bit or 24-bit form, or on the
  // 0x225 its 16-bit form when `narrow`.
  [[nodiscard]] int RawToVolts(std::uint32_t value, int index, double* volts, bool narrow = false) const;

  void RunWorker() override { RunTransfer("AIThread"); }

 protected:
  // The caller's scans without the cold-junction sample, which is kept.
  void CopyScans(void* destination, const void* source, std::int32_t count, std::size_t sampleBytes) override;
  int PrepareTransfer() override;  // the 0x205's filter stages

 private:
  template <typename Sample>
  int ReadScan(Sample* scan, int flag);
  template <typename Sample>
  int Convert(const Sample* raw, double* scaled, std::int32_t numberOfScans, std::int32_t scanSize);
  [[nodiscard]] int ColdJunction(int scale, double* temperature) const;
  // The clock and trigger bits of the configuration word.
  [[nodiscard]] std::uint32_t TimingBits() const;
  int SetFilterProperty(const std::string& name, int size, const void* value);
  int GetFilterProperty(const std::string& name, int size, void* value);

  bool cjcAppended_ = false;
  std::atomic<std::uint32_t> lastCjcSample_{0};  // written by the worker or a read, read by a conversion
  std::mutex filtersLock_;                       // the client sets them, the worker loads them
  std::map<int, COxaNtvnFilter> filters_;
  int currentChannel_ = 0;
  int currentStage_ = 0;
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

  void RunWorker() override { RunTransfer("AOThread"); }

 private:
  template <typename Sample>
  int Write(const Sample* scan, int flag);
  template <typename Sample>
  int ToRaw(const double* scaled, Sample* raw, std::int32_t numberOfScans, std::int32_t scanSize);
};

// The 0x403 layer's 8-bit ports, which its digital input and output channels number.
inline constexpr int kPorts = 6;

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
  std::uint8_t ports_[kPorts] = {};
};
