/*
 * Checks the rules behind tab controls on plain values: which style goes with which side, how
 * pages map to tabs, and how tabs are measured, laid out and filled. Page indexes count hidden
 * pages and tab indexes do not, and much of the page list testing is about converting between the
 * two. Measuring gives one common tab size, which layout then breaks into lines. Boxes are left,
 * top, right, bottom, with right and bottom exclusive.
 */
#include "TabModel.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(TabStyleRules, ButtonStylesGoWithTabsOnTopOnly) {
  TabStyleRules rules;
  ASSERT_TRUE(rules.SetPosition(TTabPosition::tpRight));
  // A refused setter returns false and leaves the old value in place, which the next line checks.
  EXPECT_FALSE(rules.SetStyle(TTabStyle::tsIE4FlatButtons));
  EXPECT_EQ(rules.style, TTabStyle::tsDefault);
  EXPECT_TRUE(rules.SetStyle(TTabStyle::tsButtons));
  // The setters do not mirror each other: tsButtons was accepted with tabs on the right, yet once
  // it is set a move to the bottom is refused.
  EXPECT_FALSE(rules.SetPosition(TTabPosition::tpBottom));
  EXPECT_EQ(rules.position, TTabPosition::tpRight);
  ASSERT_TRUE(rules.SetPosition(TTabPosition::tpTop));
  ASSERT_TRUE(rules.SetStyle(TTabStyle::tsIE4FlatButtons));
  EXPECT_FALSE(rules.SetPosition(TTabPosition::tpLeft));
  EXPECT_TRUE(rules.SetPosition(TTabPosition::tpTop));
}

TEST(PageList, TabIndexCountsTabVisiblePagesBefore) {
  PageListModel pages;
  pages.Add("AI");
  pages.Add("AO", false);
  pages.Add("DIO");
  EXPECT_EQ(pages.TabIndex(0), 0);
  // A hidden page has no tab, hence -1. Page 2 has one visible page before it and so gets tab 1,
  // and PageOfTab turns that back into 2.
  EXPECT_EQ(pages.TabIndex(1), -1);
  EXPECT_EQ(pages.TabIndex(2), 1);
  EXPECT_EQ(pages.PageOfTab(1), 2);
  EXPECT_EQ(pages.PageOfTab(2), -1);
}

TEST(PageList, CtrlTabWrapsOverTabVisiblePages) {
  PageListModel pages;
  pages.Add("a");
  pages.Add("b", false);
  pages.Add("c");
  EXPECT_EQ(pages.NextPage(2, true), 0);
  EXPECT_EQ(pages.NextPage(0, true), 2);
  EXPECT_EQ(pages.NextPage(0, false), 2);
  PageListModel hidden;
  hidden.Add("x", false);
  // With no visible page the search must end with -1 and not go round for ever.
  EXPECT_EQ(hidden.NextPage(0, true), -1);
}

TEST(PageList, MovingPastTheLastPageIsASheetIndexError) {
  PageListModel pages;
  pages.Add("a");
  pages.Add("b");
  pages.Add("c");
  // The target is the index the page has afterwards: a, b, c becomes b, c, a. The last valid
  // target is therefore 2, and 3 throws although it equals the page count.
  pages.Move(0, 2);
  EXPECT_EQ(pages.Page(2).caption, "a");
  try {
    pages.Move(0, 3);
    FAIL() << "no error";
  } catch (const SheetIndexError& e) {
    EXPECT_STREQ(e.what(), "Sheet index Error");
  }
}

