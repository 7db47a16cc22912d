/*
 * Draws widgets from sprites, pictures that hold one or more frames, taken by index from a
 * TBmpList. A SpriteSource watches the strip, fetches the sprite and calls its owner back on each
 * reload, upon which the owner resizes, rebuilds or repaints. In the animated widgets a timer
 * steps a run object that holds the current frame; when the run reports its end, the widget stops
 * the timer and raises OnStop. TAnimatedButton prepares captioned frames ahead of painting, and
 * TBackground tiles its sprite under a form through an event filter.
 */
#include "SpriteControls.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace quillon {
namespace {

// A picture drawn with one colour see-through: the sprites carry no alpha of their own.
QImage WithTransparent(const QImage& image, const std::optional<QColor>& explicit_color) {
  // An empty image has no corner pixel to read below.
  if (image.isNull()) return image;
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  // Without a given colour the bottom-left pixel decides. The alpha is masked off here and in the
  // comparison, so just red, green and blue have to match.
  const QRgb key = (explicit_color ? explicit_color->rgb() : out.pixel(0, out.height() - 1)) & 0xFFFFFF;
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
  }
  return out;
}

QImage FrameImage(const QImage& sprite, int num_glyphs, TGlyphOrientation orientation, int frame) {
  const Rect r = FrameRect(sprite.width(), sprite.height(), num_glyphs, orientation, frame);
  return sprite.copy(r.left, r.top, r.Width(), r.Height());
}

}  // namespace

// The alpha of each pixel is kept. The conversion to ARGB32 is what allows a scan line to be read
// as QRgb values.
QImage GreyImage(const QImage& image) {
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const int g = GreyOf(static_cast<std::uint8_t>(qRed(line[x])), static_cast<std::uint8_t>(qGreen(line[x])),
                           static_cast<std::uint8_t>(qBlue(line[x])));
      line[x] = qRgba(g, g, g, qAlpha(line[x]));
    }
  }
  return out;
}

SpriteSource::SpriteSource(std::function<void()> reloaded) : reloaded_(std::move(reloaded)) {
  link_.OnChange = [this](TBmpList*) { Reload(); };
}

// The old strip is left before the new one is joined, and Reload comes last because it reads the
// strip from the link.
void SpriteSource::SetBmpList(TBmpList* strip) {
  if (strip == link_.Sender()) return;
  if (link_.Sender()) link_.Sender()->UnregisterChanges(&link_);
  if (strip) strip->RegisterChanges(&link_);
  Reload();
}

// An index past the strip's end is ignored and the former picture stays; a negative one clears the
// picture. Without a strip the index is kept and applied once a strip is set.
void SpriteSource::SetImageIndex(int index) {
  TBmpList* strip = link_.Sender();
  if (strip && index >= strip->Count()) return;
  index_ = index < 0 ? -1 : index;
  Reload();
}

void SpriteSource::Reload() {
  TBmpList* strip = link_.Sender();
  // The index is checked again because the strip may have shrunk since it was set. index_ itself
  // is kept, so the picture returns if the strip grows back.
  sprite_ = strip && index_ >= 0 && index_ < strip->Count() ? strip->GetBitmap(index_) : QImage();
  // Called with an empty sprite too, so that the owner can clear what it shows.
  if (reloaded_) reloaded_();
}

TIndexedImage::TIndexedImage(QWidget* parent) : QWidget(parent), source_([this] { Reloaded(); }) { resize(100, 100); }

void TIndexedImage::Reloaded() {
  if (AutoSize && !Picture().isNull()) resize(Picture().size());
  update();
}

// With IncrementalDisplay off the notice is dropped whole, and OnProgress is not raised either.
void TIndexedImage::Progress(const TProgressNotice& notice) {
  if (!IncrementalDisplay) return;
  // What is ready shows now, not at the next turn of the event loop; true-colour surfaces have
  // no palette of the form's to realise.
  repaint();
  if (OnProgress) OnProgress(this, notice);
}

void TIndexedImage::paintEvent(QPaintEvent*) {
  const QImage picture = Transparent ? WithTransparent(Picture(), std::nullopt) : Picture();
  if (picture.isNull()) return;
  QPainter painter(this);
  // Stretch wins over Center. Centred, a picture 40 wide in a widget 100 wide starts at 30; a
  // wider picture gets a negative start and loses both edges.
  if (Stretch) {
    painter.drawImage(rect(), picture);
  } else if (Center) {
    painter.drawImage((width() - picture.width()) / 2, (height() - picture.height()) / 2, picture);
  } else {
    painter.drawImage(0, 0, picture);
  }
}

