// The workbook text file. One statement per line; names and texts in double quotes with \" and
// \\ escapes; '#' starts a comment line:
//   workbook 1
//   sheet "Sheet1"                      (the sheet the cells below belong to)
//   cell A1 number 3.5 | cell B2 bool TRUE | cell C3 text "volts"
//   active "Sheet1"
//   property number "Channels" 4 | property boolean "Enabled" TRUE | property string "Cols" "A"
//   macro "UpdateData" cvUpdate $1     (export and integer arguments; none: an empty macro)
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "excel/Workbook.h"

namespace excel {
namespace {

// 64 times 1,048,576, or 67,108,864 bytes; LoadWorkbookFile refuses anything longer.
constexpr std::size_t kMaxFileBytes = 64u << 20;

}  // namespace

// The inverse of SplitWords for one word. A line break must become \n because ReadWorkbook takes
// one statement per line and would otherwise see the text cut in two.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + '"';
}

// Appends to words, and on failure leaves there the words split so far. A quoted "" gives an empty
// word, so callers must be ready for one.
bool SplitWords(const std::string& line, std::vector<std::string>& words) {
  std::size_t i = 0;
  while (i < line.size()) {
    // The carriage return counts as a blank, so files with CRLF line ends read the same.
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        // The closing quote ends the word even with no blank after it: "a"b gives the two words a
        // and b.
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          if (i >= line.size()) return false;
          char e = line[i++];
          if (e == 'n') c = '\n';
          else if (e == '"' || e == '\\') c = e;
          else return false;
        }
        word += c;
      }
      if (!closed) return false;
    } else {
      // Outside quotes, a backslash or a quote further on in the word is an ordinary character.
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
        word += line[i++];
    }
    words.push_back(std::move(word));
  }
  return true;
}

namespace {

// The whole text must be a number that fits 32 bits: 99999999999 is refused, not cut down.
bool ParseInt(const std::string& text, std::int32_t& value) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && p == text.data() + text.size();
}

// from_chars also reads inf and nan, which isfinite turns away. It ignores the locale, so the
// decimal sign is a point everywhere.
bool ParseDouble(const std::string& text, double& value) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && p == text.data() + text.size() && std::isfinite(value);
}

bool ParseBool(const std::string& text, bool& value) {
  if (EqualNoCase(text, "TRUE")) value = true;
  else if (EqualNoCase(text, "FALSE")) value = false;
  else return false;
  return true;
}

std::string ColumnLabel(int column) {
  std::string label;
  for (int c = column; c > 0; c = (c - 1) / 26) label.insert(label.begin(), char('A' + (c - 1) % 26));
  return label;
}

// Reads the letters as a column and the rest as a row, both from 1. For IW1 the column goes 9,
// then 9 * 26 + 23 = 257, one past the last. The row is set only on success, but the column may be
// changed on failure too.
bool ParseCellName(const std::string& text, int& row, int& column) {
  std::size_t i = 0;
  column = 0;
  // Stopping once the column is past the limit keeps a long run of letters from overflowing the
  // int.
  while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])) && column <= kMaxColumns)
    column = column * 26 + (std::toupper(static_cast<unsigned char>(text[i++])) - 'A' + 1);
  std::int32_t r;
  if (i == 0 || column > kMaxColumns || !ParseInt(text.substr(i), r) || r < 1 || r > kMaxRows)
    return false;
  row = r;
  return true;
}

}  // namespace

// For a number, to_chars gives the shortest text that reads back as the same double, so 0.1 stays
// "0.1" and saving loses nothing. Texts come back unquoted; an empty value gives "".
std::string CellText(const CellValue& value) {
  if (const double* d = std::get_if<double>(&value)) {
    char text[32];
    auto [p, ec] = std::to_chars(text, text + sizeof text, *d);
    return ec == std::errc() ? std::string(text, p) : "0";
  }
  if (const bool* b = std::get_if<bool>(&value)) return *b ? "TRUE" : "FALSE";
  if (const std::string* s = std::get_if<std::string>(&value)) return *s;
  return "";
}

std::string CellName(int row, int column) { return ColumnLabel(column) + std::to_string(row); }

