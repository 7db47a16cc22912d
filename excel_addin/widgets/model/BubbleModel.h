// The bubble hint's geometry apart from its window: the size of a hint, where it opens, the
// body, tail and text rectangles, and the settings the whole application shares.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace quillon {

enum class THintDirection { hdAuto, hdLeft, hdRight };
enum class THintAlignment { taLeftJustify, taRightJustify, taCenter };

struct HintRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  [[nodiscard]] int Width() const { return right - left; }
  [[nodiscard]] int Height() const { return bottom - top; }
  bool operator==(const HintRect&) const = default;
};

struct HintPoint {
  int x = 0, y = 0;
  bool operator==(const HintPoint&) const = default;
};

// One set of values for every bubble hint of the application, whichever component writes them.
struct BubbleHintSettings {
  THintAlignment TextAlignment = THintAlignment::taLeftJustify;
  THintDirection Direction = THintDirection::hdAuto;
  int FixedLeft = -1;
  int FixedTop = -1;
  std::uint32_t Color = 0x80FFFF;  // 0x00BBGGRR: pale yellow
  [[nodiscard]] bool Fixed() const { return FixedLeft != -1 && FixedTop != -1; }
};
BubbleHintSettings& ApplicationBubbleSettings();

// The hint rectangle from the text's own (measured word-wrapped in the maximum width): 30
// pixels of frame on every side, widened to 95 pixels of text, then moved 30 right and up by
// its height less 10.
[[nodiscard]] HintRect CalcHintRect(HintRect measured);

enum class BubbleSide { Left, Right, MirroredLeft };

struct BubblePlacement {
  HintRect rect;
  BubbleSide side = BubbleSide::Right;
};

// Where a hint opens: its height enlarged by 4; with a fixed point (in screen coordinates) its
// bottom-left corner there; then left of the point (tail at its right edge) or right of it.
// hdAuto goes left unless that leaves the screen's left edge.
[[nodiscard]] BubblePlacement PlaceBubble(HintRect rect, const BubbleHintSettings& settings, const HintPoint* fixed_on_screen);

// The bubble of width W and height H: body, tail and text rectangles.
[[nodiscard]] HintRect BubbleBody(int width, int height);
[[nodiscard]] std::array<HintPoint, 4> BubbleTail(int width, int height, BubbleSide side);
[[nodiscard]] HintRect BubbleTextRect(HintRect text, THintAlignment alignment);
inline constexpr int kBubbleShadowOffset = 5;

}  // namespace quillon
