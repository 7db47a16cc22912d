// Sprite strips cut into numbered rectangles, and the frame arithmetic of the controls that
// animate them. Plain C++: the widgets in qt/ draw what these compute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace quillon {

struct Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  [[nodiscard]] std::int32_t Width() const { return right - left; }
  [[nodiscard]] std::int32_t Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// The ordered rectangles of a strip, streamed with the form as the binary property "Values":
// a 32-bit count, then one record of four little-endian 32-bit values per rectangle.
class TGraphicsRect {
 public:
  [[nodiscard]] std::size_t Count() const { return rects_.size(); }
  [[nodiscard]] const Rect& operator[](std::size_t i) const { return rects_[i]; }
  void Add(const Rect& rect);
  void Clear() { rects_.clear(); }

  // Whether the property is written at all: only a list with rectangles is.
  [[nodiscard]] bool Stored() const { return !rects_.empty(); }
  [[nodiscard]] std::vector<std::uint8_t> WriteValues() const;
  // Clears the list, then reads; false (and an empty list) for a stream that is shorter than
  // its count says or has a negative count.
  [[nodiscard]] bool ReadValues(std::span<const std::uint8_t> stream);

  std::function<void()> OnChange;

 private:
  std::vector<Rect> rects_;
};

enum class TGlyphOrientation { goHorizontal, goVertical };

struct FrameSize {
  std::int32_t width = 0, height = 0;
};

// Frames lie side by side (horizontal) or one under the other (vertical) in a sprite; a glyph
// count below 1 counts as 1.
[[nodiscard]] int ValidGlyphCount(int num_glyphs);
[[nodiscard]] FrameSize FrameOf(std::int32_t sprite_width, std::int32_t sprite_height, int num_glyphs,
                                TGlyphOrientation orientation);
// Where frame n starts in the sprite.
[[nodiscard]] Rect FrameRect(std::int32_t sprite_width, std::int32_t sprite_height, int num_glyphs,
                             TGlyphOrientation orientation, int frame);

// One activation of an animated image: frames 0 to the last, back down to 0, then stop.
class AnimationRun {
 public:
  explicit AnimationRun(int num_glyphs = 1) { SetNumGlyphs(num_glyphs); }
  void SetNumGlyphs(int num_glyphs) { num_glyphs_ = ValidGlyphCount(num_glyphs); }
  [[nodiscard]] int NumGlyphs() const { return num_glyphs_; }

  void Start();
  // One timer tick; false once the run has ended (the frame is then 0 and the run inactive).
  bool Tick();
  [[nodiscard]] bool Active() const { return active_; }
  [[nodiscard]] int Frame() const { return frame_; }
  // Shows another frame of the sprite; a frame it does not have is ignored.
  void SetFrame(int frame);

 private:
  int num_glyphs_ = 1;
  int frame_ = 0;
  int step_ = 1;
  bool active_ = false;
};

enum class TDirection { dirForward, dirBackward };

// The animated button's runs: forward to the last frame while the mouse is over it, backward
// to frame 0 when it leaves; the resting frame is skipped during a run.
class ButtonAnimation {
 public:
  void SetNumGlyphs(int num_glyphs);
  void SetInactiveGlyph(int glyph) { inactive_ = glyph; }
  [[nodiscard]] int NumGlyphs() const { return num_glyphs_; }

  // Begins a run; false when the button already rests at that run's end.
  bool Run(TDirection direction);
  // One tick; false once the run has reached its end.
  bool Tick();
  [[nodiscard]] bool Running() const { return running_; }
  [[nodiscard]] TDirection Direction() const { return direction_; }
  // The frame to show now: the resting frame when not running and it is valid.
  [[nodiscard]] int ShownFrame() const;
  [[nodiscard]] int Frame() const { return frame_; }
  // Moves to another frame (a run goes on from there); a frame the sprite does not have is
  // ignored.
  void SetFrame(int frame);

 private:
  [[nodiscard]] bool InactiveValid() const { return inactive_ >= 0 && inactive_ < num_glyphs_; }
  int num_glyphs_ = 1;
  int inactive_ = -1;
  int frame_ = 0;
  bool running_ = false;
  TDirection direction_ = TDirection::dirForward;
};

enum class TShadowPos { spLeftTop, spLeftBottom, spRightBottom, spRightTop };

struct Offset {
  int dx = 0, dy = 0;
};
[[nodiscard]] Offset ShadowOffset(TShadowPos pos, int size);

// A disabled button's pixel: (3 red + 6 green + blue) div 11 on every channel.
[[nodiscard]] std::uint8_t GreyOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Tiles covering an area from its top-left corner: a sprite of w x h over a client area.
struct TileCount {
  int columns = 0, rows = 0;
};
[[nodiscard]] TileCount BackgroundTiles(int client_width, int client_height, int sprite_width, int sprite_height);

}  // namespace quillon
