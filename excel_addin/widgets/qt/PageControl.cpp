#include "PageControl.h"

#include <QApplication>
#include <QBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace quillon {
namespace {

QTabBar::Shape ShapeOf(TTabPosition position) {
  switch (position) {
    case TTabPosition::tpBottom: return QTabBar::RoundedSouth;
    case TTabPosition::tpLeft: return QTabBar::RoundedWest;
    case TTabPosition::tpRight: return QTabBar::RoundedEast;
    case TTabPosition::tpTop: break;
  }
  return QTabBar::RoundedNorth;
}

Box BoxOf(const QRect& r) { return Box{r.left(), r.top(), r.right() + 1, r.bottom() + 1}; }
QRect RectOf(const Box& b) { return QRect(b.left, b.top, b.right - b.left, b.bottom - b.top); }

}  // namespace

TTabSheet98::TTabSheet98(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption) {}

TTabSheet98::~TTabSheet98() {
  if (OnDestroy) OnDestroy(this);
  if (control_) control_->Detach(this);
}

void TTabSheet98::SetPageControl(TPageControl98* control) {
  if (control_ == control) return;
  if (control_) control_->Detach(this);
  if (control) {
    control->pages_.push_back(this);
    control_ = control;
    control->stack_->addWidget(this);
    control->RebuildTabs();
    if (!control->active_) control->SetActivePage(this);
  }
}

void TTabSheet98::SetTabVisible(bool visible) {
  if (tab_visible_ == visible) return;
  tab_visible_ = visible;
  if (control_) control_->RebuildTabs();
}

void TTabSheet98::SetImageIndex(int index) {
  TBmpList* strip = control_ ? control_->BmpList() : nullptr;
  image_index_ = strip && index >= strip->Count() ? -1 : index;
  if (control_) control_->bar_->update();
}

int TTabSheet98::PageIndex() const {
  if (!control_) return -1;
  const auto& pages = control_->pages_;
  return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet98::SetPageIndex(int index) {
  if (!control_) return;
  PageListModel model = control_->Model();
  model.Move(PageIndex(), index);  // throws for an index past the last page
  control_->MovePage(this, index);
}

int TTabSheet98::TabIndex() const { return control_ ? control_->Model().TabIndex(PageIndex()) : -1; }

void TTabSheet98::SetColor(const QColor& color) {
  color_ = color;
  setAutoFillBackground(color.isValid());
  QPalette p = palette();
  p.setColor(QPalette::Window, color);
  setPalette(p);
  if (control_) control_->bar_->update();
}

TPageControl98::TPageControl98(QWidget* parent) : QWidget(parent), bar_(new TabBar98(*this)), stack_(new QStackedWidget(this)) {
  link_.OnChange = [this](TBmpList*) { bar_->update(); };
  connect(bar_, &QTabBar::currentChanged, this, [this](int tab) {
    if (rebuilding_ || tab < 0) return;
    TTabSheet98* page = bar_->SheetOfTab(tab);
    if (page && page != active_) SetActivePage(page);
  });
  Relayout();
}

TPageControl98::~TPageControl98() {
  // Pages outlive a control that is destroyed first: they are detached.
  for (TTabSheet98* page : pages_) page->control_ = nullptr;
}

TTabSheet98* TPageControl98::AddPage(const QString& caption) {
  auto* page = new TTabSheet98(caption);
  page->SetPageControl(this);
  return page;
}

PageListModel TPageControl98::Model() const {
  PageListModel model;
  for (const TTabSheet98* page : pages_) model.Add(page->Caption().toStdString(), page->TabVisible());
  return model;
}

void TPageControl98::SetActivePage(TTabSheet98* page) {
  if (page == active_ || (page && page->control_ != this)) return;
  if (OnChanging && !OnChanging(page)) {
    RebuildTabs();  // the tab bar goes back to the page that stays
    return;
  }
  const bool had_focus = active_ && active_->isAncestorOf(QApplication::focusWidget());
  active_ = page;
  if (page) {
    stack_->setCurrentWidget(page);
    if (had_focus) page->setFocus();
  }
  RebuildTabs();
  if (OnChange) OnChange();
}

void TPageControl98::SelectNextPage(bool forward) {
  const auto& pages = pages_;
  const int current = active_ ? static_cast<int>(std::find(pages.begin(), pages.end(), active_) - pages.begin()) : -1;
  const int next = Model().NextPage(current, forward);
  if (next >= 0) SetActivePage(pages_[static_cast<std::size_t>(next)]);
}

void TPageControl98::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && (event->modifiers() & Qt::ControlModifier)) {
    SelectNextPage(!(event->modifiers() & Qt::ShiftModifier) && event->key() != Qt::Key_Backtab);
    return;
  }
  QWidget::keyPressEvent(event);
}

