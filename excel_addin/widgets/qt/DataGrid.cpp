/*
 * Shows a grid model in a Qt table view and carries edits, keys and painting between the two. The
 * table adapter hides the fixed rows, so view row 0 is grid row FixedRows(), and calls into the
 * grid model add that count back. An edit goes from the column's editor through the delegate to
 * setData, which normalises the text, stores it and then raises OnUserChanged. Cells painted by
 * the delegate and titles painted by the header meet in DrawCell, which asks the model for the
 * look and then gives OnDrawCell its turn. Rows or columns changed directly in the grid model need
 * a Refresh afterwards, since the model sends the view no signals.
 */
#include "DataGrid.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <optional>
#include <stdexcept>

#include "vcl/Format.h"

namespace quillon {
namespace {

// Left alignment stands after the switch, so a value outside the enumeration still gets a usable
// result.
Qt::Alignment ToQt(TAlignment alignment) {
  switch (alignment) {
    case TAlignment::taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
    case TAlignment::taCenter: return Qt::AlignCenter;
    case TAlignment::taLeftJustify: break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

// TColor carries red in its high byte here: 0xFF8000 becomes red 255, green 128, blue 0. ToTColor
// is the inverse and drops the alpha.
QColor ToQColor(TColor c) { return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)); }
TColor ToTColor(const QColor& c) { return (TColor(c.red()) << 16) | (TColor(c.green()) << 8) | TColor(c.blue()); }

// Backtab has no case because keyPressEvent turns it into Tab with shift before calling this.
TExDataGridModel::Key KeyOf(int key) {
  switch (key) {
    case Qt::Key_Tab: return TExDataGridModel::Key::Tab;
    case Qt::Key_Down: return TExDataGridModel::Key::Down;
    case Qt::Key_Insert: return TExDataGridModel::Key::Insert;
    case Qt::Key_Delete: return TExDataGridModel::Key::Delete;
  }
  return TExDataGridModel::Key::Other;
}

// Keys held with these are commands, not typing.
constexpr Qt::KeyboardModifiers kCommandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// The column's length, mask and read-only rule on a text editor.
void LimitEditor(QLineEdit& edit, const TColumn& column, const std::string& mask) {
  // Zero or less leaves QLineEdit's own limit in place. Where a mask follows, the mask defines the
  // length instead.
  if (column.MaxLength > 0) edit.setMaxLength(column.MaxLength);
  if (!mask.empty()) edit.setInputMask(QString::fromStdString(mask));
  edit.setReadOnly(column.ReadOnly());
}

}  // namespace

// An empty name or a size of zero keeps the base's family or size. Bold, italic and underline have
// no such unset value: they replace the base's, so a bold base turns regular under a plain
// description.
QFont ToQFont(const TFont& font, const QFont& base) {
  QFont f = base;
  if (!font.Name.empty()) f.setFamily(QString::fromStdString(font.Name));
  if (font.Size > 0) f.setPointSize(font.Size);
  f.setBold(font.Bold);
  f.setItalic(font.Italic);
  f.setUnderline(font.Underline);
  return f;
}

// A valid parent is a cell, and cells of a table have no children. A grid of 5 rows with 1 fixed
// shows 4 here.
int GridTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : grid_.RowCount() - grid_.FixedRows();
}

int GridTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : grid_.ColCount(); }

// Roles not handled here return an empty variant, which leaves the view to its defaults.
QVariant GridTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = GridRow(index.row());
  switch (role) {
    case Qt::DisplayRole:
      // Text that cannot be formatted is shown as stored, because an exception must not travel up
      // through the Qt code that called.
      try {
        return QString::fromStdString(grid_.DisplayText(index.column(), row));
      } catch (const std::invalid_argument&) {
        return QString::fromStdString(grid_.Cell(index.column(), row));
      }
    case Qt::EditRole: return QString::fromStdString(grid_.Cell(index.column(), row));
    case Qt::TextAlignmentRole: return QVariant::fromValue(ToQt(grid_.Column(index.column()).Alignment()));
    case Qt::FontRole: return ToQFont(grid_.Column(index.column()).Font(), QApplication::font());
  }
  return {};
}

// Returns true just when the cell was written. The comparison uses the text as typed, before
// normalising, so unchanged text ends here without a signal or a call to OnUserChanged.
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
  // The cell is stored before anyone is told, so the view and the handler both read the new text.
  // The handler gets the row in grid rows, not view rows.
  grid_.SetCell(index.column(), row, kept);
  emit dataChanged(index, index);
  if (OnUserChanged) OnUserChanged(index.column(), row);
  return true;
}

