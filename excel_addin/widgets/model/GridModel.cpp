/*
 * Holds a grid's columns and cell texts and decides how they are shown, edited and searched,
 * without drawing anything. Cells are stored as strings by row; a column's format and mask are
 * applied only when DisplayText or NormalisedText reads them. Column properties remember whether
 * they were set, and unset ones fall back to the title's column, the grid or a fixed default. The
 * column list and the width of the cell rows must change together, which is why sizing goes
 * through SetColCount and RemoveColumn. Dates pass through the text helpers at the end, in local
 * time.
 */
#include "GridModel.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace quillon {
namespace {

// Lets Cell return a reference even for a position outside the grid.
const std::string kEmpty;

// Blanks after the number are accepted, so "12 " gives 12, but "12x" and empty text throw
// std::invalid_argument.
double ParseNumber(std::string_view text) {
  const std::string s(text);
  char* end = nullptr;
  const double value = std::strtod(s.c_str(), &end);
  while (end && *end && std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (s.empty() || end == s.c_str() || (end && *end)) throw std::invalid_argument("'" + s + "' is not a valid floating point value");
  return value;
}

// Fifteen significant digits hide binary rounding, so 0.1 + 0.2 is written as 0.3; very large
// values come out with an exponent.
std::string NumberText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

// Looks at the first letter alone, in either case. A date such as 2024-01-05 starts with a digit,
// so it is not mistaken for a word.
bool IsDateWord(std::string_view text) {
  if (text.empty()) return false;
  // The first letters of the words for "now" and "today" in the languages the grid was made for.
  switch (std::toupper(static_cast<unsigned char>(text.front()))) {
    case 'N':
    case 'T':
    case 'H':
    case 'J':
    case 'D': return true;
  }
  return false;
}

}  // namespace

const std::string& TColumnTitle::Caption() const { return caption_; }

void TColumnTitle::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  column_.Mark(TColumnValue::cvTitleCaption, true);
}

TAlignment TColumnTitle::Alignment() const { return alignment_; }

void TColumnTitle::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  column_.Mark(TColumnValue::cvTitleAlignment, true);
}

// An unset title font follows the column's font, which in turn follows the grid's, so a change to
// the grid's font shows in the titles that have none of their own.
const TFont& TColumnTitle::Font() const { return column_.Assigned(TColumnValue::cvTitleFont) ? font_ : column_.Font(); }

void TColumnTitle::SetFont(TFont font) {
  font_ = std::move(font);
  column_.Mark(TColumnValue::cvTitleFont, true);
}

// The values are reset directly and the marks cleared last; going through the setters would mark
// them as assigned again.
void TColumnTitle::RestoreDefaults() {
  caption_.clear();
  alignment_ = TAlignment::taLeftJustify;
  font_ = TFont{};
  for (TColumnValue v : {TColumnValue::cvTitleCaption, TColumnValue::cvTitleAlignment, TColumnValue::cvTitleFont}) column_.Mark(v, false);
}

// Copies only what was set in the source, and through the setters, so that the copies are marked
// here too. Values the source never set leave this title's own in place.
void TColumnTitle::Assign(const TColumnTitle& from) {
  if (from.column_.Assigned(TColumnValue::cvTitleCaption)) SetCaption(from.caption_);
  if (from.column_.Assigned(TColumnValue::cvTitleAlignment)) SetAlignment(from.alignment_);
  if (from.column_.Assigned(TColumnValue::cvTitleFont)) SetFont(from.font_);
}

TColor TColumn::Color() const {
  if (Assigned(TColumnValue::cvColor)) return color_;
  return grid_ ? grid_->Color : kWindowColor;
}

void TColumn::SetColor(TColor color) {
  color_ = color;
  Mark(TColumnValue::cvColor, true);
}

// Returns a reference, so the fallback for a column without a grid has to be a static that
// outlives the call.
const TFont& TColumn::Font() const {
  static const TFont kWindowFont;
  if (Assigned(TColumnValue::cvFont)) return font_;
  return grid_ ? grid_->Font : kWindowFont;
}

