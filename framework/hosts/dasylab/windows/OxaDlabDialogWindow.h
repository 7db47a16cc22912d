// The desktop window of one of the extension's Qt dialogs: the handle the dialog gives the
// host's dialog services, answering the host's list messages for the dialog's lists and handing
// every other message to the dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "dasylab/DlabDesktop.h"

class QComboBox;

namespace oxadl {

class DialogWindow {
 public:
  // Answers a message that is not a list message (-1: not understood).
  using Handler = std::function<std::intptr_t(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)>;

  DialogWindow();
  ~DialogWindow();
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  HWND Handle() const { return window_; }
  // The host's list messages for `control` fill `list`.
  void AddList(std::int32_t control, QComboBox* list) { lists_[control] = list; }
  void SetHandler(Handler other) { other_ = std::move(other); }

 private:
  static std::intptr_t Procedure(HWND window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
  std::intptr_t List(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

  Handler other_;
  std::map<std::int32_t, QComboBox*> lists_;
  HWND window_ = nullptr;
};

}  // namespace oxadl
