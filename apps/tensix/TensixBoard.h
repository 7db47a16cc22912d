// The voltmeter's board access: the driver, up to four adapters with what the model table says
// of them, the subsystems this program holds on each, and the sixteen-channel reading.
// An adapter stays open only while this program holds one of its subsystems.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "corvane/corvane32.h"

namespace tensix {

inline constexpr int kAdapters = 4;
inline constexpr int kKinds = 6;  // subsystem kinds 1 to 6
inline constexpr int kEepromWords = 256;
inline constexpr int kChannels = 16;  // the channels one reading covers
inline constexpr int kScans = 16;
inline constexpr DWORD kCalibrationKind = CalDiag;

struct AdapterFacts {
  std::uint16_t modelId = 0;
  std::uint16_t aiBits = 0;  // 0: no analog input
  std::uint16_t signCode = 0;
  std::uint16_t dataMask = 0;
  std::uint32_t maxRate = 0;
  std::uint32_t aiChannels = 0;
  std::string modelName;  // at most 39 characters
  std::string gains;      // at most 19 characters
};

// The averages of one reading, or the call that failed.
struct Reading {
  bool ok = false;
  std::array<std::uint32_t, kChannels> averages{};
  std::string failedCall;
  DWORD error = 0;
};

class CTensixBoard {
 public:
  using Sleeper = std::function<void(std::chrono::milliseconds)>;

  // Opens the driver and probes the first four adapters; failures are shown as message boxes.
  explicit CTensixBoard(Sleeper sleep = DefaultSleep);
  ~CTensixBoard();
  CTensixBoard(const CTensixBoard&) = delete;
  CTensixBoard& operator=(const CTensixBoard&) = delete;

  [[nodiscard]] bool DriverOpen() const { return driverOpen_; }
  [[nodiscard]] int AdapterCount() const { return static_cast<int>(adapterCount_); }
  [[nodiscard]] int Probed() const;  // adapters the program looks at: min(count, 4)
  [[nodiscard]] const AdapterFacts& Facts(int adapter) const { return facts_.at(static_cast<std::size_t>(adapter)); }
  [[nodiscard]] const std::array<WORD, kEepromWords>& Eeprom(int adapter) const {
    return eeprom_.at(static_cast<std::size_t>(adapter));
  }
  // The serial text at EEPROM byte 2, bounded by its ten-byte field.
  [[nodiscard]] std::string Serial(int adapter) const;
  [[nodiscard]] bool IsOpen(int adapter) const { return handles_.at(static_cast<std::size_t>(adapter)) != nullptr; }
  [[nodiscard]] bool IsLocked(int adapter, DWORD kind) const;

  int selected = 0;

  // Opens the adapter when needed and acquires the kind once; false (after its message) when
  // either fails.
  bool Reserve(int adapter, DWORD kind);
  // Releases a held kind; the adapter closes when it holds none any more.
  void Release(int adapter, DWORD kind);
  // Reads the selected adapter's 256 EEPROM words while holding its calibration subsystem.
  void RefreshEeprom();
  // One reading of the selected adapter: channels offset to offset + 15, the configuration flags
  // of the analog input's configuration word.
  [[nodiscard]] Reading Read(DWORD flags, int offset);

  static void DefaultSleep(std::chrono::milliseconds ms);

 private:
  void Probe(int adapter);

  Sleeper sleep_;
  DWORD adapterCount_ = 0;
  HANDLE driver_ = nullptr;
  bool driverOpen_ = false;
  DWORD error_ = 0;
  std::array<HANDLE, kAdapters> handles_{};
  std::array<std::array<bool, kKinds + 1>, kAdapters> locks_{};
  std::array<AdapterFacts, kAdapters> facts_{};
  std::array<std::array<WORD, kEepromWords>, kAdapters> eeprom_{};
};

// The analog input's configuration bits the dialog sets.
inline constexpr DWORD kBipolarFlag = 0x2;
inline constexpr DWORD kTenVoltFlag = 0x4;
inline constexpr DWORD kStartFlags = kBipolarFlag | kTenVoltFlag;

}  // namespace tensix
