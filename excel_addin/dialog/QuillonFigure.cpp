#include "QuillonFigure.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>

#include "Assistant.h"
#include "BmpList.h"
#include "DialogIcons.h"

namespace quillon {
namespace {

// One picture of the figure. Arm angles are in degrees from hanging straight down.
struct Pose {
  double hop = 0;   // pixels above the ground
  double tilt = 0;  // degrees, about the nib's tip
  double leftArm = 35, rightArm = 35;
  double eyes = 1;  // 1 open … 0 shut
  QPointF look;     // the pupils' offset
  double mouth = 0;  // 0 a closed smile … 1 wide open
  double star = 0;   // the idea above its head, 0 none … 1 full
};

// The nib's tip stands here in the frame; the body is drawn upwards from it.
constexpr QPointF kTip{36, 132};
constexpr double kArmLength = 17;

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// A rounded surface lit from the front: darker edges across `halfWidth` either side.
QLinearGradient Sheen(double halfWidth, QColor left, double lightAt, QColor light, QColor right) {
  QLinearGradient g(-halfWidth, 0, halfWidth, 0);
  g.setColorAt(0, left);
  g.setColorAt(lightAt, light);
  g.setColorAt(1, right);
  return g;
}

QLinearGradient FeatherBlue(double halfWidth) {
  return Sheen(halfWidth, QColor(45, 105, 190), 0.5, QColor(105, 180, 240), QColor(40, 95, 180));
}

QPainterPath Vane() {
  QPainterPath p;
  p.moveTo(-7, -34);
  p.cubicTo(-27, -46, -30, -88, -12, -112);
  p.quadTo(-3, -122, 8, -121);
  p.cubicTo(24, -104, 27, -56, 7, -34);
  p.closeSubpath();
  return p;
}

void DrawArm(QPainter& g, double side, double angle) {
  const QPointF shoulder(side * 17, -47);
  const double a = qDegreesToRadians(angle);
  const QPointF hand = shoulder + QPointF(side * std::sin(a), std::cos(a)) * kArmLength;
  const QPointF elbow = (shoulder + hand) / 2 + QPointF(side * 2.5, 0);
  QPainterPath arm(shoulder);
  arm.quadTo(elbow, hand);
  g.setBrush(Qt::NoBrush);
  g.setPen(QPen(QColor(28, 56, 110), 2.4, Qt::SolidLine, Qt::RoundCap));
  g.drawPath(arm);
  g.setPen(QPen(QColor(60, 60, 70), 1));
  g.setBrush(Qt::white);
  g.drawEllipse(hand, 3.6, 3.6);
}

void DrawFace(QPainter& g, const Pose& pose) {
  for (const double side : {-1.0, 1.0}) {
    const QPointF eye(side * 8, -76);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(255, 150, 170, 150));
    g.drawEllipse(eye + QPointF(side * 7, 13), 3.6, 2.6);  // the cheek
    if (pose.eyes < 0.2) {
      QPainterPath shut(eye + QPointF(-5, 0));
      shut.quadTo(eye + QPointF(0, 3.5), eye + QPointF(5, 0));
      g.setBrush(Qt::NoBrush);
      g.setPen(QPen(QColor(20, 30, 60), 1.6, Qt::SolidLine, Qt::RoundCap));
      g.drawPath(shut);
      continue;
    }
    const double h = 7 * pose.eyes;
    g.setPen(QPen(QColor(20, 30, 60), 1.2));
    g.setBrush(Qt::white);
    g.drawEllipse(eye, 5.8, h);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(25, 25, 35));
    const QPointF pupil = eye + QPointF(1, 1) + pose.look;
    g.drawEllipse(pupil, 2.8, std::min(3.2, h - 1));
    g.setBrush(Qt::white);
    g.drawEllipse(pupil + QPointF(-1, -1.2), 0.9, 0.9);
  }
  const QPointF mouth(0, -60);
  if (pose.mouth <= 0) {
    QPainterPath smile(mouth + QPointF(-5.5, -1));
    smile.quadTo(mouth + QPointF(0, 5), mouth + QPointF(5.5, -1));
    g.setBrush(Qt::NoBrush);
    g.setPen(QPen(QColor(60, 15, 25), 1.6, Qt::SolidLine, Qt::RoundCap));
    g.drawPath(smile);
    return;
  }
  const double w = 4.8 + 1.6 * pose.mouth, h = 1.6 + 4 * pose.mouth;
  QPainterPath open;
  open.addEllipse(mouth + QPointF(0, 1), w, h);
  g.setPen(QPen(QColor(60, 15, 25), 1.1));
  g.setBrush(QColor(125, 30, 45));
  g.drawPath(open);
  g.save();
  g.setClipPath(open);
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(235, 110, 128));
  g.drawEllipse(mouth + QPointF(0, 1 + h * 0.8), w * 0.6, h * 0.55);  // the tongue
  g.restore();
}

