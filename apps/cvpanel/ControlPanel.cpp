/*
 * Opens the driver and its adapters for the lifetime of the object, describes each board as a flat
 * list of tree items, and keeps the transfer mode in the registry and on the boards. The board
 * calls share error_, so it holds a code only until the next call writes it. An adapter that did
 * not open keeps its place as a null handle, which the loops test for. Reading the mode can also
 * write: missing keys are created and an out-of-range value is reset.
 */
#include "ControlPanel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "PackedModelTable.h"

namespace cvpanel {
namespace {

using corvane::registry::Key;
using corvane::registry::Root;
using corvane::registry::Status;

// 313 words are 626 bytes; the highest byte offset read below is 310.
constexpr DWORD kEepromWords = 313;
constexpr int kDiagKeep = -1;

template <typename... Args>
std::string Print(const char* format, Args... args) {
  // Longer texts are cut at 255 characters. The arguments pass through a C variable argument list,
  // so strings must be given as char pointers.
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// The text in an EEPROM field, bounded by the field.
std::string Field(const std::array<WORD, kEepromWords>& words, std::size_t byte, std::size_t bytes) {
  // A field that fills its whole width has no NUL; strnlen then stops at the width instead of
  // running into the next field.
  const char* p = reinterpret_cast<const char*>(words.data()) + byte;
  return std::string(p, strnlen(p, bytes));
}

std::uint8_t Byte(const std::array<WORD, kEepromWords>& words, std::size_t byte) {
  // Counts bytes as they lie in memory, so byte 0 is the low half of word 0 on a little-endian
  // machine.
  return reinterpret_cast<const std::uint8_t*>(words.data())[byte];
}

}  // namespace

std::string ParametersKey(const std::string& service) {
  return "SYSTEM\\CurrentControlSet\\Services\\" + service + "\\Parameters";
}

// The limits rise and the first that fits wins: 0x310205 passes 0x2FFFFF and is "LMF".
const char* FirmwareType(std::uint32_t f) {
  if (f <= 0xFFFFF) return "Generic";
  if (f <= 0x1FFFFF) return "AO";
  if (f <= 0x2FFFFF) return "DIO";
  if (f <= 0x3FFFFF) return "LMF";
  if (f <= 0x4FFFFF) return "MFx";
  return "Unknown";
}

ControlPanel::ControlPanel(const BoardApi& api, corvane::registry::Store store) : api_(api), store_(std::move(store)) {
  // Bind stores all entry points or none, so testing this one covers the rest. After a failed open
  // error_ keeps the code that BoardTree shows.
  if (api_.CvDriverOpen == nullptr || !api_.CvDriverOpen(&driver_, &error_, &count_)) return;
  open_ = true;
  // Limits the count before it is used as an index into adapters_.
  count_ = std::min<DWORD>(count_, kMaxAdapters);
  for (DWORD n = 0; n < count_; ++n)
    if (!api_._CvAdapterOpen(n, &error_, &adapters_[n])) adapters_[n] = nullptr;
}

ControlPanel::~ControlPanel() {
  // Without an open driver there is nothing to close, and the entry points may be null. Otherwise
  // the adapters go before the driver they were opened under.
  if (!open_) return;
  for (DWORD n = 0; n < count_; ++n)
    if (adapters_[n] != nullptr) api_._CvAdapterClose(adapters_[n], &error_);
  api_.CvDriverClose(driver_, &error_);
}

DriverFacts ControlPanel::Driver() {
  DriverFacts facts;
  if (!open_) return facts;
  // Means only that the driver is open; a failed version call leaves the texts unset.
  facts.enabled = true;
  CvVersionInfo v{};
  if (api_.CvGetVersion(driver_, &error_, &v)) {
    // The text ends in a newline, which the applet's console output cuts off again.
    facts.version = Print("%d.%d\n", static_cast<int>(v.major), static_cast<int>(v.minor));
    facts.build = v.build == 'D' ? "Debug" : "Release";
    facts.stamp = std::string(v.stamp, strnlen(v.stamp, 39));
  }
  return facts;
}

// Gives at least one item in every case, so a failure or an empty machine is shown as a line of
// its own.
std::vector<TreeItem> ControlPanel::BoardTree() {
  std::vector<TreeItem> tree;
  if (!open_) {
    tree.push_back({Print("Failed to open driver <%u>", static_cast<unsigned>(error_)), kUnknownBoard, 0});
    return tree;
  }
  if (count_ == 0) {
    tree.push_back({"No boards found", kUnknownBoard, 0});
    return tree;
  }
  for (std::size_t n = 0; n < count_; ++n) AddBoard(n, tree);
  return tree;
}

void ControlPanel::AddBoard(std::size_t adapter, std::vector<TreeItem>& tree) {
  const HANDLE h = adapters_[adapter];
  CvPciConfig24 config{};
  const bool haveConfig = h != nullptr && api_.CvGetPciConfiguration(h, &error_, &config);
  TreeItem root{"", kUnknownBoard, 0};
  // FindRow compares whole ids, so the bits above the low ten must go first.
  const std::uint32_t id = config.subsystem_id & 0x3FFu;
  if (haveConfig) {
    const apps::PackedModelTable& table = apps::BoardModelTable();
    if (const apps::PackedModelRow* row = table.FindRow(id)) {
      // Right-aligned to 16 characters and cut after 39.
      root = {Print("Corvane %16.39s", std::string(table.Text(row->model_name)).c_str()), kKnownBoard, 0};
    } else {
      root.text = "Unknown board type";
    }
  }
  DWORD firmware = 0, revision = 0;
  if (h != nullptr) {
    api_._CvDspRegRead(h, &error_, 0, &firmware);
    // Register 0 supplies the DSP version and firmware type below, register 1 the number after the
    // slash.
    api_._CvDspRegRead(h, &error_, 1, &revision);
  }
  // The root goes in before its facts; depth and order alone tie the children to it.
  tree.push_back(root);
  auto child = [&](std::string text) { tree.push_back({std::move(text), kFact, 1}); };

  std::array<WORD, kEepromWords> e{};
  DWORD read = 0;
  if (h != nullptr && api_._CvAdapterEepromRead(h, &error_, kEepromWords, e.data(), &read)) {
    child(Print("Serial Number: %11s", Field(e, 2, 10).c_str()));
    // For firmware 0x310205, bits 16 to 19 give "v.1"; the firmware line below prints the same
    // word as "LMF rev: 2.5".
    child(Print("System Bus:%10s   DSP: v.%d", (config.subsystem_id & 0x200) != 0 ? "PXI v.2.0" : "PCI v.2.2",
                static_cast<int>((firmware >> 16) & 0xF)));
    child(Print("ADC FIFO Size: %d kS", Byte(e, 0)));
    const int dac = Byte(e, 310);
    // A stored 255 is shown as 2; other values are shown as they are.
    child(Print("DAC FIFO Size: %d kS", dac == 255 ? 2 : dac));
    child(Print("Manufacture Date: %11s", Field(e, 12, 12).c_str()));
    child(Print("Calibration Date: %11s", Field(e, 24, 12).c_str()));
    child(Print("Firmware type: %s rev: %d.%d/%x", FirmwareType(firmware), static_cast<int>((firmware >> 8) & 0xF),
                static_cast<int>(firmware & 0xFF), static_cast<unsigned>(revision)));
    std::uint32_t logic = 0;
    // Byte 36 follows the second date field, 24 + 12. Copying avoids reading a 32-bit value
    // through a pointer of another type.
    std::memcpy(&logic, reinterpret_cast<const std::uint8_t*>(e.data()) + 36, sizeof logic);
    child(logic == 0 || logic == 0xFFFFFFFFu ? std::string("Logic Revision: N/A") : Print("Logic Revision: %05x", logic));
  }
  if (haveConfig) {
    child(Print("Base address: 0x%08X", static_cast<unsigned>(config.base_address)));
    child(Print("IRQ number: %d", config.interrupt_line));
  }
  CvDiagParameters p{};
  p.transfer_mode = kDiagKeep;
  std::fill(std::begin(p.values), std::end(p.values), kDiagKeep);
  if (h != nullptr && api_._CvDiagSetPrm(h, &error_, &p))
    child(Print("xMd:%d xFh:%d xPg:%d", p.transfer_mode, p.values[3], p.values[4]));
  // Tests the field after the call above has had the chance to overwrite it; the two message lines
  // depend on that order.
  if (p.transfer_mode == 255)
    child("Status: Communication Failed");
  else if (p.transfer_mode == 14 || p.transfer_mode == 15)
    child("Status: Cannot lock pages");
  else
    child("Status: READY");
}

// Returns the value written, or -1 when the key or the value could not be stored.
int ControlPanel::CreateTransferMode(const std::string& service, std::uint32_t value) {
  // Every Windows registry has SYSTEM; ours has it once something is written below it.
  Key key;
  if (store_.CreateKey(Root::LocalMachine, ParametersKey(service), key) != Status::Ok) return -1;
  if (key.SetDword(kTransferMode, value) != Status::Ok) return -1;
  return static_cast<int>(value);
}

int ControlPanel::ReadTransferMode() {
  for (const char* service : kServices) {
    Key key;
    // Only a missing key is created here; other failures and existing values are left alone.
    if (store_.OpenKey(Root::LocalMachine, ParametersKey(service), key) == Status::NotFound)
      (void)CreateTransferMode(service, 0);
  }
  std::uint32_t value = 0;
  Key key;
  // The first service's value decides for all. If it cannot be read, 0 is stored and used.
  if (store_.OpenKey(Root::LocalMachine, ParametersKey(kServices[0]), key) != Status::Ok ||
      key.GetDword(kTransferMode, value) != Status::Ok) {
    (void)CreateTransferMode(kServices[0], 0);
    value = 0;
  }
  // The stored value is an index into kModeButtons, and the button at that place is returned.
  if (value < kModeButtons.size()) return kModeButtons[value];
  // A value with the top bit set, such as 0xFFFFFFFF, gives 0 and stays stored. Any other value
  // too large is replaced by the first mode, on open boards too.
  if (static_cast<std::int32_t>(value) < 0) return 0;
  WriteTransferMode(kModeButtons[0]);
  return kModeButtons[0];
}

void ControlPanel::WriteTransferMode(int button) {
  const auto* found = std::find(kModeButtons.begin(), kModeButtons.end(), button);
  // An unknown button changes nothing, neither boards nor registry.
  if (found == kModeButtons.end()) return;
  const auto mode = static_cast<std::int32_t>(found - kModeButtons.begin());
  if (open_) {
    for (DWORD n = 0; n < count_; ++n) {
      if (adapters_[n] == nullptr) continue;
      CvDiagParameters p{};
      p.transfer_mode = mode;
      std::fill(std::begin(p.values), std::end(p.values), kDiagKeep);
      api_._CvDiagSetPrm(adapters_[n], &error_, &p);
    }
  }
  // Runs without an open driver too, so the choice is stored even when no board could be set.
  for (const char* service : kServices) (void)CreateTransferMode(service, static_cast<std::uint32_t>(mode));
}

}  // namespace cvpanel
