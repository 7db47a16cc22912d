#include "OxaDlabProfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace oxadl {
namespace {

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool WriteAll(int fd, const std::string& data) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ProfileFile::Status ProfileFile::Load(const std::string& path, std::string& why) {
  lines_.clear();
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    why = "it is not a file";
    return Status::Damaged;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    why = std::strerror(errno);
    return errno == ENOENT ? Status::Missing : Status::Damaged;
  }
  std::string content;
  content.resize(kMaxFileSize + 1);
  file.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<std::size_t>(file.gcount()));
  if (content.size() > kMaxFileSize) {
    why = "larger than " + std::to_string(kMaxFileSize) + " bytes";
    return Status::Damaged;
  }
  if (content.find('\0') != std::string::npos) {
    why = "it holds binary data";
    return Status::Damaged;
  }
  std::vector<Line> lines;
  std::string section;
  std::istringstream in(content);
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    const bool crlf = !text.empty() && text.back() == '\r';
    if (crlf) text.pop_back();
    const std::string where = "line " + std::to_string(number);
    if (text.size() > kMaxLine) {
      why = where + " is longer than " + std::to_string(kMaxLine) + " characters";
      return Status::Damaged;
    }
    Line line{text, section, {}, false, crlf};
    const std::string trimmed = Trimmed(text);
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') {
      // blank or comment
    } else if (trimmed[0] == '[') {
      if (trimmed.back() != ']' || trimmed.size() < 3) {
        why = where + " is no section header";
        return Status::Damaged;
      }
      section = Trimmed(trimmed.substr(1, trimmed.size() - 2));
      line.section = section;
      line.header = true;
    } else {
      const auto equals = trimmed.find('=');
      if (equals == std::string::npos || equals == 0 || section.empty()) {
        why = where + " is no \"key=value\" line of a section";
        return Status::Damaged;
      }
      line.key = Trimmed(trimmed.substr(0, equals));
    }
    lines.push_back(std::move(line));
  }
  lines_ = std::move(lines);
  return Status::Read;
}

std::string ProfileFile::Get(const std::string& section, const std::string& key, const std::string& fallback,
                             std::size_t room) const {
  std::string value = fallback;
  for (const Line& line : lines_)
    if (!line.key.empty() && SameText(line.section, section) && SameText(line.key, key)) {
      value = Trimmed(line.text.substr(line.text.find('=') + 1));
      break;
    }
  if (room == 0) return {};
  if (value.size() > room - 1) value.resize(room - 1);
  return value;
}

void ProfileFile::Set(const std::string& section, const std::string& key, const std::string& value) {
  Line made{key + "=" + value, section, key, false};
  std::size_t insertAt = lines_.size();
  bool sectionFound = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (!SameText(lines_[i].section, section)) continue;
    if (!lines_[i].key.empty() && SameText(lines_[i].key, key)) {
      lines_[i].text = lines_[i].key + "=" + value;  // the key keeps its spelling
      return;
    }
    sectionFound = true;
    made.section = lines_[i].section;
    // After the section's last key (blank lines and comments behind it stay behind it).
    if (lines_[i].header || !lines_[i].key.empty()) insertAt = i + 1;
  }
  if (!sectionFound) {
    lines_.push_back(Line{"[" + section + "]", section, {}, true});
    insertAt = lines_.size();
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(made));
}

bool ProfileFile::Save(const std::string& path, std::string& why) const {
  std::string content;
  for (const Line& line : lines_) content += line.text + (line.crlf ? "\r\n" : "\n");
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  const bool written = fchmod(fd, 0644) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
  const int error = errno;
  if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
    why = std::strerror(written ? errno : error);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  const std::string program(path, static_cast<std::size_t>(n));
  return program.substr(0, program.find_last_of('/') + 1);
}

}  // namespace oxadl
