/*
 * Computes tab control state and geometry on plain integers and strings, drawing nothing itself.
 * State sits in two places: TabStyleRules, whose setters each check against the other's value, and
 * PageListModel, a list of pages in which page index and tab index drift apart once a page without
 * a tab precedes others. The free functions keep nothing between calls: a size such as MeasureTabs
 * gives goes into LayoutTabs, which returns one rectangle per tab, and TabFillRect,
 * PlaceTabContent and CaptionRotation then settle details within a single tab.
 */
#include "TabModel.h"

#include <algorithm>
#include <cctype>

namespace quillon {

// Checked against the current style, so the order of calls matters: with tsIE4FlatButtons set, a
// move to tpLeft is refused until the style changes. SetStyle must refuse the same pairs, or a bad
// pair could be reached by the other route.
bool TabStyleRules::SetPosition(TTabPosition value) {
  if (value != TTabPosition::tpTop && style == TTabStyle::tsIE4FlatButtons) return false;
  // tsButtons is refused at the bottom only; left and right are accepted with it.
  if (value == TTabPosition::tpBottom && style == TTabStyle::tsButtons) return false;
  position = value;
  return true;
}

bool TabStyleRules::SetStyle(TTabStyle value) {
  if (value == TTabStyle::tsIE4FlatButtons && position != TTabPosition::tpTop) return false;
  if (value == TTabStyle::tsButtons && position == TTabPosition::tpBottom) return false;
  style = value;
  return true;
}

TabControlStyle StyleOf(const TabControlProperties& p) {
  TabControlStyle style;
  style.transparent = p.transparent;
  style.multi_select = p.multi_select;
  style.owner_draw_fixed = p.draw_style == TTabDrawStyle::tdOwnerDrawFixed;
  style.buttons = p.rules.style == TTabStyle::tsButtons;
  style.flat_buttons = p.rules.style == TTabStyle::tsIE4FlatButtons;
  style.force_label_left = p.justification == TTabJustification::tjLeftText;
  // With tjLeftText and ijLeftIcon both force flags come out true; PlaceTabContent tests the label
  // flag first, so that one wins.
  style.force_icon_left = p.justification == TTabJustification::tjRightText || p.icon_justification == TTabIconJustification::ijLeftIcon;
  style.bottom = p.rules.position == TTabPosition::tpBottom;
  style.vertical = p.rules.Vertical();
  style.right = p.rules.position == TTabPosition::tpRight;
  // Has to be set before scroll_opposite, which reads it: vertical tabs keep scroll_opposite even
  // when the multi_line property is false.
  style.multi_line = p.multi_line || style.vertical;
  style.scroll_opposite = p.scroll_opposite && style.multi_line;
  return style;
}

TabContentPlace PlaceTabContent(int tab_length, int icon_width, int text_width, const TabControlStyle& style) {
  constexpr int kMargin = kPlatformPadding;
  const int icon_space = icon_width > 0 ? icon_width + 3 : 0;
  if (style.force_label_left) return {kMargin, kMargin + icon_space};
  if (style.force_icon_left) {
    const int rest = tab_length - kMargin - icon_space;
    // A 100 pixel tab with a 16 pixel icon and a 30 pixel caption has 100 - 6 - 19 = 75 left, so
    // the caption starts at 6 + 19 + 22 = 47. A caption wider than the rest starts right behind
    // the icon.
    return {kMargin, kMargin + icon_space + std::max(0, (rest - text_width) / 2)};
  }
  const int start = std::max(0, (tab_length - icon_space - text_width) / 2);
  return {start, start + icon_space};
}

char AcceleratorOf(std::string_view caption) {
  // Comparing i + 1 with the size avoids an unsigned underflow on an empty caption and leaves a
  // trailing "&" without effect.
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] != '&') return caption[i + 1];
    // Steps over the second half of "&&" so that it cannot open a mark of its own: "a&&b&c" gives
    // 'c', not 'b'.
    ++i;
  }
  return 0;
}

std::string CaptionText(std::string_view caption) {
  std::string text;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // Skips the mark and keeps whatever follows it, so "&File" becomes "File" and "A&&B" becomes
    // "A&B". A lone "&" at the very end is kept.
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    text += caption[i];
  }
  return text;
}

int PageListModel::Add(std::string caption, bool tab_visible) {
  pages_.push_back(PageEntry{std::move(caption), tab_visible});
  return Count() - 1;
}