void DrawStar(QPainter& g, double amount) {
  if (amount <= 0) return;
  const QPointF centre(60, 16);
  QPolygonF star;
  for (int i = 0; i < 10; ++i) {
    const double r = (i % 2 ? 3.4 : 8.0) * amount;
    const double a = qDegreesToRadians(-90 + 36 * i + 40 * amount);
    star << centre + QPointF(std::cos(a), std::sin(a)) * r;
  }
  g.setPen(QPen(QColor(190, 130, 0), 1));
  g.setBrush(QColor(255, 212, 59));
  g.drawPolygon(star);
  g.setPen(QPen(QColor(255, 190, 40), 1.2, Qt::SolidLine, Qt::RoundCap));
  for (const QPointF& d : {QPointF(-12, 4), QPointF(10, -9), QPointF(9, 11)}) {
    const QPointF at = centre + d * amount;
    g.drawLine(at - QPointF(1.5, 0), at + QPointF(1.5, 0));
    g.drawLine(at - QPointF(0, 1.5), at + QPointF(0, 1.5));
  }
}

void DrawFigure(QPainter& g, const Pose& pose) {
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(0, 0, 0, 40 - int(pose.hop)));
  const double shadow = 17 - pose.hop * 0.35;
  g.drawEllipse(QPointF(kTip.x(), kTip.y() + 4), shadow, 3.4);
  DrawStar(g, pose.star);

  g.save();
  g.translate(kTip - QPointF(0, pose.hop));
  g.rotate(pose.tilt);

  // The nib and its collar.
  QPainterPath nib;
  nib.moveTo(-7, -31);
  nib.lineTo(7, -31);
  nib.cubicTo(7, -20, 3, -8, 0, 0);
  nib.cubicTo(-3, -8, -7, -20, -7, -31);
  g.setPen(QPen(QColor(110, 75, 10), 1));
  g.setBrush(Sheen(7, QColor(200, 145, 30), 0.45, QColor(250, 220, 120), QColor(185, 130, 25)));
  g.drawPath(nib);
  g.drawLine(QPointF(0, -1.5), QPointF(0, -14));
  g.setBrush(QColor(90, 60, 10));
  g.drawEllipse(QPointF(0, -16), 1.8, 1.8);
  g.setPen(QPen(QColor(80, 90, 105), 1));
  g.setBrush(Sheen(8, QColor(150, 160, 175), 0.5, QColor(235, 240, 248), QColor(140, 150, 165)));
  g.drawRoundedRect(QRectF(-8.5, -39, 17, 9), 2.5, 2.5);

  DrawArm(g, -1, pose.leftArm);

  // The feather: its vane, barbs and shaft.
  const QPainterPath vane = Vane();
  g.setPen(Qt::NoPen);
  g.setBrush(FeatherBlue(28));
  g.drawPath(vane);
  g.save();
  g.setClipPath(vane);
  g.setPen(QPen(QColor(200, 228, 252, 120), 1));
  for (double y = -44; y > -118; y -= 8) {
    const double x = (y + 34) * -0.07;
    g.drawLine(QPointF(x, y), QPointF(x - 30, y + 12));
    g.drawLine(QPointF(x, y), QPointF(x + 30, y + 12));
  }
  g.restore();
  g.setPen(QPen(QColor(25, 55, 115), 1.4));
  g.setBrush(Qt::NoBrush);
  g.drawPath(vane);
  QPainterPath shaft(QPointF(0, -34));
  shaft.quadTo(-2, -80, 6, -119);
  g.setPen(QPen(QColor(235, 244, 255), 1.8, Qt::SolidLine, Qt::RoundCap));
  g.drawPath(shaft);

  DrawFace(g, pose);
  DrawArm(g, 1, pose.rightArm);
  g.restore();
}

QImage FigureImage(const Pose& pose, const QColor& background) {
  QImage image(kFigureWidth, kFigureHeight, QImage::Format_RGB32);
  image.fill(background);
  QPainter g(&image);
  DrawFigure(g, pose);
  return image;
}

// The body animations, frame f of n: each plays forward and back, so its last frame is its
// height and its first the still figure.
Pose AnimPose(int anim, int f, int n) {
  const double t = double(f) / double(n - 1);
  Pose p;
  switch (anim) {
    case 1:  // a wave of the right arm
      p.rightArm = 35 + 115 * Clamp01(t * 1.5) + (t > 0.5 ? 22 * std::sin((t - 0.5) * 4 * M_PI) : 0);
      p.look = QPointF(1.2 * t, -0.6 * t);
      break;
    case 2:  // a bow, eyes shut at the bottom of it
      p.tilt = -9 * t;  // more would leave the frame
      p.eyes = 1 - Clamp01((t - 0.45) * 2.2);
      p.leftArm = p.rightArm = 35 - 20 * t;
      break;
    case 3:  // an idea comes: the star grows above its head
      p.star = Clamp01(t * 1.25);
      p.look = QPointF(1.6 * t, -2.2 * t);
      p.tilt = 4 * t;
      p.leftArm = 35 + 60 * t;
      break;
    default:  // a hop with both arms up
      p.hop = 10 * std::sin(M_PI * t * 0.5);
      p.leftArm = p.rightArm = 35 + 110 * t;
      break;
  }
  return p;
}

