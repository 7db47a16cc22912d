// The setup dialog's window over the form's controls (Controls.h): every widget writes its
// value into the form and runs the form's event, then the whole window is read back from the
// form, so the window never holds a value of its own.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "MainForm.h"

class QComboBox;
class QPushButton;

namespace quillon {

class TPageControl98;

class TSetupDialog : public QDialog, public SetupDialogView {
  Q_OBJECT
public:
  explicit TSetupDialog(TMain& main, QWidget* parent = nullptr);
  ~TSetupDialog() override;

  bool ShowModal() override;
  // Reads every widget back from the form.
  void Sync();

  TPageControl98* MainPageControl() const { return pages_; }
  // The inner page control of a subsystem's tab.
  TPageControl98* InnerPages(Page page) const { return inner_[std::size_t(page)]; }

private:
  void Build();
  void OkButtonClick();
  void CancelButtonClick();

  TMain& main_;
  TPageControl98* pages_ = nullptr;
  std::array<TPageControl98*, 5> inner_{};
  QComboBox* board_ = nullptr;
  std::vector<std::function<void()>> readers_;  // one per bound widget
  bool syncing_ = false;
};

}  // namespace quillon
