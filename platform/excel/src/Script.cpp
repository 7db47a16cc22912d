/*
 * Runs a script against a Host: each line is split into words by SplitWords, the first word picks
 * a branch, and the branch calls the host or works on the active book through WithActiveWorkbook.
 * The first line that fails ends the run with "line N: reason" in error, and what earlier lines
 * did stays done. Commands that set cells, properties or macros are rewritten as workbook
 * statements and parsed by ReadWorkbook, so script and file share one syntax.
 */
#include "excel/Script.h"

#include <charconv>
#include <istream>
#include <ostream>
#include <vector>

namespace excel {
namespace {

// The end test refuses leftovers: in "12x" from_chars reads 12 and stops at the x. An empty word,
// a leading plus and 2147483648 fail by the error code.
bool Int(const std::string& text, std::int32_t& v) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && p == text.data() + text.size();
}

bool Ints(const std::vector<std::string>& words, std::size_t from, std::vector<std::int32_t>& out) {
  for (std::size_t i = from; i < words.size(); ++i) {
    std::int32_t v;
    if (!Int(words[i], v)) return false;
    out.push_back(v);
  }
  return true;
}

}  // namespace

// An empty name picks the active sheet. A sheet without cells prints nothing yet counts as found.
bool PrintSheet(Host& host, const std::string& sheetName, std::ostream& out, std::string& error) {
  bool found = false;
  host.WithActiveWorkbook([&](Workbook* book) {
    if (!book) {
      error = "no workbook is active";
      return;
    }
    const Sheet* sheet = sheetName.empty() ? book->ActiveSheet() : book->FindSheet(sheetName);
    if (!sheet) {
      error = "no sheet " + sheetName;
      return;
    }
    found = true;
    for (const auto& [at, value] : sheet->cells)
      out << sheet->name << "!" << CellName(at.first, at.second) << " " << CellText(value) << "\n";
  });
  return found;
}

