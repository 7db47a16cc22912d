/*
 * Runs a tabbed panel from two widgets: a control that holds the tabs, the properties and the
 * client widget, and a bar that measures, lays out and paints the tabs. A change that can move
 * something ends in Relayout, which has the bar compute its layout, places bar, panel and client,
 * and asks for a repaint. Clicks go the other way, from the bar's mouse press to the control. The
 * bar's tab rectangles combine its stored layout with two shifts, so Relayout sets both before
 * anything is painted or hit-tested. The control paints the panel and its border, the bar paints
 * tabs over it.
 */
#include "TabControl.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

namespace quillon {
namespace {

constexpr int kFrame = 2;      // the panel's raised border round the client area
constexpr int kBand = 2;       // between the client area and the border

// A QRect's right and bottom are its last pixels, while a Box ends one past them. A rectangle at 0
// with width 10 has right 9 and becomes a Box ending at 10, which RectOf turns back into width 10.
Box BoxOf(const QRect& r) { return Box{r.left(), r.top(), r.right() + 1, r.bottom() + 1}; }
QRect RectOf(const Box& b) { return QRect(b.left, b.top, b.right - b.left, b.bottom - b.top); }

// Leaves the painter's pen changed, so callers that draw text afterwards must set their own colour
// again.
void Edge(QPainter& painter, const QColor& c, QPoint a, QPoint b) {
  painter.setPen(c);
  painter.drawLine(a, b);
}

// A raised tab: lit from the top left, its side toward the page left open.
void DrawTabEdges(QPainter& painter, const QRect& r, TTabPosition position, const QPalette& palette) {
  const QColor light = palette.color(QPalette::Light);
  const QColor dark = palette.color(QPalette::Dark);
  if (position != TTabPosition::tpBottom) Edge(painter, light, r.topLeft(), r.topRight());
  if (position != TTabPosition::tpTop) Edge(painter, dark, r.bottomLeft(), r.bottomRight());
  if (position != TTabPosition::tpRight) Edge(painter, light, r.topLeft(), r.bottomLeft());
  if (position != TTabPosition::tpLeft) Edge(painter, dark, r.topRight(), r.bottomRight());
}

// A two-pixel bevel: raised, or sunken as a pressed button.
void DrawBevel(QPainter& painter, const QRect& r, bool sunken, const QPalette& palette) {
  const QColor outer_lit = palette.color(sunken ? QPalette::Shadow : QPalette::Light);
  const QColor outer_dark = palette.color(sunken ? QPalette::Light : QPalette::Shadow);
  const QColor inner_lit = palette.color(sunken ? QPalette::Dark : QPalette::Midlight);
  const QColor inner_dark = palette.color(sunken ? QPalette::Midlight : QPalette::Dark);
  // The dark edges are drawn after the lit ones, so the bottom-left and top-right corner pixels of
  // both rings end up dark.
  for (int i = 0; i < 2; ++i) {
    const QRect e = r.adjusted(i, i, -i, -i);
    Edge(painter, i ? inner_lit : outer_lit, e.topLeft(), e.topRight());
    Edge(painter, i ? inner_lit : outer_lit, e.topLeft(), e.bottomLeft());
    Edge(painter, i ? inner_dark : outer_dark, e.bottomLeft(), e.bottomRight());
    Edge(painter, i ? inner_dark : outer_dark, e.topRight(), e.bottomRight());
  }
}

// Captions are measured as they are shown, without their accelerator mark.
int CaptionWidth(const QFont& font, const QString& caption) {
  return QFontMetrics(font).horizontalAdvance(QString::fromStdString(CaptionText(caption.toStdString())));
}

// The mnemonic flag hides the "&" and underlines the next letter, which keeps the drawn text in
// step with CaptionWidth, where the mark is not counted.
constexpr int kTextFlags = Qt::TextSingleLine | Qt::TextShowMnemonic;

// A caption turned by `rotation` degrees (positive: counter-clockwise) centred in `area`.
void DrawTurnedCaption(QPainter& painter, const QRect& area, int rotation, const QString& caption) {
  painter.save();
  painter.translate(QRectF(area).center());
  painter.rotate(-rotation);  // Qt turns clockwise
  // Width and height swap because the painter is already turned about the centre, which suits
  // quarter turns. An area 20 wide and 100 high gives the rectangle (-50, -10, 100, 20), a line of
  // text 100 long.
  const QRect turned(-area.height() / 2, -area.width() / 2, area.height(), area.width());
  painter.drawText(turned, Qt::AlignCenter | kTextFlags, caption);
  painter.restore();
}

}  // namespace

// The bar and the client are children of the control, so Qt deletes them with it. Relayout uses
// both, so it can run only once they exist.
TCustomTabControl98::TCustomTabControl98(QWidget* parent)
    : QWidget(parent), bar_(new TabBar98(*this)), client_(new QWidget(this)), color_(QApplication::palette().color(QPalette::Button)) {
  // Sprites may have changed size, so the tabs are measured again and not merely repainted.
  link_.OnChange = [this](TBmpList*) { Relayout(); };
  Relayout();
}

int TCustomTabControl98::AddTab(const QString& caption, int image_index) {
  // The tab starts without a picture so that SetTabImage can check the index against the strip.
  tabs_.push_back(Tab{caption, -1});
  const int tab = static_cast<int>(tabs_.size()) - 1;
  SetTabImage(tab, image_index);
  // The first tab becomes the selected one without OnChanging or OnChange being called.
  // SetTabImage has already laid out with the old selection, hence the second Relayout.
  if (tab_index_ < 0) tab_index_ = 0;
  Relayout();
  return tab;
}

void TCustomTabControl98::SetTabImage(int tab, int image_index) {
  if (tab < 0 || tab >= static_cast<int>(tabs_.size())) return;
  TBmpList* strip = BmpList();
  // With a strip of 3 sprites, index 2 is kept and index 3 becomes -1, no picture. Without a strip
  // the index is stored unchecked, ready for a strip set later.
  tabs_[static_cast<std::size_t>(tab)].image_index = strip && image_index >= strip->Count() ? -1 : image_index;
  Relayout();
}

// Passing -1 deselects. Setting the current tab again or a tab out of range does nothing, and no
// handler is called.
void TCustomTabControl98::SetTabIndex(int tab) {
  if (tab == tab_index_ || tab < -1 || tab >= static_cast<int>(tabs_.size())) return;
  // OnChanging can refuse by returning false; it runs while the old tab is still the selected one.
  if (OnChanging && !OnChanging()) return;
  tab_index_ = tab;
  Relayout();
  // Called after Relayout, so a handler sees the new selection already laid out.
  if (OnChange) OnChange();
}

// The invalid brush and empty hint mean "nothing of its own": painting then falls back to the
// control's colour and the tooltip to the control's. A tab out of range gets a default face.
TabFace TCustomTabControl98::Face(int tab) const {
  if (tab < 0 || tab >= static_cast<int>(tabs_.size())) return {};
  const Tab& t = tabs_[static_cast<std::size_t>(tab)];
  return TabFace{t.caption, t.image_index, font(), QColor(), QString()};
}

void TCustomTabControl98::StyleChanged(bool lays_pages_out) {
  Relayout();
  // Before the window exists there is nothing laid out to renew.
  if (lays_pages_out && testAttribute(Qt::WA_WState_Created)) Reactivate();
}

void TCustomTabControl98::SetTabPosition(TTabPosition position) {
  // Read before the rules take the new position, so that pages are renewed only when the side
  // really differs. A position the rules turn down changes nothing.
  const TTabPosition before = TabPosition();
  if (!properties_.rules.SetPosition(position)) return;
  StyleChanged(before != position);
}

void TCustomTabControl98::SetTabStyle(TTabStyle style) {
  if (!properties_.rules.SetStyle(style)) return;
  StyleChanged(false);
}

void TCustomTabControl98::SetTabJustification(TTabJustification justification) {
  properties_.justification = justification;
  StyleChanged(false);
}

void TCustomTabControl98::SetTabIconJustification(TTabIconJustification justification) {
  properties_.icon_justification = justification;
  StyleChanged(false);
}

void TCustomTabControl98::SetDrawStyle(TTabDrawStyle style) {
  properties_.draw_style = style;
  StyleChanged(false);
}

void TCustomTabControl98::SetMultiSelect(bool multi_select) {
  properties_.multi_select = multi_select;
  StyleChanged(false);
}

void TCustomTabControl98::SetTransparent(bool transparent) {
  if (properties_.transparent == transparent) return;
  properties_.transparent = transparent;
  StyleChanged(true);
}

void TCustomTabControl98::SetMultiLine(bool multi_line) {
  properties_.multi_line = multi_line;
  // Lines on the opposite side need several lines, so scroll_opposite never stays on without
  // multi_line. SetScrollOpposite keeps the same rule from its end by switching multi_line on.
  if (!multi_line) properties_.scroll_opposite = false;
  StyleChanged(false);
}

void TCustomTabControl98::SetScrollOpposite(bool scroll_opposite) {
  properties_.scroll_opposite = scroll_opposite;
  if (scroll_opposite) properties_.multi_line = true;
  StyleChanged(false);
}

void TCustomTabControl98::SetTabWidth(int width) {
  // Zero means "as measured": TabSize replaces its result only by a width above 0. Negative values
  // are stored as 0.
  properties_.tab_width = std::max(0, width);
  StyleChanged(false);
}

void TCustomTabControl98::SetTabHeight(int height) {
  properties_.tab_height = std::max(0, height);
  StyleChanged(false);
}

void TCustomTabControl98::SetDefaultDrawing(TDefaultDrawingType mode) {
  drawing_ = mode;
  Relayout();
}

// A colour moves nothing, so a repaint is enough. The bar is a widget of its own and fills its
// tabs with this colour, so it is asked separately.
void TCustomTabControl98::SetColor(const QColor& color) {
  color_ = color;
  update();
  bar_->update();
}

void TCustomTabControl98::SetBmpList(TBmpList* strip) {
  // The link leaves the old strip before it joins the new one, so changes of the old strip no
  // longer reach this control. A null strip leaves the control without pictures.
  if (link_.Sender()) link_.Sender()->UnregisterChanges(&link_);
  if (strip) strip->RegisterChanges(&link_);
  Relayout();
}

void TCustomTabControl98::SetClient(QWidget* client) {
  // The control owns its client and deletes the previous one first, so the new one must be a
  // different widget and not null.
  delete client_;
  client_ = client;
  client_->setParent(this);
  Relayout();
}

// Space between the panel's outer edge and the client. With default tabs on top it is 2 + 2 = 4 on
// each side; on other sides of the control the bottom is 2 + 3 = 5. The button styles drop the
// frame's 2. Relayout removes these margins and paintEvent adds them back to find the panel, so
// both must use this method.
QMargins TCustomTabControl98::ClientMargins() const {
  // Buttons stand over the client area without a border round it.
  const int frame = TabStyle() == TTabStyle::tsDefault ? kFrame : 0;
  const int bottom = TabPosition() == TTabPosition::tpTop ? kBand : 3;
  return QMargins(frame + kBand, frame + kBand, frame + kBand, frame + bottom);
}

void TCustomTabControl98::Relayout() {
  const bool vertical = properties_.rules.Vertical();
  // Kept from the previous layout, to tell at the end whether the number of lines has changed.
  const int lines = bar_->Lines();
  // LayOut replaces the stored layout, so it must come before the opposite thickness is asked for.
  // The length passed is the one the tabs run along.
  const int thickness = bar_->LayOut(vertical ? height() : width());
  const int far = bar_->OppositeThickness();
  QRect panel = rect();
  if (far > 0) {
    // Lines on both sides: the bar spans the control, under the client area.
    bar_->setGeometry(rect());
    switch (TabPosition()) {
      case TTabPosition::tpTop:
        panel.adjust(0, thickness, 0, -far);
        bar_->PlaceLines({}, QPoint(0, height() - far));
        break;
      case TTabPosition::tpBottom:
        panel.adjust(0, far, 0, -thickness);
        // Here the bar's own side is the bottom, so it is the near lines that are shifted and the
        // far ones that stay at the origin.
        bar_->PlaceLines(QPoint(0, height() - thickness), {});
        break;
      case TTabPosition::tpLeft:
        panel.adjust(thickness, 0, -far, 0);
        bar_->PlaceLines({}, QPoint(width() - far, 0));
        break;
      case TTabPosition::tpRight:
        panel.adjust(far, 0, -thickness, 0);
        bar_->PlaceLines(QPoint(width() - thickness, 0), {});
        break;
    }
  } else {
    // Clears shifts left from a layout with lines on both sides; here the bar itself is moved to
    // its side, and old shifts would displace its tabs.
    bar_->PlaceLines({}, {});
    switch (TabPosition()) {
      case TTabPosition::tpTop:
        bar_->setGeometry(0, 0, width(), thickness);
        panel.setTop(thickness);
        break;
      case TTabPosition::tpBottom:
        bar_->setGeometry(0, height() - thickness, width(), thickness);
        // QRect's bottom is the last row inside it: with height 200 and thickness 20 the bar
        // starts at row 180 and the panel ends at row 179.
        panel.setBottom(height() - thickness - 1);
        break;
      case TTabPosition::tpLeft:
        bar_->setGeometry(0, 0, thickness, height());
        panel.setLeft(thickness);
        break;
      case TTabPosition::tpRight:
        bar_->setGeometry(width() - thickness, 0, thickness, height());
        panel.setRight(width() - thickness - 1);
        break;
    }
  }
  client_->setGeometry(panel.marginsRemoved(ClientMargins()));
  // A bar that spans the control would otherwise cover the client and take its mouse clicks.
  client_->raise();
  bar_->update();
  update();
  if (bar_->Lines() != lines) updateGeometry();  // the size wanted follows the lines
}

QSize TCustomTabControl98::WithTabs(QSize client) const {
  const int gap = TabStyle() == TTabStyle::tsDefault ? 0 : kTabButtonGap;
  // A control without lines still asks for room for one.
  const int lines = std::max(1, bar_->Lines());
  // Gaps lie between lines, not after the last one: 3 lines of 20 with a gap of 3 would need 3 *
  // 23 - 3 = 66. The tab's height is its size across the line, so for vertical tabs the sum is
  // added to the width.
  const int across = lines * (bar_->TabSize().height + gap) - gap;
  const QMargins m = ClientMargins();
  client += QSize(m.left() + m.right(), m.top() + m.bottom());
  return client + (properties_.rules.Vertical() ? QSize(across, 0) : QSize(0, across));
}

// A widget without a layout gives an invalid hint of -1 by -1; raising it to 0 keeps the sum from
// coming out too small.
QSize TCustomTabControl98::sizeHint() const { return WithTabs(client_->sizeHint().expandedTo(QSize(0, 0))); }
QSize TCustomTabControl98::minimumSizeHint() const { return WithTabs(client_->minimumSizeHint().expandedTo(QSize(0, 0))); }

// The lines are laid out for the length available, so a new size can change their number and the
// panel with it.
void TCustomTabControl98::resizeEvent(QResizeEvent*) { Relayout(); }

// The colour behind the tabs, the band of the page's colour round the client area, and the
// panel's border, open where the selected tab joins it.
void TCustomTabControl98::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // When transparent, the background is left unfilled and what lies behind the control shows
  // through.
  if (!Transparent()) painter.fillRect(rect(), color_);
  const QColor page = PageColor();
  if (page.isValid())
    for (const Box& band : PageFrameBand(BoxOf(client_->geometry()), TabPosition(), kBand)) painter.fillRect(RectOf(band), page);
  if (TabStyle() != TTabStyle::tsDefault) return;
  const QRect panel = client_->geometry().marginsAdded(ClientMargins());
  DrawBevel(painter, panel, false, palette());
  const int tab = bar_->currentIndex();
  // Without a selected tab the border stays closed all round.
  if (tab < 0) return;
  // The bar gives rectangles in its own coordinates, while this painter works in the control's.
  const QRect joined = bar_->tabRect(tab).translated(bar_->pos());
  const TabFace face = Face(tab);
  // An owner-drawn tab with a brush of its own opens into the panel in that brush, others in the
  // control's colour.
  const QColor tab_colour = face.brush.isValid() && DrawStyle() == TTabDrawStyle::tdOwnerDrawFixed ? face.brush : color_;
  switch (TabPosition()) {
    // Paints over the bevel where the tab meets it, one pixel short at both ends so that the tab's
    // side edges run on into the border. A tab at 10 with width 50 opens columns 11 to 58.
    case TTabPosition::tpTop: painter.fillRect(joined.left() + 1, panel.top(), joined.width() - 2, kFrame, tab_colour); break;
    case TTabPosition::tpBottom: painter.fillRect(joined.left() + 1, panel.bottom() - kFrame + 1, joined.width() - 2, kFrame, tab_colour); break;
    case TTabPosition::tpLeft: painter.fillRect(panel.left(), joined.top() + 1, kFrame, joined.height() - 2, tab_colour); break;
    case TTabPosition::tpRight: painter.fillRect(panel.right() - kFrame + 1, joined.top() + 1, kFrame, joined.height() - 2, tab_colour); break;
  }
}

