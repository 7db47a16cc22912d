// The process-wide table of installed boards: built when the library loads, torn down when it
// unloads. The device objects take their adapter's handle and description from it and keep its
// state bytes up to date, so that the objects of one adapter know which subsystems are held.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <corvane/corvane32.h>

#include "TCorvaneException.h"

namespace corvane {

// Room kept for an adapter's description; the board API fills it from its start.
inline constexpr std::size_t kDescriptionRoom = 1557;
static_assert(sizeof(CvAdapterInfo) <= kDescriptionRoom);

struct AdapterEntry {
  std::uint8_t analogInState = 0;  // 0 idle, 1 configured for single values, 2 buffered run
  std::uint8_t analogOut = 0;
  std::uint8_t digitalIn = 0;
  std::uint8_t digitalOut = 0;
  std::uint8_t counter = 0;
  std::uint8_t opened = 0;
  CvAdapterInfo info{};
};

inline constexpr std::uint8_t kAnalogInIdle = 0, kAnalogInSingle = 1, kAnalogInRunning = 2;

struct BoardTable {
  HANDLE driver = nullptr;
  bool driverOpen = false;
  DWORD adapterCount = 0;
  DWORD error = 0;
  std::vector<HANDLE> handles;
  std::vector<AdapterEntry> entries;
  std::vector<std::string> installedBoardIds;
  std::vector<std::string> boardNames;
  std::vector<std::string> objectConstructorName;
};

// Board classes that gate the device objects.
inline constexpr CvBoardClass kClassesWithAnalogIn = 0x8F;
inline constexpr CvBoardClass kClassesWithAnalogOut = 0x9F;
inline constexpr CvBoardClass kClassDigitalIo = 0x20;

BoardTable& Boards();
// Run once at load and once at unload; failures are shown, never thrown.
void EnumerateBoards();
void TeardownBoards();

// The board kit's check: a failed call raises the board exception with the code it wrote.
using apps::Fail;

// The host application's exception handler: a message box with the text.
void ShowException(const std::exception& e);
void ShowText(std::string_view text);

}  // namespace corvane
