// The workbooks of our spreadsheet host: sheets of cells, custom document properties and
// macros bound to an add-in's exports, kept in a small text file of our own (see README.md).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace excel {

// Rows and columns as the host counts them: 1-based, at most kMaxRows by kMaxColumns.
inline constexpr int kMaxRows = 65536;
inline constexpr int kMaxColumns = 256;

// An empty cell, a number, a Boolean or a text.
using CellValue = std::variant<std::monostate, double, bool, std::string>;

struct Sheet {
  std::string name;
  std::map<std::pair<int, int>, CellValue> cells;  // (row, column) → value; empty cells absent

  [[nodiscard]] CellValue Get(int row, int column) const;
  void Set(int row, int column, CellValue value);  // an empty value removes the cell
};

// The property types the host stores: 1 number (32-bit integer), 2 Boolean, 4 text.
enum class PropertyType : int { Number = 1, Boolean = 2, String = 4 };
using PropertyValue = std::variant<std::int32_t, bool, std::string>;

struct Property {
  std::string name;  // as first given; names compare without regard to letter case
  PropertyType type;
  PropertyValue value;
};

// A macro runs an add-in export with 32-bit integer arguments: literals, or the macro's own
// arguments by position ($1 is the first). A macro without an export does nothing.
struct Macro {
  std::string name;
  std::string exportName;
  std::vector<std::string> arguments;  // "$n" or a decimal literal
};

class Workbook {
 public:
  explicit Workbook(std::string name);

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  std::vector<Sheet>& Sheets() { return sheets_; }
  const std::vector<Sheet>& Sheets() const { return sheets_; }
  Sheet* FindSheet(const std::string& name);  // letter case ignored
  Sheet& AddSheet(const std::string& name);   // the existing one when the name is taken
  Sheet* ActiveSheet();
  const Sheet* ActiveSheet() const;
  std::size_t ActiveIndex() const { return active_; }
  bool Activate(const std::string& sheetName);

  const std::vector<Property>& Properties() const { return properties_; }
  Property* FindProperty(const std::string& name);
  // False when a property of that name (in any letter case) exists: the host refuses it.
  bool AddProperty(Property property);

  const std::vector<Macro>& Macros() const { return macros_; }
  const Macro* FindMacro(const std::string& name) const;
  void SetMacro(Macro macro);  // replaces one of the same name

 private:
  std::string name_;
  std::vector<Sheet> sheets_;
  std::size_t active_ = 0;
  std::vector<Property> properties_;
  std::vector<Macro> macros_;
};

bool EqualNoCase(const std::string& a, const std::string& b);

// The text file: Read gives the workbook or an error "line N: why" (without `numberLines` just
// "why", for a text the caller made up and whose lines mean nothing to its reader); Write its text.
std::optional<Workbook> ReadWorkbook(const std::string& text, const std::string& name,
                                     std::string& error, bool numberLines = true);
std::string WriteWorkbook(const Workbook& book);

// Files: the whole text is written to a temporary file beside the target, then renamed.
std::optional<Workbook> LoadWorkbookFile(const std::string& path, std::string& error);
bool SaveWorkbookFile(const Workbook& book, const std::string& path, std::string& error);

// A cell's text in print-outs and in the file: numbers in the shortest form that reads back
// the same, Booleans TRUE/FALSE.
std::string CellText(const CellValue& value);
// Words of a line, split at blanks; a word in double quotes may hold blanks and the escapes
// \", \\ and \n. False on an unclosed quote or another escape.
bool SplitWords(const std::string& line, std::vector<std::string>& words);
// The text in double quotes with those escapes.
std::string Quote(const std::string& text);

// "A1" … "IV65536".
std::string CellName(int row, int column);

}  // namespace excel
