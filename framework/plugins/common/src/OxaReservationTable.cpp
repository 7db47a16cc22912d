#include "oxaplugin/OxaReservationTable.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "oxaplugin/OxaOs.h"

static_assert(std::atomic_ref<unsigned char>::is_always_lock_free,
              "the bytes are shared between processes: their atomics must not need a lock");

namespace {

constexpr std::size_t kMaxNameLength = 64;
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

std::string RuntimeDirectory() {
  const char* dir = std::getenv("OXADAQ_RUNTIME_DIR");
  return dir != nullptr && dir[0] != '\0' ? dir : "/dev/shm";
}

bool Flock(int fd, int how) {
  while (flock(fd, how) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

COxaReservationTable::COxaReservationTable(std::string_view name, std::int32_t devices, std::int32_t kinds)
    : devices_(devices > 0 ? devices : 0), kinds_(kinds > 0 ? kinds : 0) {
  size_ = static_cast<std::size_t>(devices_) * static_cast<std::size_t>(kinds_);
  if (size_ > kMaxTableBytes) {
    devices_ = kinds_ = 0;
    size_ = 0;
  }
  if (size_ == 0 || OpenShared(name)) return;
  // Refusing every acquisition would stop the plug-in dead; within one process the table
  // still keeps two sessions apart.
  OxaOsTrace("Reservation table '%.*s' is private to this process (%s)\n", static_cast<int>(name.size()),
             name.data(), path_.empty() ? "invalid name" : path_.c_str());
  private_ = std::make_unique<unsigned char[]>(size_);
  bytes_ = private_.get();
}

bool COxaReservationTable::OpenShared(std::string_view name) {
  if (!IsValidName(name)) return false;
  std::string dir = RuntimeDirectory();
  path_ = dir + "/oxadaq-resv-" + std::string(name);
  (void)mkdir(dir.c_str(), 0777);  // a private runtime folder may not exist yet

  // 0666 before the umask: other users' processes may share the table where the umask allows.
  int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  auto fail = [&] {
    close(fd);
    return false;
  };
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail();

  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // No other process has the table: start from zero, whatever an ended process left.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size_)) != 0) return fail();
    // Not atomic: another first process may zero it again in between, which is harmless, since
    // nobody reserves before its own open has returned.
    if (!Flock(fd, LOCK_SH)) return fail();
  } else if (errno != EWOULDBLOCK || !Flock(fd, LOCK_SH)) {
    return fail();
  }

  // Mapping past the end of a shorter file would fault on access: take only a file that
  // holds the whole table (a shorter one belongs to a table of other dimensions).
  if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) != size_) return fail();
  void* map = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return fail();
  fd_ = fd;
  bytes_ = static_cast<unsigned char*>(map);
  return true;
}

COxaReservationTable::~COxaReservationTable() {
  // The file stays: removing it could split later processes over two files, and the next
  // first process zeroes it anyway.
  if (fd_ >= 0) {
    munmap(bytes_, size_);
    close(fd_);  // drops the shared lock
  }
}

unsigned char* COxaReservationTable::Byte(std::int32_t device, std::int32_t kind, OxaReservation& why) const {
  if (device < 0 || device >= devices_) {
    why = OxaReservation::BadDevice;
    return nullptr;
  }
  if (kind < 0 || kind >= kinds_) {
    why = OxaReservation::BadKind;
    return nullptr;
  }
  why = OxaReservation::Ok;
  return bytes_ + static_cast<std::size_t>(device) * static_cast<std::size_t>(kinds_) + static_cast<std::size_t>(kind);
}

OxaReservation COxaReservationTable::Acquire(std::int32_t device, std::int32_t kind) {
  OxaReservation why{};
  unsigned char* byte = Byte(device, kind, why);
  if (byte == nullptr) return why;
  unsigned char expected = 0;
  bool won = std::atomic_ref<unsigned char>(*byte).compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
  return won ? OxaReservation::Ok : OxaReservation::Busy;
}

OxaReservation COxaReservationTable::Release(std::int32_t device, std::int32_t kind) {
  OxaReservation why{};
  unsigned char* byte = Byte(device, kind, why);
  if (byte == nullptr) return why;
  std::atomic_ref<unsigned char>(*byte).store(0, std::memory_order_release);
  return OxaReservation::Ok;
}

bool COxaReservationTable::IsReserved(std::int32_t device, std::int32_t kind) const {
  OxaReservation why{};
  unsigned char* byte = Byte(device, kind, why);
  return byte != nullptr && std::atomic_ref<unsigned char>(*byte).load(std::memory_order_acquire) != 0;
}