TabBar98::TabBar98(TCustomTabControl98& control)
    : QWidget(&control), control_(control), back_(new QToolButton(this)), forward_(new QToolButton(this)) {
  back_->setArrowType(Qt::LeftArrow);
  forward_->setArrowType(Qt::RightArrow);
  for (QToolButton* arrow : {back_, forward_}) {
    // A click on an arrow must not take the keyboard focus from the page. The arrows stay hidden
    // until LayOut finds that the tabs scroll.
    arrow->setFocusPolicy(Qt::NoFocus);
    arrow->hide();
  }
  connect(back_, &QToolButton::clicked, this, [this] { Scroll(-1); });
  connect(forward_, &QToolButton::clicked, this, [this] { Scroll(1); });
}

QRect TabBar98::tabRect(int tab) const {
  if (tab < 0 || tab >= count()) return {};
  // The layout's rectangles are relative to the side their line is on; the shift turns them into
  // the bar's coordinates.
  return RectOf(layout_.rects[static_cast<std::size_t>(tab)]).translated(OnFarSide(tab) ? far_shift_ : near_shift_);
}

bool TabBar98::OnFarSide(int tab) const {
  return tab >= 0 && tab < static_cast<int>(layout_.opposite.size()) && layout_.opposite[static_cast<std::size_t>(tab)];
}

