// Settings files of "[Section]" and "key=value" lines, read and written as the VCL-era programs
// expect: sections and keys compare without regard to case, section names may hold blanks,
// integers are read in decimal or hex ("$1F", "0x1F"), booleans are integers (written "1" and
// "0"), values are trimmed of blanks and of one pair of enclosing quotes, and every line the
// class does not change (comments, broken lines, keys before the first section) is kept as it
// stood. Both line ends are read; a rewritten file keeps the line end it had (new files: "\n").
//
// Each read looks at the file as it is now and each write updates it at once, replacing it
// through a temporary file and a rename, so that readers never see half a file. A missing,
// unreadable or oversized file (or a folder, FIFO or device in its place) reads as empty and is
// never read through; a write to such a place raises EIniFileException and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vcl {

// The parsed text of one file; every line kept.
class IniDocument {
 public:
  // The rules above are those of the VCL-era programs' files; other programs' files that stored
  // files rely on differing from them choose these.
  struct Rules {
    bool hashComments = false;        // a line opened by "#" is a comment too
    bool unquote = true;              // one pair of enclosing quotes is taken off a value
    bool ownLineEnds = false;         // every line keeps its own end and new lines end in "\n";
                                      // else the first line's end serves every line
    bool blankBeforeSection = true;   // a new section is set off from the one before by a blank line
    bool repeatsJoin = false;         // a section that stands twice is one; else its first stand counts
  };

  static IniDocument Parse(std::string_view text) { return Parse(text, Rules{}); }
  static IniDocument Parse(std::string_view text, const Rules& rules);
  [[nodiscard]] std::string Text() const;
  // Where the text is no mere sequence of blank lines, comments, "[section]" headers and
  // "key=value" lines of a named section, or holds a line longer than `longest`: "line N is ..."
  // of the first such line; empty where there is none.
  [[nodiscard]] std::string Flaw(std::size_t longest) const;

  // The trimmed value of the first such key of the first such section, or false.
  bool Find(std::string_view section, std::string_view key, std::string& value) const;
  void Set(std::string_view section, std::string_view key, std::string_view value);
  void DeleteKey(std::string_view section, std::string_view key);
  void EraseSection(std::string_view section);
  [[nodiscard]] bool HasSection(std::string_view section) const;
  [[nodiscard]] std::vector<std::string> Sections() const;
  [[nodiscard]] std::vector<std::string> Keys(std::string_view section) const;

 private:
  struct Line {
    std::string text;  // as read, without its line end
    int section = -1;  // index into sections_ of the section it belongs to; -1 before any
    bool header = false;
    std::string key;  // trimmed; empty for anything but a "key=value" line
    bool crlf = false;  // ended in CR LF (kept with Rules::ownLineEnds)
  };
  // Whether `line` belongs to `section`; `first` is the index of the section's first stand,
  // found as the lines are walked (-1 until then).
  [[nodiscard]] bool InSection(const Line& line, std::string_view section, int& first) const;

  Rules rules_;
  std::vector<Line> lines_;
  std::vector<std::string> sections_;  // names as written, in order (repeats kept apart)
  std::string lineEnd_ = "\n";
  bool lastLineEnded_ = true;
};

class IniFile {
 public:
  // Files larger than this read as empty and are not rewritten.
  static constexpr std::size_t kMaxFileSize = 4u << 20;

  // A bare name (no "/") lies in ConfigFolder(); any other path is taken as given.
  explicit IniFile(std::string fileName);

  [[nodiscard]] const std::string& FileName() const { return path_; }

  [[nodiscard]] std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
  [[nodiscard]] std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t fallback) const;
  [[nodiscard]] bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
  [[nodiscard]] double ReadFloat(std::string_view section, std::string_view key, double fallback) const;
  [[nodiscard]] bool SectionExists(std::string_view section) const;
  [[nodiscard]] bool ValueExists(std::string_view section, std::string_view key) const;
  [[nodiscard]] std::vector<std::string> ReadSections() const;
  [[nodiscard]] std::vector<std::string> ReadSection(std::string_view section) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void WriteFloat(std::string_view section, std::string_view key, double value);
  void DeleteKey(std::string_view section, std::string_view key);
  void EraseSection(std::string_view section);
  // Several changes in one write: the file takes all of them or, when the write fails, none.
  void Modify(const std::function<void(IniDocument&)>& change);

  // The folder of our settings: $XDG_CONFIG_HOME/corvane, else ~/.config/corvane (a relative
  // XDG_CONFIG_HOME is passed over). Not created until a file is written there.
  [[nodiscard]] static std::string ConfigFolder();

 private:
  [[nodiscard]] IniDocument Load() const;
  template <typename Change>
  void Update(Change change);

  std::string path_;
  bool inConfigFolder_;
};

}  // namespace vcl
