/*
 * Edits INI text as a list of lines, so that comments, blank lines and order survive a change.
 * IniDocument parses text into lines that each carry the index of their section, and its lookups
 * and edits walk that list from the top. IniFile ties a document to a path and keeps nothing
 * between calls: a read parses the file anew, and a write goes through Update, which locks the
 * folder, reads, applies the change and replaces the file only if the text came out different.
 */
#include "vcl/IniFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <span>

#include "platform_files/safe_files.h"
#include "vcl/Exception.h"
#include "vcl/Format.h"

namespace vcl {
namespace {

// ASCII letters only and independent of the locale, so the bytes of UTF-8 names compare exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A line break inside a written name or value would make lines of its own.
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

// Makes each missing level in turn: "/a/b" tries "/a", then "/a/b". The search starts at 1 so that
// a leading slash does not yield an empty first part.
bool MakeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  // EEXIST is also what mkdir reports when a plain file has the name, so the end result is checked
  // to be a folder.
  struct stat info {};
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Writers of one folder take turns, in this process and across processes, so that each one's
// temporary survives until its rename and two updates of one file both land.
class FolderLock {
 public:
  // Locks the folder and not the file, because a rename puts a new file in place and a lock on the
  // old one would not hold back the next writer. Each object opens the folder itself, which makes
  // flock exclude threads of one process too. For "/x.ini" the folder is "/", not an empty string.
  explicit FolderLock(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash == 0 ? 1 : slash);
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    // Closing the descriptor releases the lock.
    if (fd_ >= 0) close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

enum class ReadResult { Read, Missing, Unusable };

// Never blocks on a FIFO and never reads a folder or device: only a regular file is read.
ReadResult ReadWhole(const std::string& path, std::string& content, mode_t& mode) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // ENOTDIR means that a parent in the path is no folder, so the file cannot exist either.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Unusable;
  struct stat info {};
  ReadResult result = ReadResult::Read;
  // Checked on the open descriptor, so that the file examined is the one read.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > IniFile::kMaxFileSize) {
    result = ReadResult::Unusable;
  } else {
    // Set only for a regular file within the size limit; otherwise the caller's default mode
    // stands.
    mode = info.st_mode & 07777;
    content.clear();
    char buffer[8192];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result = ReadResult::Unusable;
        break;
      }
      if (n == 0) break;
      content.append(buffer, static_cast<std::size_t>(n));
      // The file may grow after fstat, so the limit is applied again to what was really read.
      if (content.size() > IniFile::kMaxFileSize) {
        result = ReadResult::Unusable;
        break;
      }
    }
  }
  close(fd);
  return result;
}

}  // namespace

// --- IniDocument -------------------------------------------------------------------------------

IniDocument IniDocument::Parse(std::string_view text, const Rules& rules) {
  IniDocument doc;
  doc.rules_ = rules;
  const auto firstBreak = text.find('\n');
  // The first line break decides the style for the whole text, unless the rules let each line keep
  // its own.
  if (firstBreak != std::string_view::npos && firstBreak > 0 && text[firstBreak - 1] == '\r') doc.lineEnd_ = "\r\n";
  doc.lastLineEnded_ = text.empty() || text.back() == '\n';
  // Lines ahead of the first header keep -1, which belongs to no section.
  int section = -1;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    const bool crlf = !raw.empty() && raw.back() == '\r';
    if (crlf) raw.remove_suffix(1);
    // For a last line without a break, end is the text's size, so start passes it and the loop
    // stops.
    start = end + 1;

    Line line{std::string(raw), section, false, {}, crlf};
    const std::string_view trimmed = Trim(raw);
    // The last bracket closes the name: "[a]b]" is section "a]b", and text behind the bracket, as
    // in "[Main] ; note", is tolerated.
    const auto close = trimmed.rfind(']');
    if (!trimmed.empty() && trimmed.front() == '[' && close != std::string_view::npos) {
      // A repeated name gets an entry of its own, so the index tells the repeats apart; InSection
      // depends on this.
      doc.sections_.emplace_back(Trim(trimmed.substr(1, close - 1)));
      section = static_cast<int>(doc.sections_.size()) - 1;
      line.section = section;
      line.header = true;
    } else if (!trimmed.empty() && trimmed.front() != ';' && !(rules.hashComments && trimmed.front() == '#')) {
      // Only the first equals sign splits, so "a=b=c" has key "a" and value "b=c". A line without
      // one keeps an empty key, which the lookups skip.
      const auto equals = trimmed.find('=');
      if (equals != std::string_view::npos) line.key = std::string(Trim(trimmed.substr(0, equals)));
    }
    doc.lines_.push_back(std::move(line));
  }
  return doc;
}

std::string IniDocument::Text() const {
  std::string text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    text += lines_[i].text;
    // With ownLineEnds every line gets a break, the last one included; otherwise the last line
    // gets one only if lastLineEnded_ says so.
    if (rules_.ownLineEnds) text += lines_[i].crlf ? "\r\n" : "\n";
    else if (i + 1 < lines_.size() || lastLineEnded_) text += lineEnd_;
  }
  return text;
}

