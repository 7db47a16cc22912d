#include "PageControl.h"

#include <QApplication>
#include <QBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace quillon {
namespace {

Box BoxOf(const QRect& r) { return Box{r.left(), r.top(), r.right() + 1, r.bottom() + 1}; }
QRect RectOf(const Box& b) { return QRect(b.left, b.top, b.right - b.left, b.bottom - b.top); }

// A raised tab: lit from the top left, its side toward the page left open.
void DrawTabEdges(QPainter& painter, const QRect& r, TTabPosition position) {
  const QColor light = QApplication::palette().color(QPalette::Light);
  const QColor dark = QApplication::palette().color(QPalette::Dark);
  const auto edge = [&](const QColor& c, QPoint a, QPoint b) {
    painter.setPen(c);
    painter.drawLine(a, b);
  };
  if (position != TTabPosition::tpBottom) edge(light, r.topLeft(), r.topRight());
  if (position != TTabPosition::tpTop) edge(dark, r.bottomLeft(), r.bottomRight());
  if (position != TTabPosition::tpRight) edge(light, r.topLeft(), r.bottomLeft());
  if (position != TTabPosition::tpLeft) edge(dark, r.topRight(), r.bottomRight());
}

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
    control->Relayout();
    if (!control->active_) control->SetActivePage(this);
  }
}

void TTabSheet98::SetTabVisible(bool visible) {
  if (tab_visible_ == visible) return;
  tab_visible_ = visible;
  if (control_) control_->Relayout();
}

void TTabSheet98::SetImageIndex(int index) {
  TBmpList* strip = control_ ? control_->BmpList() : nullptr;
  image_index_ = strip && index >= strip->Count() ? -1 : index;
  if (control_) control_->Relayout();  // a picture can change the tabs' size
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
  link_.OnChange = [this](TBmpList*) { Relayout(); };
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
  if (OnChanging && !OnChanging(page)) return;
  const bool had_focus = active_ && active_->isAncestorOf(QApplication::focusWidget());
  active_ = page;
  if (page) {
    stack_->setCurrentWidget(page);
    if (had_focus) page->setFocus();
  }
  Relayout();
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
  update();
}

void TPageControl98::SetDefaultDrawing(TDefaultDrawingType mode) {
  drawing_ = mode;
  Relayout();
}

void TPageControl98::SetBmpList(TBmpList* strip) {
  if (link_.Sender()) link_.Sender()->UnregisterChanges(&link_);
  if (strip) strip->RegisterChanges(&link_);
  Relayout();
}

namespace {
constexpr int kFrame = 2;  // the panel's border around the pages
}  // namespace

void TPageControl98::Relayout() {
  const bool vertical = rules_.Vertical();
  const int lines = bar_->Lines();
  const int thickness = bar_->LayOut(vertical ? height() : width());
  QRect panel = rect();
  switch (rules_.position) {
    case TTabPosition::tpTop:
      bar_->setGeometry(0, 0, width(), thickness);
      panel.setTop(thickness);
      break;
    case TTabPosition::tpBottom:
      bar_->setGeometry(0, height() - thickness, width(), thickness);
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
  stack_->setGeometry(panel.adjusted(kFrame, kFrame, -kFrame, -kFrame));
  bar_->update();
  update();
  if (bar_->Lines() != lines) updateGeometry();  // the size wanted follows the lines
}

QSize TPageControl98::WithTabs(QSize pages) const {
  const int across = std::max(1, bar_->Lines()) * bar_->TabSize().height + 2 * kFrame;
  pages += rules_.Vertical() ? QSize(across, 2 * kFrame) : QSize(2 * kFrame, across);
  return pages;
}

QSize TPageControl98::sizeHint() const { return WithTabs(stack_->sizeHint()); }
QSize TPageControl98::minimumSizeHint() const { return WithTabs(stack_->minimumSizeHint()); }

void TPageControl98::resizeEvent(QResizeEvent*) { Relayout(); }

// The panel's raised border round the pages, open where the selected tab joins it.
void TPageControl98::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect panel = stack_->geometry().adjusted(-kFrame, -kFrame, kFrame - 1, kFrame - 1);
  const QColor page = active_ && active_->Color().isValid() ? active_->Color() : palette().color(QPalette::Window);
  painter.fillRect(panel, page);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(panel.topLeft(), panel.topRight());
  painter.drawLine(panel.topLeft(), panel.bottomLeft());
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawLine(panel.bottomLeft(), panel.bottomRight());
  painter.drawLine(panel.topRight(), panel.bottomRight());
  const int tab = bar_->currentIndex();
  if (tab < 0) return;
  const QRect joined = bar_->tabRect(tab).translated(bar_->pos());
  painter.setPen(page);
  switch (rules_.position) {
    case TTabPosition::tpTop: painter.drawLine(joined.left() + 1, panel.top(), joined.right() - 1, panel.top()); break;
    case TTabPosition::tpBottom: painter.drawLine(joined.left() + 1, panel.bottom(), joined.right() - 1, panel.bottom()); break;
    case TTabPosition::tpLeft: painter.drawLine(panel.left(), joined.top() + 1, panel.left(), joined.bottom() - 1); break;
    case TTabPosition::tpRight: painter.drawLine(panel.right(), joined.top() + 1, panel.right(), joined.bottom() - 1); break;
  }
}

