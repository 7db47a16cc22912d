// The applet's state while its dialog is open: the driver and adapters opened through the
// bound board API, the tree of boards as the dialog shows it, the driver's facts, and the
// transfer mode kept in the running driver and in the registry.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "BoardApi.h"
#include "registry/registry.h"

namespace cvpanel {

inline constexpr std::size_t kMaxAdapters = 16;  // the driver's count is capped here

// The images of the tree's image list.
enum TreeImage : int { kKnownBoard = 0, kUnknownBoard = 3, kFact = 4 };

struct TreeItem {
  std::string text;
  int image = kFact;
  int depth = 0;  // 0 a root item, 1 a child
};

struct DriverFacts {
  bool enabled = false;  // the Driver Information group
  std::string version;   // "%d.%d\n"
  std::string build;     // "Debug" or "Release"
  std::string stamp;
};

// The transfer-mode radio buttons of dialog 104 by mode.
inline constexpr std::array<int, 4> kModeButtons = {1028, 1029, 1030, 1032};
inline constexpr char kTransferMode[] = "TransferMode";
inline constexpr std::array<const char*, 2> kServices = {"corvane", "Corvane2k"};
[[nodiscard]] std::string ParametersKey(const std::string& service);

// "Generic", "AO", "DIO", "LMF", "MFx" or "Unknown" by the firmware word's range.
[[nodiscard]] const char* FirmwareType(std::uint32_t firmware);

class ControlPanel {
 public:
  // Opens the driver and every adapter (up to kMaxAdapters) through the API; an API without
  // entry points (binding failed) opens nothing.
  ControlPanel(const BoardApi& api, corvane::registry::Store store = corvane::registry::Store());
  ~ControlPanel();
  ControlPanel(const ControlPanel&) = delete;
  ControlPanel& operator=(const ControlPanel&) = delete;

  [[nodiscard]] bool DriverOpen() const { return open_; }
  [[nodiscard]] std::vector<TreeItem> BoardTree();
  [[nodiscard]] DriverFacts Driver();

  // Dialog 104 opening: the keys made sure of, the value read (and repaired) and the button it
  // selects; 0 for none.
  int ReadTransferMode();
  // OK of dialog 104 with the button selected (0: none, nothing written): the mode to every
  // open adapter, then under both services' keys.
  void WriteTransferMode(int button);
  // Create: the service's Parameters key with TransferMode = value; the value, or -1.
  int CreateTransferMode(const std::string& service, std::uint32_t value);

 private:
  void AddBoard(std::size_t adapter, std::vector<TreeItem>& tree);

  BoardApi api_;
  corvane::registry::Store store_;
  bool open_ = false;
  HANDLE driver_ = nullptr;
  DWORD error_ = 0;
  DWORD count_ = 0;
  std::array<HANDLE, kMaxAdapters> adapters_{};
};

}  // namespace cvpanel
