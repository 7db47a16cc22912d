/*
 * Turns a list of sprite rectangles into a byte stream and back, and works out which frame of a
 * sprite strip to show and where it lies. The two animation classes hold just a frame number and a
 * direction: a caller starts a run, then ticks it until the tick returns false. Frame geometry
 * goes through one shared division, so sizes and positions agree. The remaining functions are
 * stateless arithmetic for shadows, grey pixels and background tiling.
 */
#include "SpriteModel.h"


namespace quillon {
namespace {

void PutLe32(std::vector<std::uint8_t>& out, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never shifts
// into a signed int's sign bit.
std::int32_t GetLe32(const std::uint8_t* p) {
  const std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  return static_cast<std::int32_t>(v);
}

// Four 4-byte values; the writer and the reader must keep the same order: left, top, right,
// bottom.
constexpr std::size_t kRecordBytes = 16;

}  // namespace

void TGraphicsRect::Add(const Rect& rect) {
  rects_.push_back(rect);
  // Called after the push, so a handler already sees the new rectangle.
  if (OnChange) OnChange();
}

std::vector<std::uint8_t> TGraphicsRect::WriteValues() const {
  std::vector<std::uint8_t> out;
  out.reserve(4 + rects_.size() * kRecordBytes);
  PutLe32(out, static_cast<std::int32_t>(rects_.size()));
  for (const Rect& r : rects_) {
    PutLe32(out, r.left);
    PutLe32(out, r.top);
    PutLe32(out, r.right);
    PutLe32(out, r.bottom);
  }
  return out;
}

bool TGraphicsRect::ReadValues(std::span<const std::uint8_t> stream) {
  rects_.clear();
  if (stream.size() < 4) return false;
  const std::int32_t count = GetLe32(stream.data());
  // The product is taken in 64 bits so a huge count cannot wrap past the check, and this runs
  // before the reserve. A count of 2 needs 4 + 32 = 36 bytes; extra bytes are ignored.
  if (count < 0 || static_cast<std::uint64_t>(count) * kRecordBytes > stream.size() - 4) return false;
  rects_.reserve(static_cast<std::size_t>(count));
  const std::uint8_t* p = stream.data() + 4;
  for (std::int32_t i = 0; i < count; ++i, p += kRecordBytes)
    rects_.push_back(Rect{GetLe32(p), GetLe32(p + 4), GetLe32(p + 8), GetLe32(p + 12)});
  return true;
}

int ValidGlyphCount(int num_glyphs) { return num_glyphs < 1 ? 1 : num_glyphs; }

// Integer division drops the remainder: a strip 100 wide with 3 glyphs gives frames 33 wide, and
// the last pixel column belongs to none.
FrameSize FrameOf(std::int32_t sprite_width, std::int32_t sprite_height, int num_glyphs, TGlyphOrientation orientation) {
  const int n = ValidGlyphCount(num_glyphs);
  if (orientation == TGlyphOrientation::goHorizontal) return FrameSize{sprite_width / n, sprite_height};
  return FrameSize{sprite_width, sprite_height / n};
}

Rect FrameRect(std::int32_t sprite_width, std::int32_t sprite_height, int num_glyphs, TGlyphOrientation orientation, int frame) {
  const FrameSize size = FrameOf(sprite_width, sprite_height, num_glyphs, orientation);
  if (orientation == TGlyphOrientation::goHorizontal) {
    const std::int32_t left = frame * size.width;
    return Rect{left, 0, left + size.width, size.height};
  }
  const std::int32_t top = frame * size.height;
  return Rect{0, top, size.width, top + size.height};
}

void AnimationRun::Start() {
  frame_ = 0;
  step_ = 1;
  active_ = true;
}

bool AnimationRun::Tick() {
  if (!active_) return false;
  frame_ += step_;
  // Turning back at num_glyphs_ - 2 avoids showing the last frame twice: 3 glyphs run 0, 1, 2, 1,
  // 0. A single glyph lands on -1 here and ends on the first tick.
  if (frame_ >= num_glyphs_) {
    step_ = -1;
    frame_ = num_glyphs_ - 2;
  }
  if (frame_ < 0) {
    active_ = false;
    frame_ = 0;
    return false;
  }
  return true;
}

void AnimationRun::SetFrame(int frame) {
  if (frame >= 0 && frame < num_glyphs_) frame_ = frame;
}

void ButtonAnimation::SetNumGlyphs(int num_glyphs) {
  num_glyphs_ = ValidGlyphCount(num_glyphs);
  // Keeps frame_ a valid index when the strip shrinks.
  if (frame_ >= num_glyphs_) frame_ = num_glyphs_ - 1;
}

bool ButtonAnimation::Run(TDirection direction) {
  direction_ = direction;
  const int end = direction == TDirection::dirForward ? num_glyphs_ - 1 : 0;
  running_ = frame_ != end;
  return running_;
}

bool ButtonAnimation::Tick() {
  if (!running_) return false;
  const int step = direction_ == TDirection::dirForward ? 1 : -1;
  const int end = direction_ == TDirection::dirForward ? num_glyphs_ - 1 : 0;
  // With 4 glyphs and resting frame 2, a forward run from 0 shows 1, then 3. A resting frame that
  // is also the run's end is not skipped, so the step stays within range.
  frame_ += step;
  // The resting frame belongs to the button at rest, not to its runs.
  if (InactiveValid() && frame_ == inactive_ && frame_ != end) frame_ += step;
  if ((step > 0 && frame_ >= end) || (step < 0 && frame_ <= end)) {
    frame_ = end;
    running_ = false;
  }
  return running_;
}

void ButtonAnimation::SetFrame(int frame) {
  if (frame >= 0 && frame < num_glyphs_) frame_ = frame;
}

int ButtonAnimation::ShownFrame() const {
  // The resting frame replaces frame 0 only; after a forward run the last frame stays visible.
  if (!running_ && frame_ == 0 && InactiveValid()) return inactive_;
  return frame_;
}

Offset ShadowOffset(TShadowPos pos, int size) {
  switch (pos) {
    case TShadowPos::spLeftTop: return {-size, -size};
    case TShadowPos::spLeftBottom: return {-size, size};
    case TShadowPos::spRightBottom: return {size, size};
    case TShadowPos::spRightTop: return {size, -size};
  }
  return {};
}

std::uint8_t GreyOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  // The weights add up to 10 but the divisor is 11, so white becomes 2550 / 11 = 231, slightly
  // darkened.
  return static_cast<std::uint8_t>((3 * unsigned{red} + 6 * unsigned{green} + unsigned{blue}) / 11);
}

TileCount BackgroundTiles(int client_width, int client_height, int sprite_width, int sprite_height) {
  if (sprite_width <= 0 || sprite_height <= 0) return {};
  // The extra tile covers the partial one at the edge: 100 over 30 gives 4 columns. An exact
  // multiple gets one tile to spare.
  return TileCount{client_width / sprite_width + 1, client_height / sprite_height + 1};
}

}  // namespace quillon