void TabBar98::PlaceLines(QPoint near_shift, QPoint far_shift) {
  near_shift_ = near_shift;
  far_shift_ = far_shift;
}

// The side a tab is drawn for: tabs in far lines face the page from across, so they take the
// opposite of the control's position.
TTabPosition TabBar98::SideOf(int tab) const {
  const TTabPosition side = control_.TabPosition();
  if (!OnFarSide(tab)) return side;
  switch (side) {
    case TTabPosition::tpTop: return TTabPosition::tpBottom;
    case TTabPosition::tpBottom: return TTabPosition::tpTop;
    case TTabPosition::tpLeft: return TTabPosition::tpRight;
    case TTabPosition::tpRight: break;
  }
  return TTabPosition::tpLeft;
}

void TabBar98::Scroll(int by) {
  // Counts from the first tab really laid out. Only the lower end is held here; at the upper end
  // LayOut disables the forward arrow once the last tab is in view.
  first_ = std::max(0, layout_.first + by);
  control_.Relayout();
}

int TabBar98::tabAt(const QPoint& at) const {
  for (int tab = 0; tab < count(); ++tab)
    if (tabRect(tab).contains(at)) return tab;
  return -1;
}

// One size serves for all tabs, found from their captions and pictures. A handler for measuring is
// consulted only for owner-drawn tabs, and a fixed TabWidth or TabHeight overrides the measured
// value, the handler's included.
TabMeasure TabBar98::TabSize() const {
  const bool owner = control_.DrawStyle() == TTabDrawStyle::tdOwnerDrawFixed;
  std::vector<TabContent> tabs;
  TBmpList* strip = control_.BmpList();
  for (int tab = 0; tab < control_.TabCount(); ++tab) {
    const TabFace face = control_.Face(tab);
    // Owner-drawn tabs are as wide as their contents; the platform pads its own at both ends.
    TabContent content{owner ? CaptionWidth(face.font, face.caption) : CaptionWidth(control_.font(), face.caption) + 2 * kPlatformPadding, 0, 0};
    if (strip && face.image_index >= 0) {
      const QImage picture = strip->GetBitmap(face.image_index);
      content.picture_width = picture.width();
      content.picture_height = picture.height();
    }
    tabs.push_back(content);
  }
  TabMeasurer measure;
  if (owner && control_.OnMeasureTab) measure = [this](int tab, int& width, int& height) { control_.OnMeasureTab(control_, tab, width, height); };
  TabMeasure size = MeasureTabs(tabs, control_.TabPosition(), QFontMetrics(font()).height() + 8, measure);
  if (control_.TabWidth() > 0) size.width = control_.TabWidth();
  if (control_.TabHeight() > 0) size.height = control_.TabHeight();
  return size;
}

