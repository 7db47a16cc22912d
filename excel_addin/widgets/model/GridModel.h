// The extended data grid apart from its window: column descriptions, rows of texts with their
// append, insert and delete rules and minimum row count, the keys that run them, the pick-list
// search and the texts a number or date column keeps after an edit.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TColumnButtonStyle { cbsAuto, cbsEllipsis, cbsNone };
enum class TColumnFormat { cfString, cfNumber, cfDate };
enum class TExDataGridOption { dgoAppendRow = 1, dgoInsertRow = 2, dgoDeleteRow = 4 };

// Colours as the grid keeps them: 0xRRGGBB.
using TColor = std::uint32_t;
inline constexpr TColor kWindowColor = 0xFFFFFF;  // the window colour of a column without a grid
inline constexpr TColor kButtonFaceColor = 0xF0F0F0;

// A font as a description; the window turns it into its own font. An empty name or a size of
// 0 takes the window's.
struct TFont {
  std::string Name;
  int Size = 0;  // points
  TColor Color = 0x000000;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool operator==(const TFont&) const = default;
};

// The values of a column and its title that follow their defaults until they are set.
enum class TColumnValue : std::uint16_t {
  cvColor = 1 << 0,
  cvFont = 1 << 1,
  cvAlignment = 1 << 2,
  cvReadOnly = 1 << 3,
  cvTitleCaption = 1 << 4,
  cvTitleAlignment = 1 << 5,
  cvTitleFont = 1 << 6,
};
using TColumnValues = std::uint16_t;

// The window's context menu; the grid only links to it.
class TPopupMenu;

class TColumn;
class TExDataGridModel;

class TColumnTitle {
 public:
  explicit TColumnTitle(TColumn& column) : column_(column) {}
  TColumnTitle(const TColumnTitle&) = delete;
  TColumnTitle& operator=(const TColumnTitle&) = delete;

  [[nodiscard]] const std::string& Caption() const;
  void SetCaption(std::string caption);
  [[nodiscard]] TAlignment Alignment() const;
  void SetAlignment(TAlignment alignment);
  // The column's font until one is set.
  [[nodiscard]] const TFont& Font() const;
  void SetFont(TFont font);
  void RestoreDefaults();
  // Takes the values set in the other title.
  void Assign(const TColumnTitle& from);

 private:
  TColumn& column_;
  std::string caption_;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  TFont font_;
};

// The edit style the in-place editor takes in a column.
enum class EditStyle { Plain, DropDown, Ellipsis };

class TColumn {
 public:
  // A column of a grid takes its colour, font and read-only default from it.
  explicit TColumn(const TExDataGridModel* grid = nullptr, int internal_col = 0) : InternalCol(internal_col), grid_(grid) {}
  TColumn(const TColumn&) = delete;
  TColumn& operator=(const TColumn&) = delete;

  std::string EditMask;
  int MaxLength = 0;  // 0: no limit
  bool LimitToList = false;
  TColumnButtonStyle ButtonStyle = TColumnButtonStyle::cbsAuto;
  unsigned DropDownRows = 7;
  std::vector<std::string> PickList;
  TPopupMenu* PopupMenu = nullptr;  // not owned
  std::string DisplayMask;
  const int InternalCol;  // the column's position when it was added

  // The grid's colour (the window colour without a grid) until one is set.
  [[nodiscard]] TColor Color() const;
  void SetColor(TColor color);
  // The grid's font until one is set.
  [[nodiscard]] const TFont& Font() const;
  void SetFont(TFont font);
  [[nodiscard]] TAlignment Alignment() const;
  void SetAlignment(TAlignment alignment);
  // True where the grid allows no editing, until set.
  [[nodiscard]] bool ReadOnly() const;
  void SetReadOnly(bool read_only);
  [[nodiscard]] TColumnTitle& Title() { return title_; }
  [[nodiscard]] const TColumnTitle& Title() const { return title_; }

