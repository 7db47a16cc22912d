/*
 * Fills the process-wide board table when the library loads and empties it at unload.
 * EnumerateBoards opens the driver and derives the id, name and constructor lists from each
 * adapter's description. The adapters themselves are opened later, by CoImwAdaptor::OpenDevice,
 * whose opened marks tell TeardownBoards which handles to close before the driver. Both functions
 * show their failures in a message box instead of throwing.
 */
#include "BoardTable.h"

#include <cstring>

#include "toolbox/host_messages.h"

namespace corvane {
namespace {

std::string Quoted(const char* function, DWORD adapter) {
  return std::string(function) + "('corvane'," + std::to_string(adapter) + ")";
}

// The constructors a board offers, by its class.
void AppendConstructors(CvBoardClass boardClass, DWORD adapter, std::vector<std::string>& out) {
  // The first matching branch wins: class 0x10 lies outside the 0x8F mask, so such a board gets
  // the output and digital constructors but no analoginput. A class that matches no branch adds
  // nothing.
  if (boardClass & kClassesWithAnalogIn) {
    out.push_back(Quoted("analoginput", adapter));
    out.push_back(Quoted("analogoutput", adapter));
    out.push_back(Quoted("digitalio", adapter));
  } else if (boardClass & 0x10) {
    out.push_back(Quoted("analogoutput", adapter));
    out.push_back(Quoted("digitalio", adapter));
  } else if (boardClass & kClassDigitalIo) {
    out.push_back(Quoted("digitalio", adapter));
  }
}

// The length is bounded by CvNameChars, so a name that fills its array without a terminating zero
// is still read correctly.
std::string NameOf(const CvAdapterInfo& info) { return std::string(info.name, strnlen(info.name, CvNameChars)); }

}  // namespace

BoardTable& Boards() {
  static BoardTable table;
  return table;
}

void ShowText(std::string_view text) { toolbox::ShowHostMessage("Corvane", text); }
void ShowException(const std::exception& e) { ShowText(e.what()); }

void EnumerateBoards() {
  BoardTable& t = Boards();
  try {
    DWORD count = 0;
    if (!CvDriverOpen(&t.driver, &t.error, &count)) Fail("CvDriverOpen", t.error);
    t.driverOpen = true;
    t.adapterCount = count;
    // The lists get their full length before the loop, which then stores by adapter number. A
    // handle stays null until OpenDevice opens its adapter.
    t.handles.assign(count, nullptr);
    t.entries.assign(count, AdapterEntry{});
    t.installedBoardIds.assign(count, {});
    t.boardNames.assign(count, {});
    std::vector<std::string> constructors;
    constructors.reserve(3 * static_cast<std::size_t>(count));
    for (DWORD n = 0; n < count; ++n) {
      AdapterEntry& entry = t.entries[n];
      if (!_CvGetAdapterInfo(n, &t.error, &entry.info)) Fail("_CvGetAdapterInfo", t.error);
      AppendConstructors(entry.info.board_class, n, constructors);
      t.installedBoardIds[n] = std::to_string(n);
      t.boardNames[n] = NameOf(entry.info);
    }
    t.objectConstructorName = std::move(constructors);
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

// Every opened adapter is closed and the driver too; the lists always go. (The driver is closed
// whatever boards were opened: our driver needs no adapter to keep it open.)
void TeardownBoards() {
  BoardTable& t = Boards();
  try {
    for (std::size_t n = 0; n < t.entries.size(); ++n) {
      if (!t.entries[n].opened) continue;
      t.entries[n].opened = 0;
      if (!_CvAdapterClose(t.handles[n], &t.error)) Fail("_CvAdapterClose", t.error);
    }
    if (t.driverOpen) {
      t.driverOpen = false;
      if (!CvDriverClose(t.driver, &t.error)) Fail("CvDriverClose", t.error);
    }
  } catch (const std::exception& e) {
    ShowException(e);
  }
  t = BoardTable{};
}

}  // namespace corvane
