/*
 * Draws the small controls of a channel strip and turns left clicks into callbacks. The state kept
 * in the base class decides the picture and, for the arrows, whether a click counts; SetState()
 * changes it and asks for a repaint. A channel reports as soon as it is pressed, an arrow only on
 * the release that follows its own press.
 */
#include "OxaDlabStripControls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "OxaDlabSetupModels.h"

namespace oxadl {

StripControl::StripControl(QWidget* parent, int width, int height) : QWidget(parent) {
  setFixedSize(width, height);
  setProperty("state", 0);
}

void StripControl::SetState(std::uint16_t state) {
  // Redrawing the whole strip sets every state again; places that did not change skip the repaint.
  if (state == state_) return;
  state_ = state;
  setProperty("state", static_cast<int>(state));
  update();
}

ChannelControl::ChannelControl(QWidget* parent, int place) : StripControl(parent, 22, 30), place_(place) {
  setFocusPolicy(Qt::ClickFocus);
  SetState(kChannelAbsent);
}

// The pictures: a lit plug for the current channel, a plain one for the others, an empty socket.
void ChannelControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's width and height.
  // In the 22 by 30 control the frame is 19 by 27 from (1, 1), so its line ends at (20, 28) and
  // leaves an even margin.
  const QRect frame = rect().adjusted(1, 1, -2, -2);
  switch (State()) {
    case kChannelSelected:
      p.fillRect(frame, palette().highlight());
      p.setPen(palette().color(QPalette::Dark));
      p.drawRect(frame);
      p.fillRect(frame.adjusted(6, 6, -6, -12), palette().highlightedText());
      break;
    case kChannelPresent:
      p.fillRect(frame, palette().button());
      p.setPen(palette().color(QPalette::Dark));
      p.drawRect(frame);
      p.fillRect(frame.adjusted(6, 6, -6, -12), palette().color(QPalette::Dark));
      break;
    default:
      p.setPen(QPen(palette().color(QPalette::Mid), 1, Qt::DotLine));
      p.drawRect(frame);
      break;
  }
}

void ChannelControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Absent and selected places report too; the receiver decides by the state passed along.
  if (pressed) pressed(*this, State());
}

LessMoreControl::LessMoreControl(QWidget* parent, bool more) : StripControl(parent, 24, 32) {
  SetState(more ? kMoreDisabled : kLessDisabled);
}

// An arrow to the left (less) or right (more): grey when disabled, sunken while pressed.
void LessMoreControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const std::uint16_t state = State();
  // Relies on the order of the state codes: those for less lie below kMoreDisabled, with
  // kLessPressed the highest of them. The mouse handlers compare in the same way.
  const bool more = state >= kMoreDisabled;
  const bool disabled = state == kLessDisabled || state == kMoreDisabled;
  const bool down = state == kLessPressed || state == kMorePressed;
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.fillRect(frame, down ? palette().dark() : palette().button());
  p.setPen(palette().color(down ? QPalette::Shadow : QPalette::Dark));
  p.drawRect(frame);
  // At a width of 24 the left arrow runs from x 16 to its tip at 6, the right one from 8 to 18.
  const qreal mid = height() / 2.0, tip = more ? width() - 6.0 : 6.0, back = more ? 8.0 : width() - 8.0;
  QPainterPath arrow;
  arrow.moveTo(back, mid - 8);
  arrow.lineTo(tip, mid);
  arrow.lineTo(back, mid + 8);
  arrow.closeSubpath();
  p.fillPath(arrow, disabled ? palette().mid() : palette().windowText());
}

void LessMoreControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const std::uint16_t state = State();
  if (state == kLessDisabled || state == kMoreDisabled) return;
  SetState(state <= kLessPressed ? kLessPressed : kMorePressed);
  captured_ = true;
}

void LessMoreControl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !captured_) return;
  captured_ = false;
  const std::uint16_t state = State();
  // The owner may have disabled the arrow between press and release; the click is then dropped.
  if (state == kLessDisabled || state == kMoreDisabled) return;
  const bool more = state > kLessPressed;
  // Set before the callback, which may redraw the strip and disable this arrow; setting it
  // afterwards would undo that.
  SetState(more ? kMoreEnabled : kLessEnabled);
  if (activated) activated(more);
}

}  // namespace oxadl