  // Which values have been set; only these are stored with the form.
  [[nodiscard]] TColumnValues AssignedValues() const { return assigned_; }
  [[nodiscard]] bool Assigned(TColumnValue value) const { return (assigned_ & static_cast<TColumnValues>(value)) != 0; }
  // Every value, the title's too, follows its default again.
  void RestoreDefaults();
  // The copy between columns: the values set in the other, its title, drop-down rows, button
  // style, pick list and context menu.
  void Assign(const TColumn& from);

  [[nodiscard]] TColumnFormat Format() const { return format_; }
  // Another format makes the display mask meaningless: it is cleared.
  void SetFormat(TColumnFormat format);

  [[nodiscard]] EditStyle Style() const;
  // Whether typing goes into the text (a drop-down column limited to its list takes items only).
  [[nodiscard]] bool EditorReadOnly() const { return ReadOnly() || (LimitToList && Style() == EditStyle::DropDown); }

 private:
  friend class TColumnTitle;
  void Mark(TColumnValue value, bool set) {
    const auto bit = static_cast<TColumnValues>(value);
    assigned_ = static_cast<TColumnValues>(set ? assigned_ | bit : assigned_ & ~bit);
  }
  const TExDataGridModel* grid_;
  TColumnValues assigned_ = 0;
  TColor color_ = kWindowColor;
  TFont font_;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  bool read_only_ = false;
  TColumnTitle title_{*this};
  TColumnFormat format_ = TColumnFormat::cfString;
};

// How a cell is drawn: focused and selected as the grid paints it.
struct CellState {
  bool selected = false;
  bool focused = false;
  bool row_select = false;  // whole rows are selected
};

struct CellLook {
  std::string text;
  TAlignment alignment = TAlignment::taLeftJustify;
  TFont font;
  // Unset: the selection's own colours stay (a focused cell keeps its highlight and text colour).
  std::optional<TColor> brush;
  std::optional<TColor> text_color;
  bool fixed = false;
};

// Where a cell's text starts: 2 pixels from the left and top, right-aligned 3 pixels before the
// right edge, centred on the cell.
struct TextOrigin {
  int x = 0, y = 0;
  bool operator==(const TextOrigin&) const = default;
};
[[nodiscard]] TextOrigin CellTextOrigin(int left, int top, int right, TAlignment alignment, int text_width);

// The clock the grid reads for the date words and the pick-list search's pause.
using GridClock = std::function<std::chrono::system_clock::time_point()>;

class TExDataGridModel {
 public:
  explicit TExDataGridModel(int column_count = 1, int row_count = 2, int fixed_rows = 1, int fixed_cols = 0);
  // Columns link back to their grid.
  TExDataGridModel(const TExDataGridModel&) = delete;
  TExDataGridModel& operator=(const TExDataGridModel&) = delete;

  static constexpr const char* Version = "2.0";

  // Columns and their descriptions stay one for one.
  [[nodiscard]] int ColCount() const { return static_cast<int>(columns_.size()); }
  void SetColCount(int count);
  TColumn& AddColumn();
  void RemoveColumn(int index);
  [[nodiscard]] TColumn& Column(int index) { return *columns_.at(static_cast<std::size_t>(index)); }
  [[nodiscard]] const TColumn& Column(int index) const { return *columns_.at(static_cast<std::size_t>(index)); }

  // The grid's look, which columns follow until they have their own.
  TColor Color = kWindowColor;
  TFont Font;
  TColor FixedColor = kButtonFaceColor;
  // The grid's editing option: a column of a grid without it is read-only by default.
  bool Editing = true;

  [[nodiscard]] int RowCount() const { return static_cast<int>(cells_.size()); }
  void SetRowCount(int count);
  [[nodiscard]] int FixedRows() const { return fixed_rows_; }
  [[nodiscard]] int FixedCols() const { return fixed_cols_; }

  [[nodiscard]] int RowCountMin() const { return row_count_min_; }
  void SetRowCountMin(int rows);

