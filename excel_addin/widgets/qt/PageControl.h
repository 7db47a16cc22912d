// The owner-drawn page control: pages with their own tab pictures from a sprite strip, tabs on
// any side with captions turned on vertical tabs, and the page and tab rules of the model.
#pragma once

#include <QFont>
#include <QStackedWidget>
#include <QWidget>

#include <functional>
#include <vector>

#include "BmpList.h"
#include "TabModel.h"

namespace quillon {

class TPageControl98;

class TTabSheet98 : public QWidget {
  Q_OBJECT
public:
  explicit TTabSheet98(const QString& caption, QWidget* parent = nullptr);
  ~TTabSheet98() override;

  [[nodiscard]] TPageControl98* PageControl() const { return control_; }
  void SetPageControl(TPageControl98* control);
  [[nodiscard]] const QString& Caption() const { return caption_; }
  [[nodiscard]] bool TabVisible() const { return tab_visible_; }
  void SetTabVisible(bool visible);
  [[nodiscard]] int ImageIndex() const { return image_index_; }
  void SetImageIndex(int index);
  [[nodiscard]] int PageIndex() const;
  // Throws SheetIndexError past the last page.
  void SetPageIndex(int index);
  [[nodiscard]] int TabIndex() const;
  void SetColor(const QColor& color);
  [[nodiscard]] const QColor& Color() const { return color_; }

  QFont TabFont{"Arial"};
  QString TabHint;
  std::function<void(TTabSheet98*)> OnDestroy;

private:
  friend class TPageControl98;
  TPageControl98* control_ = nullptr;
  QString caption_;
  bool tab_visible_ = true;
  int image_index_ = -1;
  QColor color_;
};

class TabBar98;

class TPageControl98 : public QWidget {
  Q_OBJECT
public:
  explicit TPageControl98(QWidget* parent = nullptr);
  ~TPageControl98() override;

  TTabSheet98* AddPage(const QString& caption);
  [[nodiscard]] int PageCount() const { return static_cast<int>(pages_.size()); }
  [[nodiscard]] TTabSheet98* Page(int index) const { return pages_.at(static_cast<std::size_t>(index)); }
  [[nodiscard]] TTabSheet98* ActivePage() const { return active_; }
  void SetActivePage(TTabSheet98* page);
  // Ctrl+Tab and Ctrl+Shift+Tab.
  void SelectNextPage(bool forward);

  [[nodiscard]] TTabPosition TabPosition() const { return rules_.position; }
  void SetTabPosition(TTabPosition position);
  [[nodiscard]] TTabStyle TabStyle() const { return rules_.style; }
  void SetTabStyle(TTabStyle style);
  [[nodiscard]] TDefaultDrawingType DefaultDrawing() const { return drawing_; }
  void SetDefaultDrawing(TDefaultDrawingType mode);
  TTabIconJustification TabIconJustification = TTabIconJustification::ijDefault;

  void SetBmpList(TBmpList* strip);
  [[nodiscard]] TBmpList* BmpList() const { return link_.Sender(); }

  [[nodiscard]] TabBar98& Tabs() const { return *bar_; }
  // The page list as the model sees it (captions and tab visibility).
  [[nodiscard]] PageListModel Model() const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

  std::function<bool(TTabSheet98* next)> OnChanging;  // false refuses the change
  std::function<void()> OnChange;
  std::function<void(int tab, QColor& font, QColor& brush)> OnGetTabColor;

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  friend class TTabSheet98;
  friend class TabBar98;
  // The tab bar along its side, as many lines thick as its tabs need, and the pages beside it.
  void Relayout();
  [[nodiscard]] QSize WithTabs(QSize pages) const;
  void Detach(TTabSheet98* page);
  void MovePage(TTabSheet98* page, int index);
  std::vector<TTabSheet98*> pages_;
  TTabSheet98* active_ = nullptr;
  TabBar98* bar_;
  QStackedWidget* stack_;
  TabStyleRules rules_;
  TDefaultDrawingType drawing_ = TDefaultDrawingType::ddMode1;
  TBmpListChangeLink link_;
};

// The tabs of the tab-visible pages, one fixed size for all, in as many lines as the side
// needs; each drawn with its fill, its page's picture and its caption by the drawing mode. A
// click selects a tab.
class TabBar98 : public QWidget {
  Q_OBJECT
public:
  explicit TabBar98(TPageControl98& control);
  [[nodiscard]] TTabSheet98* SheetOfTab(int tab) const;
  [[nodiscard]] int count() const { return static_cast<int>(layout_.rects.size()); }
  [[nodiscard]] int currentIndex() const;
  [[nodiscard]] QRect tabRect(int tab) const;
  [[nodiscard]] int tabAt(const QPoint& at) const;  // -1 off the tabs
  [[nodiscard]] int Lines() const { return layout_.lines; }
  // The fixed tab size: along the side, then across it.
  [[nodiscard]] TabMeasure TabSize() const;
  // Lays the tabs out along a side of this length; the bar's thickness across it.
  int LayOut(int length);

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

private:
  TPageControl98& control_;
  TabLayout layout_;
};

}  // namespace quillon