void TPageControl98::Detach(TTabSheet98* page) {
  const auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) return;
  pages_.erase(it);
  page->control_ = nullptr;
  stack_->removeWidget(page);
  // A page that leaves takes no other page's place as the active one.
  if (active_ == page) active_ = nullptr;
  Relayout();
}

void TPageControl98::MovePage(TTabSheet98* page, int index) {
  pages_.erase(std::find(pages_.begin(), pages_.end(), page));
  pages_.insert(pages_.begin() + index, page);
  Relayout();
}

TabBar98::TabBar98(TPageControl98& control) : QWidget(&control), control_(control) {}

TTabSheet98* TabBar98::SheetOfTab(int tab) const {
  const int page = control_.Model().PageOfTab(tab);
  return page < 0 ? nullptr : control_.pages_[static_cast<std::size_t>(page)];
}

int TabBar98::currentIndex() const { return control_.active_ ? control_.active_->TabIndex() : -1; }

QRect TabBar98::tabRect(int tab) const {
  if (tab < 0 || tab >= count()) return {};
  return RectOf(layout_.rects[static_cast<std::size_t>(tab)]);
}

int TabBar98::tabAt(const QPoint& at) const {
  for (int tab = 0; tab < count(); ++tab)
    if (tabRect(tab).contains(at)) return tab;
  return -1;
}

TabMeasure TabBar98::TabSize() const {
  std::vector<TabContent> tabs;
  TBmpList* strip = control_.BmpList();
  for (const TTabSheet98* page : control_.pages_) {
    if (!page->TabVisible()) continue;
    TabContent content{QFontMetrics(page->TabFont).horizontalAdvance(page->Caption()) + 12, 0, 0};
    if (strip && page->ImageIndex() >= 0) {
      const QImage picture = strip->GetBitmap(page->ImageIndex());
      content.picture_width = picture.width();
      content.picture_height = picture.height();
    }
    tabs.push_back(content);
  }
  return MeasureTabs(tabs, control_.TabPosition(), QFontMetrics(font()).height() + 8);
}

int TabBar98::LayOut(int length) {
  int tabs = 0;
  for (const TTabSheet98* page : control_.pages_) tabs += page->TabVisible() ? 1 : 0;
  layout_ = LayoutTabs(tabs, TabSize(), length, control_.TabPosition(), currentIndex());
  return layout_.thickness;
}

void TabBar98::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (TTabSheet98* page = SheetOfTab(tabAt(event->position().toPoint()))) control_.SetActivePage(page);
}

bool TabBar98::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const TTabSheet98* page = SheetOfTab(tabAt(help->pos()));
    if (page && !page->TabHint.isEmpty()) QToolTip::showText(help->globalPos(), page->TabHint, this);
    else QToolTip::hideText();
    return true;
  }
  return QWidget::event(event);
}

void TabBar98::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const TTabPosition position = control_.TabPosition();
  const TDefaultDrawingType mode = control_.DefaultDrawing();
  const bool vertical = control_.rules_.Vertical();
  TBmpList* strip = control_.BmpList();
  const int current = currentIndex();
  for (int tab = 0; tab < count(); ++tab) {
    const TTabSheet98* page = SheetOfTab(tab);
    if (!page) continue;
    const bool selected = tab == current;
    QColor font_color = palette().color(QPalette::ButtonText);
    QColor brush = page->Color().isValid() ? page->Color() : palette().color(QPalette::Window);
    if (!selected) brush = brush.darker(106);
    if (control_.OnGetTabColor) control_.OnGetTabColor(tab, font_color, brush);
    QRect r = RectOf(TabFillRect(BoxOf(tabRect(tab)), position, selected));
    painter.fillRect(r, brush);
    DrawTabEdges(painter, r, position);
    if (mode == TDefaultDrawingType::ddNone) continue;
    const bool moving_mode = mode == TDefaultDrawingType::ddMode1 || mode == TDefaultDrawingType::ddMode4;
    if (selected && moving_mode) r.translate(vertical ? 0 : -4, vertical ? -4 : 0);
    QImage picture;
    if (strip && page->ImageIndex() >= 0 && mode != TDefaultDrawingType::ddMode3) picture = strip->GetBitmap(page->ImageIndex());
    QRect text_area = r;
    if (!picture.isNull()) {
      // In the modes that move the selected tab the picture stands far enough in to stay inside.
      const int inset = moving_mode ? 6 : 2;
      QPoint at;
      const bool at_end = control_.TabIconJustification == TTabIconJustification::ijRightIcon && mode != TDefaultDrawingType::ddMode2;
      if (!vertical) {
        const int lift = mode == TDefaultDrawingType::ddMode4 && selected ? 3 : 0;
        at = QPoint(at_end ? r.right() - inset - picture.width() : r.left() + inset, r.center().y() - picture.height() / 2 - lift);
        if (at_end) text_area.setRight(at.x() - 2);
        else text_area.setLeft(at.x() + picture.width() + 2);
      } else {
        // Left tabs start at the bottom, right tabs at the top.
        const bool from_bottom = position == TTabPosition::tpLeft;
        const bool bottom = from_bottom != at_end;
        at = QPoint(r.center().x() - picture.width() / 2, bottom ? r.bottom() - inset - picture.height() : r.top() + inset);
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
