/*
 * Computes a bubble hint's geometry as plain integer arithmetic, with no window involved.
 * CalcHintRect turns measured text into a hint rectangle, PlaceBubble settles its position and
 * side, and BubbleTail shapes the tail for that side. The settings object is the only state shared
 * between calls.
 */
#include "BubbleModel.h"

namespace quillon {

BubbleHintSettings& ApplicationBubbleSettings() {
  static BubbleHintSettings settings;
  return settings;
}

HintRect CalcHintRect(HintRect r) {
  const int text_width = r.Width();
  r.left -= 30;
  r.top -= 30;
  r.right += 30;
  r.bottom += 30;
  if (text_width < 95) {
    r.left -= 95 - text_width;
    r.right += 95 - text_width;
  }
  // Taken after the frame is added: text 13 high is 73 here, so the rectangle moves up 63.
  const int up = r.Height() - 10;
  r.left += 30;
  r.right += 30;
  r.top -= up;
  r.bottom -= up;
  return r;
}

BubblePlacement PlaceBubble(HintRect r, const BubbleHintSettings& settings, const HintPoint* fixed) {
  r.bottom += 4;
  if (fixed) {
    const int w = r.Width(), h = r.Height();
    r = HintRect{fixed->x, fixed->y - h, fixed->x + w, fixed->y};
  }
  BubblePlacement placement{r, BubbleSide::Right};
  const auto go_left = [&] {
    placement.rect.left -= r.Width();
    placement.rect.right -= r.Width();
    placement.side = BubbleSide::Left;
  };
  switch (settings.Direction) {
    case THintDirection::hdLeft: go_left(); break;
    case THintDirection::hdRight: break;
    case THintDirection::hdAuto:
      // With a width of 190, a left edge at 200 opens left at 10, while one at 189 stays right.
      if (r.left - r.Width() >= 0) go_left();
      break;
  }
  return placement;
}

HintRect BubbleBody(int width, int height) { return HintRect{20, 5, width - 10, height - 28}; }

// The left tail mirrors the right one, x becoming w - x; MirroredLeft gets the right-hand shape.
std::array<HintPoint, 4> BubbleTail(int w, int h, BubbleSide side) {
  const int top = 5;
  if (side == BubbleSide::Left) return {HintPoint{w - 1, top}, {w - 40, h - 30}, {w - 70, h - 30}, {w - 1, h - 5}};
  return {HintPoint{1, top}, {40, h - 30}, {70, h - 30}, {1, h - 5}};
}

HintRect BubbleTextRect(HintRect text, THintAlignment alignment) {
  text.left += 5;
  text.right += 5;
  text.top += 20;
  text.bottom += 20;
  const int shift = alignment == THintAlignment::taLeftJustify ? 32 : alignment == THintAlignment::taRightJustify ? -32 : 0;
  text.left += shift;
  text.right += shift;
  return text;
}

}  // namespace quillon
