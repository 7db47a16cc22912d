/*
 * Pins the pixel arithmetic of the hint bubble: how a text rectangle grows into the bubble's,
 * which side of a point it opens on, and where body, tail and text lie in it. The geometry
 * functions take plain rectangles and return values, so no window is needed. The settings are one
 * object for the process, and a test that changes them has to put them back.
 */
#include "BubbleModel.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// The word is 95 - 20 = 75 pixels short, and that is added on both sides: 20 + 60 + 150 = 230. The
// 200 pixel text gets the 60 of border alone.
TEST(BubbleGeometry, AOneWordHintIsWidenedTo95PixelsOfText) {
  const HintRect hint = CalcHintRect(HintRect{100, 200, 120, 214});  // a word of 20 x 14
  EXPECT_EQ(hint.Width(), 20 + 60 + 2 * 75);
  EXPECT_GE(hint.Width() - 60, 95);
  EXPECT_EQ(hint.Height(), 14 + 60);
  EXPECT_EQ(hint.left, 100 - 30 - 75 + 30);
  EXPECT_EQ(hint.top, 200 - 30 - (74 - 10));
  const HintRect wide = CalcHintRect(HintRect{0, 0, 200, 30});
  EXPECT_EQ(wide.Width(), 260);
}

TEST(BubbleGeometry, OpensLeftOfTheFixedPointWhenItFitsElseRight) {
  BubbleHintSettings settings;
  settings.FixedLeft = 58;
  settings.FixedTop = 120;
  const HintRect hint{0, 0, 150, 60};
  const HintPoint far{400, 320};  // the dialog's point on the screen
  // The bubble is 4 pixels taller than the hint, and its bottom stands on the point: 320 - 64 =
  // 256. Opening left it starts at 400 - 150 = 250; from the point at 100 that would be -50, so it
  // goes right.
  const BubblePlacement left = PlaceBubble(hint, settings, &far);
  EXPECT_EQ(left.side, BubbleSide::Left);
  EXPECT_EQ(left.rect, (HintRect{250, 256, 400, 320}));
  const HintPoint near_edge{100, 320};
  const BubblePlacement right = PlaceBubble(hint, settings, &near_edge);
  EXPECT_EQ(right.side, BubbleSide::Right);
  EXPECT_EQ(right.rect.left, 100);
  EXPECT_EQ(right.rect.bottom, 320);
  settings.Direction = THintDirection::hdLeft;
  EXPECT_EQ(PlaceBubble(hint, settings, &near_edge).side, BubbleSide::Left);
  settings.Direction = THintDirection::hdRight;
  const BubblePlacement at_mouse = PlaceBubble(HintRect{500, 10, 600, 40}, settings, nullptr);
  EXPECT_EQ(at_mouse.rect, (HintRect{500, 10, 600, 44}));
}

TEST(BubbleGeometry, BodyTailAndText) {
  EXPECT_EQ(BubbleBody(200, 100), (HintRect{20, 5, 190, 72}));
  const auto left = BubbleTail(200, 100, BubbleSide::Left);
  EXPECT_EQ(left[0], (HintPoint{199, 5}));
  EXPECT_EQ(left[3], (HintPoint{199, 95}));
  const auto right = BubbleTail(200, 100, BubbleSide::Right);
  EXPECT_EQ(right[1], (HintPoint{40, 70}));
  EXPECT_EQ(BubbleTextRect(HintRect{0, 0, 50, 10}, THintAlignment::taLeftJustify), (HintRect{37, 20, 87, 30}));
  EXPECT_EQ(BubbleTextRect(HintRect{0, 0, 50, 10}, THintAlignment::taRightJustify), (HintRect{-27, 20, 23, 30}));
  // The centred rectangle lies midway between the other two: (37 - 27) / 2 = 5.
  EXPECT_EQ(BubbleTextRect(HintRect{0, 0, 50, 10}, THintAlignment::taCenter), (HintRect{5, 20, 55, 30}));
}

TEST(BubbleSettings, AreOneSetForTheApplication) {
  BubbleHintSettings& a = ApplicationBubbleSettings();
  BubbleHintSettings& b = ApplicationBubbleSettings();
  EXPECT_EQ(a.Color, 0x80FFFFu);
  a.Color = 0x00FF00;
  EXPECT_EQ(b.Color, 0x00FF00u);
  a.Color = 0x80FFFF;
}

}  // namespace
}  // namespace quillon