TAnimIndexImage::TAnimIndexImage(QWidget* parent) : QWidget(parent), source_([this] { Reloaded(); }) {
  resize(32, 32);
  timer_.setInterval(50);
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

// The frame count determines the size of one frame, so the widget may have to be resized.
void TAnimIndexImage::SetNumGlyphs(int n) {
  run_.SetNumGlyphs(n);
  Reloaded();
}

void TAnimIndexImage::SetInterval(int ms) { timer_.setInterval(ms); }

void TAnimIndexImage::SetGlyphNum(int frame) {
  run_.SetFrame(frame);
  update();
}

void TAnimIndexImage::SetActive(bool active) {
  if (active == run_.Active()) return;
  if (active) {
    run_.Start();
    timer_.start();
    if (OnStart) OnStart();
  } else {
    timer_.stop();
    // Stopping by hand puts a fresh run in place and carries over just the glyph count. A run that
    // ends by itself in Tick is left as it ended.
    run_ = AnimationRun(run_.NumGlyphs());
    if (OnStop) OnStop();
  }
  update();
}

void TAnimIndexImage::Tick() {
  // A timeout that finds the run already over must not raise OnStop a second time.
  if (!run_.Active()) return;
  if (!run_.Tick()) {
    timer_.stop();
    if (OnStop) OnStop();
  }
  update();
}

// A click is a left release inside the widget; letting go outside cancels it.
void TAnimIndexImage::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) OnClick();
}

void TAnimIndexImage::Reloaded() {
  if (AutoSize && !source_.Sprite().isNull()) {
    const FrameSize f = FrameOf(source_.Sprite().width(), source_.Sprite().height(), run_.NumGlyphs(), Orientation);
    resize(f.width, f.height);
  }
  update();
}

void TAnimIndexImage::paintEvent(QPaintEvent*) {
  if (source_.Sprite().isNull()) return;
  // The frame is cut out before the transparent colour is chosen, so without an explicit colour
  // each frame goes by its own bottom-left pixel.
  const QImage frame = WithTransparent(FrameImage(source_.Sprite(), run_.NumGlyphs(), Orientation, run_.Frame()), TransparentColor);
  QPainter painter(this);
  if (Stretch) painter.drawImage(rect(), frame);
  else painter.drawImage(0, 0, frame);
}