int TabBar98::LayOut(int length) {
  const int tabs = control_.TabCount();
  // Forgets pressed marks of tabs that are gone; otherwise a tab added later under the same index
  // would show up pressed.
  std::erase_if(pressed_, [tabs](int tab) { return tab >= tabs; });
  const bool buttons = control_.TabStyle() != TTabStyle::tsDefault;
  const TabControlStyle style = control_.WindowStyle();
  const TabMeasure size = TabSize();
  const int selected = currentIndex();
  TabLineRules rules{style.multi_line, style.scroll_opposite, first_};
  layout_ = LayoutTabs(tabs, size, length, control_.TabPosition(), selected, buttons, rules);
  // A newly selected tab is scrolled into view; the arrows may take it out again.
  if (layout_.scrolls && selected >= 0 && selected != shown_ &&
      (selected < layout_.first || selected >= layout_.first + layout_.visible)) {
    // A tab before the view becomes the first one, a tab past it the last one. With 4 visible from
    // 0 and tab 6 selected, the first becomes 6 - 4 + 1 = 3, showing tabs 3 to 6.
    rules.first = selected < layout_.first ? selected : selected - layout_.visible + 1;
    layout_ = LayoutTabs(tabs, size, length, control_.TabPosition(), selected, buttons, rules);
  }
  // Remembering the selection lets later layouts with the same tab leave the user's scrolling
  // alone.
  shown_ = selected;
  first_ = layout_.first;
  back_->setVisible(layout_.scrolls);
  forward_->setVisible(layout_.scrolls);
  if (layout_.scrolls) {
    const int half = kTabScrollerWidth / 2;
    const int height = std::min(size.height, 24);
    // The two arrows sit side by side at the far end of the line, the forward one flush with it.
    back_->setGeometry(length - 2 * half, 0, half, height);
    forward_->setGeometry(length - half, 0, half, height);
    back_->setEnabled(layout_.first > 0);
    forward_->setEnabled(layout_.first + layout_.visible < tabs);
  }
  return layout_.thickness;
}