// An index outside the list is ignored. Pages behind the removed one move down by one, so page
// indices held elsewhere must be adjusted.
void PageListModel::Remove(int page) {
  if (page >= 0 && page < Count()) pages_.erase(pages_.begin() + page);
}

// Unlike Remove, this throws std::out_of_range for a bad index; a negative one turns into a huge
// unsigned value and fails the same check.
void PageListModel::SetTabVisible(int page, bool visible) { pages_.at(static_cast<std::size_t>(page)).tab_visible = visible; }

int PageListModel::TabIndex(int page) const {
  if (page < 0 || page >= Count() || !pages_[static_cast<std::size_t>(page)].tab_visible) return -1;
  // For pages visible, hidden, visible, page 2 has tab 1, and PageOfTab(1) leads back to page 2.
  return static_cast<int>(std::count_if(pages_.begin(), pages_.begin() + page, [](const PageEntry& p) { return p.tab_visible; }));
}

int PageListModel::PageOfTab(int tab) const {
  for (int page = 0, seen = 0; page < Count(); ++page) {
    if (!pages_[static_cast<std::size_t>(page)].tab_visible) continue;
    if (seen++ == tab) return page;
  }
  return -1;
}

int PageListModel::NextPage(int page, bool forward) const {
  const int n = Count();
  if (n == 0) return -1;
  // A page outside the list starts one step before the end it should enter from, so the first step
  // lands on page 0 going forward or on the last page going back.
  int candidate = page < 0 || page >= n ? (forward ? n - 1 : 0) : page;
  // The nth step returns to the starting page itself, so a sole visible page is its own successor.
  for (int i = 0; i < n; ++i) {
    candidate = forward ? (candidate + 1) % n : (candidate + n - 1) % n;
    if (pages_[static_cast<std::size_t>(candidate)].tab_visible) return candidate;
  }
  return -1;
}

int PageListModel::PageOfAccelerator(char c) const {
  if (c == 0) return -1;
  // The cast matters for characters above 127: toupper is undefined for negative values other than
  // EOF.
  const int wanted = std::toupper(static_cast<unsigned char>(c));
  for (int page = 0; page < Count(); ++page) {
    const PageEntry& entry = pages_[static_cast<std::size_t>(page)];
    const char accelerator = AcceleratorOf(entry.caption);
    if (entry.tab_visible && accelerator && std::toupper(static_cast<unsigned char>(accelerator)) == wanted) return page;
  }
  return -1;
}

int PageListModel::InterimPage(int active) const {
  if (active < 0 || active >= Count() || Count() < 2) return -1;
  return active < Count() - 1 ? active + 1 : active - 1;
}

void PageListModel::Move(int page, int new_index) {
  // The destination is checked first, so a bad one throws even when the page index is bad too; a
  // bad page alone is ignored.
  if (new_index < 0 || new_index >= Count()) throw SheetIndexError();
  if (page < 0 || page >= Count() || page == new_index) return;
  PageEntry moved = std::move(pages_[static_cast<std::size_t>(page)]);
  pages_.erase(pages_.begin() + page);
  // new_index is the place in the finished list, so it needs no correction for the erase: moving
  // page 0 of A B C D to 2 gives B C A D.
  pages_.insert(pages_.begin() + new_index, std::move(moved));
}

TabMeasure MeasureTabs(const std::vector<TabContent>& tabs, TTabPosition position, int default_height, const TabMeasurer& measure) {
  // With a handler the height starts at 0, so the handler may go below default_height. Without
  // one, even an empty list reports the default height.
  TabMeasure size{0, measure ? 0 : default_height};
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const TabContent& tab = tabs[i];
    int width = tab.caption_width + (position == TTabPosition::tpBottom ? 20 : 0);
    int height = default_height;
    if (tab.picture_width > 0) {
      width += tab.picture_width + 4;
      height = std::max(height, tab.picture_height + 4);
    }
    if (measure) measure(static_cast<int>(i), width, height);
    size.width = std::max(size.width, width);
    size.height = std::max(size.height, height);
  }
  return size;
}

Box TabFillRect(Box tab, TTabPosition position, bool selected) {
  if (selected) return tab;
  switch (position) {
    case TTabPosition::tpTop: tab.top += 2; break;
    case TTabPosition::tpBottom: tab.bottom -= 2; break;
    case TTabPosition::tpLeft: tab.left += 2; break;
    case TTabPosition::tpRight: tab.right -= 2; break;
  }
  return tab;
}

