/*
 * Keeps one settings document in memory and finds the running program's folder. Load replaces the
 * document only after the size, binary and flaw checks pass, Get and Set work on that copy, and
 * nothing reaches the disk until Save is called.
 */
#include "OxaDlabProfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace oxadl {
namespace {

constexpr vcl::IniDocument::Rules kRules{
    .hashComments = true, .unquote = false, .ownLineEnds = true, .blankBeforeSection = false, .repeatsJoin = true};

// write may take only part of the data or be interrupted by a signal, so it is repeated from
// `done` until all bytes are out.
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

ProfileFile::ProfileFile() : document_(vcl::IniDocument::Parse({}, kRules)) {}

ProfileFile::Status ProfileFile::Load(const std::string& path, std::string& why) {
  // Emptied first, so that after Missing or Damaged, Get does not answer from an earlier load.
  document_ = vcl::IniDocument::Parse({}, kRules);
  struct stat info {};
  // Opening a pipe could block, so it is refused here. A failed stat is left to the open below.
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
  // One byte beyond the limit is asked for: 65536 bytes pass, while a count of 65537 shows the
  // file is too large.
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
  vcl::IniDocument document = vcl::IniDocument::Parse(content, kRules);
  if (std::string flaw = document.Flaw(kMaxLine); !flaw.empty()) {
    why = std::move(flaw);
    return Status::Damaged;
  }
  document_ = std::move(document);
  return Status::Read;
}

std::string ProfileFile::Get(const std::string& section, const std::string& key, const std::string& fallback,
                             std::size_t room) const {
  std::string value = fallback;
  (void)document_.Find(section, key, value);
  // At room 0, `room - 1` would wrap to the largest size and cut nothing.
  if (room == 0) return {};
  if (value.size() > room - 1) value.resize(room - 1);
  return value;
}

void ProfileFile::Set(const std::string& section, const std::string& key, const std::string& value) {
  document_.Set(section, key, value);
}

bool ProfileFile::Save(const std::string& path, std::string& why) const {
  const std::string content = document_.Text();
  // The temporary file sits in the target's folder because rename cannot cross file systems.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  // mkstemp creates the file for its owner alone, so the mode is widened. fsync comes before the
  // rename, so that the new name does not stand for data still unwritten.
  const bool written = fchmod(fd, 0644) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
  // Kept now, since close may change errno.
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