void TabBar98::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int tab = tabAt(event->position().toPoint());
  if (tab < 0) return;
  const TabControlStyle style = control_.WindowStyle();
  // In a multi-select button bar a Ctrl click toggles the button's pressed mark and leaves the
  // selected tab as it is. A plain click drops the marks and goes to the control.
  if (style.multi_select && (style.buttons || style.flat_buttons) && (event->modifiers() & Qt::ControlModifier)) {
    // erase returns 0 when the tab was not pressed, and it is then inserted.
    if (!pressed_.erase(tab)) pressed_.insert(tab);
    update();
    return;
  }
  pressed_.clear();
  control_.TabClicked(tab);
  update();
}

bool TabBar98::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const int tab = tabAt(help->pos());
    // A tab's own hint comes first, then the control's tooltip, also for a point beside the tabs.
    // With neither, a tooltip still showing is hidden.
    const QString hint = tab >= 0 && !control_.Face(tab).hint.isEmpty() ? control_.Face(tab).hint : control_.toolTip();
    if (!hint.isEmpty()) QToolTip::showText(help->globalPos(), hint, this);
    else QToolTip::hideText();
    return true;
  }
  return QWidget::event(event);
}

// The down flag matters to the button styles alone; default tabs show selection through the
// rectangle they are given.
void TabBar98::DrawFrame(QPainter& painter, const QRect& tab, TTabPosition side, bool down) const {
  switch (control_.TabStyle()) {
    case TTabStyle::tsDefault: DrawTabEdges(painter, tab, side, palette()); break;
    case TTabStyle::tsButtons: DrawBevel(painter, tab, down, palette()); break;
    case TTabStyle::tsIE4FlatButtons:
      // Flat until pressed; an etched line parts neighbours.
      if (down) DrawBevel(painter, tab, true, palette());
      Edge(painter, palette().color(QPalette::Dark), QPoint(tab.right() + 1 + kTabButtonGap / 2, tab.top() + 2),
           QPoint(tab.right() + 1 + kTabButtonGap / 2, tab.bottom() - 2));
      Edge(painter, palette().color(QPalette::Light), QPoint(tab.right() + 2 + kTabButtonGap / 2, tab.top() + 2),
           QPoint(tab.right() + 2 + kTabButtonGap / 2, tab.bottom() - 2));
      break;
  }
}

