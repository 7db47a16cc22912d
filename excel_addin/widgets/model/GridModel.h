// The extended data grid apart from its window: column descriptions, rows of texts with their
// append, insert and delete rules and minimum row count, the keys that run them, the pick-list
// search and the texts a number or date column keeps after an edit.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TColumnButtonStyle { cbsAuto, cbsEllipsis, cbsNone };
enum class TColumnFormat { cfString, cfNumber, cfDate };
enum class TExDataGridOption { dgoAppendRow = 1, dgoInsertRow = 2, dgoDeleteRow = 4 };

struct TColumnTitle {
  std::string Caption;
  TAlignment Alignment = TAlignment::taLeftJustify;
};

// The edit style the in-place editor takes in a column.
enum class EditStyle { Plain, DropDown, Ellipsis };

class TColumn {
public:
  std::string EditMask;
  int MaxLength = 0;  // 0: no limit
  bool LimitToList = false;
  TAlignment Alignment = TAlignment::taLeftJustify;
  TColumnButtonStyle ButtonStyle = TColumnButtonStyle::cbsAuto;
  unsigned DropDownRows = 7;
  std::vector<std::string> PickList;
  bool ReadOnly = false;
  TColumnTitle Title;
  std::string DisplayMask;
  int InternalCol = 0;

  [[nodiscard]] TColumnFormat Format() const { return format_; }
  // Another format makes the display mask meaningless: it is cleared.
  void SetFormat(TColumnFormat format);

  [[nodiscard]] EditStyle Style() const;
  // Whether typing goes into the text (a drop-down column limited to its list takes items only).
  [[nodiscard]] bool EditorReadOnly() const { return ReadOnly || (LimitToList && Style() == EditStyle::DropDown); }

private:
  TColumnFormat format_ = TColumnFormat::cfString;
};

// The clock the grid reads for the date words and the pick-list search's pause.
using GridClock = std::function<std::chrono::system_clock::time_point()>;

class TExDataGridModel {
public:
  explicit TExDataGridModel(int column_count = 1, int row_count = 2, int fixed_rows = 1, int fixed_cols = 0);

  static constexpr const char* Version = "2.0";

  // Columns and their descriptions stay one for one.
  [[nodiscard]] int ColCount() const { return static_cast<int>(columns_.size()); }
  void SetColCount(int count);
  TColumn& AddColumn();
  void RemoveColumn(int index);
  [[nodiscard]] TColumn& Column(int index) { return columns_.at(static_cast<std::size_t>(index)); }
  [[nodiscard]] const TColumn& Column(int index) const { return columns_.at(static_cast<std::size_t>(index)); }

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

  // Number texts under a display mask; the window passes the run time's mask formatting.
  std::function<std::string(std::string_view mask, double value)> FormatNumber;
  GridClock Clock = [] { return std::chrono::system_clock::now(); };

private:
  void Resize(int rows, int cols);
  std::vector<TColumn> columns_;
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