void TColumn::SetFont(TFont font) {
  font_ = std::move(font);
  Mark(TColumnValue::cvFont, true);
}

TAlignment TColumn::Alignment() const { return Assigned(TColumnValue::cvAlignment) ? alignment_ : TAlignment::taLeftJustify; }

void TColumn::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  Mark(TColumnValue::cvAlignment, true);
}

// A value set on the column wins over the grid: a column set to false stays editable even while
// the grid's Editing is off.
bool TColumn::ReadOnly() const {
  if (Assigned(TColumnValue::cvReadOnly)) return read_only_;
  return grid_ && !grid_->Editing;
}

void TColumn::SetReadOnly(bool read_only) {
  read_only_ = read_only;
  Mark(TColumnValue::cvReadOnly, true);
}

void TColumn::RestoreDefaults() {
  color_ = kWindowColor;
  font_ = TFont{};
  alignment_ = TAlignment::taLeftJustify;
  read_only_ = false;
  title_.RestoreDefaults();
  // Clearing all the marks is what brings the grid's values back; the fields reset above are not
  // read for colour, font or read-only state while unmarked.
  assigned_ = 0;
}

void TColumn::Assign(const TColumn& from) {
  if (&from == this) return;
  if (from.Assigned(TColumnValue::cvColor)) SetColor(from.color_);
  if (from.Assigned(TColumnValue::cvFont)) SetFont(from.font_);
  if (from.Assigned(TColumnValue::cvAlignment)) SetAlignment(from.alignment_);
  if (from.Assigned(TColumnValue::cvReadOnly)) SetReadOnly(from.read_only_);
  title_.Assign(from.title_);
  DropDownRows = from.DropDownRows;
  ButtonStyle = from.ButtonStyle;
  PickList = from.PickList;
  PopupMenu = from.PopupMenu;
}

// A mask written for one format means nothing in another, so a real change drops it. Set the
// format first and DisplayMask afterwards, or the mask is lost.
void TColumn::SetFormat(TColumnFormat format) {
  if (format == format_) return;
  format_ = format;
  DisplayMask.clear();
}

// An explicit button style decides alone. Only cbsAuto looks at the pick list, and it offers the
// drop-down just when there are items and the column can be edited.
EditStyle TColumn::Style() const {
  switch (ButtonStyle) {
    case TColumnButtonStyle::cbsEllipsis: return EditStyle::Ellipsis;
    case TColumnButtonStyle::cbsNone: return EditStyle::Plain;
    case TColumnButtonStyle::cbsAuto: break;
  }
  return !PickList.empty() && !ReadOnly() ? EditStyle::DropDown : EditStyle::Plain;
}

TExDataGridModel::TExDataGridModel(int column_count, int row_count, int fixed_rows, int fixed_cols)
    : fixed_rows_(fixed_rows < 0 ? 0 : fixed_rows), fixed_cols_(fixed_cols < 0 ? 0 : fixed_cols) {
  // The rows must exist before the columns are added, because SetColCount resizes the cells to the
  // current RowCount. At least one row and one column are made.
  Resize(row_count < 1 ? 1 : row_count, 0);
  SetColCount(column_count < 1 ? 1 : column_count);
}

// Cells inside both the old and the new size keep their text, new ones start empty, and those cut
// off are lost.
void TExDataGridModel::Resize(int rows, int cols) {
  cells_.resize(static_cast<std::size_t>(rows));
  for (auto& row : cells_) row.resize(static_cast<std::size_t>(cols));
}

// Shrinking drops columns from the right with their cells. Columns are held by pointer, so a
// TColumn reference stays valid while others are added, until its own column is removed.
void TExDataGridModel::SetColCount(int count) {
  if (count < 0) count = 0;
  while (ColCount() > count) columns_.pop_back();
  while (ColCount() < count) columns_.push_back(std::make_unique<TColumn>(this, ColCount()));
  Resize(RowCount(), count);
}

TColumn& TExDataGridModel::AddColumn() {
  SetColCount(ColCount() + 1);
  return *columns_.back();
}

