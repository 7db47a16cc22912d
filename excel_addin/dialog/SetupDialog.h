// The setup dialog's window over the form's controls (Controls.h): every widget writes its
// value into the form and runs the form's event, then the whole window is read back from the
// form, so the window never holds a value of its own.
#pragma once

#include <QDialog>
#include <QPoint>
#include <array>
#include <functional>
#include <vector>

#include "Assistant.h"
#include "MainForm.h"

class QComboBox;
class QTimer;

namespace quillon {

class TAnimIndexImage;
class TAnimatedButton;
class TBmpList;
class TBubbleHint;
class TIndexedImage;
class TPageControl98;

class TSetupDialog : public QDialog, public SetupDialogView, private AssistantView {
  Q_OBJECT
 public:
  // The form's assistant speaks through the player while the window shows, from the clips of
  // the folder (none: silent).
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

  // The assistant's timers' ticks (their QTimers call these).
  void AnimTimerTimer();
  void SpeechAnimTimerTimer();
  // The bubble's stay is over: it closes, which ends the hint.
  void HintHidePauseOver();
  TBubbleHint& BubbleHint1() { return *bubble_; }
  TAnimIndexImage* Anim(std::int32_t n) const { return anims_[std::size_t(n - 1)]; }
  // Where the cursor goes on the figure, in screen co-ordinates: the form's client point
  // (left of MainSprite + 1, height of MainSprite − 1).
  QPoint FigureCursorPoint() const;
  // Puts the mouse cursor; a test replaces it (an offscreen screen has no cursor to move).
  std::function<void(const QPoint&)> MoveCursor;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Build();
  void BuildAssistant(QWidget* stage);
  void ReleaseAssistant();
  void SyncAssistant();
  // A control's hint through the assistant: shown in the bubble at `at` when it may speak.
  bool ShowControlHint(QWidget* control, const QPoint& at);
  void BubbleHint1StopHint();

  // AssistantView
  void StartMouth() override;
  void StopMouth() override;
  void MouthToBack() override;
  void StartAnim(std::int32_t anim) override;
  void AnimToBack(std::int32_t anim) override;
  void PointAtFigure() override;
  bool ShowFigureHint() override;

  // OK, Cancel and "Tell me ...": faces of the strip with the caption written on them.
  TAnimatedButton* AnimatedButton(const char* name, const char* caption, int sprite);
  void OkButtonClick();
  void CancelButtonClick();

  TMain& main_;
  TPageControl98* pages_ = nullptr;
  std::array<TPageControl98*, 5> inner_{};
  QComboBox* board_ = nullptr;
  TAnimatedButton* speak_ = nullptr;
  // The assistant's timers, following the model's: body animations, mouth, and the bubble's
  // stay, whose end is the bubble closing.
  QTimer* animTimer_ = nullptr;
  QTimer* speechTimer_ = nullptr;
  QTimer* bubbleTimer_ = nullptr;
  // The assistant's pictures: one strip for the still figure, its animations and its mouth.
  TBmpList* strip_ = nullptr;
  TIndexedImage* mainSprite_ = nullptr;
  std::array<TAnimIndexImage*, 4> anims_{};
  TAnimIndexImage* mouth_ = nullptr;
  TAnimatedButton* dummy_ = nullptr;
  TBubbleHint* bubble_ = nullptr;
  TAssistant& assistant_;  // the form's: it outlives the window
  std::vector<std::function<void()>> readers_;  // one per bound widget
  bool syncing_ = false;
};

}  // namespace quillon