TEST(TabDrawing, MeasuresFillsAndTurnsCaptions) {
  // Each entry is caption width, picture width and picture height. The second tab is the larger
  // one: 30 + 20 for the bottom side + 16 + 4 = 70 wide, and 24 + 4 = 28 high against the default
  // 20. Both tabs get that size.
  const TabMeasure m = MeasureTabs({{40, 0, 0}, {30, 16, 24}}, TTabPosition::tpBottom, 20);
  EXPECT_EQ(m.width, 30 + 20 + 16 + 4);
  EXPECT_EQ(m.height, 28);
  EXPECT_EQ(MeasureTabs({{40, 0, 0}}, TTabPosition::tpTop, 20).width, 40);
  const Box tab{10, 0, 60, 20};
  EXPECT_EQ(TabFillRect(tab, TTabPosition::tpTop, true), tab);
  // An unselected tab is filled 2 pixels short at its outer edge, the one away from the page: the
  // top edge here, the right edge for tpRight.
  EXPECT_EQ(TabFillRect(tab, TTabPosition::tpTop, false), (Box{10, 2, 60, 20}));
  EXPECT_EQ(TabFillRect(tab, TTabPosition::tpRight, false), (Box{10, 0, 58, 20}));
  EXPECT_EQ(CaptionRotation(TTabPosition::tpRight, TDefaultDrawingType::ddMode4), -90);
  EXPECT_EQ(CaptionRotation(TTabPosition::tpLeft, TDefaultDrawingType::ddMode3), 90);
  EXPECT_EQ(CaptionRotation(TTabPosition::tpTop, TDefaultDrawingType::ddMode4), 0);
}

