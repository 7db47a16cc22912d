/*
 * Replaces the application's tool tips with a speech bubble window. An application-wide event
 * filter catches tool-tip events and hands them to ShowHint, which measures the text with CalcHint
 * and passes the resulting rectangle to ActivateHint for placing, masking and showing. Mask and
 * painting both derive from BubblePath, so the visible shape and the drawn one agree. The settings
 * and the stop handler are shared by the whole application, not kept per object.
 */
#include "BubbleHint.h"

#include <QApplication>
#include <QBitmap>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace quillon {
namespace {

QRect ToQRect(const HintRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
// QRect::right() is left + width - 1, so the edges are built from the size instead: left 10 and
// width 20 give a right edge of 30, not 29.
HintRect ToHint(const QRect& r) { return HintRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// Red sits in the lowest byte, so 0xFF8000 is red 0, green 128, blue 255.
QColor FromColorRef(std::uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// The half-tone of the shadow: alternating black and white pixels.
QBrush Checkerboard() {
  QBitmap bits(8, 8);
  bits.fill(Qt::color0);
  QPainter painter(&bits);
  for (int y = 0; y < 8; ++y)
    for (int x = (y & 1); x < 8; x += 2) painter.drawPoint(x, y);
  // Painting has to be finished before the bitmap is handed to the brush.
  painter.end();
  return QBrush(Qt::black, bits);
}

Qt::Alignment TextFlags(THintAlignment alignment) {
  switch (alignment) {
    case THintAlignment::taRightJustify: return Qt::AlignRight;
    case THintAlignment::taCenter: return Qt::AlignHCenter;
    case THintAlignment::taLeftJustify: break;
  }
  return Qt::AlignLeft;
}

}  // namespace

TBubbleHintWindow::TBubbleHintWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setEnabled(false);
}

QRect TBubbleHintWindow::CalcHint(int max_width, const QString& text, const QPoint& at) const {
  // The zero height does not cut the text: boundingRect uses the width for wrapping and lets the
  // result grow downwards as needed.
  const QRect measured = fontMetrics().boundingRect(QRect(0, 0, max_width, 0), Qt::TextWordWrap | Qt::AlignHCenter, text);
  return ToQRect(CalcHintRect(ToHint(measured.translated(at))));
}

void TBubbleHintWindow::ActivateHint(const QRect& rect, const QString& text, QWidget* main_form) {
  text_ = text;
  const BubbleHintSettings& settings = ApplicationBubbleSettings();
  // Declared outside the branch because fixed_point may refer to it until PlaceBubble returns.
  HintPoint fixed{};
  const HintPoint* fixed_point = nullptr;
  if (settings.Fixed() && main_form) {
    const QPoint global = main_form->mapToGlobal(QPoint(settings.FixedLeft, settings.FixedTop));
    fixed = HintPoint{global.x(), global.y()};
    fixed_point = &fixed;
  }
  const BubblePlacement placement = PlaceBubble(ToHint(rect), settings, fixed_point);
  side_ = placement.side;
  setGeometry(ToQRect(placement.rect));
  // Must follow the new side and geometry, since BubblePath reads side_, width() and height(); an
  // earlier call would cut the window to the previous hint's shape.
  setMask(BubbleRegion());
  show();
  raise();
}

QPainterPath TBubbleHintWindow::BubblePath() const {
  const int w = width(), h = height();
  QPainterPath body;
  body.addRoundedRect(ToQRect(BubbleBody(w, h)), 15, 15);
  QPolygon tail;
  for (const HintPoint& p : BubbleTail(w, h, side_)) tail << QPoint(p.x, p.y);
  QPainterPath tail_path;
  tail_path.addPolygon(tail);
  tail_path.closeSubpath();
  // Uniting the two shapes removes the edge where the tail meets the body, so the outline drawn
  // later does not cross the joint.
  return body.united(tail_path);
}

QRegion TBubbleHintWindow::BubbleRegion() const {
  const QRegion bubble(BubblePath().toFillPolygon().toPolygon());
  // The shifted copy keeps the shadow inside the mask; with the bubble alone it would be clipped
  // away.
  return bubble.united(bubble.translated(kBubbleShadowOffset, kBubbleShadowOffset));
}

void TBubbleHintWindow::paintEvent(QPaintEvent*) {
  const BubbleHintSettings& settings = ApplicationBubbleSettings();
  const QPainterPath bubble = BubblePath();
  QPainter painter(this);
  painter.fillPath(bubble.translated(kBubbleShadowOffset, kBubbleShadowOffset).subtracted(bubble), Checkerboard());
  painter.fillPath(bubble, FromColorRef(settings.Color));
  painter.setPen(QPen(Qt::darkGray, 1));
  painter.drawPath(bubble);
  // The text's own rectangle, as measured for CalcHint, then placed inside the body.
  const HintRect text = BubbleTextRect(HintRect{0, 0, width() - 60, height() - 64}, settings.TextAlignment);
  painter.setPen(Qt::black);
  painter.drawText(ToQRect(text), static_cast<int>(TextFlags(settings.TextAlignment)) | Qt::TextWordWrap, text_);
}

void TBubbleHintWindow::hideEvent(QHideEvent*) {
  // Runs whenever the window is hidden, whether by a key press, an empty hint or other code.
  if (TBubbleHint::OnStopHint()) TBubbleHint::OnStopHint()(this);
}

std::function<void(TBubbleHintWindow*)>& TBubbleHint::OnStopHint() {
  static std::function<void(TBubbleHintWindow*)> handler;
  return handler;
}

TBubbleHint::TBubbleHint(QObject* parent) : QObject(parent) {
  // Handler and pinned point are shared, so creating another TBubbleHint resets them for existing
  // ones too. Set both after construction.
  OnStopHint() = nullptr;
  Settings().FixedLeft = -1;
  Settings().FixedTop = -1;
  if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

TBubbleHint::~TBubbleHint() {
  // The application object may already be gone when this one is destroyed.
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void TBubbleHint::ShowHint(QWidget* widget, const QString& text, const QPoint& at) {
  if (text.isEmpty()) {
    window_.hide();
    return;
  }
  const QScreen* screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
  // A third of the screen's width, so 640 on a screen 1920 wide.
  const int max_width = screen ? screen->geometry().width() / 3 : 300;
  window_.ActivateHint(window_.CalcHint(max_width, text, at), text, main_form_);
}

bool TBubbleHint::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ToolTip: {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (!widget) break;
      auto* help = static_cast<QHelpEvent*>(event);
      ShowHint(widget, widget->toolTip(), help->globalPos());
      // Ends the event here, so Qt does not show its own tip as well. Key presses below are only
      // observed and still reach their widget.
      return true;
    }
    case QEvent::KeyPress:
      if (window_.isVisible()) window_.hide();
      break;
    default: break;
  }
  return false;
}

}  // namespace quillon
