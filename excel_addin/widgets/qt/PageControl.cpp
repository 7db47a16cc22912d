/*
 * Keeps an ordered list of pages behind tabs and decides which page shows. Sheet and control point
 * at each other: a sheet joins in SetPageControl and leaves through Detach, also from its
 * destructor, and a control that dies first clears its sheets' pointers. Tabs are numbered over
 * the visible pages alone, so a PageListModel is built afresh from pages_ whenever a tab, an
 * accelerator or a neighbouring page must be found. Clicks, Ctrl+Tab and Alt keys all end in
 * SetActivePage, where OnChanging can refuse the change and OnChange reports it.
 */
#include "PageControl.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>

namespace quillon {

TTabSheet98::TTabSheet98(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption) {}

// The handler runs first, while the sheet still belongs to its control. Detach then removes the
// pointer that the control would otherwise keep to a dead page.
TTabSheet98::~TTabSheet98() {
  if (OnDestroy) OnDestroy(this);
  if (control_) control_->Detach(this);
}

// A sheet leaves its old control before joining the new one, so it is never in two lists. Null
// just detaches it. Joining a control with no active page makes the sheet active.
void TTabSheet98::SetPageControl(TPageControl98* control) {
  if (control_ == control) return;
  if (control_) control_->Detach(this);
  if (control) {
    control->pages_.push_back(this);
    control_ = control;
    // Adding the sheet to the stack also makes the stack its parent widget.
    control->stack_->addWidget(this);
    control->Relayout();
    if (!control->active_) control->SetActivePage(this);
  }
}

void TTabSheet98::SetTabVisible(bool visible) {
  if (tab_visible_ == visible) return;
  tab_visible_ = visible;
  if (control_) control_->Relayout();  // the tabs, and the page frame with them
}

void TTabSheet98::SetImageIndex(int index) {
  TBmpList* strip = control_ ? control_->BmpList() : nullptr;
  // With a strip of 4 pictures, 3 is kept and 4 becomes -1, no picture. Without a strip there is
  // nothing to check against, and the index is kept as given.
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
  // The move is tried on a throwaway model first, so a bad index throws before pages_ has been
  // touched.
  model.Move(PageIndex(), index);  // throws for an index past the last page
  control_->MovePage(this, index);
}

int TTabSheet98::TabIndex() const { return control_ ? control_->Model().TabIndex(PageIndex()) : -1; }

// An invalid colour turns the background fill off again. The control and its tabs repaint as well,
// since both take the page's colour.
void TTabSheet98::SetColor(const QColor& color) {
  color_ = color;
  setAutoFillBackground(color.isValid());
  QPalette p = palette();
  p.setColor(QPalette::Window, color);
  setPalette(p);
  if (control_) {
    control_->update();
    control_->Tabs().update();
  }
}

TPageControl98::TPageControl98(QWidget* parent) : TCustomTabControl98(parent), stack_(new QStackedWidget) {
  SetClient(stack_);
  // Installed on the application, so the filter sees key presses for every widget and has to
  // narrow them down itself.
  qApp->installEventFilter(this);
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

// With the second of three pages hidden, tab 1 belongs to the page at index 2.
TTabSheet98* TPageControl98::SheetOfTab(int tab) const {
  const int page = Model().PageOfTab(tab);
  return page < 0 ? nullptr : pages_[static_cast<std::size_t>(page)];
}

int TPageControl98::TabCount() const {
  return static_cast<int>(std::count_if(pages_.begin(), pages_.end(), [](const TTabSheet98* p) { return p->TabVisible(); }));
}

TabFace TPageControl98::Face(int tab) const {
  const TTabSheet98* page = SheetOfTab(tab);
  if (!page) return {};
  return TabFace{page->Caption(), page->ImageIndex(), page->TabFont, page->Color(), page->TabHint};
}

// Null is accepted and means no active page; another control's page is ignored. OnChanging is
// asked before anything changes, so a refusal leaves no trace.
void TPageControl98::SetActivePage(TTabSheet98* page) {
  if (page == active_ || (page && page->control_ != this)) return;
  if (OnChanging && !OnChanging()) return;
  // Read before the switch, because hiding the old page takes the focus away from it.
  const bool had_focus = active_ && active_->isAncestorOf(QApplication::focusWidget());
  active_ = page;
  if (page) {
    stack_->setCurrentWidget(page);
    if (had_focus) page->setFocus();
  }
  Relayout();
  if (OnChange) OnChange();
}

void TPageControl98::TabClicked(int tab) {
  if (TTabSheet98* page = SheetOfTab(tab)) SetActivePage(page);
}

QColor TPageControl98::PageColor() const { return active_ ? active_->Color() : QColor(); }

// Both steps are full page changes, so OnChanging and OnChange run for each. If the first is
// refused, the second finds its page already active and does nothing.
void TPageControl98::Reactivate() {
  if (!active_) return;
  TTabSheet98* const active = active_;
  const int interim = Model().InterimPage(active->PageIndex());
  if (interim < 0) return;
  SetActivePage(pages_[static_cast<std::size_t>(interim)]);
  SetActivePage(active);
}

void TPageControl98::SelectNextPage(bool forward) {
  const int current = active_ ? active_->PageIndex() : -1;
  const int next = Model().NextPage(current, forward);
  if (next >= 0) SetActivePage(pages_[static_cast<std::size_t>(next)]);
}

void TPageControl98::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && (event->modifiers() & Qt::ControlModifier)) {
    SelectNextPage(!(event->modifiers() & Qt::ShiftModifier) && event->key() != Qt::Key_Backtab);
    return;
  }
  TCustomTabControl98::keyPressEvent(event);
}

bool TPageControl98::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // Shift is left out of the mask, so Alt+Shift with a letter counts too, while Alt with Ctrl or
  // Meta does not.
  const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier);
  if (mods != Qt::AltModifier || key->key() <= 0 || key->key() >= 0x80) return false;
  // A control that could take the focus, in the window the key went to.
  if (!isVisible() || !isEnabled() || static_cast<QWidget*>(watched)->window() != window()) return false;
  // Below 0x80 Qt's key codes equal ASCII, with letters in upper case: Alt+f arrives as 'F',
  // whatever the shift state.
  const int page = Model().PageOfAccelerator(static_cast<char>(key->key()));
  if (page < 0) return false;
  SetActivePage(pages_[static_cast<std::size_t>(page)]);
  return true;
}

// Removal from the stack does not delete the page. If it was the active one, no page is active
// afterwards, and OnChange is not raised.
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

// The index counts places after the page has been taken out: moving A in A, B, C to 2 leaves B, C
// and then inserts at the end. The active page is held by pointer, so it is unaffected.
void TPageControl98::MovePage(TTabSheet98* page, int index) {
  pages_.erase(std::find(pages_.begin(), pages_.end(), page));
  pages_.insert(pages_.begin() + index, page);
  Relayout();
}

// The bar also serves tab controls that have no pages, for which the cast gives null.
TTabSheet98* TabBar98::SheetOfTab(int tab) const {
  const auto* pages = dynamic_cast<const TPageControl98*>(&control_);
  return pages ? pages->SheetOfTab(tab) : nullptr;
}

}  // namespace quillon