void TabBar98::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool owner = control_.DrawStyle() == TTabDrawStyle::tdOwnerDrawFixed;
  const int current = currentIndex();
  for (int tab = 0; tab < count(); ++tab) {
    const TabFace face = control_.Face(tab);
    const bool selected = tab == current;
    QColor font_color = palette().color(QPalette::ButtonText);
    QColor brush = owner && face.brush.isValid() ? face.brush : control_.Color();
    // Asked after the defaults are set, so a handler may change either colour or leave both as
    // they are.
    if (owner && control_.OnGetTabColor) control_.OnGetTabColor(control_, tab, font_color, brush);
    const QRect full = tabRect(tab);
    const bool tab_style = control_.TabStyle() == TTabStyle::tsDefault;
    const TTabPosition side = SideOf(tab);
    const QRect fill = tab_style ? RectOf(TabFillRect(BoxOf(full), side, selected)) : full;
    painter.fillRect(fill, brush);
    DrawFrame(painter, fill, side, selected || pressed_.count(tab));
    // DrawFrame leaves the pen in an edge colour, so the text colour is set after it.
    painter.setPen(font_color);
    if (!owner) {
      DrawPlatformContent(painter, fill, face);
      continue;
    }
    DrawOwnerContent(painter, fill, selected, face);
    if (control_.OnDrawTab) {
      painter.save();
      // Runs after the built-in content, so it draws on top, and gets the whole tab rectangle, not
      // the filled part. Saving the painter keeps the handler's pen, font or clipping from leaking
      // into the next tab.
      control_.OnDrawTab(control_, tab, full, selected, painter);
      painter.restore();
    }
  }
}