void TPageControl98::SetTabPosition(TTabPosition position) {
  if (!rules_.SetPosition(position)) return;
  Relayout();
}

void TPageControl98::SetTabStyle(TTabStyle style) {
  if (!rules_.SetStyle(style)) return;
  bar_->setDrawBase(style == TTabStyle::tsDefault);
  bar_->update();
}

void TPageControl98::SetDefaultDrawing(TDefaultDrawingType mode) {
  drawing_ = mode;
  RebuildTabs();
}

void TPageControl98::SetBmpList(TBmpList* strip) {
  if (link_.Sender()) link_.Sender()->UnregisterChanges(&link_);
  if (strip) strip->RegisterChanges(&link_);
  bar_->update();
}

void TPageControl98::Relayout() {
  delete layout();
  const bool vertical = rules_.Vertical();
  auto* box = new QBoxLayout(vertical ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  bar_->setShape(ShapeOf(rules_.position));
  const bool tabs_first = rules_.position == TTabPosition::tpTop || rules_.position == TTabPosition::tpLeft;
  if (tabs_first) box->addWidget(bar_, 0, vertical ? Qt::AlignTop : Qt::AlignLeft);
  box->addWidget(stack_, 1);
  if (!tabs_first) box->addWidget(bar_, 0, vertical ? Qt::AlignTop : Qt::AlignLeft);
  RebuildTabs();
}

void TPageControl98::RebuildTabs() {
  rebuilding_ = true;
  while (bar_->count() > 0) bar_->removeTab(0);
  for (TTabSheet98* page : pages_)
    if (page->TabVisible()) bar_->addTab(page->Caption());
  if (active_) bar_->setCurrentIndex(active_->TabIndex());
  rebuilding_ = false;
  bar_->update();
}

void TPageControl98::Detach(TTabSheet98* page) {
  const auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) return;
  pages_.erase(it);
  page->control_ = nullptr;
  stack_->removeWidget(page);
  // A page that leaves takes no other page's place as the active one.
  if (active_ == page) active_ = nullptr;
  RebuildTabs();
}

void TPageControl98::MovePage(TTabSheet98* page, int index) {
  pages_.erase(std::find(pages_.begin(), pages_.end(), page));
  pages_.insert(pages_.begin() + index, page);
  RebuildTabs();
}

TabBar98::TabBar98(TPageControl98& control) : QTabBar(&control), control_(control) { setDrawBase(true); }

TTabSheet98* TabBar98::SheetOfTab(int tab) const {
  const int page = control_.Model().PageOfTab(tab);
  return page < 0 ? nullptr : control_.pages_[static_cast<std::size_t>(page)];
}

QSize TabBar98::tabSizeHint(int) const {
  std::vector<TabContent> tabs;
  TBmpList* strip = control_.BmpList();
  for (int tab = 0; tab < count(); ++tab) {
    const TTabSheet98* page = SheetOfTab(tab);
    if (!page) continue;
    TabContent content{QFontMetrics(page->TabFont).horizontalAdvance(page->Caption()) + 8, 0, 0};
    if (strip && page->ImageIndex() >= 0) {
      const QImage picture = strip->GetBitmap(page->ImageIndex());
      content.picture_width = picture.width();
      content.picture_height = picture.height();
    }
    tabs.push_back(content);
  }
  const TabMeasure measure = MeasureTabs(tabs, control_.TabPosition(), QFontMetrics(font()).height() + 8);
  // Vertical tabs run along the control: their length is the measured width.
  if (control_.rules_.Vertical()) return QSize(measure.height, measure.width);
  return QSize(measure.width, measure.height);
}

