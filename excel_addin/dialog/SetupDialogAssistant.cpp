// The dialog's assistant: its figures, mouth and credits button over one drawn strip, its
// timers, and the bubble in which the dialog's hints show while it speaks.
#include <QApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QTimer>

#include "BmpList.h"
#include "BubbleHint.h"
#include "QuillonFigure.h"
#include "SetupDialog.h"
#include "SpriteControls.h"

namespace quillon {
namespace {

// The application has one stop-hint handler; it belongs to the dialog that set it.
struct StopHintForwarder {
  TSetupDialog* dialog;
  std::function<void(TBubbleHintWindow*)> call;
  void operator()(TBubbleHintWindow* window) const { call(window); }
};

// The bubble opens at this point of the dialog, beside the figure's mouth.
constexpr int kBubbleLeft = 58, kBubbleTop = 120;
// The figure's place on its stage, with room below for the credits button.
constexpr int kFigureTop = 12;

}  // namespace

void TSetupDialog::BuildAssistant(QWidget* stage) {
  stage->setObjectName("AssistantStage");
  stage->setFixedSize(kFigureWidth, kFigureTop + kFigureHeight + 24);
  strip_ = new TBmpList(this);
  DrawQuillonStrip(*strip_, palette().color(QPalette::Window));

  mainSprite_ = new TIndexedImage(stage);
  mainSprite_->setObjectName("MainSprite");
  mainSprite_->SetBmpList(strip_);
  mainSprite_->SetImageIndex(kStillSprite);
  mainSprite_->move(0, kFigureTop);
  for (std::int32_t n = 1; n <= 4; ++n) {
    auto* anim = new TAnimIndexImage(stage);
    anim->setObjectName(QString("Anim%1").arg(n));
    anim->AutoSize = true;
    anim->TransparentColor = kFigureKey;  // opaque: the figure in front hides the others
    anim->SetNumGlyphs(kAnimFrames[n - 1]);
    anim->SetInterval(kAnimInterval[n - 1]);
    anim->SetBmpList(strip_);
    anim->SetImageIndex(kFirstAnimSprite + n - 1);
    anim->move(0, kFigureTop);
    anim->setProperty("tag", 3);
    anim->OnStop = [this, n] {
      assistant_.AnimStop(n);
      SyncAssistant();
    };
    anim->lower();
    anims_[std::size_t(n - 1)] = anim;
  }
  mouth_ = new TAnimIndexImage(stage);
  mouth_->setObjectName("Mouth");
  mouth_->AutoSize = true;
  mouth_->TransparentColor = kFigureKey;
  mouth_->SetNumGlyphs(kMouthFrames);
  mouth_->SetInterval(kMouthInterval);
  mouth_->SetBmpList(strip_);
  mouth_->SetImageIndex(kMouthSprite);
  mouth_->move(kMouthAt + QPoint(0, kFigureTop));
  mouth_->setProperty("tag", kWelcomeClip);
  mouth_->setToolTip(QString::fromUtf8(kWelcomeText));
  mouth_->setCursor(Qt::PointingHandCursor);
  mouth_->OnClick = [this] {
    assistant_.MouthClick();
    SyncAssistant();
  };
  // A see-through button whose hint is the credits; it never shows it itself.
  dummy_ = new TAnimatedButton(stage);
  dummy_->setObjectName("TraspDummy");
  dummy_->TransparentColor = kFigureKey;
  dummy_->SetBmpList(strip_);
  dummy_->SetImageIndex(kDummySprite);
  dummy_->setGeometry((kFigureWidth - 16) / 2, kFigureTop + kFigureHeight + 4, 16, 16);
  dummy_->setProperty("tag", 0);
  dummy_->setProperty("showHint", false);
  dummy_->setToolTip(QString::fromUtf8(kCreditsText));

  bubble_ = new TBubbleHint(this);
  bubble_->SetMainForm(this);
  TBubbleHint::Settings().FixedLeft = kBubbleLeft;
  TBubbleHint::Settings().FixedTop = kBubbleTop;
  TBubbleHint::OnStopHint() = StopHintForwarder{this, [this](TBubbleHintWindow* window) {
                                                  if (window == &bubble_->Window()) BubbleHint1StopHint();
                                                }};
  MoveCursor = [](const QPoint& at) { QCursor::setPos(at); };

  animTimer_ = new QTimer(this);
  speechTimer_ = new QTimer(this);
  bubbleTimer_ = new QTimer(this);
  bubbleTimer_->setSingleShot(true);
  connect(animTimer_, &QTimer::timeout, this, &TSetupDialog::AnimTimerTimer);
  connect(speechTimer_, &QTimer::timeout, this, &TSetupDialog::SpeechAnimTimerTimer);
  connect(bubbleTimer_, &QTimer::timeout, this, &TSetupDialog::HintHidePauseOver);
  assistant_.SetView(this);
}

void TSetupDialog::ReleaseAssistant() {
  auto& stop = TBubbleHint::OnStopHint();
  if (const auto* mine = stop.target<StopHintForwarder>(); mine && mine->dialog == this) stop = nullptr;
  if (assistant_.View() == static_cast<AssistantView*>(this)) {  // a newer window may have taken over
    assistant_.SetView(nullptr);
    assistant_.SetVoice(MakeSilentPlayer(), std::nullopt);  // the window's player goes with it
  }
  bubbleTimer_->stop();
}

void TSetupDialog::showEvent(QShowEvent* event) {
  assistant_.FormShow();
  SyncAssistant();
  QDialog::showEvent(event);
  (void)assistant_.FormResize(corvane::registry::Store());
  SyncAssistant();
}

void TSetupDialog::hideEvent(QHideEvent* event) {
  bubbleTimer_->stop();
  bubble_->Window().hide();
  assistant_.FormHide();
  SyncAssistant();
  QDialog::hideEvent(event);
}

void TSetupDialog::AnimTimerTimer() {
  assistant_.AnimTimerTimer();
  SyncAssistant();
}

void TSetupDialog::SpeechAnimTimerTimer() {
  assistant_.SpeechAnimTimerTimer();
  SyncAssistant();
}

void TSetupDialog::HintHidePauseOver() { bubble_->Window().hide(); }

void TSetupDialog::BubbleHint1StopHint() {
  bubbleTimer_->stop();
  assistant_.BubbleHint1StopHint();
  SyncAssistant();
}

void TSetupDialog::SyncAssistant() {
  const auto follow = [](QTimer* timer, const AssistantTimer& model) {
    timer->setInterval(int(model.interval));
    const bool run = model.enabled && model.interval > 0;  // a timer of interval 0 never ticks
    if (run != timer->isActive()) run ? timer->start() : timer->stop();
  };
  follow(animTimer_, assistant_.AnimTimer);
  follow(speechTimer_, assistant_.SpeechAnimTimer);
  if (const QString caption = QString::fromStdString(assistant_.SpeakCaption); caption != speak_->Caption())
    speak_->SetCaption(caption);
  if (const int face = assistant_.SpeechOn ? kSilenceSprite : kTellMeSprite; face != speak_->ImageIndex()) speak_->SetImageIndex(face);
  if (assistant_.HelpCursor) setCursor(Qt::WhatsThisCursor);
  else unsetCursor();
  const QString hint = QString::fromStdString(assistant_.SpriteHint);
  mainSprite_->setToolTip(hint);
  mainSprite_->setProperty("tag", assistant_.SpriteTag);
  for (TAnimIndexImage* anim : anims_) anim->setToolTip(hint);
}

QPoint TSetupDialog::FigureCursorPoint() const {
  return mapToGlobal(QPoint(mainSprite_->mapTo(this, QPoint(0, 0)).x() + 1, mainSprite_->height() - 1));
}

// A control's tool tip is the assistant's hint: shown while speech is on, for controls with a
// tag. A part of a control (a spin edit's text field) speaks for the control.
bool TSetupDialog::ShowControlHint(QWidget* control, const QPoint& at) {
  while (control != this && !control->property("tag").isValid()) control = control->parentWidget();
  if (!assistant_.ShowHints || control->property("showHint") == QVariant(false)) return false;
  const std::int32_t tag = control->property("tag").isValid() ? control->property("tag").toInt() : 0;
  const QString hint = control->toolTip();
  if (!assistant_.ShowHintHandler(hint.toStdString(), tag)) {
    bubble_->Window().hide();
    SyncAssistant();
    return false;
  }
  bubble_->ShowHint(control, hint, at);
  bubbleTimer_->start(int(assistant_.HintHidePauseMs));
  SyncAssistant();
  return true;
}

bool TSetupDialog::eventFilter(QObject* watched, QEvent* event) {
  auto* w = qobject_cast<QWidget*>(watched);
  if (event->type() != QEvent::ToolTip || !w || w->window() != this) return false;
  (void)ShowControlHint(w, static_cast<QHelpEvent*>(event)->globalPos());
  return true;  // the dialog's hints are the assistant's bubbles, or none
}

void TSetupDialog::StartMouth() {
  mouth_->raise();
  mouth_->SetActive(true);
}

void TSetupDialog::StopMouth() { mouth_->SetActive(false); }

void TSetupDialog::MouthToBack() { mouth_->lower(); }

void TSetupDialog::StartAnim(std::int32_t anim) {
  if (anim < 1 || anim > 4) return;
  anims_[std::size_t(anim - 1)]->raise();
  anims_[std::size_t(anim - 1)]->SetActive(true);
}

void TSetupDialog::AnimToBack(std::int32_t anim) {
  if (anim >= 1 && anim <= 4) anims_[std::size_t(anim - 1)]->lower();
}

void TSetupDialog::PointAtFigure() {
  if (MoveCursor) MoveCursor(FigureCursorPoint());
  bubbleTimer_->stop();
  bubble_->Window().hide();
}

bool TSetupDialog::ShowFigureHint() {
  SyncAssistant();
  return ShowControlHint(mainSprite_, FigureCursorPoint());
}

}  // namespace quillon
