// The extended data grid's window: a table view over the grid model, the column titles in its
// header, an in-place editor by column (pick list, ellipsis button, mask and length), the row
// keys, and a tiled background picture.
#pragma once

#include <QAbstractTableModel>
#include <QImage>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>

#include "GridModel.h"

namespace quillon {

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

  std::function<void(int col, int row)> OnEditButtonClick;
  std::function<void(int col, int row)> OnUserChanged;

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  friend class GridEditorDelegate;
  TExDataGridModel grid_;
  GridTableModel table_;
  QImage background_;
};

class GridEditorDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  explicit GridEditorDelegate(TExDataGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
  TExDataGrid& grid_;
};

}  // namespace quillon