bool TabBar98::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const TTabSheet98* page = SheetOfTab(tabAt(help->pos()));
    if (page && !page->TabHint.isEmpty()) QToolTip::showText(help->globalPos(), page->TabHint, this);
    else QToolTip::hideText();
    return true;
  }
  return QTabBar::event(event);
}

void TabBar98::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const TTabPosition position = control_.TabPosition();
  const TDefaultDrawingType mode = control_.DefaultDrawing();
  const bool vertical = control_.rules_.Vertical();
  TBmpList* strip = control_.BmpList();
  painter.fillRect(rect(), palette().color(QPalette::Button));
  for (int tab = 0; tab < count(); ++tab) {
    const TTabSheet98* page = SheetOfTab(tab);
    if (!page) continue;
    const bool selected = tab == currentIndex();
    QColor font_color = palette().color(QPalette::ButtonText);
    QColor brush = page->Color().isValid() ? page->Color() : palette().color(QPalette::Button);
    if (control_.OnGetTabColor) control_.OnGetTabColor(tab, font_color, brush);
    QRect r = RectOf(TabFillRect(BoxOf(tabRect(tab)), position, selected));
    painter.fillRect(r, brush);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    if (mode == TDefaultDrawingType::ddNone) continue;
    const bool moves = selected && (mode == TDefaultDrawingType::ddMode1 || mode == TDefaultDrawingType::ddMode4);
    if (moves) r.translate(vertical ? 0 : -4, vertical ? -4 : 0);
    QImage picture;
    if (strip && page->ImageIndex() >= 0 && mode != TDefaultDrawingType::ddMode3) picture = strip->GetBitmap(page->ImageIndex());
    QRect text_area = r;
    if (!picture.isNull()) {
      QPoint at;
      const bool at_end = control_.TabIconJustification == TTabIconJustification::ijRightIcon && mode != TDefaultDrawingType::ddMode2;
      if (!vertical) {
        const int lift = mode == TDefaultDrawingType::ddMode4 && selected ? 3 : 0;
        at = QPoint(at_end ? r.right() - 2 - picture.width() : r.left() + 2, r.center().y() - picture.height() / 2 - lift);
        if (at_end) text_area.setRight(at.x() - 2);
        else text_area.setLeft(at.x() + picture.width() + 2);
      } else {
        // Left tabs start at the bottom, right tabs at the top.
        const bool from_bottom = position == TTabPosition::tpLeft;
        const bool bottom = from_bottom != at_end;
        at = QPoint(r.center().x() - picture.width() / 2, bottom ? r.bottom() - 2 - picture.height() : r.top() + 2);
        if (bottom) text_area.setBottom(at.y() - 2);
        else text_area.setTop(at.y() + picture.height() + 2);
      }
      painter.drawImage(at, picture);
    }
    painter.setPen(font_color);
    painter.setFont(page->TabFont);
    const int rotation = CaptionRotation(position, mode);
    if (rotation == 0) {
      painter.drawText(text_area, Qt::AlignCenter | Qt::TextSingleLine, page->Caption());
      continue;
    }
    painter.save();
    painter.translate(text_area.center());
    painter.rotate(-rotation);  // Qt turns clockwise; the captions turn as the angle says
    const QRect turned(-text_area.height() / 2, -text_area.width() / 2, text_area.height(), text_area.width());
    painter.drawText(turned, Qt::AlignCenter | Qt::TextSingleLine, page->Caption());
    painter.restore();
  }
}

}  // namespace quillon