void TExDataGridModel::RemoveColumn(int index) {
  if (index < 0 || index >= ColCount()) return;
  columns_.erase(columns_.begin() + index);
  // Erasing the same position in the rows keeps the later columns lined up with their texts; a
  // plain Resize would cut the last column's cells instead.
  for (auto& row : cells_) row.erase(row.begin() + index);
}

void TExDataGridModel::SetRowCount(int count) { Resize(count < 1 ? 1 : count, ColCount()); }

// Raising the minimum adds rows at once, but lowering it removes none. Zero or a negative number
// switches the limit off.
void TExDataGridModel::SetRowCountMin(int rows) {
  row_count_min_ = rows < 0 ? 0 : rows;
  if (row_count_min_ >= 1 && row_count_min_ > RowCount()) SetRowCount(row_count_min_);
}

const std::string& TExDataGridModel::Cell(int col, int row) const {
  if (row < 0 || row >= RowCount() || col < 0 || col >= ColCount()) return kEmpty;
  return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void TExDataGridModel::SetCell(int col, int row, std::string text) {
  if (row < 0 || row >= RowCount() || col < 0 || col >= ColCount()) return;
  cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = std::move(text);
}

void TExDataGridModel::AppendRow() {
  if (BeforeInsert) BeforeInsert();
  SetRowCount(RowCount() + 1);
}

// The new empty row takes the given index and pushes the old one down. Fixed rows and an index
// equal to RowCount are refused before BeforeInsert is called; AppendRow adds at the end.
void TExDataGridModel::InsertRow(int row) {
  if (row < fixed_rows_ || row >= RowCount()) return;
  if (BeforeInsert) BeforeInsert();
  cells_.insert(cells_.begin() + row, std::vector<std::string>(static_cast<std::size_t>(ColCount())));
}

void TExDataGridModel::DeleteRow(int row) {
  if (row < fixed_rows_ || row >= RowCount()) return;
  if (BeforeDelete) BeforeDelete();
  const int data_rows = RowCount() - fixed_rows_;
  // The row goes only if another data row remains and the minimum still holds. With a minimum of
  // 5, deleting from 6 rows leaves 5, but deleting from 5 falls through to the clearing below.
  if (data_rows > 1 && (row_count_min_ == 0 || row_count_min_ < RowCount())) {
    cells_.erase(cells_.begin() + row);
    return;
  }
  // The row stays and only its texts outside the fixed columns are emptied. BeforeDelete has been
  // called in this case as well.
  auto& cells = cells_[static_cast<std::size_t>(row)];
  for (int col = fixed_cols_; col < ColCount(); ++col) cells[static_cast<std::size_t>(col)].clear();
}

// True means the key is used up, even when InsertRow or DeleteRow then refuses a fixed row. Tab
// appends only from the last cell of the last row, Down from any column of the last row.
bool TExDataGridModel::HandleKey(Key key, bool shift, bool ctrl, int current_col, int current_row) {
  const bool last_row = current_row == RowCount() - 1;
  const bool last_col = current_col == ColCount() - 1;
  if (((key == Key::Tab && !shift && last_col && last_row) || (key == Key::Down && last_row)) && Has(TExDataGridOption::dgoAppendRow)) {
    AppendRow();
    return true;
  }
  if (ctrl && key == Key::Insert && Has(TExDataGridOption::dgoInsertRow)) {
    InsertRow(current_row);
    return true;
  }
  if (ctrl && key == Key::Delete && Has(TExDataGridOption::dgoDeleteRow)) {
    DeleteRow(current_row);
    return true;
  }
  return false;
}

// Without a mask the stored text is returned unparsed. With one, a number or date column throws
// std::invalid_argument for text it can't read.
std::string TExDataGridModel::DisplayText(int col, int row) const {
  const std::string& text = Cell(col, row);
  if (col < 0 || col >= ColCount()) return text;
  const TColumn& column = Column(col);
  if (column.DisplayMask.empty()) return text;
  switch (column.Format()) {
    case TColumnFormat::cfNumber: {
      const double value = ParseNumber(text);
      // Without a FormatNumber handler the mask is ignored and the plain number is shown.
      return FormatNumber ? FormatNumber(column.DisplayMask, value) : NumberText(value);
    }
    case TColumnFormat::cfDate: {
      const auto when = ParseDateTime(text);
      if (!when) throw std::invalid_argument("'" + text + "' is not a valid date and time");
      return FormatDateTime(column.DisplayMask, *when);
    }
    case TColumnFormat::cfString: break;
  }
  return text;
}

// Brings typed text to the form the cells store: "1.50" becomes "1.5" and "2024-03-05" becomes
// "2024-03-05 00:00:00". Empty text passes in any format, so a cell can be cleared; other
// unreadable numbers and dates throw.
std::string TExDataGridModel::NormalisedText(int col, std::string_view text) const {
  if (text.empty() || col < 0 || col >= ColCount()) return std::string(text);
  switch (Column(col).Format()) {
    case TColumnFormat::cfNumber: return NumberText(ParseNumber(text));
    case TColumnFormat::cfDate: {
      if (IsDateWord(text)) return DateTimeText(Clock());
      const auto when = ParseDateTime(text);
      if (!when) throw std::invalid_argument("'" + std::string(text) + "' is not a valid date and time");
      return DateTimeText(*when);
    }
    case TColumnFormat::cfString: break;
  }
  return std::string(text);
}

std::string TExDataGridModel::EditMask(int col, int row) const {
  std::string mask = col >= 0 && col < ColCount() ? Column(col).EditMask : std::string();
  // The handler gets the column's mask by reference and may replace it for this one cell.
  if (OnGetEditMask) OnGetEditMask(col, row, mask);
  return mask;
}

CellLook TExDataGridModel::Look(int col, int row, CellState state, bool raw_text) const {
  CellLook look;
  if (col < 0 || col >= ColCount()) {
    look.text = Cell(col, row);
    return look;
  }
  const TColumn& column = Column(col);
  if (row < fixed_rows_) {
    look.text = column.Title().Caption();
    look.alignment = column.Title().Alignment();
    look.font = column.Title().Font();
    look.text_color = look.font.Color;
  } else {
    look.text = raw_text ? Cell(col, row) : DisplayText(col, row);
    look.alignment = column.Alignment();
    look.font = column.Font();
    // Focused cells, and selected ones when whole rows are selected, keep the brush and text
    // colour CellLook starts with, leaving the highlight to show.
    if (!(state.focused || (state.selected && state.row_select))) {
      look.brush = column.Color();
      look.text_color = look.font.Color;
    }
  }
  // Comes last so that fixed cells override the colours chosen above, focused or not. Cells in
  // fixed columns below the title rows keep their data text and column font.
  look.fixed = row < fixed_rows_ || col < fixed_cols_;
  if (look.fixed) {
    look.brush = FixedColor;
    look.text_color = look.font.Color;
  }
  return look;
}

// For a cell from 10 to 110 and text 40 wide, x is 12 left-aligned, 40 centred and 67
// right-aligned. Centred text wider than the cell starts left of it.
TextOrigin CellTextOrigin(int left, int top, int right, TAlignment alignment, int text_width) {
  switch (alignment) {
    case TAlignment::taRightJustify: return {right - 3 - text_width, top + 2};
    case TAlignment::taCenter: return {left + (right - left - text_width) / 2, top + 2};
    case TAlignment::taLeftJustify: break;
  }
  return {left + 2, top + 2};
}

// Keys typed within two seconds of each other build one prefix: with Red and Rose, "r" finds 0 and
// a following "o" finds 1. A key that matches nothing still stays in the prefix until a pause
// clears it.
std::optional<int> PickListSearch::Type(char c, const std::vector<std::string>& items) {
  const auto now = clock_();
  if (now - last_ > std::chrono::milliseconds(2000)) text_.clear();
  last_ = now;
  // Past 31 characters new keys are dropped, and the search goes on with the prefix as it is.
  if (text_.size() < 31) text_ += c;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string& item = items[i];
    if (item.size() < text_.size()) continue;
    bool match = true;
    for (std::size_t k = 0; k < text_.size() && match; ++k)
      match = std::toupper(static_cast<unsigned char>(item[k])) == std::toupper(static_cast<unsigned char>(text_[k]));
    if (match) return static_cast<int>(i);
  }
  return std::nullopt;
}