// Frame f of a button's face at `origin`: the border and the tint warm up, the symbol lights.
void DrawButtonFace(QPainter& g, QPoint origin, int f, const QColor& background, ButtonSymbol symbol) {
  const double t = double(f) / (kButtonFrames - 1);
  g.save();
  g.translate(origin);
  g.fillRect(QRect(0, 0, kButtonWidth, kButtonHeight), background);
  g.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, 0, kButtonHeight);
  fill.setColorAt(0, QColor(252, 253, 255));
  fill.setColorAt(1, Mix(QColor(222, 226, 232), QColor(178, 212, 246), t));
  g.setPen(QPen(Mix(QColor(140, 146, 156), QColor(40, 100, 190), t), 1));
  g.setBrush(fill);
  g.drawRoundedRect(QRectF(0.5, 0.5, kButtonWidth - 1, kButtonHeight - 1), 6, 6);
  g.translate(15, kButtonHeight / 2.0);
  DrawButtonSymbol(g, symbol, t);
  g.restore();
}

constexpr std::array<double, kMouthFrames> kMouthOpening = {0, 0.45, 0.85, 1, 0.6, 0.9, 0.5, 0.75, 0.3};

}  // namespace

void DrawQuillonStrip(TBmpList& strip, const QColor& background) {
  constexpr int kMaxFrames = 10, kMouthRow = 5 * kFigureHeight;
  static_assert(*std::max_element(std::begin(kAnimFrames), std::end(kAnimFrames)) <= kMaxFrames);
  QImage picture(kMaxFrames * kFigureWidth, kMouthRow + 16 + 4 * kButtonHeight + kTabPictureSize, QImage::Format_RGB32);
  picture.fill(kFigureKey);
  QPainter g(&picture);
  strip.Rectangles.Clear();
  g.drawImage(0, 0, FigureImage(Pose{}, background));
  strip.Rectangles.Add(Rect{0, 0, kFigureWidth, kFigureHeight});
  for (int anim = 1; anim <= 4; ++anim) {
    const int frames = kAnimFrames[anim - 1], y = anim * kFigureHeight;
    for (int f = 0; f < frames; ++f) g.drawImage(f * kFigureWidth, y, FigureImage(AnimPose(anim, f, frames), background));
    strip.Rectangles.Add(Rect{0, y, frames * kFigureWidth, y + kFigureHeight});
  }
  // The mouth's frames are cut from the still figure with its mouth open, so they fit it exactly.
  for (int f = 0; f < kMouthFrames; ++f) {
    Pose talking;
    talking.mouth = kMouthOpening[std::size_t(f)];
    g.drawImage(f * kMouthWidth, kMouthRow, FigureImage(talking, background).copy(kMouthAt.x(), kMouthAt.y(), kMouthWidth, kMouthHeight));
  }
  strip.Rectangles.Add(Rect{0, kMouthRow, kMouthFrames * kMouthWidth, kMouthRow + kMouthHeight});
  const int dummyLeft = kMouthFrames * kMouthWidth + 8;
  strip.Rectangles.Add(Rect{dummyLeft, kMouthRow, dummyLeft + 16, kMouthRow + 16});  // left in the key colour
  int row = kMouthRow + 16;
  for (const ButtonSymbol symbol : {ButtonSymbol::Ok, ButtonSymbol::Cancel, ButtonSymbol::TellMe, ButtonSymbol::Silence}) {
    for (int f = 0; f < kButtonFrames; ++f) DrawButtonFace(g, QPoint(f * kButtonWidth, row), f, background, symbol);
    strip.Rectangles.Add(Rect{0, row, kButtonFrames * kButtonWidth, row + kButtonHeight});
    row += kButtonHeight;
  }
  // The tab pictures over the tabs' own colour, which the dialog's background is.
  const TabPicture tabs[] = {TabPicture::AnalogIn, TabPicture::AnalogOut, TabPicture::DigitalIn, TabPicture::DigitalOut,
                             TabPicture::Counters, TabPicture::Worksheet, TabPicture::Setup, TabPicture::Setup2};
  for (int i = 0; i < 8; ++i) {
    const QRect box(i * kTabPictureSize, row, kTabPictureSize, kTabPictureSize);
    g.fillRect(box, background);
    DrawTabPicture(g, box, tabs[i]);
    strip.Rectangles.Add(Rect{box.left(), box.top(), box.right() + 1, box.bottom() + 1});
  }
  g.end();
  strip.SetPicture(picture);
}

}  // namespace quillon