// Describes the first line that breaks the strict format, counting lines from 1, or returns an
// empty string. Parse accepts such lines, so a caller wanting strictness has to ask here.
std::string IniDocument::Flaw(std::size_t longest) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    const std::string where = "line " + std::to_string(i + 1);
    if (line.text.size() > longest) return where + " is longer than " + std::to_string(longest) + " characters";
    const std::string_view trimmed = Trim(line.text);
    if (trimmed.empty() || trimmed.front() == ';' || (rules_.hashComments && trimmed.front() == '#')) continue;
    if (trimmed.front() == '[') {
      // Three characters are the least for a name in brackets. "[ ]" passes here, but its name
      // trims to nothing, so the first key line under it is refused below.
      if (trimmed.back() != ']' || trimmed.size() < 3) return where + " is no section header";
    } else if (line.key.empty() || line.section < 0 || sections_[static_cast<std::size_t>(line.section)].empty()) {
      return where + " is no \"key=value\" line of a section";
    }
  }
  return {};
}

// Tells whether a line belongs to the named section. The caller starts first at -1 and passes the
// lines in order from the top, since first remembers the section found. With sections A, B, A and
// no repeatsJoin, asking for A fixes first at 0, so lines of the second A, index 2, do not count.
bool IniDocument::InSection(const Line& line, std::string_view section, int& first) const {
  if (line.section < 0) return false;
  const bool named = SameText(sections_[static_cast<std::size_t>(line.section)], section);
  if (rules_.repeatsJoin) return named;
  if (line.header && first < 0 && named) first = line.section;
  return first >= 0 && line.section == first;
}

// The first matching key wins, and value is left alone when nothing matches.
bool IniDocument::Find(std::string_view section, std::string_view key, std::string& value) const {
  int first = -1;
  for (const Line& line : lines_) {
    if (!InSection(line, section, first) || line.key.empty() || !SameText(line.key, key)) continue;
    // A line has a key only if it has an equals sign, so the find cannot fail here.
    std::string_view v = Trim(std::string_view(line.text).substr(line.text.find('=') + 1));
    // The length check keeps a lone quote from serving as both ends.
    if (rules_.unquote && v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    value = std::string(v);
    return true;
  }
  return false;
}

// Changes the first matching key in place, or else adds a line to the section, creating the
// section at the end if needed.
void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  const std::string name = OneLine(Trim(key));
  const std::string text = name + "=" + OneLine(value);
  int first = -1;
  int joins = -1;  // the section the new line joins
  std::size_t insertAt = lines_.size();
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    Line& line = lines_[i];
    if (!InSection(line, section, first)) continue;
    if (!line.key.empty() && SameText(line.key, name)) {
      // Spaces around the equals sign are not kept: "Name = old" becomes "Name=new".
      std::string changed = line.key + "=" + OneLine(value);  // the key keeps its spelling
      if (changed == line.text) return;
      line.text = std::move(changed);
      lastLineEnded_ = true;
      return;
    }
    // After the section's last key; comments and blank lines behind it stay behind it.
    if (line.header || !line.key.empty()) {
      // With "[A]", "x=1", a blank line and "[B]", insertAt ends as 2, ahead of the blank line. If
      // repeats join, the last section of that name takes the new line.
      insertAt = i + 1;
      joins = line.section;
    }
  }
  if (joins < 0) {
    // A blank line between sections, belonging to the one before.
    if (rules_.blankBeforeSection && !lines_.empty() && !Trim(lines_.back().text).empty())
      lines_.push_back(Line{{}, lines_.back().section, false, {}, false});
    sections_.push_back(OneLine(Trim(section)));
    joins = static_cast<int>(sections_.size()) - 1;
    lines_.push_back(Line{"[" + sections_.back() + "]", joins, true, {}, false});
    // Taken again because the pushes above have lengthened the list.
    insertAt = lines_.size();
  }
  // The new line has crlf false, so under ownLineEnds it ends in a plain newline.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{text, joins, false, name, false});
  lastLineEnded_ = true;
}

void IniDocument::DeleteKey(std::string_view section, std::string_view key) {
  int first = -1;
  for (auto it = lines_.begin(); it != lines_.end(); ++it) {
    if (InSection(*it, section, first) && !it->key.empty() && SameText(it->key, key)) {
      // Erasing invalidates the iterator, so the loop must end here. Only this first match goes; a
      // duplicate further down stays.
      lines_.erase(it);
      return;
    }
  }
}

// Removes every section of that name, whether or not repeats join, along with its comments and
// blank lines. The names stay in sections_, because the remaining lines refer to them by index.
void IniDocument::EraseSection(std::string_view section) {
  std::erase_if(lines_, [&](const Line& line) {
    return line.section >= 0 && SameText(sections_[static_cast<std::size_t>(line.section)], section);
  });
}

