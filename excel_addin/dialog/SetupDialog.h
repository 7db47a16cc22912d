// The setup dialog's window over the form's controls (Controls.h): every widget writes its
// value into the form and runs the form's event, then the whole window is read back from the
// form, so the window never holds a value of its own.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "Assistant.h"
#include "MainForm.h"

class QComboBox;
class QPushButton;
class QTimer;

namespace quillon {

class TPageControl98;

class TSetupDialog : public QDialog, public SetupDialogView {
  Q_OBJECT
public:
  // The assistant speaks through the player, from the clips of the folder (none: silent).
  explicit TSetupDialog(TMain& main, std::unique_ptr<ClipPlayer> player = MakeSilentPlayer(),
                        std::optional<SpeechLibrary> clips = std::nullopt, QWidget* parent = nullptr);
  ~TSetupDialog() override;

  bool ShowModal() override;
  // Reads every widget back from the form.
  void Sync();

  TPageControl98* MainPageControl() const { return pages_; }
  TAssistant& Assistant() { return assistant_; }
  QTimer* AnimTimer() const { return animTimer_; }
  QTimer* SpeechAnimTimer() const { return speechTimer_; }
  // The application's tool tips inside the dialog: the assistant's show-hint event.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The inner page control of a subsystem's tab.
  TPageControl98* InnerPages(Page page) const { return inner_[std::size_t(page)]; }

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  void Build();
  void SyncAssistant();
  void OkButtonClick();
  void CancelButtonClick();

  TMain& main_;
  TPageControl98* pages_ = nullptr;
  std::array<TPageControl98*, 5> inner_{};
  QComboBox* board_ = nullptr;
  QPushButton* speak_ = nullptr;
  // The assistant's timers, following the model's: body animations, mouth, and the bubble's
  // stay, whose end is the bubble closing.
  QTimer* animTimer_ = nullptr;
  QTimer* speechTimer_ = nullptr;
  QTimer* bubbleTimer_ = nullptr;
  TAssistant assistant_;
  std::vector<std::function<void()>> readers_;  // one per bound widget
  bool syncing_ = false;
};

}  // namespace quillon