// The built-in modes: the picture at a tab's start or end and the caption in the rest.
void TabBar98::DrawOwnerContent(QPainter& painter, QRect r, bool selected, const TabFace& face) const {
  const TTabPosition position = control_.TabPosition();
  const TDefaultDrawingType mode = control_.DefaultDrawing();
  // Leaves the tab's content wholly to OnDrawTab.
  if (mode == TDefaultDrawingType::ddNone) return;
  const bool vertical = position == TTabPosition::tpLeft || position == TTabPosition::tpRight;
  const bool moving_mode = mode == TDefaultDrawingType::ddMode1 || mode == TDefaultDrawingType::ddMode4;
  // The selected tab's picture and caption move together by 4 pixels, to the left on horizontal
  // tabs and up on vertical ones.
  if (selected && moving_mode) r.translate(vertical ? 0 : -4, vertical ? -4 : 0);
  QImage picture;
  TBmpList* strip = control_.BmpList();
  // Mode 3 shows the caption alone, which then has the whole tab to centre in.
  if (strip && face.image_index >= 0 && mode != TDefaultDrawingType::ddMode3) picture = strip->GetBitmap(face.image_index);
  QRect text_area = r;
  if (!picture.isNull()) {
    // Two pixels from the tab's edge, and two more before the caption: what the tab's measure
    // gives a picture beside its caption (the selected tab's shift may take it past the edge).
    const int inset = 2;
    QPoint at;
    // Mode 2 keeps the picture at the start whatever the icon justification says.
    const bool at_end = control_.TabIconJustification() == TTabIconJustification::ijRightIcon && mode != TDefaultDrawingType::ddMode2;
    if (!vertical) {
      // The lift raises the picture alone; the caption stays centred.
      const int lift = mode == TDefaultDrawingType::ddMode4 && selected ? 3 : 0;
      // With the tab at 10 and a picture 16 wide, the picture starts at 12 and the caption's area
      // at 12 + 16 + 2 = 30.
      at = QPoint(at_end ? r.right() - inset - picture.width() : r.left() + inset, r.center().y() - picture.height() / 2 - lift);
      if (at_end) text_area.setRight(at.x() - 2);
      else text_area.setLeft(at.x() + picture.width() + 2);
    } else {
      // Left tabs start at the bottom, right tabs at the top.
      const bool from_bottom = position == TTabPosition::tpLeft;
      // Putting the icon at the end swaps the edges: it goes to the top of a left tab and the
      // bottom of a right one.
      const bool bottom = from_bottom != at_end;
      at = QPoint(r.center().x() - picture.width() / 2, bottom ? r.bottom() - inset - picture.height() : r.top() + inset);
      if (bottom) text_area.setBottom(at.y() - 2);
      else text_area.setTop(at.y() + picture.height() + 2);
    }
    painter.drawImage(at, picture);
  }
  painter.setFont(face.font);
  const int rotation = CaptionRotation(position, mode);
  if (rotation == 0) painter.drawText(text_area, Qt::AlignCenter | kTextFlags, face.caption);
  else DrawTurnedCaption(painter, text_area, rotation, face.caption);
}