TabLayout LayoutTabs(int count, TabMeasure tab, int length, TTabPosition position, int selected, bool buttons,
                     const TabLineRules& rules) {
  TabLayout layout;
  if (count <= 0 || tab.width <= 0 || tab.height <= 0) return layout;
  const bool vertical = position == TTabPosition::tpLeft || position == TTabPosition::tpRight;
  // Maps bar directions to x and y, so the code below need not tell vertical bars apart. It
  // appends, so it must run exactly once per tab and in tab order for rects to be indexed by tab.
  const auto place = [&](int along, int across) {
    layout.rects.push_back(vertical ? Box{across, along, across + tab.height, along + tab.width}
                                    : Box{along, across, along + tab.width, across + tab.height});
  };
  const int gap = buttons ? kTabButtonGap : 0;
  layout.opposite.assign(static_cast<std::size_t>(count), false);
  if (!rules.multi_line && !vertical) {
    layout.lines = 1;
    layout.thickness = tab.height;
    layout.scrolls = count * (tab.width + gap) - gap > length;
    // Ten tabs of 50 without gaps in a length of 300 need 500, so the line scrolls and (300 - 34)
    // / 50 = 5 are in view; the clamp then limits first to 0..5.
    layout.visible = layout.scrolls ? std::max(1, (length - kTabScrollerWidth + gap) / (tab.width + gap)) : count;
    layout.first = std::clamp(rules.first, 0, count - layout.visible);
    // Tabs before first get negative offsets instead of being left out, so rects still has an
    // entry for each tab.
    for (int i = 0; i < count; ++i) place((i - layout.first) * (tab.width + gap), 0);
    return layout;
  }
  // The last tab in a line needs no gap after it, hence length + gap: with width 50 and gap 3, a
  // length of 156 holds 159 / 53 = 3.
  const int per_line = std::max(1, (length + gap) / (tab.width + gap));
  layout.lines = (count + per_line - 1) / per_line;
  layout.visible = count;
  const int selected_line = selected >= 0 && selected < count ? selected / per_line : 0;
  // On top and left bars the page lies beyond the bar's high edge, so the line nearest the page
  // gets the largest offset across.
  const bool page_after = position == TTabPosition::tpTop || position == TTabPosition::tpLeft;
  const bool opposite = rules.scroll_opposite && !buttons;
  const int near_lines = opposite ? layout.lines - selected_line : layout.lines;
  const int far_lines = layout.lines - near_lines;
  layout.thickness = near_lines * (tab.height + gap) - gap;
  layout.opposite_thickness = far_lines * tab.height;
  for (int i = 0; i < count; ++i) {
    const int line = i / per_line;
    const int along = (i % per_line) * (tab.width + gap);
    if (buttons) {
      place(along, line * (tab.height + gap));
    } else if (opposite && line < selected_line) {
      layout.opposite[static_cast<std::size_t>(i)] = true;
      const int from_page = selected_line - 1 - line;  // the page lies on the other side of this bar
      place(along, (page_after ? from_page : far_lines - 1 - from_page) * tab.height);
    } else {
      const int from_page = opposite ? line - selected_line : (line - selected_line + layout.lines) % layout.lines;  // 0: next to the page
      place(along, (page_after ? near_lines - 1 - from_page : from_page) * tab.height);
    }
  }
  return layout;
}

std::vector<Box> PageFrameBand(Box page, TTabPosition position, int width) {
  const int bottom = position == TTabPosition::tpTop ? width : 3;
  // The bands across the top and bottom reach over the corners of the side bands.
  const int left = position == TTabPosition::tpLeft ? page.left : page.left - width;
  const int right = position == TTabPosition::tpRight ? page.right : page.right + width;
  std::vector<Box> band;
  if (position != TTabPosition::tpTop) band.push_back(Box{left, page.top - width, right, page.top});
  // For a page 10, 10, 110, 60 with tabs on top and width 2, this is 8, 60, 112, 62. The side
  // bands stop at the page's own top and bottom, so no two bands overlap.
  if (position != TTabPosition::tpBottom) band.push_back(Box{left, page.bottom, right, page.bottom + bottom});
  if (position != TTabPosition::tpLeft) band.push_back(Box{page.left - width, page.top, page.left, page.bottom});
  if (position != TTabPosition::tpRight) band.push_back(Box{page.right, page.top, page.right + width, page.bottom});
  return band;
}

int CaptionRotation(TTabPosition position, TDefaultDrawingType mode) {
  if (mode == TDefaultDrawingType::ddNone) return 0;
  if (position == TTabPosition::tpLeft) return 90;
  if (position == TTabPosition::tpRight) return -90;
  return 0;
}

}  // namespace quillon
