/*
 * Holds one picture and cuts sprites out of it on request, telling registered links whenever the
 * picture is replaced. Loaded data is recognised by its leading bytes, decoded and passed to
 * SetPicture, which ends in Changed. Strip and link point at each other without owning, so
 * whichever is destroyed first clears the other's pointer.
 */
#include "BmpList.h"

#include <algorithm>

#include "JpegDecoder.h"

namespace quillon {

TBmpListChangeLink::~TBmpListChangeLink() {
  if (strip_) strip_->UnregisterChanges(this);
}

TBmpList::TBmpList(QObject* parent) : QObject(parent) {}

TBmpList::~TBmpList() {
  // The controls drop their sprite when their strip goes.
  std::vector<TBmpListChangeLink*> links;
  // Emptied before any handler runs, so a handler that calls UnregisterChanges finds nothing to
  // erase and cannot disturb the loop.
  links.swap(links_);
  for (TBmpListChangeLink* link : links) {
    link->strip_ = nullptr;
    if (link->OnChange) link->OnChange(nullptr);
  }
}

void TBmpList::SetPicture(const QImage& picture) {
  picture_ = picture.convertToFormat(QImage::Format_ARGB32);
  Changed();
}

QImage ToQImage(const RgbImage& image) {
  // This QImage only borrows the pixel buffer, so the copy below is what outlives the decoder's
  // result. The explicit stride is needed because Qt otherwise expects lines padded to 4 bytes.
  QImage out(reinterpret_cast<const uchar*>(image.pixels.data()), image.width, image.height, image.width * 3,
             QImage::Format_RGB888);
  return out.copy();
}

bool TBmpList::LoadPicture(std::span<const std::uint8_t> data, std::string* error) {
  const bool jpeg = data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
  if (jpeg) {
    JpegResult decoded = DecodeJpeg(data);
    if (!decoded.ok) {
      if (error) *error = decoded.error;
      return false;
    }
    SetPicture(ToQImage(decoded.image));
    return true;
  }
  const bool bitmap = data.size() >= 2 && data[0] == 'B' && data[1] == 'M';
  const bool gif = data.size() >= 6 && std::equal(data.begin(), data.begin() + 3, "GIF");
  QImage picture;
  if ((!bitmap && !gif) || !picture.loadFromData(data.data(), static_cast<int>(data.size()), bitmap ? "BMP" : "GIF")) {
    if (error) *error = bitmap || gif ? "broken picture data" : "not a bitmap, GIF or JPEG picture";
    return false;
  }
  SetPicture(picture);
  return true;
}

QImage TBmpList::GetBitmap(int index) const {
  if (index < 0) return picture_;
  if (index >= Count()) return {};
  const Rect& r = Rectangles[static_cast<std::size_t>(index)];
  return picture_.copy(r.left, r.top, r.Width(), r.Height());
}

void TBmpList::Draw(QPainter& painter, int x, int y, int index) const { painter.drawImage(x, y, GetBitmap(index)); }

void TBmpList::RegisterChanges(TBmpListChangeLink* link) {
  if (!link || link->strip_ == this) return;
  // A link follows one strip at a time; staying in the old list would leave that strip with a
  // pointer the link's destructor no longer removes.
  if (link->strip_) link->strip_->UnregisterChanges(link);
  link->strip_ = this;
  links_.push_back(link);
}

void TBmpList::UnregisterChanges(TBmpListChangeLink* link) {
  const auto it = std::find(links_.begin(), links_.end(), link);
  if (it == links_.end()) return;
  links_.erase(it);
  link->strip_ = nullptr;
}

void TBmpList::Changed() {
  // Iterates over a copy because a handler may register or unregister links, which would
  // invalidate iterators into links_.
  const std::vector<TBmpListChangeLink*> links = links_;
  for (TBmpListChangeLink* link : links)
    if (link->OnChange) link->OnChange(this);
  if (OnChange) OnChange(this);
}

}  // namespace quillon
