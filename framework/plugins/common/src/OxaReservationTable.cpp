#include "oxaplugin/OxaReservationTable.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <platform_files/safe_files.h>

static_assert(std::atomic_ref<unsigned char>::is_always_lock_free,
              "the bytes are shared between processes: their atomics must not need a lock");

namespace {

constexpr std::size_t kMaxNameLength = 128;
// Far above any plug-in's table; keeps a wrong dimension from mapping a huge file.
constexpr std::size_t kMaxTableBytes = std::size_t{1} << 20;

bool IsValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string Failure(const std::string& path, int error) { return path + ": " + std::strerror(error); }

// "(mode 0777)", "(mode 1777)" for the permission and special bits of `st`.
std::string Mode(const struct stat& st) {
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return std::string(" (mode ") + octal + ")";
}

std::string Uid(const struct stat& st) { return " (uid " + std::to_string(st.st_uid) + ")"; }

// A folder given by the environment: ours or the system's, and where others may write, one
// that keeps them from replacing our files (sticky). The table file itself is checked too.
std::string CheckGivenFolder(const std::string& path, const char* variable) {
  if (path[0] != '/') return std::string(variable) + " (" + path + ") is not an absolute path";
  (void)mkdir(path.c_str(), 0700);  // a private runtime folder may not exist yet
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return Failure("folder " + path, errno);
  if (!S_ISDIR(st.st_mode)) return path + " is not a folder";
  if (st.st_uid != geteuid() && st.st_uid != 0) return "folder " + path + " belongs to another user" + Uid(st);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
    return "folder " + path + " can be written by other users" + Mode(st);
  return {};
}

// Our own folder when the environment names none: made by us, for us alone. A folder of that
// name that someone else made first is refused, never used.
std::string CheckOwnFolder(const std::string& path) {
  (void)mkdir(path.c_str(), 0700);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return Failure("folder " + path, errno);
  if (!S_ISDIR(st.st_mode)) return path + " is not a folder";
  if (st.st_uid != geteuid()) return "folder " + path + " belongs to another user" + Uid(st);
  if ((st.st_mode & 077) != 0) return "folder " + path + " is open to other users" + Mode(st);
  return {};
}

// The user's runtime folder into `folder`; the reason it cannot be used, or "".
std::string RuntimeFolder(std::string& folder) {
  for (const char* variable : {"OXADAQ_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] == '\0') continue;
    folder = value;
    return CheckGivenFolder(folder, variable);
  }
  const char* tmp = std::getenv("TMPDIR");
  folder = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/oxadaq-" + std::to_string(geteuid());
  return CheckOwnFolder(folder);
}

// What makes an opened table file unsafe to share, or "".
std::string CheckTableFile(int fd, const std::string& path, std::size_t size) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return Failure(path, errno);
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
  if (st.st_uid != geteuid())
    return path + " belongs to another user" + Uid(st);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return path + " can be written by other users" + Mode(st);
  // A new file is sized by whoever opens it first (the same size for all, so no harm when two
  // do); mapping past the end of a shorter file would fault on access.
  if (st.st_size == 0 && ftruncate(fd, static_cast<off_t>(size)) != 0)
    return Failure(path, errno);
  if (st.st_size != 0 && static_cast<std::size_t>(st.st_size) != size)
    return path + " holds " + std::to_string(st.st_size) + " bytes, not " + std::to_string(size) +
           " (a table of other dimensions)";
  return {};
}

// Why an open of the table file failed, in the user's terms.
std::string OpenFailure(const std::string& path, int error) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return path + " is a symbolic link";
    if (st.st_uid != geteuid())
      return path + " belongs to another user" + Uid(st);
  }
  return Failure(path, error);
}

}  // namespace

COxaReservationTable::COxaReservationTable(std::string_view name, std::int32_t devices, std::int32_t kinds)
    : devices_(devices > 0 ? devices : 0), kinds_(kinds > 0 ? kinds : 0) {
  size_ = static_cast<std::size_t>(devices_) * static_cast<std::size_t>(kinds_);
  if (size_ > kMaxTableBytes) {
    devices_ = kinds_ = 0;
    size_ = 0;
  }
  held_.assign(size_, false);
  if (size_ == 0) return;
  problem_ = Open(name);
  if (problem_.empty()) {
    ClearStaleBytes();
    return;
  }
  // Loud, not only traced: without its table the plug-in reserves nothing at all.
  std::fprintf(stderr, "OxaDaq: reservation table refused: %s; no subsystem of this plug-in can be reserved\n",
               corvane::files::printable(problem_).c_str());
}

