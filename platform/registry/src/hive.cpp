/*
 * Turns a hive's text into a tree of nodes and the tree back into text, and finds or creates nodes
 * by path. Parse takes the text line by line: a section line passes through SplitPath and Create
 * to pick the current node, and the value lines after it are stored in that node. Serialize walks
 * the tree the other way, writing what Parse accepts. Lookups go through Fold, since the maps hold
 * folded names, while each node and value keeps its own spelling. Parse discards the old tree, so
 * pointers to its child nodes must not outlive the call.
 */
#include "hive.h"

#include <cstdio>

namespace corvane::registry::detail {
namespace {

// The unsigned parameter keeps UTF-8 bytes (0x80 and up) out of the range below 0x20. AppendQuoted
// escapes what this matches; SplitPath refuses it.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Text inside double quotes: backslash, quote and control bytes are escaped; other bytes
// (UTF-8 included) stay as they are.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (IsControl(c)) {
          // Backslash, x, two digits and the terminating null: byte 0x07 becomes \x07.
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text at the start of `line`; on success `line` is left after the closing quote.
bool ReadQuoted(std::string_view& line, std::string& out) {
  if (line.empty() || line[0] != '"') return false;
  // On failure `line` is untouched, but `out` may hold part of the text.
  out.clear();
  std::size_t i = 1;
  while (i < line.size()) {
    char c = line[i++];
    if (c == '"') {
      line.remove_prefix(i);
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i >= line.size()) return false;
    char e = line[i++];
    switch (e) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        // Both digits must be there before they are indexed; \x41 gives 4 * 16 + 1 = 65, the
        // letter A.
        if (i + 2 > line.size()) return false;
        int hi = HexDigit(line[i]), lo = HexDigit(line[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return false;
}

bool ReadDwordText(std::string_view text, std::uint32_t& out) {
  // Eight hex digits fill 32 bits exactly, so the sum below cannot overflow; "1F" gives 1 * 16 +
  // 15 = 31.
  if (text.empty() || text.size() > 8) return false;
  std::uint32_t v = 0;
  for (char c : text) {
    int d = HexDigit(c);
    if (d < 0) return false;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  out = v;
  return true;
}

Status ParseValueLine(std::string_view line, Node& node) {
  Value value;
  if (line.starts_with("@=")) {
    // Leaves the '=' in place for the check shared with quoted names; the name stays empty.
    line.remove_prefix(1);
  } else if (!ReadQuoted(line, value.name)) {
    return Status::Corrupt;
  }
  if (line.empty() || line[0] != '=') return Status::Corrupt;
  line.remove_prefix(1);
  if (CheckValueName(value.name) != Status::Ok) return Status::Corrupt;
  if (line.starts_with("dword:")) {
    std::uint32_t v = 0;
    if (!ReadDwordText(line.substr(6), v)) return Status::Corrupt;
    value.data = v;
  } else {
    std::string text;
    if (!ReadQuoted(line, text) || !line.empty()) return Status::Corrupt;
    // Checked after decoding, because \x00 can produce a null and escapes are longer than the
    // bytes they stand for.
    if (text.find('\0') != std::string::npos || text.size() > kMaxStringBytes) return Status::Corrupt;
    value.data = std::move(text);
  }
  std::string folded = Fold(value.name);
  // When two lines name the same value, whatever their case, the later one wins, spelling
  // included.
  node.values.insert_or_assign(std::move(folded), std::move(value));
  return Status::Ok;
}

void SerializeValues(const Node& node, std::string& out) {
  for (const auto& [folded, value] : node.values) {
    if (value.name.empty()) {
      out += '@';
    } else {
      AppendQuoted(out, value.name);
    }
    out += '=';
    if (const auto* dword = std::get_if<std::uint32_t>(&value.data)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "dword:%08X", *dword);
      out += buf;
    } else {
      AppendQuoted(out, std::get<std::string>(value.data));
    }
    out += '\n';
  }
}

// Every key gets its own section, empty ones too, so that a key without values survives.
void SerializeChildren(const Node& node, std::string& path, std::string& out) {
  for (const auto& [folded, child] : node.children) {
    // `path` is one buffer shared by the whole walk: under "A", child "B" makes it "A\B", and the
    // resize brings back "A" for the next sibling.
    std::size_t mark = path.size();
    if (!path.empty()) path += '\\';
    path += child->name;
    out += '[';
    out += path;
    out += "]\n";
    // A key's values must come before its sub-keys, since Parse gives a value line to the latest
    // section.
    SerializeValues(*child, out);
    SerializeChildren(*child, path, out);
    path.resize(mark);
  }
}

}  // namespace

std::string Fold(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Status SplitPath(std::string_view path, std::vector<std::string>& out) {
  out.clear();
  if (path.starts_with('\\')) path.remove_prefix(1);
  if (path.ends_with('\\')) path.remove_suffix(1);
  // An empty path means the root key: Ok with no components.
  if (path.empty()) return Status::Ok;
  while (true) {
    std::size_t cut = path.find('\\');
    std::string_view part = path.substr(0, cut);
    // A doubled backslash inside the path shows up here as an empty part.
    if (part.empty() || part.size() > kMaxKeyNameBytes || part == "." || part == "..") {
      return Status::BadName;
    }
    for (unsigned char c : part) {
      if (IsControl(c)) return Status::BadName;
    }
    out.emplace_back(part);
    if (out.size() > kMaxKeyDepth) return Status::BadName;
    if (cut == std::string_view::npos) return Status::Ok;
    path.remove_prefix(cut + 1);
  }
}

// An empty name is accepted: it is the value written as '@'.
Status CheckValueName(std::string_view name) {
  if (name.size() > kMaxValueNameBytes || name.find('\0') != std::string_view::npos) {
    return Status::BadName;
  }
  return Status::Ok;
}

Node* Hive::Find(const std::vector<std::string>& components) {
  Node* node = &root_;
  for (const std::string& part : components) {
    auto it = node->children.find(Fold(part));
    if (it == node->children.end()) return nullptr;
    node = it->second.get();
  }
  return node;
}

Node* Hive::FindParent(const std::vector<std::string>& components) {
  // The root has no parent, and end() - 1 on an empty list would be invalid.
  if (components.empty()) return nullptr;
  return Find(std::vector<std::string>(components.begin(), components.end() - 1));
}

Node* Hive::Create(const std::vector<std::string>& components) {
  Node* node = &root_;
  for (const std::string& part : components) {
    // A missing child appears here as a null pointer and must be filled at once, as Find follows
    // the pointers unchecked. An existing child keeps its first spelling.
    auto& slot = node->children[Fold(part)];
    if (!slot) {
      slot = std::make_unique<Node>();
      slot->name = part;
    }
    node = slot.get();
  }
  return node;
}

// On Corrupt the tree holds whatever was read before the bad line, so the caller must not use it.
Status Hive::Parse(std::string_view text) {
  root_ = Node{};
  Node* current = nullptr;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      if (!line.ends_with(']')) return Status::Corrupt;
      std::vector<std::string> components;
      // The line has at least its two brackets, so the length cannot wrap; "[]" selects the root.
      if (SplitPath(line.substr(1, line.size() - 2), components) != Status::Ok) return Status::Corrupt;
      current = Create(components);
      continue;
    }
    if (current == nullptr) return Status::Corrupt;
    if (ParseValueLine(line, *current) != Status::Ok) return Status::Corrupt;
  }
  return Status::Ok;
}

std::string Hive::Serialize(std::string_view rootName) const {
  // The leading ';' makes Parse skip this line.
  std::string out = "; ";
  out += rootName;
  out += " (one key per [section]; edit only while no program of the suite runs)\n";
  if (!root_.values.empty()) {
    out += "[]\n";  // values of the root key itself
    SerializeValues(root_, out);
  }
  std::string path;
  SerializeChildren(root_, path, out);
  return out;
}

}  // namespace corvane::registry::detail