TAnimatedButton::TAnimatedButton(QWidget* parent) : QWidget(parent), source_([this] { Rebuild(); }) {
  resize(32, 32);
  timer_.setInterval(30);
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

void TAnimatedButton::SetNumGlyphs(int n) {
  animation_.SetNumGlyphs(n);
  Rebuild();
}

void TAnimatedButton::SetInactiveGlyph(int glyph) {
  animation_.SetInactiveGlyph(glyph);
  update();
}

void TAnimatedButton::SetCaption(const QString& caption) {
  caption_ = caption;
  Rebuild();
}

// Prepares frames_, a private copy of the whole sprite with the caption drawn into each frame. It
// has to run again whenever the sprite, glyph count, caption, font or enabled state changes,
// because all of these are fixed into the picture.
void TAnimatedButton::Rebuild() {
  const QImage& sprite = source_.Sprite();
  if (sprite.isNull()) {
    frames_ = QImage();
    update();
    return;
  }
  if (AutoSize) {
    const FrameSize f = FrameOf(sprite.width(), sprite.height(), animation_.NumGlyphs(), Orientation);
    resize(f.width, f.height);
  }
  frames_ = sprite.convertToFormat(QImage::Format_ARGB32);
  if (!caption_.isEmpty()) {
    QPainter painter(&frames_);
    painter.setFont(font());
    const Offset shadow = ShadowOffset(ShadowPos, ShadowSize);
    for (int frame = 0; frame < animation_.NumGlyphs(); ++frame) {
      const Rect r = FrameRect(sprite.width(), sprite.height(), animation_.NumGlyphs(), Orientation, frame);
      // The caption sits at the same place in each frame: with CaptionLeft 4, a frame that starts
      // at 64 has its text at 68. The ascent turns the top of the text into the baseline drawText
      // wants.
      const QPoint at(r.left + CaptionLeft, r.top + CaptionTop + painter.fontMetrics().ascent());
      // The shadow goes first so that the caption lies over it.
      painter.setPen(ShadowColor);
      painter.drawText(at + QPoint(shadow.dx, shadow.dy), caption_);
      painter.setPen(palette().color(QPalette::ButtonText));
      painter.drawText(at, caption_);
    }
  }
  // Done last, so that the caption turns grey with the picture.
  if (!isEnabled()) frames_ = GreyImage(frames_);
  update();
}

// Keeps OnStart and OnStop in pairs. A run that is already going just changes direction, without a
// second OnStart; if no run remains, OnStop is raised only when one was going.
void TAnimatedButton::StartRun(TDirection direction) {
  const bool was_running = timer_.isActive();
  if (!animation_.Run(direction)) {
    // Turned back where the run began: that run is over.
    if (was_running) {
      timer_.stop();
      if (OnStop) OnStop();
    }
    update();
    return;
  }
  if (was_running) return;  // the run in hand turns round
  timer_.start();
  if (OnStart) OnStart();
}

void TAnimatedButton::SetGlyphNum(int frame) {
  animation_.SetFrame(frame);
  update();
}

void TAnimatedButton::SetPushed(bool pushed) {
  pushed_ = pushed;
  update();
}

void TAnimatedButton::Tick() {
  if (!animation_.Running()) return;
  if (!animation_.Tick()) {
    timer_.stop();
    if (OnStop) OnStop();
  }
  update();
}

void TAnimatedButton::SetSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  // A button that loses its selection does not stay down.
  if (!selected) pushed_ = false;
  // Selection plays the frames forward, its loss plays them back.
  StartRun(selected ? TDirection::dirForward : TDirection::dirBackward);
}

void TAnimatedButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pushed_ = true;
    update();
  }
}

// The button is raised and its state settled before OnClick, which comes last so that the handler
// finds the button at rest.
void TAnimatedButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const bool inside = rect().contains(event->position().toPoint());
  pushed_ = false;
  if (!inside) MouseLeft();
  update();
  if (inside && OnClick) OnClick();
}

void TAnimatedButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange) Rebuild();
  QWidget::changeEvent(event);
}

void TAnimatedButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Without Opaque the parent's picture stays behind the button: Qt composes it there already.
  if (Opaque || !parentWidget()) painter.fillRect(rect(), palette().color(QPalette::Window));
  if (frames_.isNull()) return;
  // A pressed push button shows the last frame, number 4 of 5 glyphs, in place of the animation's
  // own.
  const int frame = PushButton && pushed_ ? animation_.NumGlyphs() - 1 : animation_.ShownFrame();
  const QImage face = WithTransparent(FrameImage(frames_, animation_.NumGlyphs(), Orientation, frame), TransparentColor);
  if (Stretch) painter.drawImage(rect(), face);
  else painter.drawImage(0, 0, face);
}

TBackground::TBackground(QWidget* form) : QObject(form), form_(form), source_([this] {
  if (form_) form_->update();
}) {
  form_->installEventFilter(this);
}

// Past the strip's end the picture is cleared, where SpriteSource alone would keep the former one.
void TBackground::SetImageIndex(int index) {
  TBmpList* strip = source_.BmpList();
  source_.SetImageIndex(strip && index >= strip->Count() ? -1 : index);
}

// The filter runs before the form's own paint handler, so the tiles lie beneath what the form
// draws. The painter goes out of scope before the return, since the form will open its own on the
// same widget.
bool TBackground::eventFilter(QObject* watched, QEvent* event) {
  if (watched == form_ && event->type() == QEvent::Paint && !source_.Sprite().isNull()) {
    const QImage& sprite = source_.Sprite();
    const TileCount tiles = BackgroundTiles(form_->width(), form_->height(), sprite.width(), sprite.height());
    QPainter painter(form_);
    // Tiles start at the form's top-left corner: with a sprite of 100 by 50, row 1 and column 2
    // land at (200, 50).
    for (int row = 0; row < tiles.rows; ++row)
      for (int col = 0; col < tiles.columns; ++col) painter.drawImage(col * sprite.width(), row * sprite.height(), sprite);
  }
  return false;  // then the form paints as before
}

}  // namespace quillon
