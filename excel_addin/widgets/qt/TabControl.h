// The owner-drawn tab control: tabs on any side in tab, button or flat-button style, drawn by
// the control in one of its modes (pictures from a sprite strip, captions turned on vertical
// tabs) or as the platform draws them, with the measure, colour and draw events. Used alone it
// keeps a list of tabs over a client area; the page control gives it pages.
#pragma once

#include <QFont>
#include <QWidget>

#include <functional>
#include <set>
#include <vector>

#include "BmpList.h"
#include "TabModel.h"

class QPainter;
class QToolButton;

namespace quillon {

class TabBar98;
class TTabSheet98;

// What a tab shows.
struct TabFace {
  QString caption;  // with its accelerator mark
  int image_index = -1;
  QFont font;
  QColor brush;  // invalid: the control's colour
  QString hint;
};

class TCustomTabControl98 : public QWidget {
  Q_OBJECT
 public:
  explicit TCustomTabControl98(QWidget* parent = nullptr);

  // The tabs of a control without pages. The first tab added is selected.
  int AddTab(const QString& caption, int image_index = -1);
  // An index beyond the strip is stored as -1.
  void SetTabImage(int tab, int image_index);
  [[nodiscard]] int TabIndex() const { return tab_index_; }
  // Announced through OnChanging, which can refuse it, and OnChange.
  void SetTabIndex(int tab);
  // Where the control's contents go: the area beside the tabs.
  [[nodiscard]] QWidget* Client() const { return client_; }

  [[nodiscard]] TTabPosition TabPosition() const { return properties_.rules.position; }
  void SetTabPosition(TTabPosition position);
  [[nodiscard]] TTabStyle TabStyle() const { return properties_.rules.style; }
  void SetTabStyle(TTabStyle style);
  [[nodiscard]] TTabJustification TabJustification() const { return properties_.justification; }
  void SetTabJustification(TTabJustification justification);
  [[nodiscard]] TTabIconJustification TabIconJustification() const { return properties_.icon_justification; }
  void SetTabIconJustification(TTabIconJustification justification);
  [[nodiscard]] TTabDrawStyle DrawStyle() const { return properties_.draw_style; }
  void SetDrawStyle(TTabDrawStyle style);
  [[nodiscard]] bool MultiSelect() const { return properties_.multi_select; }
  void SetMultiSelect(bool multi_select);
  [[nodiscard]] bool Transparent() const { return properties_.transparent; }
  // Off: the control paints its colour behind the tabs; on: what lies under it shows.
  void SetTransparent(bool transparent);
  // The platform tab control's own, which the page control publishes.
  [[nodiscard]] bool MultiLine() const { return properties_.multi_line; }
  void SetMultiLine(bool multi_line);  // off also clears ScrollOpposite
  [[nodiscard]] bool ScrollOpposite() const { return properties_.scroll_opposite; }
  void SetScrollOpposite(bool scroll_opposite);  // on also sets MultiLine
  // A fixed tab width or height in pixels; 0 (and below) for the measured one.
  [[nodiscard]] int TabWidth() const { return properties_.tab_width; }
  void SetTabWidth(int width);
  [[nodiscard]] int TabHeight() const { return properties_.tab_height; }
  void SetTabHeight(int height);
  [[nodiscard]] TDefaultDrawingType DefaultDrawing() const { return drawing_; }
  void SetDefaultDrawing(TDefaultDrawingType mode);
  [[nodiscard]] const QColor& Color() const { return color_; }
  void SetColor(const QColor& color);
  [[nodiscard]] TabControlStyle WindowStyle() const { return StyleOf(properties_); }

  void SetBmpList(TBmpList* strip);
  [[nodiscard]] TBmpList* BmpList() const { return link_.Sender(); }

