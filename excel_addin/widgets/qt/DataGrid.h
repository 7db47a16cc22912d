// The extended data grid's window: a table view over the grid model, the column titles in its
// header, cells drawn in their column's colour and font, an in-place editor by column (pick
// list, ellipsis button, mask and length), a context menu by column, the row keys, and a tiled
// background picture.
#pragma once

#include <QAbstractTableModel>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>

#include "GridModel.h"

namespace quillon {

// A context menu a column can carry: with AutoPopup a right-button release on the column's
// cells shows it, the grid being its pop-up component then.
class TPopupMenu : public QMenu {
  Q_OBJECT
 public:
  using QMenu::QMenu;
  bool AutoPopup = true;
  QWidget* PopupComponent = nullptr;
};

// The window's font for a font description.
[[nodiscard]] QFont ToQFont(const TFont& font, const QFont& base);

class GridTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit GridTableModel(TExDataGridModel& grid, QObject* parent = nullptr) : QAbstractTableModel(parent), grid_(grid) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // After the grid model changed under the view (rows added or removed).
  void Refresh();

  std::function<void(int col, int row)> OnUserChanged;

 private:
  [[nodiscard]] int GridRow(int view_row) const { return view_row + grid_.FixedRows(); }
  TExDataGridModel& grid_;
};

class TExDataGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TExDataGrid(QWidget* parent = nullptr);
  [[nodiscard]] TExDataGridModel& Grid() { return grid_; }
  // Tells the view that columns or rows changed in the model.
  void Refresh();

  void SetBGImage(const QImage& image);
  [[nodiscard]] const QImage& BGImage() const { return background_; }
  // The current column.
  [[nodiscard]] int SelectedIndex() const { return currentIndex().column(); }
  void SetSelectedIndex(int column);

  // Off: the grid draws nothing of a cell's own, OnDrawCell draws it.
  bool DefaultDrawing = true;

  std::function<void(int col, int row)> OnEditButtonClick;
  std::function<void(int col, int row)> OnUserChanged;
  // After a cell (title cells too) has been drawn, in grid rows.
  std::function<void(int col, int row, QPainter& painter, const QRect& rect, CellState state)> OnDrawCell;

  // Draws a cell of the grid (row in grid rows, the titles above the fixed-row count).
  void DrawCell(QPainter& painter, const QRect& rect, int col, int row, CellState state) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  friend class GridEditorDelegate;
  TExDataGridModel grid_;
  GridTableModel table_;
  QImage background_;
  QImage inverted_;  // the picture under selected cells
};

// The in-place editor of a drop-down column. Typed into its open list, characters gather into
// a search (PickListSearch, on the grid's clock) that selects the first item beginning with
// them; Backspace and Escape clear it. Closed and read-only, a character takes the first item
// that begins with it.
class TExDataGridInplaceEdit : public QComboBox {
  Q_OBJECT
 public:
  TExDataGridInplaceEdit(const TColumn& column, GridClock clock, QWidget* parent = nullptr);
  void showPopup() override;
  [[nodiscard]] const PickListSearch& Search() const { return search_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::vector<std::string> items_;
  PickListSearch search_;
};

class GridEditorDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit GridEditorDelegate(TExDataGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QWidget* CreateColumnEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const;
  TExDataGrid& grid_;
};

// The title row, drawn as the grid's fixed cells.
class GridTitleHeader : public QHeaderView {
  Q_OBJECT
 public:
  explicit GridTitleHeader(TExDataGrid& grid) : QHeaderView(Qt::Horizontal, &grid), grid_(grid) {}

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int section) const override;

 private:
  TExDataGrid& grid_;
};

}  // namespace quillon
