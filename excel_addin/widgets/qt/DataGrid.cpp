#include "DataGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <stdexcept>

#include "vcl/Format.h"

namespace quillon {
namespace {

Qt::Alignment ToQt(TAlignment alignment) {
  switch (alignment) {
    case TAlignment::taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
    case TAlignment::taCenter: return Qt::AlignCenter;
    case TAlignment::taLeftJustify: break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

TExDataGridModel::Key KeyOf(int key) {
  switch (key) {
    case Qt::Key_Tab: return TExDataGridModel::Key::Tab;
    case Qt::Key_Down: return TExDataGridModel::Key::Down;
    case Qt::Key_Insert: return TExDataGridModel::Key::Insert;
    case Qt::Key_Delete: return TExDataGridModel::Key::Delete;
  }
  return TExDataGridModel::Key::Other;
}

}  // namespace

int GridTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : grid_.RowCount() - grid_.FixedRows();
}

int GridTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : grid_.ColCount(); }

QVariant GridTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = GridRow(index.row());
  switch (role) {
    case Qt::DisplayRole:
      try {
        return QString::fromStdString(grid_.DisplayText(index.column(), row));
      } catch (const std::invalid_argument&) {
        return QString::fromStdString(grid_.Cell(index.column(), row));
      }
    case Qt::EditRole: return QString::fromStdString(grid_.Cell(index.column(), row));
    case Qt::TextAlignmentRole: return QVariant::fromValue(ToQt(grid_.Column(index.column()).Alignment));
  }
  return {};
}

bool GridTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  const int row = GridRow(index.row());
  const std::string text = value.toString().toStdString();
  if (text == grid_.Cell(index.column(), row)) return false;
  std::string kept;
  try {
    kept = grid_.NormalisedText(index.column(), text);
  } catch (const std::invalid_argument&) {
    return false;  // the editor keeps the text for the user to correct
  }
  grid_.SetCell(index.column(), row, kept);
  emit dataChanged(index, index);
  if (OnUserChanged) OnUserChanged(index.column(), row);
  return true;
}

QVariant GridTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= grid_.ColCount()) return {};
  const TColumnTitle& title = grid_.Column(section).Title;
  if (role == Qt::DisplayRole) return QString::fromStdString(title.Caption);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(ToQt(title.Alignment));
  return {};
}

Qt::ItemFlags GridTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() >= grid_.FixedCols() && !grid_.Column(index.column()).ReadOnly) flags |= Qt::ItemIsEditable;
  return flags;
}

void GridTableModel::Refresh() {
  beginResetModel();
  endResetModel();
}

TExDataGrid::TExDataGrid(QWidget* parent) : QTableView(parent), grid_(1, 2), table_(grid_) {
  setModel(&table_);
  setItemDelegate(new GridEditorDelegate(*this));
  verticalHeader()->setDefaultSectionSize(20);
  verticalHeader()->hide();
  setEditTriggers(QAbstractItemView::AllEditTriggers);
  grid_.FormatNumber = [](std::string_view mask, double value) { return vcl::FormatFloat(mask, value); };
  table_.OnUserChanged = [this](int col, int row) {
    if (OnUserChanged) OnUserChanged(col, row);
  };
}

void TExDataGrid::Refresh() {
  const QModelIndex current = currentIndex();
  table_.Refresh();
  if (current.isValid()) setCurrentIndex(table_.index(std::min(current.row(), table_.rowCount() - 1), current.column()));
}

void TExDataGrid::SetBGImage(const QImage& image) {
  background_ = image;
  QPalette p = palette();
  if (image.width() > 0 && image.height() > 0) p.setBrush(QPalette::Base, QBrush(QPixmap::fromImage(image)));
  else p.setBrush(QPalette::Base, QApplication::palette().brush(QPalette::Base));
  setPalette(p);
  viewport()->update();
}

void TExDataGrid::SetSelectedIndex(int column) {
  const int row = currentIndex().isValid() ? currentIndex().row() : 0;
  setCurrentIndex(table_.index(row, column));
}

void TExDataGrid::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const int key = event->key() == Qt::Key_Backtab ? Qt::Key_Tab : event->key();
  if (current.isValid() &&
      grid_.HandleKey(KeyOf(key), shift || event->key() == Qt::Key_Backtab, ctrl, current.column(), current.row() + grid_.FixedRows())) {
    Refresh();
    if (ctrl) return;  // insert and delete are the grid's own keys
  }
  QTableView::keyPressEvent(event);
}

QWidget* GridEditorDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const TColumn& column = grid_.grid_.Column(index.column());
  switch (column.Style()) {
    case EditStyle::DropDown: {
      auto* combo = new QComboBox(parent);
      for (const std::string& item : column.PickList) combo->addItem(QString::fromStdString(item));
      combo->setEditable(!column.EditorReadOnly());
      combo->setMaxVisibleItems(static_cast<int>(column.DropDownRows));
      return combo;
    }
    case EditStyle::Ellipsis: {
      auto* edit = new QLineEdit(parent);
      QAction* button = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
      button->setText("...");
      const int col = index.column(), row = index.row() + grid_.grid_.FixedRows();
      connect(button, &QAction::triggered, edit, [this, col, row] {
        if (grid_.OnEditButtonClick) grid_.OnEditButtonClick(col, row);
      });
      if (column.MaxLength > 0) edit->setMaxLength(column.MaxLength);
      if (!column.EditMask.empty()) edit->setInputMask(QString::fromStdString(column.EditMask));
      edit->setReadOnly(column.ReadOnly);
      return edit;
    }
    case EditStyle::Plain: break;
  }
  auto* edit = qobject_cast<QLineEdit*>(QStyledItemDelegate::createEditor(parent, option, index));
  if (edit) {
    if (column.MaxLength > 0) edit->setMaxLength(column.MaxLength);
    if (!column.EditMask.empty()) edit->setInputMask(QString::fromStdString(column.EditMask));
    edit->setReadOnly(column.ReadOnly);
  }
  return edit;
}

void GridEditorDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    const QString text = index.data(Qt::EditRole).toString();
    const int at = combo->findText(text);
    if (at >= 0) combo->setCurrentIndex(at);
    else if (combo->isEditable()) combo->setEditText(text);
    return;
  }
  QStyledItemDelegate::setEditorData(editor, index);
}

void GridEditorDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    model->setData(index, combo->currentText(), Qt::EditRole);
    return;
  }
  QStyledItemDelegate::setModelData(editor, model, index);
}

void GridEditorDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->displayAlignment = ToQt(grid_.grid_.Column(index.column()).Alignment);
}

}  // namespace quillon