// As the platform draws a tab: picture and caption placed along it by the justification
// styles, in the control's font; captions of vertical tabs turned.
void TabBar98::DrawPlatformContent(QPainter& painter, const QRect& r, const TabFace& face) const {
  const TTabPosition position = control_.TabPosition();
  const TabControlStyle style = control_.WindowStyle();
  QImage picture;
  if (TBmpList* strip = control_.BmpList(); strip && face.image_index >= 0) picture = strip->GetBitmap(face.image_index);
  const QFont font = control_.font();
  const int text_width = CaptionWidth(font, face.caption);
  const int length = style.vertical ? r.height() : r.width();
  const int picture_along = style.vertical ? picture.height() : picture.width();
  // The place holds offsets from the tab's start along its length, whichever way the tab runs; a
  // missing picture counts as length 0.
  const TabContentPlace place = PlaceTabContent(length, picture.isNull() ? 0 : picture_along, text_width, style);
  painter.setFont(font);
  if (!style.vertical) {
    if (!picture.isNull()) painter.drawImage(QPoint(r.left() + place.icon, r.center().y() - picture.height() / 2), picture);
    painter.drawText(QRect(r.left() + place.text, r.top(), text_width + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter | kTextFlags,
                     face.caption);
    return;
  }
  // Right tabs read downwards from the top, left tabs upwards from the bottom.
  const bool down = position == TTabPosition::tpRight;
  if (!picture.isNull()) {
    // Left tabs count from the bottom edge: in a tab from 0 to 100, an offset of 6 and a picture
    // 16 high give y = 100 - 6 - 16 = 78, leaving 6 pixels below it.
    const int y = down ? r.top() + place.icon : r.bottom() + 1 - place.icon - picture.height();
    painter.drawImage(QPoint(r.center().x() - picture.width() / 2, y), picture);
  }
  // The caption's strip is one pixel longer than its measured width. On the same left tab an
  // offset of 26 and a width of 40 start it at 100 - 26 - 40 - 1 = 33.
  const QRect along = down ? QRect(r.left(), r.top() + place.text, r.width(), text_width + 1)
                           : QRect(r.left(), r.bottom() + 1 - place.text - text_width - 1, r.width(), text_width + 1);
  // The rotation is asked for with a fixed mode, so the DefaultDrawing setting has no effect on
  // platform-drawn captions.
  DrawTurnedCaption(painter, along, CaptionRotation(position, TDefaultDrawingType::ddMode1), face.caption);
}

}  // namespace quillon
