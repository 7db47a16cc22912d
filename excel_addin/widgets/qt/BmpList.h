// A sprite strip: one picture cut into numbered sprites by a list of rectangles, and the change
// links through which the controls that show its sprites follow it.
#pragma once

#include <QImage>
#include <QObject>
#include <QPainter>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "JpegDecoder.h"
#include "SpriteModel.h"

namespace quillon {

class TBmpList;

class TBmpListChangeLink {
 public:
  TBmpListChangeLink() = default;
  ~TBmpListChangeLink();
  TBmpListChangeLink(const TBmpListChangeLink&) = delete;
  TBmpListChangeLink& operator=(const TBmpListChangeLink&) = delete;

  [[nodiscard]] TBmpList* Sender() const { return strip_; }
  std::function<void(TBmpList*)> OnChange;

 private:
  friend class TBmpList;
  TBmpList* strip_ = nullptr;
};

class TBmpList : public QObject {
  Q_OBJECT
 public:
  explicit TBmpList(QObject* parent = nullptr);
  ~TBmpList() override;

  [[nodiscard]] const QImage& Picture() const { return picture_; }
  void SetPicture(const QImage& picture);
  // A bitmap, GIF or JPEG picture as the form data carries it; false (the picture kept) for
  // data that is none of these or is broken, with the reason in `error`.
  bool LoadPicture(std::span<const std::uint8_t> data, std::string* error = nullptr);

  TGraphicsRect Rectangles;
  [[nodiscard]] int Count() const { return static_cast<int>(Rectangles.Count()); }

  // Sprite `index` (the whole picture for a negative index); an index past the list gives an
  // empty image.
  [[nodiscard]] QImage GetBitmap(int index) const;
  void Draw(QPainter& painter, int x, int y, int index) const;

  void RegisterChanges(TBmpListChangeLink* link);
  void UnregisterChanges(TBmpListChangeLink* link);
  // Tells every link, then the strip's own OnChange.
  void Changed();

  std::function<void(TBmpList*)> OnChange;

 private:
  QImage picture_;
  std::vector<TBmpListChangeLink*> links_;
};

// Turns an RGB image of the decoder into a picture.
[[nodiscard]] QImage ToQImage(const RgbImage& image);

}  // namespace quillon
