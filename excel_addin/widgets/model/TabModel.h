// The owner-drawn page and tab controls apart from their window: style combinations, which
// pages have tabs and at which index, the next page for Ctrl+Tab, page moves and tab measures.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

enum class TTabPosition { tpTop, tpBottom, tpLeft, tpRight };
enum class TTabStyle { tsDefault, tsButtons, tsIE4FlatButtons };
enum class TTabJustification { tjLeftText, tjCenterText, tjRightText };
enum class TTabIconJustification { ijLeftIcon, ijRightIcon, ijDefault };
enum class TDefaultDrawingType { ddNone, ddMode1, ddMode2, ddMode3, ddMode4 };
enum class TTabDrawStyle { tdDefault, tdOwnerDrawFixed };

// Button styles go with tabs on top only; a combination the tab control cannot draw is refused
// without a word, so each setter keeps the old value then.
struct TabStyleRules {
  TTabPosition position = TTabPosition::tpTop;
  TTabStyle style = TTabStyle::tsDefault;

  // Whether the value was taken.
  bool SetPosition(TTabPosition value);
  bool SetStyle(TTabStyle value);
  [[nodiscard]] bool Vertical() const { return position == TTabPosition::tpLeft || position == TTabPosition::tpRight; }
};

// What the tab control's window is made with, from its properties.
struct TabControlStyle {
  bool tool_tips = true;
  bool transparent = false;
  bool multi_select = false;
  bool owner_draw_fixed = false;
  bool buttons = false;
  bool flat_buttons = false;
  bool force_label_left = false;
  bool force_icon_left = false;
  bool bottom = false;
  bool vertical = false;
  bool right = false;
  bool multi_line = false;
  bool scroll_opposite = false;
  bool operator==(const TabControlStyle&) const = default;
};
struct TabControlProperties {
  TabStyleRules rules;
  TTabJustification justification = TTabJustification::tjCenterText;
  TTabIconJustification icon_justification = TTabIconJustification::ijDefault;
  TTabDrawStyle draw_style = TTabDrawStyle::tdOwnerDrawFixed;
  bool multi_select = false;
  bool transparent = false;
  // The platform's own: tabs in more lines (vertical tabs always are), the lines before the
  // selected tab's on the far side (ScrollOpposite, which goes with MultiLine: setting it sets
  // MultiLine, clearing MultiLine clears it), and a fixed tab width and height (0: as measured).
  bool multi_line = false;
  bool scroll_opposite = false;
  int tab_width = 0;
  int tab_height = 0;
};
[[nodiscard]] TabControlStyle StyleOf(const TabControlProperties& properties);

// The padding the platform's tab control keeps at each end of a tab it draws.
inline constexpr int kPlatformPadding = 6;

// Where a tab drawn by the platform puts its picture and caption along it (offsets from the
// tab's start): both centred together; a forced-left icon stands at the start with the caption
// centred in the rest; a forced-left label follows the icon at the start.
struct TabContentPlace {
  int icon = 0, text = 0;
  bool operator==(const TabContentPlace&) const = default;
};
[[nodiscard]] TabContentPlace PlaceTabContent(int tab_length, int icon_width, int text_width, const TabControlStyle& style);

// The accelerator of a caption: the character after a single "&" ("&&" is an ampersand), 0
// when there is none.
[[nodiscard]] char AcceleratorOf(std::string_view caption);
// The caption as it is shown: without its accelerator marks.
[[nodiscard]] std::string CaptionText(std::string_view caption);

// The list error raised for a page index past the last page.
class SheetIndexError : public std::out_of_range {
 public:
  SheetIndexError() : std::out_of_range("Sheet index Error") {}
};

struct PageEntry {
  std::string caption;
  bool tab_visible = true;
};

class PageListModel {
 public:
  int Add(std::string caption, bool tab_visible = true);
  void Remove(int page);
  [[nodiscard]] int Count() const { return static_cast<int>(pages_.size()); }
  [[nodiscard]] const PageEntry& Page(int page) const { return pages_.at(static_cast<std::size_t>(page)); }
  void SetTabVisible(int page, bool visible);

