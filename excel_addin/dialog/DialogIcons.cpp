/*
 * Draws small vector pictures with QPainter: tab pictures inside a given box, and button symbols
 * around the painter's origin. Two switches choose the picture and set pens and brushes, while
 * helpers build the shapes that need more than a few calls. The helpers leave their own pen and
 * brush on the painter; the two public functions save and restore its state around them, so the
 * caller's settings survive. Button symbols also take a t, which Mix turns into a colour between a
 * dull and a bright one.
 */
#include "DialogIcons.h"

#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>

#include <cmath>

namespace quillon {
namespace {

// A small screen: the picture of an input, whose signal shows on it.
void Screen(QPainter& g, const QRectF& b) {
  // The half-pixel inset puts the one-pixel outline on pixel centres, so it stays sharp under
  // antialiasing. A 16-pixel box gives a screen 15 wide and 13 high.
  g.setPen(QPen(QColor(40, 48, 58), 1));
  g.setBrush(QColor(22, 40, 34));
  g.drawRoundedRect(b.adjusted(0.5, 1.5, -0.5, -1.5), 2, 2);
}

// Samples the curve at 25 points joined by 24 straight pieces; 1.5 cycles thus get 16 pieces a
// cycle.
QPainterPath Sine(const QRectF& b, double amplitude, double cycles) {
  QPainterPath p;
  for (int i = 0; i <= 24; ++i) {
    const double x = b.left() + b.width() * i / 24.0;
    // Subtracted because the painter's y grows downwards: a positive sine must rise on the
    // picture.
    const double y = b.center().y() - amplitude * std::sin(2 * M_PI * cycles * i / 24.0);
    i ? p.lineTo(x, y) : p.moveTo(x, y);
  }
  return p;
}

QPainterPath Pulses(const QRectF& b, int highs) {
  QPainterPath p(QPointF(b.left(), b.bottom()));
  // Highs and lows are one step wide each, with half a step of low at both ends. For a width of 11
  // and two highs the step is 2.75, and the highs run from 1.375 to 4.125 and from 6.875 to 9.625.
  const double step = b.width() / (2 * highs);
  for (int i = 0; i < highs; ++i) {
    const double x = b.left() + (2 * i + 0.5) * step;
    p.lineTo(x, b.bottom());
    p.lineTo(x, b.top());
    p.lineTo(x + step, b.top());
    p.lineTo(x + step, b.bottom());
  }
  p.lineTo(b.right(), b.bottom());
  return p;
}

// An arrow's head pointing right at `tip`.
void ArrowHead(QPainter& g, QPointF tip, const QColor& c) {
  g.setPen(Qt::NoPen);
  g.setBrush(c);
  g.drawPolygon(QPolygonF{tip, tip + QPointF(-4, -3), tip + QPointF(-4, 3)});
}

// Sixteen points 22.5 degrees apart, alternately at r and 0.72 r, make eight pointed teeth. The
// hole is cut out of the path rather than painted, so whatever lies behind the gear shows through
// it.
void Gear(QPainter& g, QPointF c, double r) {
  QPainterPath teeth;
  for (int i = 0; i < 16; ++i) {
    const double a = qDegreesToRadians(22.5 * i);
    const double rr = i % 2 ? r * 0.72 : r;
    const QPointF p = c + QPointF(std::cos(a), std::sin(a)) * rr;
    i ? teeth.lineTo(p) : teeth.moveTo(p);
  }
  teeth.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(c, r * 0.3, r * 0.3);
  g.setPen(QPen(QColor(70, 78, 90), 0.8));
  g.setBrush(QColor(150, 160, 175));
  g.drawPath(teeth.subtracted(hole));
}

void Balloon(QPainter& g, const QColor& fill) {
  QPainterPath p;
  p.addRoundedRect(QRectF(-7, -6, 14, 9.5), 4, 4);
  QPainterPath tail;
  tail.addPolygon(QPolygonF{QPointF(-3, 2), QPointF(-5, 7), QPointF(1, 2.5)});
  g.setPen(QPen(QColor(30, 60, 120), 1));
  g.setBrush(fill);
  // United into one path, so the outline runs round body and tail without a line across their
  // joint.
  g.drawPath(p.united(tail));
  g.setPen(QPen(QColor(30, 60, 120), 1.2, Qt::SolidLine, Qt::RoundCap));
  // A point is drawn as a dot of the pen's width; the round cap makes it a disc.
  for (double x : {-3.5, 0.0, 3.5}) g.drawPoint(QPointF(x, -1.3));
}

}  // namespace

// Blends each channel linearly and gives an opaque colour, whatever the alpha of a and b. Halfway
// from (40, 120, 50) to (30, 170, 60) is (35, 145, 55). t is not clamped here.
QColor Mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

void DrawTabPicture(QPainter& g, const QRectF& b, TabPicture picture) {
  g.save();
  g.setRenderHint(QPainter::Antialiasing);
  // Keeps the signal clear of the screen's frame: 11 by 8 in a 16-pixel box, where a sine of
  // amplitude 3.2 leaves 0.8 above and below for the pen.
  const QRectF inner = b.adjusted(2.5, 4, -2.5, -4);
  switch (picture) {
    case TabPicture::AnalogIn:  // a sine on a screen
      Screen(g, b);
      g.setBrush(Qt::NoBrush);
      g.setPen(QPen(QColor(90, 240, 120), 1.3));
      g.drawPath(Sine(inner, 3.2, 1.5));
      break;
    case TabPicture::AnalogOut: {  // a sine sent out to the right
      // The wave is 11 wide and stops at 11.5 from the left, which is where the back of the
      // arrow's head begins: its tip is at 15.5 and it is 4 long.
      const QRectF wave(b.left() + 0.5, b.top() + 3, b.width() - 5, b.height() - 6);
      g.setBrush(Qt::NoBrush);
      g.setPen(QPen(QColor(215, 110, 20), 1.6, Qt::SolidLine, Qt::RoundCap));
      g.drawPath(Sine(wave, 4, 1.25));
      ArrowHead(g, QPointF(b.right() - 0.5, b.center().y()), QColor(215, 110, 20));
      break;
    }
    case TabPicture::DigitalIn:  // pulses on a screen
      Screen(g, b);
      g.setBrush(Qt::NoBrush);
      g.setPen(QPen(QColor(110, 200, 255), 1.2));
      g.drawPath(Pulses(inner, 2));
      break;
    case TabPicture::DigitalOut: {  // a row of lamps, two lit
      g.setPen(QPen(QColor(60, 60, 60), 0.8));
      g.setBrush(QColor(70, 74, 80));
      g.drawRoundedRect(b.adjusted(0.5, 4.5, -0.5, -4.5), 2, 2);
      const QColor lamps[] = {QColor(255, 70, 60), QColor(120, 120, 120), QColor(90, 230, 90)};
      for (int i = 0; i < 3; ++i) {
        g.setBrush(lamps[i]);
        g.drawEllipse(QPointF(b.left() + 3.5 + 4.5 * i, b.center().y()), 1.9, 1.9);
      }
      break;
    }
    case TabPicture::Counters: {  // a stop watch
      // One pixel below the middle, to make room for the knob on top. The dial is drawn after the
      // knob and covers its lower edge.
      const QPointF c = b.center() + QPointF(0, 1);
      g.setPen(QPen(QColor(60, 60, 70), 1));
      g.setBrush(QColor(200, 205, 215));
      g.drawRect(QRectF(c.x() - 1.5, b.top() + 0.5, 3, 2.5));
      g.setBrush(Qt::white);
      g.drawEllipse(c, 6.5, 6.5);
      g.setPen(QPen(QColor(200, 40, 40), 1.3, Qt::SolidLine, Qt::RoundCap));
      g.drawLine(c, c + QPointF(3, -3.5));
      g.setPen(QPen(QColor(40, 40, 50), 1.2, Qt::SolidLine, Qt::RoundCap));
      g.drawLine(c, c + QPointF(0, 4));
      break;
    }
    case TabPicture::Worksheet: {  // a sheet of cells with a green header row
      const QRectF sheet = b.adjusted(1.5, 1.5, -1.5, -1.5);
      g.setPen(QPen(QColor(80, 90, 100), 1));
      g.setBrush(Qt::white);
      g.drawRect(sheet);
      g.fillRect(QRectF(sheet.left() + 0.5, sheet.top() + 0.5, sheet.width() - 1, 3), QColor(70, 160, 90));
      g.setPen(QPen(QColor(160, 170, 180), 0.7));
      // In a 16-pixel box the sheet runs from 1.5 to 14.5, so the rows fall at 8, 11 and 14 and
      // the columns at 6, 10 and 14. The columns start at 5, just under the header.
      for (double y = sheet.top() + 6.5; y < sheet.bottom(); y += 3) g.drawLine(QPointF(sheet.left(), y), QPointF(sheet.right(), y));
      for (double x = sheet.left() + 4.5; x < sheet.right(); x += 4) g.drawLine(QPointF(x, sheet.top() + 3.5), QPointF(x, sheet.bottom()));
      break;
    }
    case TabPicture::Setup:  // a gear
      Gear(g, b.center(), 7);
      break;
    case TabPicture::Setup2: {  // three sliders
      for (int i = 0; i < 3; ++i) {
        const double x = b.left() + 3.5 + 4.5 * i;
        g.setPen(QPen(QColor(90, 95, 105), 1.2));
        g.drawLine(QPointF(x, b.top() + 2), QPointF(x, b.bottom() - 2));
        g.setPen(QPen(QColor(30, 70, 140), 0.8));
        g.setBrush(QColor(100, 160, 235));
        // The remainder staggers the knobs: their tops lie 7, 10.5 and 3.5 below the box's top.
        g.drawRoundedRect(QRectF(x - 2, b.top() + 3.5 + 3.5 * ((i + 1) % 3), 4, 3), 1, 1);
      }
      break;
    }
  }
  g.restore();
}

// The caller moves the origin to the symbol's centre first; the coordinates here are offsets from
// it.
void DrawButtonSymbol(QPainter& g, ButtonSymbol symbol, double t) {
  g.save();
  g.setRenderHint(QPainter::Antialiasing);
  const auto mix = [t](const QColor& a, const QColor& b) { return Mix(a, b, t); };
  switch (symbol) {
    case ButtonSymbol::Ok:
      g.setPen(QPen(mix(QColor(40, 120, 50), QColor(30, 170, 60)), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      g.drawPolyline(QPolygonF{QPointF(-5, 0), QPointF(-1.5, 4), QPointF(5.5, -5)});
      break;
    case ButtonSymbol::Cancel:
      g.setPen(QPen(mix(QColor(150, 40, 40), QColor(215, 40, 40)), 2.4, Qt::SolidLine, Qt::RoundCap));
      g.drawLine(QPointF(-4.5, -4.5), QPointF(4.5, 4.5));
      g.drawLine(QPointF(-4.5, 4.5), QPointF(4.5, -4.5));
      break;
    case ButtonSymbol::TellMe:
      Balloon(g, mix(QColor(235, 240, 250), QColor(255, 250, 190)));
      break;
    case ButtonSymbol::Silence:
      Balloon(g, mix(QColor(235, 240, 250), QColor(255, 250, 190)));
      g.setPen(QPen(QColor(200, 40, 40), 1.8, Qt::SolidLine, Qt::RoundCap));
      // Drawn after the balloon so that it crosses it out; its red does not change with t.
      g.drawLine(QPointF(-6.5, 5.5), QPointF(6.5, -6.5));
      break;
  }
  g.restore();
}

}  // namespace quillon