// Five tabs of 150 × 20 along a side of 320: two to a line, three lines; the selected tab's
// line lies next to the page and the lines after it follow outwards, wrapping round.
TEST(TabDrawing, TabsWrapIntoLinesWithTheSelectedOneNextToThePage) {
  const TabMeasure tab{150, 20};
  const TabLayout right = LayoutTabs(5, tab, 320, TTabPosition::tpRight, 0);
  EXPECT_EQ(right.lines, 3);
  EXPECT_EQ(right.thickness, 60);
  // On a vertical side the measured width runs downwards, so a 150 x 20 tab becomes a box 20 wide
  // and 150 high.
  EXPECT_EQ(right.rects[0], (Box{0, 0, 20, 150}));
  EXPECT_EQ(right.rects[1], (Box{0, 150, 20, 300}));
  EXPECT_EQ(right.rects[2], (Box{20, 0, 40, 150}));
  EXPECT_EQ(right.rects[4], (Box{40, 0, 60, 150}));
  // Tab 3 is in the middle line, which moves to 0. Tab 4's line follows at 20, and the first line
  // wraps round to 40.
  const TabLayout turned = LayoutTabs(5, tab, 320, TTabPosition::tpRight, 3);  // its line comes first
  EXPECT_EQ(turned.rects[3].left, 0);
  EXPECT_EQ(turned.rects[4].left, 20);
  EXPECT_EQ(turned.rects[0].left, 40);
  const TabLayout left = LayoutTabs(5, tab, 320, TTabPosition::tpLeft, 0);  // the page lies to the right
  // Outwards is to the left here, so the selected line takes the rightmost place, 60 - 20 = 40.
  EXPECT_EQ(left.rects[0], (Box{40, 0, 60, 150}));
  const TabLayout top = LayoutTabs(3, TabMeasure{90, 22}, 300, TTabPosition::tpTop, 2);  // all fit one line
  EXPECT_EQ(top.lines, 1);
  EXPECT_EQ(top.rects[2], (Box{180, 0, 270, 22}));
  // 100 / 150 is 0 tabs a line, which has to be raised to 1 before the line count is divided out.
  EXPECT_EQ(LayoutTabs(2, tab, 100, TTabPosition::tpTop, 0).lines, 2);  // too short: one a line
  EXPECT_EQ(LayoutTabs(0, tab, 320, TTabPosition::tpRight, -1).lines, 0);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

TEST(TabControlStyle, PropertiesGiveTheWindowStyles) {
  TabControlProperties p;
  TabControlStyle s = StyleOf(p);
  EXPECT_TRUE(s.tool_tips);
  EXPECT_TRUE(s.owner_draw_fixed);
  EXPECT_FALSE(s.force_label_left || s.force_icon_left || s.multi_line || s.buttons || s.flat_buttons);
  struct Case {
    TTabJustification text;
    TTabIconJustification icon;
    bool label_left, icon_left;
  };
  for (const Case& c : {Case{TTabJustification::tjLeftText, TTabIconJustification::ijDefault, true, false},
                        Case{TTabJustification::tjRightText, TTabIconJustification::ijDefault, false, true},
                        Case{TTabJustification::tjCenterText, TTabIconJustification::ijLeftIcon, false, true},
                        Case{TTabJustification::tjCenterText, TTabIconJustification::ijRightIcon, false, false}}) {
    // The same properties object serves each case, so both fields are set every time. The last
    // case's values stay in force for the checks after the loop.
    p.justification = c.text;
    p.icon_justification = c.icon;
    s = StyleOf(p);
    EXPECT_EQ(s.force_label_left, c.label_left);
    EXPECT_EQ(s.force_icon_left, c.icon_left);
  }
  // Position comes before style, the order in which the rules accept tpRight together with
  // tsButtons.
  p.rules.SetPosition(TTabPosition::tpRight);
  p.rules.SetStyle(TTabStyle::tsButtons);
  p.draw_style = TTabDrawStyle::tdDefault;
  p.multi_select = p.transparent = true;
  s = StyleOf(p);
  // multi_line comes on although it is not set here directly.
  EXPECT_TRUE(s.vertical && s.right && s.multi_line && s.buttons && s.multi_select && s.transparent);
  EXPECT_FALSE(s.owner_draw_fixed || s.flat_buttons || s.bottom);
}

// A tab 100 long with a 16-pixel icon and a 40-pixel caption.
TEST(TabControlStyle, PlatformTabsPlaceIconAndCaptionByTheirJustification) {
  TabControlStyle centred, icon_left, label_left;
  icon_left.force_icon_left = true;
  label_left.force_label_left = true;
  // Icon, a gap of 3 and caption take 16 + 3 + 40 = 59, so the icon starts at (100 - 59) / 2 = 20
  // and the caption at 20 + 16 + 3 = 39.
  EXPECT_EQ(PlaceTabContent(100, 16, 40, centred), (TabContentPlace{20, 39}));
  // The icon stays at margin 6 and the caption is centred in what remains after 6 + 16 + 3 = 25,
  // which puts it at 42.
  EXPECT_EQ(PlaceTabContent(100, 16, 40, icon_left), (TabContentPlace{6, 25 + (100 - 25 - 40) / 2}));
  EXPECT_EQ(PlaceTabContent(100, 16, 40, label_left), (TabContentPlace{6, 25}));
  // Without an icon the gap goes too: (100 - 40) / 2 = 30.
  EXPECT_EQ(PlaceTabContent(100, 0, 40, centred), (TabContentPlace{30, 30}));
}

TEST(PageList, AltWithAnAcceleratorFindsItsTabVisiblePage) {
  EXPECT_EQ(AcceleratorOf("&Analog"), 'A');
  EXPECT_EQ(AcceleratorOf("R&&D"), 0);
  // The first two ampersands make one literal "&" and the third marks the D. Pairs must be
  // consumed from the left for this to work.
  EXPECT_EQ(AcceleratorOf("R&&&D"), 'D');
  EXPECT_EQ(AcceleratorOf("Trail&"), 0);
  EXPECT_EQ(CaptionText("&Analog"), "Analog");
  EXPECT_EQ(CaptionText("R&&D"), "R&D");
  PageListModel pages;
  pages.Add("&Analog");
  pages.Add("&Digital", false);
  pages.Add("&Data");
  pages.Add("Counters");
  EXPECT_EQ(pages.PageOfAccelerator('a'), 0);
  EXPECT_EQ(pages.PageOfAccelerator('D'), 2);  // the first page with a tab
  EXPECT_EQ(pages.PageOfAccelerator('c'), -1);
  // A caption without a mark has accelerator 0, so a key of 0 must be turned away or it would
  // match "Counters".
  EXPECT_EQ(pages.PageOfAccelerator(0), -1);
}

TEST(PageList, TheInterimPageIsTheNextOrFromTheLastThePrevious) {
  PageListModel pages;
  EXPECT_EQ(pages.InterimPage(0), -1);
  pages.Add("a");
  EXPECT_EQ(pages.InterimPage(0), -1);
  pages.Add("b");
  pages.Add("c", false);
  EXPECT_EQ(pages.InterimPage(0), 1);
  // Hidden pages count here, unlike in NextPage: page 2 has no tab and is still chosen.
  EXPECT_EQ(pages.InterimPage(1), 2);
  EXPECT_EQ(pages.InterimPage(2), 1);
  // An index past the last page gives -1, as does a list with fewer than two pages.
  EXPECT_EQ(pages.InterimPage(3), -1);
}

TEST(TabDrawing, AMeasureHandlerDecidesEachTab) {
  std::vector<std::pair<int, int>> given;
  const TabMeasure m = MeasureTabs({{40, 0, 0}, {30, 16, 24}}, TTabPosition::tpTop, 20, [&](int tab, int& w, int& h) {
    given.emplace_back(w, h);
    if (tab == 0) w = 120;
    h = 18;  // smaller than the default: the handler decides
  });
  // The handler is given the computed size first: 40 x 20, then 30 + 16 + 4 = 50 by 24 + 4 = 28.
  // The widest result, 120, becomes the common width.
  EXPECT_EQ(given, (std::vector<std::pair<int, int>>{{40, 20}, {50, 28}}));
  EXPECT_EQ(m.width, 120);
  EXPECT_EQ(m.height, 18);
}

TEST(TabDrawing, ButtonsStandApart) {
  // Buttons keep a gap of 3 both ways: the second starts at 60 + 3 = 63, the second line at 20 + 3
  // = 23, and the thickness is 20 + 3 + 20 = 43. Tab 2 is selected, yet its line stays second.
  const TabLayout buttons = LayoutTabs(3, TabMeasure{60, 20}, 130, TTabPosition::tpTop, 2, true);  // not turned for the selected
  EXPECT_EQ(buttons.lines, 2);
  EXPECT_EQ(buttons.thickness, 43);
  EXPECT_EQ(buttons.rects[0], (Box{0, 0, 60, 20}));
  EXPECT_EQ(buttons.rects[1], (Box{63, 0, 123, 20}));
  EXPECT_EQ(buttons.rects[2], (Box{0, 23, 60, 43}));
}

TEST(TabDrawing, ThePageColourReachesTheFrameOnEverySideButTheTabs) {
  const Box page{10, 30, 110, 90};
  // The horizontal strip spans the corners, 8 to 112, so the side strips cover just the page's
  // height and nothing is painted twice. The tabs' side has no strip.
  EXPECT_EQ(PageFrameBand(page, TTabPosition::tpTop),
            (std::vector<Box>{{8, 90, 112, 92}, {8, 30, 10, 90}, {110, 30, 112, 90}}));
  // With tabs on the right the strips stop at the page's right edge, 110, and the lower one is 3
  // high, not 2.
  EXPECT_EQ(PageFrameBand(page, TTabPosition::tpRight),
            (std::vector<Box>{{8, 28, 110, 30}, {8, 90, 110, 93}, {8, 30, 10, 90}}));
  EXPECT_EQ(PageFrameBand(page, TTabPosition::tpBottom),
            (std::vector<Box>{{8, 28, 112, 30}, {8, 30, 10, 90}, {110, 30, 112, 90}}));
}

}  // namespace
}  // namespace quillon