  // The tab of a page: the number of tab-visible pages before it; -1 for a page without a tab.
  [[nodiscard]] int TabIndex(int page) const;
  // The page whose tab has this index; -1 when none has.
  [[nodiscard]] int PageOfTab(int tab) const;
  // Ctrl+Tab and Ctrl+Shift+Tab: the next or previous tab-visible page after `page`, wrapping;
  // -1 when no page has a tab.
  [[nodiscard]] int NextPage(int page, bool forward) const;
  // Alt with a character: the first tab-visible page whose caption has it as its accelerator,
  // ignoring case; -1 when none has.
  [[nodiscard]] int PageOfAccelerator(char c) const;
  // The page shown for a moment so that the active one is laid out anew: the next page, or the
  // previous one when the active page is the last; -1 when there is no other.
  [[nodiscard]] int InterimPage(int active) const;

  // Moves a page to another place of the list; throws SheetIndexError past the last place.
  void Move(int page, int new_index);

 private:
  std::vector<PageEntry> pages_;
};

struct TabMeasure {
  int width = 0, height = 0;
};

// The fixed tab size of owner drawing: the largest over all tabs of caption width (plus 20
// with tabs at the bottom) plus, with a picture, its width + 4; the height the picture's + 4
// where that is larger than the control's.
struct TabContent {
  int caption_width = 0;
  int picture_width = 0;   // 0: no picture
  int picture_height = 0;
};
// An OnMeasureTab handler, given a tab's own measure, decides it.
using TabMeasurer = std::function<void(int tab, int& width, int& height)>;
[[nodiscard]] TabMeasure MeasureTabs(const std::vector<TabContent>& tabs, TTabPosition position, int default_height,
                                     const TabMeasurer& measure = nullptr);

// The tab rectangle a tab fills: the selected one whole, the others shrunk by 2 pixels on the
// side away from the page.
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Box&) const = default;
};
[[nodiscard]] Box TabFillRect(Box tab, TTabPosition position, bool selected);

// Multi-line tabs of one fixed size (a measure's width runs along the side, its height across
// it): as many to a line as the side's length holds, one at least, the lines stacked outwards
// from the page. The line of the selected tab lies next to the page and the others follow it
// round in their order, as the platform's tab control turns its rows.
//
// With ScrollOpposite the lines before the selected tab's stand on the far side of the page,
// the one before it next to the page; their rectangles are in the co-ordinates of a bar of
// their own there. On a single line the tabs from `first` on stand in view, the line scrolling
// behind arrows of kTabScrollerWidth pixels at its end when they do not all fit.
struct TabLineRules {
  bool multi_line = true;
  bool scroll_opposite = false;
  int first = 0;
};
struct TabLayout {
  int lines = 0;
  int thickness = 0;           // across the side: lines × the tab's height (this side's lines)
  int opposite_thickness = 0;  // of the lines on the far side
  std::vector<Box> rects;      // by tab, in the bar's co-ordinates
  std::vector<bool> opposite;  // by tab: on the far side
  bool scrolls = false;        // a single line that does not fit
  int first = 0;               // the first tab in view
  int visible = 0;             // how many tabs are in view
};
// Buttons stand kTabButtonGap pixels apart along and across, their lines in order from the
// bar's start and never turned.
inline constexpr int kTabButtonGap = 3;
inline constexpr int kTabScrollerWidth = 34;
[[nodiscard]] TabLayout LayoutTabs(int count, TabMeasure tab, int length, TTabPosition position, int selected, bool buttons = false,
                                   const TabLineRules& lines = {});

// The band between a page and the control's frame that the page's colour fills: `width`
// pixels on every side but the tabs' side, 3 on the bottom when the tabs are not on top.
[[nodiscard]] std::vector<Box> PageFrameBand(Box page, TTabPosition position, int width = 2);

// Captions of vertical tabs are drawn turned: +90 degrees on the left, -90 on the right; 0 on
// horizontal tabs and in the modes that draw no turned caption.
[[nodiscard]] int CaptionRotation(TTabPosition position, TDefaultDrawingType mode);

}  // namespace quillon