bool RunScript(Host& host, std::istream& in, std::ostream& out, std::string& error) {
  std::string line;
  // Blank and comment lines count too, so the number is that of the line in the script.
  for (int number = 1; std::getline(in, line); ++number) {
    std::string why;
    auto fail = [&](const std::string& text) {
      error = "line " + std::to_string(number) + ": " + text;
      return false;
    };
    std::vector<std::string> w;
    if (!SplitWords(line, w)) return fail("unclosed quote or unknown escape");
    // A first word written as "" is empty and its [0] is the null character, so it goes on to be
    // refused as unknown.
    if (w.empty() || w[0][0] == '#') continue;
    const std::string& cmd = w[0];
    std::vector<std::int32_t> ints;
    // Each branch but echo also tests the word count, so a known command with too many or too few
    // words ends in the last else.
    if (cmd == "load" && w.size() == 2) {
      if (!host.LoadAddIn(w[1], why)) return fail(why);
    } else if (cmd == "new" && w.size() == 1) {
      out << "new " << host.NewWorkbook() << "\n";
    } else if (cmd == "open" && w.size() == 2) {
      if (!host.OpenWorkbook(w[1], why)) return fail(why);
    } else if (cmd == "save" && w.size() <= 2) {
      if (!host.SaveActiveWorkbook(w.size() == 2 ? w[1] : "", why)) return fail(why);
    } else if (cmd == "close" && w.size() == 1) {
      if (!host.CloseActiveWorkbook()) return fail("no workbook is active");
    } else if (cmd == "sheet" && w.size() == 2) {
      bool ok = false;
      host.WithActiveWorkbook([&](Workbook* book) {
        if (!book) return;
        // AddSheet returns a sheet that already has the name, so the command makes a sheet or just
        // switches to it.
        book->AddSheet(w[1]);
        ok = book->Activate(w[1]);
      });
      if (!ok) return fail("no workbook is active");
    } else if ((cmd == "set" || cmd == "property" || cmd == "macro") && w.size() >= 2) {
      // These reuse the file's statements on the active book.
      std::string statement = cmd == "set" ? "cell" : cmd;
      // SplitWords took the quotes off, so they go back on: set A1 text "a b" becomes cell "A1"
      // "text" "a b".
      for (std::size_t i = 1; i < w.size(); ++i) statement += " " + Quote(w[i]);
      bool ok = false;
      host.WithActiveWorkbook([&](Workbook* book) {
        if (!book) {
          why = "no workbook is active";
          return;
        }
        const Sheet* active = book->ActiveSheet();
        std::string text = "workbook 1\n";
        if (cmd == "set") text += "sheet " + Quote(active->name) + "\n";
        text += statement + "\n";
        // The false keeps the line number of this built text out of why; fail puts the script's
        // own in front.
        auto parsed = ReadWorkbook(text, book->Name(), why, false);
        if (!parsed) return;
        if (cmd == "set") {
          for (const auto& [at, value] : parsed->Sheets()[0].cells) book->ActiveSheet()->Set(at.first, at.second, value);
        } else if (cmd == "property") {
          const Property& p = parsed->Properties()[0];
          // AddProperty refuses a name in use, so an existing property is overwritten in place. It
          // keeps its first spelling but may change its type.
          if (Property* existing = book->FindProperty(p.name)) *existing = Property{existing->name, p.type, p.value};
          else book->AddProperty(p);
        } else {
          book->SetMacro(parsed->Macros()[0]);
        }
        ok = true;
      });
      if (!ok) return fail(why);
    } else if (cmd == "call" && w.size() >= 2) {
      if (!Ints(w, 2, ints)) return fail("arguments are 32-bit integers");
      if (!host.CallExport(w[1], ints, why)) return fail(why);
    } else if (cmd == "run" && w.size() >= 2) {
      if (!Ints(w, 2, ints)) return fail("arguments are 32-bit integers");
      // Only a negative result, a failed HRESULT, stops the script.
      if (host.RunMacro(w[1], ints, &why) < 0) return fail(why);
    } else if (cmd == "pump" && w.size() == 2) {
      std::int32_t ms;
      if (!Int(w[1], ms) || ms < 0 || ms > 600000) return fail("pump takes 0 to 600000 milliseconds");
      host.PumpFor(std::chrono::milliseconds(ms));
    } else if (cmd == "wait" && w.size() == 3) {
      std::int32_t ms;
      if (!Int(w[2], ms) || ms < 0 || ms > 600000) return fail("wait takes 0 to 600000 milliseconds");
      if (!host.PumpUntil([&] { return host.StatusBar() == w[1]; }, std::chrono::milliseconds(ms)))
        return fail("the status bar did not read \"" + w[1] + "\" within " + w[2] + " ms");
    } else if (cmd == "print" && w.size() <= 2) {
      if (!PrintSheet(host, w.size() == 2 ? w[1] : "", out, why)) return fail(why);
    } else if (cmd == "properties" && w.size() == 1) {
      host.WithActiveWorkbook([&](Workbook* book) {
        // Unlike print, this command does not fail without an active book; it prints nothing.
        if (!book) return;
        for (const auto& p : book->Properties()) {
          out << "property " << p.name << " = ";
          if (const auto* i = std::get_if<std::int32_t>(&p.value)) out << *i;
          else if (const auto* b = std::get_if<bool>(&p.value)) out << (*b ? "TRUE" : "FALSE");
          else out << std::get<std::string>(p.value);
          out << "\n";
        }
      });
    } else if (cmd == "status" && w.size() == 1) {
      out << "status " << host.StatusBar() << "\n";
    } else if (cmd == "echo") {
      for (std::size_t i = 1; i < w.size(); ++i) out << (i > 1 ? " " : "") << w[i];
      out << "\n";
    } else {
      return fail("unknown command or wrong arguments: " + cmd);
    }
  }
  return true;
}

}  // namespace excel
