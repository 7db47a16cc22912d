// One Corvane board as a framework device, described from the board's own record, with one
// subsystem object of each kind and the board's handle shared by them.
#pragma once

#include <cstdint>
#include <mutex>

#include <oxacorvane/CCorvaneAPI.h>
#include <oxaplugin/OxaPluginDevice.h>

#include "OxaCorvaneSubsystems.h"

namespace OxaCorvane {

inline constexpr std::uint32_t kClassMultifunction = 0x3;  // MF, MFS
inline constexpr std::uint32_t kClassAnalog = 0x9F;        // any class with analog input or output
inline constexpr std::uint32_t kClassAnalogInput = 0x8F;
inline constexpr std::uint32_t kClassAnalogOutput = 0x10;
inline constexpr std::uint32_t kClassDigital = 0x20;

// Fills a device record from a board's CvAdapterInfo (gains, ranges, rates, FIFO sizes).
void FillDeviceRecord(const CvAdapterInfo& info, std::uint32_t adapterNumber, OxaDaq::COxaDeviceImpl& record);

class COxaCorvaneDevice final : public COxaPluginDevice {
 public:
  COxaCorvaneDevice(CCorvaneAPI* api, std::uint32_t adapterNumber, const CvAdapterInfo& info);
  ~COxaCorvaneDevice() override;

  [[nodiscard]] std::uint32_t BoardClass() const { return boardClass_; }
  [[nodiscard]] std::uint16_t ModelId() const { return modelId_; }

  // The board is opened by its first user and closed by its last: nullptr when it cannot be,
  // with the board API's error code in `error`.
  [[nodiscard]] HANDLE OpenBoard(int* error = nullptr);
  void CloseBoard();
  // Held around the board-subsystem reservation steps.
  [[nodiscard]] std::mutex& Mutex() { return mutex_; }

  // Shadows of the 82C54 unit's configuration and software-gate words, shared by CI and CO, and
  // the holders of the one counter reservation; all under Mutex().
  std::uint32_t counterConfig = 0;
  std::uint32_t counterGate = 0;
  int counterUsers = 0;

 private:
  std::uint32_t adapterNumber_;
  CCorvaneAPI* api_;
  std::uint16_t modelId_;
  std::uint32_t boardClass_;
  std::mutex mutex_;
  HANDLE handle_ = nullptr;
  int openCount_ = 0;
  // Declared in kind order; destroyed in reverse (CO first, AI last).
  COxaCorvaneAISubsystem ai_;
  COxaCorvaneAOSubsystem ao_;
  COxaCorvaneDISubsystem di_;
  COxaCorvaneDOSubsystem do_;
  COxaCorvaneCISubsystem ci_;
  COxaCorvaneCOSubsystem co_;
};

}  // namespace OxaCorvane
