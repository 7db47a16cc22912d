/*
 * Checks folders, opens and locks files and swaps their contents, reporting failures as text made
 * of the path and the system's error. The file functions do not check the folder themselves, so
 * that comes first; then a writer takes the lock and calls replace_file while holding it.
 * lock_file builds on open_regular, and both hand over a UniqueFd whose closing also drops the
 * lock.
 */
#include "platform_files/safe_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace corvane::files {
namespace {

__attribute__((format(printf, 1, 2))) std::string text(const char* format, ...) {
  char buffer[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  return buffer;
}

std::string failure(const std::string& path, int error) { return path + ": " + std::strerror(error); }

// Why an open of `path` failed, in the user's terms; errno is kept.
std::string open_failure(const std::string& path, int error) {
  // The bare error would mislead: with O_NOFOLLOW a link gives ELOOP, and a FIFO without a reader
  // gives ENXIO. lstat looks at the link itself, so the message can name the cause.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return path + " is a symbolic link";
    if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
  }
  return failure(path, error);
}

void make_folders(const std::string& path) {
  // Starts at 1 to skip the root slash: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4. Results
  // are ignored because existing folders fail too; the stat in check_private_folder reports what
  // is missing.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    (void)::mkdir(path.substr(0, i).c_str(), 0700);
  }
}

// The temporaries of `base` (a file name) in `dir` that writers left when they were killed.
void remove_left_temporaries(const std::string& dir, const std::string& base) {
  DIR* folder = ::opendir(dir.c_str());
  if (folder == nullptr) return;
  // For "image" this is "image.tmp.", which matches "image.tmp.123" but leaves "image-other.tmp.1"
  // alone.
  const std::string prefix = base + ".tmp.";
  while (const dirent* entry = ::readdir(folder)) {
    // unlinkat removes a link itself, never what it points to; a folder of that name stays.
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) (void)::unlinkat(::dirfd(folder), entry->d_name, 0);
  }
  ::closedir(folder);
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &o) {
    reset();
    fd_ = o.release();
  }
  return *this;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  passwd entry{};
  passwd* found = nullptr;
  // The strings of entry point into this buffer, so it must live until pw_dir is copied into the
  // result.
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      entry.pw_dir != nullptr && entry.pw_dir[0] == '/')
    return entry.pw_dir;
  return {};
}

std::string check_private_folder(const std::string& path, bool create) {
  if (path.empty()) return "no folder given";
  if (path[0] != '/') return "\"" + path + "\" is not an absolute path";
  // Comes after the absolute-path test, so nothing is created relative to the current directory.
  if (create) make_folders(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return failure(path, errno);
  if (!S_ISDIR(st.st_mode)) return path + " is not a folder";
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return text("folder %s belongs to another user (uid %u)", path.c_str(), static_cast<unsigned>(st.st_uid));
  // The sticky bit earns no exception: 01777 has both write bits and is refused, while 0755 has
  // neither and passes.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return text("folder %s can be written by other users (mode %04o)", path.c_str(), st.st_mode & 07777);
  return {};
}

UniqueFd open_regular(const std::string& path, int flags, unsigned mode, std::string& problem, Opened* status) {
  Opened ignored{};
  Opened& result = status != nullptr ? *status : ignored;
  problem.clear();
  // Non-blocking: an open of a FIFO for reading would otherwise wait for a writer for ever.
  UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (!fd.valid()) {
    const int error = errno;
    if (error == ENOENT && (flags & O_CREAT) == 0) {
      result = Opened::Missing;
    } else {
      problem = open_failure(path, error);
      // The status is read off the wording of open_failure, so these endings must change together
      // with its messages.
      result = problem.ends_with(" is a symbolic link") || problem.ends_with(" is not a regular file") ? Opened::Refused
                                                                                                       : Opened::Failed;
    }
    errno = error;
    return fd;
  }
  struct stat st {};
  // Asks the descriptor, not the path, so the file checked is the file opened even if the name
  // changes meanwhile. Read-only opens of a folder or a FIFO succeed and are caught here.
  if (::fstat(fd.get(), &st) != 0) {
    problem = failure(path, errno);
    result = Opened::Failed;
    return {};
  }
  if (!S_ISREG(st.st_mode)) {
    problem = path + " is not a regular file";
    result = Opened::Refused;
    return {};
  }
  const int state = ::fcntl(fd.get(), F_GETFL);
  if (state != -1) (void)::fcntl(fd.get(), F_SETFL, state & ~O_NONBLOCK);
  result = Opened::Ok;
  return fd;
}

UniqueFd lock_file(const std::string& path, int how, std::string& problem, Opened* status) {
  // Closed to others: anyone who could open it could hold the lock for ever.
  UniqueFd fd = open_regular(path, O_RDWR | O_CREAT, 0600, problem, status);
  if (!fd.valid()) return fd;
  // A signal restarts the wait. EWOULDBLOCK leaves problem as open_regular cleared it, which tells
  // a held lock from a real error; the status is Failed for both.
  while (::flock(fd.get(), how) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) problem = failure(path, error);
    if (status != nullptr) *status = Opened::Failed;
    errno = error;
    return {};
  }
  return fd;
}

bool replace_file(const std::string& target, std::span<const std::uint8_t> bytes, unsigned mode, std::string& problem) {
  problem.clear();
  const std::size_t slash = target.rfind('/');
  // "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".".
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  remove_left_temporaries(dir, target.substr(slash == std::string::npos ? 0 : slash + 1));

  std::string temp = target + ".tmp.XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));  // O_EXCL with a name nobody can guess
  if (!fd.valid()) {
    problem = failure(target + ".tmp.*", errno);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool ok = done == bytes.size();
  if (!ok) problem = failure(temp, errno != 0 ? errno : EIO);
  // mkostemp made the file with mode 0600, so it stays closed to others until here. The sync
  // precedes the rename, or a crash could leave the target's name on incomplete data.
  if (ok && (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0 || ::fsync(fd.get()) != 0)) {
    ok = false;
    problem = failure(temp, errno);
  }
  fd.reset();
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    problem = failure(target, errno);
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto escape = [&](unsigned char c) {
    switch (c) {
      case '\n': out += "\\n"; return;
      case '\t': out += "\\t"; return;
      case '\r': out += "\\r"; return;
      case '\\': out += "\\\\"; return;
    }
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A whole UTF-8 sequence is kept unless it encodes a C1 control (U+0080 to U+009F).
    const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    bool sequence = length != 0 && i + length <= text.size();
    std::uint32_t code = length == 2 ? c & 0x1Fu : length == 3 ? c & 0x0Fu : c & 0x07u;
    // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
    for (std::size_t k = 1; sequence && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      sequence = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3Fu);
    }
    // A code below this would have fitted a shorter form: E0 80 80 decodes to 0, under 0x800, and
    // is refused as overlong.
    const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    sequence = sequence && code >= smallest && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF) && (code < 0x80 || code > 0x9F);
    if (sequence) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      // Only one byte is consumed, so the next is judged afresh: C2 9B becomes \xC2 and then \x9B.
      escape(c);
      ++i;
    }
  }
  return out;
}

}  // namespace corvane::files