std::string COxaReservationTable::Open(std::string_view name) {
  if (!IsValidName(name)) return "invalid table name \"" + std::string(name.substr(0, kMaxNameLength)) + "\"";
  std::string folder;
  if (std::string problem = RuntimeFolder(folder); !problem.empty()) return problem;
  path_ = folder + "/oxadaq-resv-" + std::string(name);

  // Non-blocking, so that a FIFO planted in its place cannot hold us up before it is refused.
  const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return OpenFailure(path_, errno);
  if (std::string problem = CheckTableFile(fd, path_, size_); !problem.empty()) {
    close(fd);
    return problem;
  }
  void* map = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    const int error = errno;
    close(fd);
    return Failure(path_, error);
  }
  fd_ = fd;
  bytes_ = static_cast<unsigned char*>(map);
  return {};
}

// Bytes left set by processes that died: nobody holds their lock any more.
void COxaReservationTable::ClearStaleBytes() {
  for (std::size_t slot = 0; slot < size_; ++slot) {
    std::atomic_ref<unsigned char> byte(bytes_[slot]);
    if (byte.load(std::memory_order_acquire) == 0) continue;
    int error = 0;
    const auto s = static_cast<std::ptrdiff_t>(slot);
    if (!LockSlot(s, F_WRLCK, error)) continue;  // a living holder
    byte.store(0, std::memory_order_release);
    (void)LockSlot(s, F_UNLCK, error);
  }
}

COxaReservationTable::~COxaReservationTable() {
  // The file stays: removing it could split later processes over two files.
  if (fd_ < 0) return;
  for (std::size_t slot = 0; slot < size_; ++slot) {
    if (held_[slot]) std::atomic_ref<unsigned char>(bytes_[slot]).store(0, std::memory_order_release);
  }
  munmap(bytes_, size_);
  close(fd_);  // drops this table's locks
}

bool COxaReservationTable::LockSlot(std::ptrdiff_t slot, short type, int& error) const {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(slot);
  lock.l_len = 1;
  // Locks of the open file description, not of the process: two tables in one process exclude
  // each other, and closing some other descriptor of the file drops nothing.
  if (fcntl(fd_, F_OFD_SETLK, &lock) == 0) return true;
  error = errno;
  return false;
}

std::ptrdiff_t COxaReservationTable::Slot(std::int32_t device, std::int32_t kind, OxaReservation& why) const {
  if (device < 0 || device >= devices_) {
    why = OxaReservation::BadDevice;
    return -1;
  }
  if (kind < 0 || kind >= kinds_) {
    why = OxaReservation::BadKind;
    return -1;
  }
  why = OxaReservation::Ok;
  return static_cast<std::ptrdiff_t>(device) * kinds_ + kind;
}

OxaReservation COxaReservationTable::Acquire(std::int32_t device, std::int32_t kind) {
  OxaReservation why{};
  const std::ptrdiff_t slot = Slot(device, kind, why);
  if (slot < 0) return why;
  if (fd_ < 0) return OxaReservation::Unavailable;
  const std::lock_guard<std::mutex> hold(mutex_);
  if (held_[slot]) return OxaReservation::Busy;
  int error = 0;
  if (!LockSlot(slot, F_WRLCK, error))
    return error == EAGAIN || error == EACCES ? OxaReservation::Busy : OxaReservation::Unavailable;
  // The byte may still be 1 from a holder that died: the lock says it is ours now.
  std::atomic_ref<unsigned char>(bytes_[slot]).store(1, std::memory_order_release);
  held_[slot] = true;
  return OxaReservation::Ok;
}

OxaReservation COxaReservationTable::Release(std::int32_t device, std::int32_t kind) {
  OxaReservation why{};
  const std::ptrdiff_t slot = Slot(device, kind, why);
  if (slot < 0 || fd_ < 0) return why;
  const std::lock_guard<std::mutex> hold(mutex_);
  int error = 0;
  // Held here, or held by nobody (a stale byte): ours to clear. The byte goes before the lock,
  // so that whoever takes the lock next finds it clear.
  if (held_[slot] || LockSlot(slot, F_WRLCK, error)) {
    std::atomic_ref<unsigned char>(bytes_[slot]).store(0, std::memory_order_release);
    (void)LockSlot(slot, F_UNLCK, error);
    held_[slot] = false;
  }
  return OxaReservation::Ok;
}

bool COxaReservationTable::IsReserved(std::int32_t device, std::int32_t kind) const {
  OxaReservation why{};
  const std::ptrdiff_t slot = Slot(device, kind, why);
  if (slot < 0 || fd_ < 0) return false;
  const std::lock_guard<std::mutex> hold(mutex_);
  if (held_[slot]) return true;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(slot);
  lock.l_len = 1;
  return fcntl(fd_, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}
