/*
 * Routes the messages the host sends to a dialog's desktop window. The window's context pointer
 * leads back to the object; list messages then go to the combo box registered for the control id
 * in wParam, and the others go to the dialog's handler. Where nothing takes a message the answer
 * is -1.
 */
#include "OxaDlabDialogWindow.h"

#include <QComboBox>

namespace oxadl {

// other_ and lists_ are declared before window_, so both already exist if a message arrives while
// the window is being created.
DialogWindow::DialogWindow() : window_(DlabCreateWindow(&Procedure, this)) {}

DialogWindow::~DialogWindow() { DlabDestroyWindow(window_); }

std::intptr_t DialogWindow::Procedure(HWND window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  auto* self = static_cast<DialogWindow*>(DlabWindowContext(window));
  if (self == nullptr) return -1;
  if (message == DLAB_LIST_RESET || message == DLAB_LIST_ADD || message == DLAB_LIST_SELECT)
    return self->List(message, wParam, lParam);
  return self->other_ ? self->other_(message, wParam, lParam) : -1;
}

std::intptr_t DialogWindow::List(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  const auto found = lists_.find(static_cast<std::int32_t>(wParam));
  if (found == lists_.end()) return -1;
  QComboBox* list = found->second;
  switch (message) {
    case DLAB_LIST_RESET: list->clear(); return 0;
    case DLAB_LIST_ADD:
      if (lParam == 0) return -1;
      list->addItem(QString::fromUtf8(reinterpret_cast<const char*>(lParam)));
      // Answers the new item's index: 0 for the first item after a reset.
      return list->count() - 1;
    default:  // DLAB_LIST_SELECT
      // An index outside the list, such as 3 in a list of three, clears the selection.
      list->setCurrentIndex(lParam >= 0 && lParam < list->count() ? static_cast<int>(lParam) : -1);
      return 0;
  }
}

}  // namespace oxadl
