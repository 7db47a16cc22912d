// The owner-drawn page control: the tab control with pages, one to each tab-visible page, each
// with its own tab picture, font, colour and hint; Ctrl+Tab and the Alt accelerators of the
// captions move between them.
#pragma once

#include <QFont>
#include <QStackedWidget>

#include <functional>
#include <vector>

#include "TabControl.h"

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

class TPageControl98 : public TCustomTabControl98 {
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
  // The page of a tab; null when no page has it.
  [[nodiscard]] TTabSheet98* SheetOfTab(int tab) const;

  // The page list as the model sees it (captions and tab visibility).
  [[nodiscard]] PageListModel Model() const;

  [[nodiscard]] int TabCount() const override;
  [[nodiscard]] TabFace Face(int tab) const override;
  [[nodiscard]] int CurrentTab() const override { return active_ ? active_->TabIndex() : -1; }

 protected:
  void TabClicked(int tab) override;
  [[nodiscard]] QColor PageColor() const override;
  // The next page, or the previous one from the last, then the active one again.
  void Reactivate() override;
  void keyPressEvent(QKeyEvent* event) override;
  // Alt with a caption's accelerator, wherever the focus is in this control's window.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TTabSheet98;
  void Detach(TTabSheet98* page);
  void MovePage(TTabSheet98* page, int index);
  std::vector<TTabSheet98*> pages_;
  TTabSheet98* active_ = nullptr;
  QStackedWidget* stack_;
};

}  // namespace quillon