// GridTitleHeader paints through DrawCell, so these values serve Qt's own needs, such as measuring
// a section to its contents.
QVariant GridTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= grid_.ColCount()) return {};
  const TColumnTitle& title = grid_.Column(section).Title();
  if (role == Qt::DisplayRole) return QString::fromStdString(title.Caption());
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(ToQt(title.Alignment()));
  if (role == Qt::FontRole) return ToQFont(title.Font(), QApplication::font());
  return {};
}

// Fixed columns and read-only columns can still be selected. Leaving out ItemIsEditable is what
// keeps the view from opening an editor on them.
Qt::ItemFlags GridTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() >= grid_.FixedCols() && !grid_.Column(index.column()).ReadOnly()) flags |= Qt::ItemIsEditable;
  return flags;
}

// The grid model has already changed by now, so row-by-row signals would come too late. A full
// reset makes the view read everything again, and it also drops the current cell and the
// selection.
void GridTableModel::Refresh() {
  beginResetModel();
  endResetModel();
}

// table_ keeps a reference to grid_, which is declared before it and therefore outlives it.
TExDataGrid::TExDataGrid(QWidget* parent) : QTableView(parent), grid_(1, 2), table_(grid_) {
  setModel(&table_);
  setItemDelegate(new GridEditorDelegate(*this));
  setHorizontalHeader(new GridTitleHeader(*this));
  // Copied into the model once as plain numbers, from the palette in force at construction.
  grid_.Color = ToTColor(palette().color(QPalette::Base));
  grid_.FixedColor = ToTColor(palette().color(QPalette::Button));
  verticalHeader()->setDefaultSectionSize(20);
  verticalHeader()->hide();
  // This includes the change of current cell, so moving onto an editable cell is enough to open
  // its editor.
  setEditTriggers(QAbstractItemView::AllEditTriggers);
  grid_.FormatNumber = [](std::string_view mask, double value) { return vcl::FormatFloat(mask, value); };
  // OnUserChanged is looked up at each call, so a handler assigned after construction is reached
  // too.
  table_.OnUserChanged = [this](int col, int row) {
    if (OnUserChanged) OnUserChanged(col, row);
  };
}

// The reset loses the current cell, so its row and column numbers are kept and looked up again.
// With the last of 5 rows current (row 4) and one row deleted, min(4, 3) puts the cursor on row 3.
// With no rows left the result is -1, an invalid index, and no cell is current.
void TExDataGrid::Refresh() {
  const QModelIndex current = currentIndex();
  table_.Refresh();
  if (current.isValid()) setCurrentIndex(table_.index(std::min(current.row(), table_.rowCount() - 1), current.column()));
}

// The inverted copy is made once here so that painting a selected cell need not invert anything.
// The Base brush tiles the area behind and beyond the cells; an empty image puts the application's
// own brush back.
void TExDataGrid::SetBGImage(const QImage& image) {
  background_ = image;
  inverted_ = image;
  inverted_.invertPixels();
  QPalette p = palette();
  if (image.width() > 0 && image.height() > 0) p.setBrush(QPalette::Base, QBrush(QPixmap::fromImage(image)));
  else p.setBrush(QPalette::Base, QApplication::palette().brush(QPalette::Base));
  setPalette(p);
  viewport()->update();
}

// Keeps the current row, or takes the first one when no cell is current.
void TExDataGrid::SetSelectedIndex(int column) {
  const int row = currentIndex().isValid() ? currentIndex().row() : 0;
  setCurrentIndex(table_.index(row, column));
}

void TExDataGrid::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  // Qt reports Shift+Tab as Backtab. It is folded into Tab here, and the call below counts it as
  // shifted even if the modifier is absent.
  const int key = event->key() == Qt::Key_Backtab ? Qt::Key_Tab : event->key();
  if (current.isValid() &&
      grid_.HandleKey(KeyOf(key), shift || event->key() == Qt::Key_Backtab, ctrl, current.column(), current.row() + grid_.FixedRows())) {
    // The view must know the new rows before the base class sees the key, so that its cursor
    // movement works on them.
    Refresh();
    if (ctrl) return;  // insert and delete are the grid's own keys
  }
  QTableView::keyPressEvent(event);
}

void TExDataGrid::mouseReleaseEvent(QMouseEvent* event) {
  const QModelIndex at = indexAt(event->position().toPoint());
  if (event->button() == Qt::RightButton && at.isValid()) {
    TPopupMenu* menu = grid_.Column(at.column()).PopupMenu;
    if (menu && menu->AutoPopup) {
      // The base class's release handler is skipped on this path, so the state that the press
      // began is ended by hand.
      setState(NoState);
      // Set before the menu opens, so that its actions can find the grid. popup() returns at once,
      // without waiting for a choice.
      menu->PopupComponent = this;
      menu->popup(event->globalPosition().toPoint());
      event->accept();
      return;
    }
  }
  QTableView::mouseReleaseEvent(event);
}

