// The controls that show sprites of a strip: a still picture, a sprite played as a short
// animation, a button whose face animates under the mouse, and a background tiled over a form.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

#include "BmpList.h"
#include "SpriteModel.h"

namespace quillon {

// What every sprite client shares: its strip, its sprite index (kept until a strip comes) and
// the copy of its sprite, reloaded when the strip changes and dropped when the strip goes.
class SpriteSource {
 public:
  explicit SpriteSource(std::function<void()> reloaded);
  void SetBmpList(TBmpList* strip);
  [[nodiscard]] TBmpList* BmpList() const { return link_.Sender(); }
  // An index past the strip's sprites is ignored (the sprite stays); -1 clears it.
  void SetImageIndex(int index);
  [[nodiscard]] int ImageIndex() const { return index_; }
  [[nodiscard]] const QImage& Sprite() const { return sprite_; }

 private:
  void Reload();
  TBmpListChangeLink link_;
  std::function<void()> reloaded_;
  int index_ = -1;
  QImage sprite_;
};

enum class TProgressStage { psStarting, psRunning, psEnding };

// What a picture tells the control that shows it while it is being drawn in steps.
struct TProgressNotice {
  TProgressStage stage = TProgressStage::psRunning;
  std::uint8_t percent_done = 0;
  bool redraw_now = false;
  QRect rect;  // the part of the picture that is ready
  QString message;
};

class TIndexedImage : public QWidget {
  Q_OBJECT
 public:
  explicit TIndexedImage(QWidget* parent = nullptr);
  void SetBmpList(TBmpList* strip) { source_.SetBmpList(strip); }
  void SetImageIndex(int index) { source_.SetImageIndex(index); }
  [[nodiscard]] int ImageIndex() const { return source_.ImageIndex(); }
  [[nodiscard]] const QImage& Picture() const { return source_.Sprite(); }
  // The picture's progress notification. With IncrementalDisplay the control paints what is
  // there at once and hands the notice on to OnProgress; without it the notice goes no further.
  void Progress(const TProgressNotice& notice);

  bool AutoSize = true;
  bool Center = false;
  bool Stretch = false;
  bool Transparent = false;
  bool IncrementalDisplay = false;
  std::function<void(TIndexedImage* sender, const TProgressNotice& notice)> OnProgress;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void Reloaded();
  SpriteSource source_;
};

class TAnimIndexImage : public QWidget {
  Q_OBJECT
 public:
  explicit TAnimIndexImage(QWidget* parent = nullptr);
  void SetBmpList(TBmpList* strip) { source_.SetBmpList(strip); }
  void SetImageIndex(int index) { source_.SetImageIndex(index); }
  void SetNumGlyphs(int n);
  [[nodiscard]] int NumGlyphs() const { return run_.NumGlyphs(); }
  void SetInterval(int ms);
  [[nodiscard]] int Interval() const { return timer_.interval(); }
  void SetActive(bool active);
  [[nodiscard]] bool Active() const { return run_.Active(); }
  [[nodiscard]] int GlyphNum() const { return run_.Frame(); }
  // A frame past NumGlyphs is ignored.
  void SetGlyphNum(int frame);
  // One timer tick, as the timer gives it (tests call it directly).
  void Tick();

  TGlyphOrientation Orientation = TGlyphOrientation::goHorizontal;
  bool AutoSize = false;
  bool Stretch = false;
  std::optional<QColor> TransparentColor;  // none set: the sprite's own (its bottom-left pixel)
  std::function<void()> OnStart, OnStop, OnClick;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Reloaded();
  SpriteSource source_;
  AnimationRun run_;
  QTimer timer_;
};

class TAnimatedButton : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
 public:
  explicit TAnimatedButton(QWidget* parent = nullptr);
  void SetBmpList(TBmpList* strip) { source_.SetBmpList(strip); }
  void SetImageIndex(int index) { source_.SetImageIndex(index); }
  [[nodiscard]] int ImageIndex() const { return source_.ImageIndex(); }
  void SetNumGlyphs(int n);
  void SetInactiveGlyph(int glyph);
  void SetCaption(const QString& caption);
  [[nodiscard]] const QString& Caption() const { return caption_; }
  // Selecting the button runs its animation forward, as the mouse entering it does; deselecting
  // it runs it backward and lets go of a push.
  void SetSelected(bool selected);
  [[nodiscard]] bool Selected() const { return selected_; }
  void SetPushed(bool pushed);
  [[nodiscard]] bool Pushed() const { return pushed_; }
  // A frame past NumGlyphs is ignored; a run goes on from the frame set.
  void SetGlyphNum(int frame);
  [[nodiscard]] int GlyphNum() const { return animation_.ShownFrame(); }
  void SetInterval(int ms) { timer_.setInterval(ms); }
  [[nodiscard]] int Interval() const { return timer_.interval(); }
  // Runs the animation that way from the frame shown: forward to the last frame, backward to
  // frame 0. Reading gives the way of the latest run.
  void SetDirection(TDirection direction) { StartRun(direction); }
  [[nodiscard]] TDirection Direction() const { return animation_.Direction(); }
  // The frames with the caption written on them (grey when the button is disabled).
  [[nodiscard]] const QImage& WorkingFrames() const { return frames_; }
  void Tick();
  // The mouse entering and leaving (the widget's enter and leave events call these).
  void MouseEntered() { SetSelected(true); }
  void MouseLeft() { SetSelected(false); }

  bool AutoSize = true;  // the button takes the size of one frame whenever its frames change
  int CaptionLeft = 30;
  int CaptionTop = 4;
  QColor ShadowColor = Qt::white;
  int ShadowSize = 1;
  TShadowPos ShadowPos = TShadowPos::spRightBottom;
  TGlyphOrientation Orientation = TGlyphOrientation::goHorizontal;
  bool Opaque = false;
  bool Stretch = true;
  bool PushButton = false;
  std::optional<QColor> TransparentColor;
  std::function<void()> OnStart, OnStop, OnClick;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override { MouseEntered(); }
  void leaveEvent(QEvent*) override { MouseLeft(); }
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  void Rebuild();
  void StartRun(TDirection direction);
  SpriteSource source_;
  ButtonAnimation animation_;
  QTimer timer_;
  QString caption_;
  QImage frames_;
  bool selected_ = false;
  bool pushed_ = false;
};

// Tiles a sprite over a form from its top-left corner before the form paints itself.
class TBackground : public QObject {
  Q_OBJECT
 public:
  explicit TBackground(QWidget* form);
  void SetBmpList(TBmpList* strip) { source_.SetBmpList(strip); }
  // An index past the strip is stored as -1.
  void SetImageIndex(int index);
  [[nodiscard]] int ImageIndex() const { return source_.ImageIndex(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* form_;
  SpriteSource source_;
};

// A disabled control's picture: every pixel grey by GreyOf.
[[nodiscard]] QImage GreyImage(const QImage& image);

}  // namespace quillon