// Takes the statements in order and gives up at the first bad one, returning nothing and the
// reason in error. Callers that build the text themselves pass false for numberLines to get the
// bare reason.
std::optional<Workbook> ReadWorkbook(const std::string& text, const std::string& name,
                                     std::string& error, bool numberLines) {
  Workbook book(name);
  std::istringstream in(text);
  std::string line;
  Sheet* sheet = nullptr;
  // Looked up only after the last line, so the statement may stand before its sheet. If there are
  // several, the last one counts.
  std::string active;
  bool header = false;
  for (int number = 1; std::getline(in, line); ++number) {
    auto fail = [&](const std::string& why) {
      error = numberLines ? "line " + std::to_string(number) + ": " + why : why;
      return std::nullopt;
    };
    std::vector<std::string> w;
    if (!SplitWords(line, w)) return fail("unclosed quote or unknown escape");
    // This comes before the header check, so comments and blank lines may precede the workbook
    // line.
    if (w.empty() || w[0][0] == '#') continue;
    if (!header) {
      if (w.size() != 2 || w[0] != "workbook" || w[1] != "1") return fail("not a workbook file of version 1");
      header = true;
      continue;
    }
    const std::string& what = w[0];
    if (what == "sheet" && w.size() == 2) {
      if (w[1].empty()) return fail("a sheet needs a name");
      // A repeated name goes back to the earlier sheet, and the cells that follow are added to it.
      sheet = &book.AddSheet(w[1]);
    } else if (what == "active" && w.size() == 2) {
      active = w[1];
    } else if (what == "cell" && w.size() == 4) {
      if (!sheet) return fail("a cell before any sheet");
      int row, column;
      if (!ParseCellName(w[1], row, column)) return fail("bad cell name " + w[1]);
      double d;
      bool b;
      // A value that does not parse fails its own condition and falls through to the final else,
      // so a wrong kind and a wrong value share one message.
      if (w[2] == "number" && ParseDouble(w[3], d)) sheet->Set(row, column, d);
      else if (w[2] == "bool" && ParseBool(w[3], b)) sheet->Set(row, column, b);
      else if (w[2] == "text") sheet->Set(row, column, w[3]);
      else return fail("bad cell value");
    } else if (what == "property" && w.size() == 4) {
      // Starts out as a string property, which then needs no branch of its own. A number or
      // boolean with a bad value reaches the last test and is refused there, since its kind is not
      // string.
      Property p{w[2], PropertyType::String, w[3]};
      std::int32_t i;
      bool b;
      if (w[1] == "number" && ParseInt(w[3], i)) p = {w[2], PropertyType::Number, i};
      else if (w[1] == "boolean" && ParseBool(w[3], b)) p = {w[2], PropertyType::Boolean, b};
      else if (w[1] != "string") return fail("bad property");
      if (p.name.empty() || !book.AddProperty(std::move(p))) return fail("property name empty or repeated");
    } else if (what == "macro" && w.size() >= 2) {
      // With only two words, begin + 3 would lie past the end; the min stops it there and leaves
      // the arguments empty.
      Macro m{w[1], w.size() > 2 ? w[2] : "", {w.begin() + std::min<std::size_t>(3, w.size()), w.end()}};
      for (const auto& a : m.arguments) {
        std::int32_t v;
        // An argument is an integer or $n with n from 1, so $0 is refused. It is only checked here
        // and kept as text, which lets WriteWorkbook put it back unchanged.
        if (!ParseInt(a[0] == '$' ? a.substr(1) : a, v) || (a[0] == '$' && v < 1))
          return fail("bad macro argument " + a);
      }
      // SetMacro would silently replace a macro of the same name, so a repeat has to be caught
      // before it.
      if (m.name.empty() || book.FindMacro(m.name)) return fail("macro name empty or repeated");
      book.SetMacro(std::move(m));
    } else {
      return fail("unknown statement " + what);
    }
  }
  // Also reached by a file that holds nothing but comments and blank lines.
  if (!header) {
    error = "empty file";
    return std::nullopt;
  }
  // Gives each book read at least one sheet, so ActiveSheet is not null on it. It must precede
  // Activate, so that active "Sheet1" works in a file that lists no sheets.
  if (book.Sheets().empty()) book.AddSheet("Sheet1");
  if (!active.empty() && !book.Activate(active)) {
    error = "active sheet " + active + " not found";
    return std::nullopt;
  }
  return book;
}

// Each sheet line comes before its cells, because ReadWorkbook puts a cell in the sheet named
// last.
std::string WriteWorkbook(const Workbook& book) {
  std::string out = "workbook 1\n";
  for (const auto& sheet : book.Sheets()) {
    out += "sheet " + Quote(sheet.name) + "\n";
    for (const auto& [at, value] : sheet.cells) {
      const char* kind = std::holds_alternative<double>(value) ? "number"
                         : std::holds_alternative<bool>(value) ? "bool" : "text";
      std::string text = CellText(value);
      out += "cell " + CellName(at.first, at.second) + " " + kind + " " +
             (std::holds_alternative<std::string>(value) ? Quote(text) : text) + "\n";
    }
  }
  if (const Sheet* active = book.ActiveSheet()) out += "active " + Quote(active->name) + "\n";
  for (const auto& p : book.Properties()) {
    switch (p.type) {
      case PropertyType::Number:
        out += "property number " + Quote(p.name) + " " + std::to_string(std::get<std::int32_t>(p.value)) + "\n";
        break;
      case PropertyType::Boolean:
        out += "property boolean " + Quote(p.name) + (std::get<bool>(p.value) ? " TRUE\n" : " FALSE\n");
        break;
      case PropertyType::String:
        out += "property string " + Quote(p.name) + " " + Quote(std::get<std::string>(p.value)) + "\n";
        break;
    }
  }
  for (const auto& m : book.Macros()) {
    out += "macro " + Quote(m.name);
    if (!m.exportName.empty()) out += " " + m.exportName;
    for (const auto& a : m.arguments) out += " " + a;
    out += "\n";
  }
  return out;
}

std::optional<Workbook> LoadWorkbookFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return std::nullopt;
  }
  std::string text;
  char chunk[65536];
  // The last read usually comes up short and fails, yet gcount still holds its bytes; without the
  // second test the tail of the file would be lost.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes) {
      error = path + " is too large";
      return std::nullopt;
    }
  }
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name.
  std::string name = path.substr(path.find_last_of('/') + 1);
  auto book = ReadWorkbook(text, name, error);
  if (!book) error = path + ": " + error;
  return book;
}

// Writes a temporary file beside the target and renames it over the target, so a failed write
// leaves the old file whole. Being in the same folder lets the rename replace it in one step, and
// the process id keeps two programs from sharing a temporary.
bool SaveWorkbookFile(const Workbook& book, const std::string& path, std::string& error) {
  const std::string temporary = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << WriteWorkbook(book);
    // Flushed before the check, since an error such as a full disk may show only when the buffer
    // is written. A file that could not be opened is caught here as well.
    out.flush();
    if (!out) {
      error = "cannot write " + temporary;
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot replace " + path;
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace excel