// The base class shifts pixels already on screen, which would drag the tiles along, so with a
// picture set the whole viewport is painted again.
void TExDataGrid::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  // The tiles stand still under moving cells.
  if (!background_.isNull()) viewport()->update();
}

// Draws in two stages: the grid's own look, if DefaultDrawing is on, then OnDrawCell in either
// case. The painter is restored between them, so the handler does not inherit the clip, font or
// pen set here.
void TExDataGrid::DrawCell(QPainter& painter, const QRect& rect, int col, int row, CellState state) const {
  if (DefaultDrawing) {
    CellLook look;
    try {
      look = grid_.Look(col, row, state);
    } catch (const std::invalid_argument&) {
      look = grid_.Look(col, row, state, true);  // a paint cannot raise: the text as it stands
    }
    // Fixed cells, the titles among them, keep their plain colour even with a picture set.
    const bool tiled = !look.fixed && background_.width() > 0 && background_.height() > 0;
    const bool highlighted = state.selected || state.focused;
    // A look without a text colour or a brush means the palette's highlight colours.
    QColor text = look.text_color ? ToQColor(*look.text_color) : palette().color(QPalette::HighlightedText);
    painter.save();
    painter.setClipRect(rect);
    if (tiled) {
      // Tiles from the client area's corner, as behind the empty area.
      painter.setBrushOrigin(0, 0);
      // A selected cell gets the inverted picture. One that merely has the focus keeps the plain
      // picture, though both take the highlight text colour.
      painter.fillRect(rect, QBrush(state.selected ? inverted_ : background_));
      if (highlighted) text = palette().color(QPalette::HighlightedText);
    } else {
      painter.fillRect(rect, look.brush ? ToQColor(*look.brush) : palette().color(QPalette::Highlight));
    }
    const QFont font = ToQFont(look.font, this->font());
    const QFontMetrics metrics(font);
    const QString caption = QString::fromStdString(look.text);
    // QRect::right() is the last pixel inside, so one is added: a cell at 10 with width 50 has
    // right() 59 and passes 60.
    const TextOrigin at = CellTextOrigin(rect.left(), rect.top(), rect.right() + 1, look.alignment, metrics.horizontalAdvance(caption));
    painter.setFont(font);
    painter.setPen(text);
    // drawText places the baseline while at.y is the top of the text, hence the added ascent: a
    // top of 3 and an ascent of 12 draw at 15.
    painter.drawText(QPoint(at.x, at.y + metrics.ascent()), caption);
    painter.restore();
  }
  if (OnDrawCell) OnDrawCell(col, row, painter, rect, state);
}

void GridEditorDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  CellState state;
  state.selected = option.state & QStyle::State_Selected;
  state.focused = option.state & QStyle::State_HasFocus;
  state.row_select = grid_.selectionBehavior() == QAbstractItemView::SelectRows;
  grid_.DrawCell(*painter, option.rect, index.column(), index.row() + grid_.grid_.FixedRows(), state);
  // The focus frame comes after DrawCell, so it lies over whatever OnDrawCell painted, and it
  // appears with DefaultDrawing off as well.
  if (state.focused) {
    QStyleOptionFocusRect focus;
    focus.initFrom(&grid_);
    focus.rect = option.rect;
    grid_.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, &grid_);
  }
}

void GridTitleHeader::paintSection(QPainter* painter, const QRect& rect, int section) const {
  // The titles are the last fixed row: with 2 fixed rows that is row 1. Without fixed rows the
  // bound keeps the number at 0 instead of -1.
  const int title_row = std::max(0, grid_.Grid().FixedRows() - 1);
  grid_.DrawCell(*painter, rect, section, title_row, CellState{});
  // A raised edge, as fixed cells have.
  painter->save();
  painter->setPen(palette().color(QPalette::Light));
  painter->drawLine(rect.topLeft(), rect.topRight());
  painter->drawLine(rect.topLeft(), rect.bottomLeft());
  painter->setPen(palette().color(QPalette::Dark));
  painter->drawLine(rect.bottomLeft(), rect.bottomRight());
  painter->drawLine(rect.topRight(), rect.bottomRight());
  painter->restore();
}

