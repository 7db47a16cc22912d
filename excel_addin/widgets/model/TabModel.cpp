#include "TabModel.h"

#include <algorithm>

namespace quillon {

bool TabStyleRules::SetPosition(TTabPosition value) {
  if (value != TTabPosition::tpTop && style == TTabStyle::tsIE4FlatButtons) return false;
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

int PageListModel::Add(std::string caption, bool tab_visible) {
  pages_.push_back(PageEntry{std::move(caption), tab_visible});
  return Count() - 1;
}

void PageListModel::Remove(int page) {
  if (page >= 0 && page < Count()) pages_.erase(pages_.begin() + page);
}

void PageListModel::SetTabVisible(int page, bool visible) { pages_.at(static_cast<std::size_t>(page)).tab_visible = visible; }

int PageListModel::TabIndex(int page) const {
  if (page < 0 || page >= Count() || !pages_[static_cast<std::size_t>(page)].tab_visible) return -1;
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
  int candidate = page < 0 || page >= n ? (forward ? n - 1 : 0) : page;
  for (int i = 0; i < n; ++i) {
    candidate = forward ? (candidate + 1) % n : (candidate + n - 1) % n;
    if (pages_[static_cast<std::size_t>(candidate)].tab_visible) return candidate;
  }
  return -1;
}

void PageListModel::Move(int page, int new_index) {
  if (new_index < 0 || new_index >= Count()) throw SheetIndexError();
  if (page < 0 || page >= Count() || page == new_index) return;
  PageEntry moved = std::move(pages_[static_cast<std::size_t>(page)]);
  pages_.erase(pages_.begin() + page);
  pages_.insert(pages_.begin() + new_index, std::move(moved));
}

TabMeasure MeasureTabs(const std::vector<TabContent>& tabs, TTabPosition position, int default_height) {
  TabMeasure size{0, default_height};
  for (const TabContent& tab : tabs) {
    int width = tab.caption_width + (position == TTabPosition::tpBottom ? 20 : 0);
    if (tab.picture_width > 0) width += tab.picture_width + 4;
    size.width = std::max(size.width, width);
    if (tab.picture_width > 0) size.height = std::max(size.height, tab.picture_height + 4);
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

TabLayout LayoutTabs(int count, TabMeasure tab, int length, TTabPosition position, int selected) {
  TabLayout layout;
  if (count <= 0 || tab.width <= 0 || tab.height <= 0) return layout;
  const int per_line = std::max(1, length / tab.width);
  layout.lines = (count + per_line - 1) / per_line;
  layout.thickness = layout.lines * tab.height;
  const int selected_line = selected >= 0 && selected < count ? selected / per_line : 0;
  for (int i = 0; i < count; ++i) {
    // 0: the line next to the page.
    const int from_page = (i / per_line - selected_line + layout.lines) % layout.lines;
    const int along = (i % per_line) * tab.width;
    int across = 0;
    switch (position) {
      case TTabPosition::tpTop: case TTabPosition::tpLeft: across = (layout.lines - 1 - from_page) * tab.height; break;
      case TTabPosition::tpBottom: case TTabPosition::tpRight: across = from_page * tab.height; break;
    }
    const bool vertical = position == TTabPosition::tpLeft || position == TTabPosition::tpRight;
    layout.rects.push_back(vertical ? Box{across, along, across + tab.height, along + tab.width}
                                    : Box{along, across, along + tab.width, across + tab.height});
  }
  return layout;
}

int CaptionRotation(TTabPosition position, TDefaultDrawingType mode) {
  if (mode == TDefaultDrawingType::ddNone) return 0;
  if (position == TTabPosition::tpLeft) return 90;
  if (position == TTabPosition::tpRight) return -90;
  return 0;
}

}  // namespace quillon
