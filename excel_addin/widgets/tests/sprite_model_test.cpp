/*
 * Exercises sprite rectangles, frame cutting, the two animation runs and the drawing arithmetic on
 * plain numbers, without a widget. A rectangle list goes out as bytes and comes back into another
 * list, then damaged bytes are refused. The animation tests start a run and tick it by hand, so
 * the order of Start or Run, Tick and reading the frame decides what they record.
 */
#include "SpriteModel.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillon {
namespace {

TEST(GraphicsRect, StreamsItsValuesAndReadsThemBack) {
  TGraphicsRect rects;
  EXPECT_FALSE(rects.Stored());
  int changes = 0;
  rects.OnChange = [&] { ++changes; };
  for (int i = 0; i < 19; ++i) rects.Add(Rect{i * 32, 0, i * 32 + 32, -i});
  EXPECT_EQ(changes, 19);
  ASSERT_TRUE(rects.Stored());
  const std::vector<std::uint8_t> values = rects.WriteValues();
  // A 4-byte count, then four 4-byte values for each rectangle: 4 + 19 * 16 = 308.
  ASSERT_EQ(values.size(), 4u + 19 * 16);
  EXPECT_EQ(values[0], 19);
  EXPECT_EQ(values[4 + 16 + 0], 32);  // second rectangle's left, little-endian
  EXPECT_EQ(values[4 + 16 + 12], 0xFF);  // its bottom, -1

  TGraphicsRect read;
  // Filled beforehand to prove that reading replaces the list: appending would give 20.
  read.Add(Rect{1, 2, 3, 4});
  ASSERT_TRUE(read.ReadValues(values));
  ASSERT_EQ(read.Count(), 19u);
  EXPECT_EQ(read[18], (Rect{576, 0, 608, -18}));
}

TEST(GraphicsRect, RefusesAStreamShorterThanItsCount) {
  TGraphicsRect rects;
  rects.Add(Rect{0, 0, 8, 8});
  rects.Add(Rect{8, 0, 16, 8});
  std::vector<std::uint8_t> values = rects.WriteValues();
  // The count still says 2, which needs 36 bytes, and 35 are left. The complete first rectangle
  // must not be kept either.
  values.pop_back();
  TGraphicsRect read;
  EXPECT_FALSE(read.ReadValues(values));
  EXPECT_EQ(read.Count(), 0u);
  const std::vector<std::uint8_t> negative{0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(read.ReadValues(negative));
  // Little-endian 2147483647: sixteen times that overflows 32 bits, so a size check done in int
  // could wrongly pass.
  const std::vector<std::uint8_t> huge{0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_FALSE(read.ReadValues(huge));
  EXPECT_FALSE(read.ReadValues({}));
}

TEST(Frames, SplitTheSpriteByOrientationAndCountZeroAsOne) {
  EXPECT_EQ(ValidGlyphCount(0), 1);
  EXPECT_EQ(FrameOf(70, 10, 0, TGlyphOrientation::goHorizontal).width, 70);
  EXPECT_EQ(FrameOf(70, 10, 7, TGlyphOrientation::goHorizontal).width, 10);
  EXPECT_EQ(FrameOf(10, 70, 7, TGlyphOrientation::goVertical).height, 10);
  // Frames count from 0 and are 70 / 7 = 10 wide, so frame 3 starts at 30.
  EXPECT_EQ(FrameRect(70, 10, 7, TGlyphOrientation::goHorizontal, 3), (Rect{30, 0, 40, 10}));
  EXPECT_EQ(FrameRect(10, 70, 7, TGlyphOrientation::goVertical, 6), (Rect{0, 60, 10, 70}));
}

TEST(AnimationRun, SevenFramesPlayForwardThenBackOnceAndStop) {
  AnimationRun run(7);
  run.Start();
  // Start already shows frame 0, so it is taken before the first tick.
  std::vector<int> shown{run.Frame()};
  while (run.Tick()) shown.push_back(run.Frame());
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_FALSE(run.Active());
  EXPECT_EQ(run.Frame(), 0);
  // Zero frames count as one, and the first tick ends such a run.
  AnimationRun single(0);
  single.Start();
  EXPECT_FALSE(single.Tick());
}

TEST(ButtonAnimation, RunsToEitherEndSkippingTheRestingFrame) {
  ButtonAnimation button;
  button.SetNumGlyphs(5);
  button.SetInactiveGlyph(2);
  EXPECT_EQ(button.ShownFrame(), 2);  // at rest
  ASSERT_TRUE(button.Run(TDirection::dirForward));
  std::vector<int> shown;
  while (button.Tick()) shown.push_back(button.Frame());
  // The tick that reaches the end returns false, so the loop misses the last frame.
  shown.push_back(button.Frame());
  EXPECT_EQ(shown, (std::vector<int>{1, 3, 4}));
  EXPECT_FALSE(button.Run(TDirection::dirForward));  // already at the last frame
  ASSERT_TRUE(button.Run(TDirection::dirBackward));
  shown.clear();
  while (button.Tick()) shown.push_back(button.Frame());
  shown.push_back(button.Frame());
  EXPECT_EQ(shown, (std::vector<int>{3, 1, 0}));
  EXPECT_EQ(button.ShownFrame(), 2);
}

TEST(Sprites, GreyShadowAndTiles) {
  EXPECT_EQ(GreyOf(255, 0, 0), 69);
  // White gives 231, not 255, so this is no plain average of the channels.
  EXPECT_EQ(GreyOf(255, 255, 255), 231);
  EXPECT_EQ(GreyOf(0, 0, 0), 0);
  struct Case {
    TShadowPos pos;
    int dx, dy;
  };
  for (const Case c : {Case{TShadowPos::spLeftTop, -2, -2}, {TShadowPos::spLeftBottom, -2, 2}, {TShadowPos::spRightBottom, 2, 2},
                       {TShadowPos::spRightTop, 2, -2}}) {
    const Offset o = ShadowOffset(c.pos, 2);
    EXPECT_EQ(o.dx, c.dx);
    EXPECT_EQ(o.dy, c.dy);
  }
  // 100 / 32 + 1 = 4 columns. Height 64 fits two tiles exactly and still gets a third row.
  const TileCount tiles = BackgroundTiles(100, 64, 32, 32);
  EXPECT_EQ(tiles.columns, 4);
  EXPECT_EQ(tiles.rows, 3);
  // A zero tile width must give no columns instead of a division by zero.
  EXPECT_EQ(BackgroundTiles(100, 64, 0, 32).columns, 0);
}

}  // namespace
}  // namespace quillon