// Asks the header lines and not sections_, which still holds the names of erased sections.
bool IniDocument::HasSection(std::string_view section) const {
  for (const Line& line : lines_)
    if (line.header && SameText(sections_[static_cast<std::size_t>(line.section)], section)) return true;
  return false;
}

// Repeated names are listed once, in the spelling and place of the first.
std::vector<std::string> IniDocument::Sections() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    if (!line.header) continue;
    const std::string& name = sections_[static_cast<std::size_t>(line.section)];
    bool seen = false;
    for (const std::string& n : names) seen = seen || SameText(n, name);
    if (!seen) names.push_back(name);
  }
  return names;
}

// A key that occurs twice is listed twice, in file order.
std::vector<std::string> IniDocument::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  int first = -1;
  for (const Line& line : lines_)
    if (InSection(line, section, first) && !line.key.empty()) keys.push_back(line.key);
  return keys;
}

// --- IniFile -----------------------------------------------------------------------------------

IniFile::IniFile(std::string fileName)
    : path_(std::move(fileName)), inConfigFolder_(path_.find('/') == std::string::npos) {
  // Only a bare name is put in the configuration folder; a name with a slash is used as given.
  if (inConfigFolder_) path_ = ConfigFolder() + "/" + path_;
}

std::string IniFile::ConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/corvane";
  const std::string home = corvane::files::home_folder();
  const std::string base = (home.empty() ? std::string("/tmp") : home) + "/.config";
  return base + "/corvane";
}

// A missing or unusable file reads as an empty document, so the readers return their fallbacks
// instead of throwing.
IniDocument IniFile::Load() const {
  std::string content;
  mode_t mode = 0;
  if (ReadWhole(path_, content, mode) != ReadResult::Read) return IniDocument::Parse({});
  return IniDocument::Parse(content);
}

template <typename Change>
void IniFile::Update(Change change) {
  const std::string failure = "Unable to write to " + path_;
  // A link is written through, so that it stays a link.
  std::string target = path_;
  if (char resolved[PATH_MAX]; realpath(path_.c_str(), resolved) != nullptr) target = resolved;
  if (inConfigFolder_ && !MakeFolders(ConfigFolder())) throw EIniFileException(failure);
  // Taken after the folder exists, since the lock opens it, and before the read, so that no other
  // writer's update falls between reading and replacing.
  const FolderLock folder(target);
  std::string content;
  // The mode for a new file; ReadWhole puts an existing file's own mode here, and the replacement
  // gets it.
  mode_t mode = 0644;
  switch (ReadWhole(target, content, mode)) {
    // Going on as if empty would replace content that could not be read.
    case ReadResult::Unusable: throw EIniFileException(failure);
    case ReadResult::Missing: content.clear(); break;
    case ReadResult::Read: break;
  }
  IniDocument doc = IniDocument::Parse(content);
  change(doc);
  const std::string text = doc.Text();
  // A change without effect writes nothing, so deleting a key from a missing file does not create
  // it.
  if (text == content) return;

  std::string problem;
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (!corvane::files::replace_file(target, bytes, mode, problem)) throw EIniFileException(failure);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const {
  std::string value;
  return Load().Find(section, key, value) ? value : std::string(fallback);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t fallback) const {
  std::string value;
  if (!Load().Find(section, key, value)) return fallback;
  return StrToIntDef(value, fallback);
}

// Any number but 0 counts as true; the fallback travels as 1 or 0, the same form WriteBool stores.
bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

double IniFile::ReadFloat(std::string_view section, std::string_view key, double fallback) const {
  std::string value;
  if (!Load().Find(section, key, value)) return fallback;
  // Text that does not convert gives the fallback, just as a missing key does.
  return TryStrToFloat(value).value_or(fallback);
}

bool IniFile::SectionExists(std::string_view section) const { return Load().HasSection(section); }

// A key with an empty value exists too, which ReadString with an empty fallback cannot tell.
bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  std::string value;
  return Load().Find(section, key, value);
}

std::vector<std::string> IniFile::ReadSections() const { return Load().Sections(); }

std::vector<std::string> IniFile::ReadSection(std::string_view section) const { return Load().Keys(section); }

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Update([&](IniDocument& doc) { doc.Set(section, key, value); });
}

// Groups several edits into one read and one replacement. The callback runs with the folder
// locked, so it must not write through an IniFile in the same folder: that would wait for the lock
// held here. If it throws, the file stays as it was.
void IniFile::Modify(const std::function<void(IniDocument&)>& change) { Update(change); }

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  WriteString(section, key, IntToStr(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  WriteString(section, key, FloatToStr(value));
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  Update([&](IniDocument& doc) { doc.DeleteKey(section, key); });
}

void IniFile::EraseSection(std::string_view section) {
  Update([&](IniDocument& doc) { doc.EraseSection(section); });
}

}  // namespace vcl