  [[nodiscard]] unsigned Options() const { return options_; }
  void SetOptions(unsigned options) { options_ = options; }
  [[nodiscard]] bool Has(TExDataGridOption option) const { return (options_ & static_cast<unsigned>(option)) != 0; }

  [[nodiscard]] const std::string& Cell(int col, int row) const;
  void SetCell(int col, int row, std::string text);

  void AppendRow();
  void InsertRow(int row);
  void DeleteRow(int row);

  std::function<void()> BeforeInsert;
  std::function<void()> BeforeDelete;

  // The keys the grid acts on before its usual handling. Returns whether a row command ran.
  enum class Key { Tab, Down, Insert, Delete, Other };
  bool HandleKey(Key key, bool shift, bool ctrl, int current_col, int current_row);

  // The text a cell shows: with a display mask, a number or a date formatted by it. Throws
  // std::invalid_argument for a text the column's format cannot read.
  [[nodiscard]] std::string DisplayText(int col, int row) const;

  // What a changed cell keeps when the user leaves it: numbers and dates normalised, the date
  // words (beginning with N, T, H, J or D) becoming the current date and time. Throws
  // std::invalid_argument for a text the column's format cannot read.
  [[nodiscard]] std::string NormalisedText(int col, std::string_view text) const;

  // The edit mask of a cell: its column's, then as OnGetEditMask leaves it.
  [[nodiscard]] std::string EditMask(int col, int row) const;
  std::function<void(int col, int row, std::string& mask)> OnGetEditMask;

  // The text, alignment, font and colours a cell is drawn with. Rows above the fixed-row count
  // show their column's title; fixed cells take the fixed colour; a focused cell, or a selected
  // one while whole rows are selected, keeps the selection's colours. Throws as DisplayText
  // unless the raw text is asked for (a window that cannot raise while it paints).
  [[nodiscard]] CellLook Look(int col, int row, CellState state, bool raw_text = false) const;

  // Number texts under a display mask; the window passes the run time's mask formatting.
  std::function<std::string(std::string_view mask, double value)> FormatNumber;
  GridClock Clock = [] { return std::chrono::system_clock::now(); };

 private:
  void Resize(int rows, int cols);
  std::vector<std::unique_ptr<TColumn>> columns_;
  std::vector<std::vector<std::string>> cells_;  // [row][col]
  int fixed_rows_;
  int fixed_cols_;
  int row_count_min_ = 0;
  unsigned options_ = 0;
};

// Typing into an open pick list: characters gather into a search text (kept below 32
// characters) that starts afresh after more than two seconds without a key.
class PickListSearch {
 public:
  explicit PickListSearch(GridClock clock = [] { return std::chrono::system_clock::now(); }) : clock_(std::move(clock)) {}
  // The index of the first item beginning with the search text after this character, if any.
  std::optional<int> Type(char c, const std::vector<std::string>& items);
  void Reset() { text_.clear(); }
  [[nodiscard]] const std::string& Text() const { return text_; }

 private:
  GridClock clock_;
  std::string text_;
  std::chrono::system_clock::time_point last_{};
};

// A read-only drop-down editor takes the first item whose first character is the typed one,
// ignoring case.
[[nodiscard]] std::optional<int> ItemByFirstCharacter(char c, const std::vector<std::string>& items);

// Dates as the grid writes and reads them: "yyyy-mm-dd hh:nn:ss" (a date alone reads as midnight).
[[nodiscard]] std::string DateTimeText(std::chrono::system_clock::time_point when);
[[nodiscard]] std::optional<std::chrono::system_clock::time_point> ParseDateTime(std::string_view text);
// A date and time by a display mask: yyyy/yy, m/mm (the minute right after an hour), d/dd,
// h/hh, n/nn, s/ss; quoted text and other characters as they stand.
[[nodiscard]] std::string FormatDateTime(std::string_view mask, std::chrono::system_clock::time_point when);

}  // namespace quillon
