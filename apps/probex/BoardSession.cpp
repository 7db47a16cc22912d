/*
 * Keeps one driver and at most one open adapter, and turns the records they report into text for
 * the window. Open and Refresh both go through OpenSelected, which stops the workers, closes the
 * old adapter, rebuilds the board list, opens the selected board and fills the memo. The driver
 * calls share error_, which is passed on when one of them fails. Open, Refresh and FillMemo show
 * failures to the user, while Close, also run by the destructor, keeps them silent.
 */
#include "BoardSession.h"

#include <charconv>
#include <cstring>

#include "TCorvaneException.h"
#include "vcl/Format.h"
#include "vcl/Notifier.h"

namespace probex {
namespace {

using apps::Fail;

const std::string kStars(84, '*');

// The record's text fields have a fixed size and may be filled to the last character without a
// terminator, so the length search stops at size.
std::string Bounded(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

std::string Hex(std::uint64_t v, int digits) { return "0x" + vcl::IntToHex(v, digits); }

void ShowFailure(const std::string& text) { vcl::ShowMessage(vcl::MessageKind::Error, kApplicationTitle, text); }

// The reported count is capped at the array size, so a larger value cannot read past range_min and
// range_max.
std::string Ranges(const CvSubsystemInfo& s) {
  std::string text;
  for (std::uint32_t r = 0; r < std::min<std::uint32_t>(s.range_count, CvMaxRanges); ++r)
    text += vcl::FloatToStrF(s.range_min[r], vcl::FloatFormat::Number, 3, 1) + "/" +
            vcl::FloatToStrF(s.range_max[r], vcl::FloatFormat::Number, 3, 1) + "  ";
  return text;
}

// Joins the gains with commas, capped like the ranges. Callers choose the decimals: none for
// analog input, one for analog output.
std::string Gains(const CvSubsystemInfo& s, int decimals) {
  std::string text;
  for (std::uint32_t g = 0; g < std::min<std::uint32_t>(s.gain_count, CvMaxGains); ++g) {
    if (g > 0) text += ", ";
    text += vcl::FloatToStrF(s.gains[g], vcl::FloatFormat::Fixed, 4, decimals);
  }
  return text;
}

void AddCounts(std::vector<std::string>& lines, const CvSubsystemInfo& s, const char* channels, const char* capacity,
               const char* rate) {
  lines.push_back(std::string(channels) + vcl::IntToStr(s.channels));
  lines.push_back(std::string(capacity) + vcl::IntToStr(s.bits) + " bits");
  lines.push_back(std::string(rate) + vcl::IntToStr(s.rate));
}

}  // namespace

std::vector<std::string> DriverLines(const CvVersionInfo& v) {
  return {"Driver info",
          kStars,
          "Major version :\t\t" + vcl::IntToStr(v.major),
          "Minor version :\t\t" + vcl::IntToStr(v.minor),
          std::string("Build type : \t\t") + v.build,
          "Build time stamp : \t\t" + Bounded(v.stamp, sizeof v.stamp),
          ""};
}

std::vector<std::string> PciLines(const CvPciConfig24& pci) {
  return {"PCI info",
          kStars,
          "Vendor ID :\t\t" + Hex(pci.vendor_id, 4),
          "Device ID :\t\t" + Hex(pci.device_id, 4),
          "Revision ID :\t\t" + Hex(pci.revision_id, 4),
          "Base address :\t\t" + Hex(pci.base_address, 8),
          "Interrupt line :\t\t" + Hex(pci.interrupt_line, 2),
          "Subsystem ID :\t\t" + Hex(pci.subsystem_id, 4),
          ""};
}

// Subsystems that report zero channels are left out, so the number of lines depends on the board.
std::vector<std::string> BoardLines(const CvAdapterInfo& info) {
  std::vector<std::string> lines{"Board info",
                                 kStars,
                                 "Board Name :\t\t" + Bounded(info.name, CvNameChars),
                                 "Serial Number :\t\t" + Bounded(info.serial, 20),
                                 "FIFO Size :\t\t" + vcl::IntToStr(info.analog_in.fifo_size) + " samples"};
  if (info.analog_in.channels != 0) {
    AddCounts(lines, info.analog_in, "Analog input channels:\t", "Analog input capacity:\t", "Analog input max. rate:\t");
    lines.push_back("Analog input ranges:\t\t" + Ranges(info.analog_in));
    lines.push_back("Analog input gains:\t\t" + Gains(info.analog_in, 0));
  }
  if (info.analog_out.channels != 0) {
    AddCounts(lines, info.analog_out, "Analog output channels:\t", "Analog output capacity:\t",
              "Analog output max. rate:\t");
    lines.push_back("Analog output ranges:\t" + Ranges(info.analog_out));
    lines.push_back("Analog output gains:\t\t" + Gains(info.analog_out, 1));
  }
  // Digital input and output share one block. The input record is used when it has channels and
  // the output record otherwise, so a board with both shows the input figures.
  const CvSubsystemInfo& digital = info.digital_in.channels != 0 ? info.digital_in : info.digital_out;
  if (digital.channels != 0)
    AddCounts(lines, digital, "Digital in/out channels:\t", "Digital in/out capacity:\t", "Digital in/out max. rate:\t");
  if (info.counter.channels != 0)
    AddCounts(lines, info.counter, "Counter/Timer channels:\t", "Counter/Timer capacity:\t", "Counter/Timer max. rate:\t");
  return lines;
}

std::string BoardListEntry(const CvAdapterInfo& info) {
  return Bounded(info.name, CvNameChars) + "   s/n: " + Bounded(info.serial, 20);
}

// The whole text must be consumed: "12" gives 12, while "12a", " 12", "+12", an empty text and a
// number too large for int give nullopt. "-1" is accepted and left for the driver to refuse.
std::optional<int> BoardIndexArgument(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

BoardSession::~BoardSession() { Close(); }

// Board 0 is opened before the argument is looked at, so a bad argument is reported with that
// board already open, and the handler closes it again. The driver stays open after such a failure
// until Close.
void BoardSession::Open(const std::optional<std::string>& argument) {
  try {
    if (!CvDriverOpen(&driver_, &error_, &adapters_)) Fail("CvDriverOpen", error_);
    driverOpen_ = true;
    boardList_ = {""};
    selected_ = 0;
    OpenSelected();
    if (argument) {
      const std::optional<int> index = BoardIndexArgument(*argument);
      if (!index) throw vcl::Exception("'" + *argument + "' is not a valid integer value");
      selected_ = *index;
      OpenSelected();
    }
  } catch (const std::exception& e) {
    ShowFailure(e.what());
    CloseAdapter();
    adaptersLabel_ = kNoAdapter;
  }
}

// The selection is kept even when opening fails. The previous adapter has been closed by then, so
// a failure does not fall back to it.
void BoardSession::Refresh(int index) {
  selected_ = index;
  try {
    OpenSelected();
  } catch (const std::exception& e) {
    ShowFailure(e.what());
  }
}

// The close result is ignored, so a failure here does not stop another board from being opened.
// Clearing info_ makes the channel and FIFO getters return zero while no adapter is open.
void BoardSession::CloseAdapter() {
  if (adapter_ != nullptr) (void)_CvAdapterClose(adapter_, &error_);
  adapter_ = nullptr;
  info_ = CvAdapterInfo{};
}

void BoardSession::OpenSelected() {
  // Must come before CloseAdapter, so that the workers have stopped before the handle they could
  // be using is closed.
  if (stopWorkers_) stopWorkers_();
  CloseAdapter();
  boardList_.clear();
  CvAdapterInfo selectedInfo{};
  // One entry is added per adapter number, even for an unusable board, so a list index is also an
  // adapter number. If board 0 is not available, board 1 still sits at index 1.
  for (DWORD n = 0; n < adapters_; ++n) {
    CvAdapterInfo info{};
    if (_CvGetAdapterInfo(n, &error_, &info) && info.model_id != 0) {
      boardList_.push_back(BoardListEntry(info));
      if (static_cast<int>(n) == selected_) selectedInfo = info;
    } else {
      boardList_.push_back("Not available");
    }
  }
  adaptersLabel_ = "Number of adapters installed: " + vcl::IntToStr(adapters_);
  // A negative index reads as a huge adapter number, which the driver refuses.
  HANDLE adapter = nullptr;
  // Opened into a local handle, so adapter_ and info_ are set only after success and AdapterOpen()
  // stays false otherwise.
  if (!_CvAdapterOpen(static_cast<DWORD>(selected_), &error_, &adapter)) Fail("CvAdapterOpen", error_);
  adapter_ = adapter;
  info_ = selectedInfo;
  FillMemo();
}

// Catches its own failures, so a memo problem leaves the adapter open and keeps the sections
// already added.
void BoardSession::FillMemo() {
  memo_.clear();
  try {
    CvVersionInfo version{};
    if (!CvGetVersion(driver_, &error_, &version)) Fail("CvGetVersion", error_);
    for (std::string& line : DriverLines(version)) memo_.push_back(std::move(line));
    CvPciConfig24 pci{};
    if (!CvGetPciConfiguration(adapter_, &error_, &pci)) Fail("CvGetPciConfiguration", error_);
    for (std::string& line : PciLines(pci)) memo_.push_back(std::move(line));
    // A zero model_id means that the pass over the adapters found no usable description for the
    // selected board.
    if (info_.model_id == 0) throw apps::TCorvaneException("CvGetAdapterInfo", static_cast<std::int32_t>(error_));
    for (std::string& line : BoardLines(info_)) memo_.push_back(std::move(line));
  } catch (const std::exception& e) {
    ShowFailure(e.what());
  }
}

// Can be called more than once: the callback, the handle and the flag are each cleared, so the
// destructor has nothing to repeat after a completed Close.
void BoardSession::Close() {
  if (stopWorkers_) stopWorkers_();
  stopWorkers_ = nullptr;
  try {
    if (adapter_ != nullptr) {
      HANDLE adapter = adapter_;
      // Cleared before the call, so a failed close is not tried again with the same handle. The
      // exception then skips the driver, but driverOpen_ is still set and a later Close releases
      // it.
      adapter_ = nullptr;
      if (!_CvAdapterClose(adapter, &error_)) Fail("CvAdapterClose", error_);
    }
    if (driverOpen_) {
      driverOpen_ = false;
      if (!CvDriverClose(driver_, &error_)) Fail("CvDriverClose", error_);
    }
  } catch (const std::exception&) {
    // The window is going; nothing is left to show a failure to.
  }
}

}  // namespace probex