// Keeps no state between calls, so repeating a letter gives the same first item again.
std::optional<int> ItemByFirstCharacter(char c, const std::vector<std::string>& items) {
  const int wanted = std::toupper(static_cast<unsigned char>(c));
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!items[i].empty() && std::toupper(static_cast<unsigned char>(items[i].front())) == wanted) return static_cast<int>(i);
  return std::nullopt;
}

// ParseDateTime reads this form back. Its 19 characters and the terminator fit the buffer for
// four-digit years.
std::string DateTimeText(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return buffer;
}

std::string FormatDateTime(std::string_view mask, std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  std::string out;
  char previous = 0;
  auto number = [&](int value, std::size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    out += digits;
  };
  for (std::size_t i = 0; i < mask.size();) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(mask[i])));
    // A run of one letter, in either case, is a single field, and its length chooses the padding:
    // "d" gives 5 and "dd" gives 05.
    std::size_t run = 1;
    while (i + run < mask.size() && std::tolower(static_cast<unsigned char>(mask[i + run])) == c) ++run;
    // Quoted text is copied without its quotes and its letters are not taken as fields; an
    // unclosed quote runs to the end of the mask.
    if (mask[i] == '"' || mask[i] == '\'') {
      const std::size_t close = mask.find(mask[i], i + 1);
      const std::size_t end = close == std::string_view::npos ? mask.size() : close;
      out.append(mask.substr(i + 1, end - i - 1));
      i = close == std::string_view::npos ? mask.size() : close + 1;
      continue;
    }
    // "m" right after an hour is the minute, as in the masks the grid's users write.
    const bool minute_m = c == 'm' && previous == 'h';
    // Only date and time letters are remembered, so the colon in "hh:mm" does not hide the hour.
    // This must follow the minute test, which needs the field before this one.
    if (std::string_view("ymdhns").find(c) != std::string_view::npos) previous = c;
    switch (c) {
      case 'y': run >= 3 ? number(local.tm_year + 1900, 4) : number((local.tm_year + 1900) % 100, 2); break;
      case 'm': minute_m ? number(local.tm_min, run >= 2 ? 2 : 1) : number(local.tm_mon + 1, run >= 2 ? 2 : 1); break;
      case 'd': number(local.tm_mday, run >= 2 ? 2 : 1); break;
      case 'h': number(local.tm_hour, run >= 2 ? 2 : 1); break;
      case 'n': number(local.tm_min, run >= 2 ? 2 : 1); break;
      case 's': number(local.tm_sec, run >= 2 ? 2 : 1); break;
      default: out.append(mask.substr(i, run)); break;
    }
    i += run;
  }
  return out;
}

// Accepts a date alone or a date with hours, minutes and seconds, read as local time; a date alone
// means midnight.
std::optional<std::chrono::system_clock::time_point> ParseDateTime(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char tail = 0;
  const std::string s(text);
  const int fields = std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &tail);
  // Five fields mean the seconds are missing, and seven mean that something follows them; both are
  // refused.
  if (fields != 3 && fields != 6) return std::nullopt;
  // A date followed by a blank and no readable time, such as "2024-01-05 noon", also stops at
  // three fields.
  if (fields == 3 && s.find(' ') != std::string::npos) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 || year < 1) return std::nullopt;
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // Lets mktime work out whether daylight saving applies on that date.
  local.tm_isdst = -1;
  // mktime rewrites its argument, turning 30 February 2024 into 1 March. Comparing with this copy
  // exposes such days, which the range test above lets through.
  std::tm check = local;
  const std::time_t t = std::mktime(&local);
  if (t == static_cast<std::time_t>(-1) || local.tm_mday != check.tm_mday || local.tm_mon != check.tm_mon) return std::nullopt;
  return std::chrono::system_clock::from_time_t(t);
}

}  // namespace quillon