  [[nodiscard]] TabBar98& Tabs() const { return *bar_; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

  std::function<bool()> OnChanging;  // false refuses the change
  std::function<void()> OnChange;
  // After the control has drawn a tab, on its canvas.
  std::function<void(TCustomTabControl98& control, int tab, const QRect& rect, bool active, QPainter& canvas)> OnDrawTab;
  // Given the tab's own measure, decides it.
  std::function<void(TCustomTabControl98& control, int tab, int& width, int& height)> OnMeasureTab;
  std::function<void(TCustomTabControl98& control, int tab, QColor& font, QColor& brush)> OnGetTabColor;

  // The tabs as the page control or the tab list gives them.
  [[nodiscard]] virtual int TabCount() const { return static_cast<int>(tabs_.size()); }
  [[nodiscard]] virtual TabFace Face(int tab) const;
  [[nodiscard]] virtual int CurrentTab() const { return tab_index_; }

 protected:
  // A click on a tab selects it.
  virtual void TabClicked(int tab) { SetTabIndex(tab); }
  // The colour of the band round the client area; invalid: none is painted.
  [[nodiscard]] virtual QColor PageColor() const { return {}; }
  // After the tabs moved to another side or the transparency changed while the window exists.
  virtual void Reactivate() {}
  // The page control puts its stack of pages here.
  void SetClient(QWidget* client);
  // The tab bar along its side, as many lines thick as its tabs need, and the client beside it.
  void Relayout();

  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class TabBar98;
  [[nodiscard]] QSize WithTabs(QSize client) const;
  [[nodiscard]] QMargins ClientMargins() const;
  void StyleChanged(bool lays_pages_out);
  struct Tab {
    QString caption;
    int image_index = -1;
  };
  std::vector<Tab> tabs_;
  int tab_index_ = -1;
  TabBar98* bar_;
  QWidget* client_;
  TabControlProperties properties_;
  TDefaultDrawingType drawing_ = TDefaultDrawingType::ddMode1;
  QColor color_;
  TBmpListChangeLink link_;
};

// The tabs, one fixed size for all, in as many lines as the side needs, each drawn by the
// control's draw style and mode. A click selects a tab; with multi-selection a Ctrl+click on a
// button presses it or lets it go without selecting it.
class TabBar98 : public QWidget {
  Q_OBJECT
 public:
  explicit TabBar98(TCustomTabControl98& control);
  // The page of a page control's tab; null elsewhere.
  [[nodiscard]] TTabSheet98* SheetOfTab(int tab) const;
  [[nodiscard]] int count() const { return static_cast<int>(layout_.rects.size()); }
  [[nodiscard]] int currentIndex() const { return control_.CurrentTab(); }
  [[nodiscard]] QRect tabRect(int tab) const;
  [[nodiscard]] int tabAt(const QPoint& at) const;  // -1 off the tabs
  [[nodiscard]] int Lines() const { return layout_.lines; }
  // Across the side, of the lines on the far side of the page (ScrollOpposite).
  [[nodiscard]] int OppositeThickness() const { return layout_.opposite_thickness; }
  [[nodiscard]] bool OnFarSide(int tab) const;
  // Where the bar, spanning the control, puts the lines of this side and of the far one.
  void PlaceLines(QPoint near_shift, QPoint far_shift);
  // A single line that scrolls: the first tab in view, and its arrows.
  [[nodiscard]] int FirstInView() const { return layout_.first; }
  [[nodiscard]] bool Scrolls() const { return layout_.scrolls; }
  void Scroll(int by);
  // The fixed tab size: along the side, then across it.
  [[nodiscard]] TabMeasure TabSize() const;
  // Lays the tabs out along a side of this length; the bar's thickness across it.
  int LayOut(int length);
  // Buttons pressed by Ctrl+click besides the selected one.
  [[nodiscard]] const std::set<int>& Pressed() const { return pressed_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void DrawFrame(QPainter& painter, const QRect& tab, TTabPosition side, bool down) const;
  [[nodiscard]] TTabPosition SideOf(int tab) const;
  void DrawOwnerContent(QPainter& painter, QRect r, bool selected, const TabFace& face) const;
  void DrawPlatformContent(QPainter& painter, const QRect& r, const TabFace& face) const;
  TCustomTabControl98& control_;
  TabLayout layout_;
  std::set<int> pressed_;
  QPoint near_shift_, far_shift_;
  int first_ = 0;
  int shown_ = -1;  // the selected tab the line last scrolled to
  QToolButton* back_;
  QToolButton* forward_;
};

}  // namespace quillon