// The pick list is copied, so matching goes on against the same items the combo box was filled
// with.
TExDataGridInplaceEdit::TExDataGridInplaceEdit(const TColumn& column, GridClock clock, QWidget* parent)
    : QComboBox(parent), items_(column.PickList), search_(std::move(clock)) {
  for (const std::string& item : items_) addItem(QString::fromStdString(item));
  setEditable(!column.EditorReadOnly());
  setMaxVisibleItems(static_cast<int>(column.DropDownRows));
  // The list's own search, which forgets after a fraction of a second, never sees the keys.
  view()->installEventFilter(this);
}

void TExDataGridInplaceEdit::showPopup() {
  // Characters typed during an earlier opening must not count towards this one.
  search_.Reset();
  QComboBox::showPopup();
}

// Returning true eats the key before the list sees it. Anything that is not one printable ASCII
// character, or is held with a command modifier, goes to the combo box's own filter.
bool TExDataGridInplaceEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view() || event->type() != QEvent::KeyPress) return QComboBox::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Escape) {
    search_.Reset();
    return key->key() == Qt::Key_Backspace;  // Escape still closes the list
  }
  const QString text = key->text();
  if (text.size() != 1 || !text[0].isPrint() || text[0].unicode() > 0x7F || (key->modifiers() & kCommandModifiers))
    return QComboBox::eventFilter(watched, event);
  // This moves the highlight in the open list; the combo box takes the item when the user confirms
  // it. A character that matches nothing leaves the highlight alone, yet is eaten all the same.
  if (const std::optional<int> item = search_.Type(text[0].toLatin1(), items_))
    view()->setCurrentIndex(model()->index(*item, modelColumn(), rootModelIndex()));
  return true;
}

// Without an edit field each character is matched by itself, with no gathering, and is eaten
// whether or not an item matches, so QComboBox's own key search stays out. With an edit field,
// keys go to the base class as typing.
void TExDataGridInplaceEdit::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  if (!isEditable() && text.size() == 1 && text[0].isPrint() && text[0].unicode() <= 0x7F &&
      !(event->modifiers() & kCommandModifiers)) {
    if (const std::optional<int> item = ItemByFirstCharacter(text[0].toLatin1(), items_)) setCurrentIndex(*item);
    return;
  }
  QComboBox::keyPressEvent(event);
}

QWidget* GridEditorDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QWidget* editor = CreateColumnEditor(parent, option, index);
  // The text is edited as the cell shows it.
  if (editor) editor->setFont(ToQFont(grid_.grid_.Column(index.column()).Font(), grid_.font()));
  return editor;
}

QWidget* GridEditorDelegate::CreateColumnEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const TColumn& column = grid_.grid_.Column(index.column());
  switch (column.Style()) {
    case EditStyle::DropDown: return new TExDataGridInplaceEdit(column, grid_.grid_.Clock, parent);
    case EditStyle::Ellipsis: {
      auto* edit = new QLineEdit(parent);
      QAction* button = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
      button->setText("...");
      // Plain numbers are captured because a model index must not be kept beyond the call. The row
      // is already in grid rows, as OnEditButtonClick expects.
      const int col = index.column(), row = index.row() + grid_.grid_.FixedRows();
      // The editor is the connection's context, so the connection ends when the editor is
      // destroyed.
      connect(button, &QAction::triggered, edit, [this, col, row] {
        if (grid_.OnEditButtonClick) grid_.OnEditButtonClick(col, row);
      });
      LimitEditor(*edit, column, grid_.grid_.EditMask(col, row));
      return edit;
    }
    case EditStyle::Plain: break;
  }
  // EditRole yields a string, for which Qt's default factory makes a line edit. If the cast gives
  // null, the caller sets no font and the view gets no editor.
  auto* edit = qobject_cast<QLineEdit*>(QStyledItemDelegate::createEditor(parent, option, index));
  if (edit) LimitEditor(*edit, column, grid_.grid_.EditMask(index.column(), index.row() + grid_.grid_.FixedRows()));
  return edit;
}

void GridEditorDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    const QString text = index.data(Qt::EditRole).toString();
    // findText matches the whole text with its case. A text outside the list goes into the edit
    // field, where there is one.
    const int at = combo->findText(text);
    if (at >= 0) combo->setCurrentIndex(at);
    else if (combo->isEditable()) combo->setEditText(text);
    return;
  }
  QStyledItemDelegate::setEditorData(editor, index);
}

void GridEditorDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    // currentText is whatever the field shows, so an editable combo box can store a text that is
    // not in its list.
    model->setData(index, combo->currentText(), Qt::EditRole);
    return;
  }
  QStyledItemDelegate::setModelData(editor, model, index);
}


}  // namespace quillon
