// The board test's window state apart from its workers: the driver, the board list, the open
// adapter and its description, the information memo, and what the pages and bars show for the
// board. The window runs these as its start, Refresh and close handlers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BoardTestModel.h"
#include "corvane/corvane32.h"

namespace probex {

inline constexpr char kNoAdapter[] = "Adapter not found or driver not started";

// The memo's sections, from the three records.
[[nodiscard]] std::vector<std::string> DriverLines(const CvVersionInfo& version);
[[nodiscard]] std::vector<std::string> PciLines(const CvPciConfig24& pci);
[[nodiscard]] std::vector<std::string> BoardLines(const CvAdapterInfo& info);
// "<20-character name>   s/n: <20-character serial>".
[[nodiscard]] std::string BoardListEntry(const CvAdapterInfo& info);
// A decimal board index as the command line gives it; nullopt for anything else.
[[nodiscard]] std::optional<int> BoardIndexArgument(const std::string& text);

class BoardSession {
 public:
  BoardSession() = default;
  ~BoardSession();
  BoardSession(const BoardSession&) = delete;
  BoardSession& operator=(const BoardSession&) = delete;

  // Called first by Refresh and Close: the window stops its workers there.
  void SetStopWorkers(std::function<void()> stop) { stopWorkers_ = std::move(stop); }

  // OpenDriver: opens the driver, fills the list and opens the selected board (the argument's,
  // when given). A failure is shown; the adapter stays closed and the label says so.
  void Open(const std::optional<std::string>& argument);
  // RefreshBtnClick with the list's index: stops the workers, closes the adapter, rebuilds the
  // list, opens the board at `index` and fills the memo. Failures are shown.
  void Refresh(int index);
  // FormClose: stops the workers, closes the adapter and the driver; failures are swallowed.
  void Close();

  [[nodiscard]] HANDLE Adapter() const { return adapter_; }
  [[nodiscard]] bool AdapterOpen() const { return adapter_ != nullptr; }
  [[nodiscard]] const CvAdapterInfo& Info() const { return info_; }
  [[nodiscard]] const std::string& AdaptersLabel() const { return adaptersLabel_; }
  [[nodiscard]] const std::vector<std::string>& BoardList() const { return boardList_; }
  [[nodiscard]] int Selected() const { return selected_; }
  [[nodiscard]] const std::vector<std::string>& Memo() const { return memo_; }
  [[nodiscard]] std::array<bool, kPages> Pages() const { return VisiblePages(info_.board_class); }
  [[nodiscard]] std::uint32_t AnalogInChannels() const { return info_.analog_in.channels; }
  [[nodiscard]] std::uint32_t AnalogInFifo() const { return info_.analog_in.fifo_size; }

 private:
  void OpenSelected();
  void FillMemo();
  void CloseAdapter();

  std::function<void()> stopWorkers_;
  HANDLE driver_ = nullptr;
  bool driverOpen_ = false;
  HANDLE adapter_ = nullptr;  // null where the window kept -1
  DWORD error_ = 0;
  DWORD adapters_ = 0;
  CvAdapterInfo info_{};
  std::vector<std::string> boardList_;
  int selected_ = 0;
  std::vector<std::string> memo_;
  std::string adaptersLabel_ = "Number of adapters installed: 0";
};

}  // namespace probex
