/*
 * Holds a workbook in memory as sheets, properties and macros, each found by a linear search that
 * ignores letter case. The adding methods keep names unique in three ways: AddSheet hands back the
 * sheet already there, AddProperty refuses, and SetMacro replaces.
 */
#include "excel/Workbook.h"

#include <algorithm>
#include <cctype>

namespace excel {

// The sizes are compared first because std::equal is given no end for b. The characters pass as
// unsigned char since tolower is undefined for negative values.
bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

CellValue Sheet::Get(int row, int column) const {
  auto it = cells.find({row, column});
  return it == cells.end() ? CellValue{} : it->second;
}

// Storing an empty value erases the cell, so cells holds filled ones only and Get answers a
// missing one with an empty value.
void Sheet::Set(int row, int column, CellValue value) {
  if (std::holds_alternative<std::monostate>(value)) cells.erase({row, column});
  else cells[{row, column}] = std::move(value);
}

Workbook::Workbook(std::string name) : name_(std::move(name)) {}

Sheet* Workbook::FindSheet(const std::string& name) {
  for (auto& sheet : sheets_)
    if (EqualNoCase(sheet.name, name)) return &sheet;
  return nullptr;
}

Sheet& Workbook::AddSheet(const std::string& name) {
  if (Sheet* existing = FindSheet(name)) return *existing;
  sheets_.push_back(Sheet{name, {}});
  return sheets_.back();
}

// Null when the book has no sheets. An index is kept rather than a pointer, so it stays right when
// sheets are appended.
Sheet* Workbook::ActiveSheet() { return active_ < sheets_.size() ? &sheets_[active_] : nullptr; }
const Sheet* Workbook::ActiveSheet() const {
  return active_ < sheets_.size() ? &sheets_[active_] : nullptr;
}

// An unknown name leaves the active sheet as it was.
bool Workbook::Activate(const std::string& sheetName) {
  for (std::size_t i = 0; i < sheets_.size(); ++i)
    if (EqualNoCase(sheets_[i].name, sheetName)) {
      active_ = i;
      return true;
    }
  return false;
}

Property* Workbook::FindProperty(const std::string& name) {
  for (auto& p : properties_)
    if (EqualNoCase(p.name, name)) return &p;
  return nullptr;
}

bool Workbook::AddProperty(Property property) {
  if (FindProperty(property.name)) return false;
  properties_.push_back(std::move(property));
  return true;
}

const Macro* Workbook::FindMacro(const std::string& name) const {
  for (const auto& m : macros_)
    if (EqualNoCase(m.name, name)) return &m;
  return nullptr;
}

void Workbook::SetMacro(Macro macro) {
  for (auto& m : macros_)
    if (EqualNoCase(m.name, macro.name)) {
      m = std::move(macro);
      return;
    }
  macros_.push_back(std::move(macro));
}

}  // namespace excel
