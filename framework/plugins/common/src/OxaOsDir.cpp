/*
 * Lists a directory into a heap array of fixed-layout records, optionally filtered and sorted by
 * the caller's callbacks. The scan passes each name through the filter and into a Listing, which
 * owns the records until Release hands the array to the caller. A scan that fails midway returns
 * -1 with errno set, and the Listing's destructor frees what was gathered. A returned array goes
 * back through OxaOsFreeScanDir with the count the scan gave.
 */
#include "oxaplugin/OxaOsDir.h"

#include <dirent.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// The record is shared between the core and whoever reads a listing: keep its layout fixed.
static_assert(offsetof(OxaOsDirEntry, d_name) == 0);
static_assert(offsetof(OxaOsDirEntry, d_ino) == 264);
static_assert(offsetof(OxaOsDirEntry, d_namlen) == 268);
static_assert(offsetof(OxaOsDirEntry, d_reclen) == 270);
static_assert(sizeof(OxaOsDirEntry) == 272);

namespace {

constexpr std::size_t kInitialRoom = 255;
// One byte of the field is kept for the terminator.
constexpr std::size_t kMaxName = sizeof(OxaOsDirEntry::d_name) - 1;

// qsort hands over pointers to the array's elements, which are entry pointers.
int CompareThrough(const void* a, const void* b, void* compare) {
  // The comparator takes pointers to entry pointers, which is what qsort_r passes, so only
  // constness is added.
  auto entry = [](const void* p) { return const_cast<const OxaOsDirEntry**>(static_cast<const OxaOsDirEntry* const*>(p)); };
  return reinterpret_cast<OxaOsScanCompare>(compare)(entry(a), entry(b));
}

class Listing {
 public:
  // Frees the records on the failure paths; after Release entries_ is null and nothing is freed
  // here.
  ~Listing() {
    if (entries_ != nullptr) OxaOsFreeScanDir(entries_, static_cast<int>(count_));
  }

  [[nodiscard]] bool Add(const char* name) {
    const std::size_t length = std::strlen(name);
    if (length > kMaxName) return true;  // cannot be named in the record; not a file of ours
    if (count_ == room_ && !Grow()) return false;
    // Zeroed memory terminates the copied name and leaves d_ino at 0.
    auto* entry = static_cast<OxaOsDirEntry*>(std::calloc(1, sizeof(OxaOsDirEntry)));
    if (entry == nullptr) return false;
    std::memcpy(entry->d_name, name, length);
    entry->d_namlen = static_cast<std::uint16_t>(length);
    entry->d_reclen = sizeof(OxaOsDirEntry);
    entries_[count_++] = entry;
    return true;
  }

  // Hands the array over: shrunk to the count and sorted; null when empty.
  [[nodiscard]] int Release(OxaOsDirEntry*** out, OxaOsScanCompare compare) {
    if (count_ == 0) {
      std::free(entries_);
      entries_ = nullptr;
      *out = nullptr;
      return 0;
    }
    // If shrinking fails, the old block is still valid and is handed over at its larger size.
    if (void* shrunk = std::realloc(entries_, count_ * sizeof(OxaOsDirEntry*))) entries_ = static_cast<OxaOsDirEntry**>(shrunk);
    if (compare != nullptr) qsort_r(entries_, count_, sizeof(OxaOsDirEntry*), &CompareThrough, reinterpret_cast<void*>(compare));
    *out = entries_;
    entries_ = nullptr;
    return static_cast<int>(count_);
  }

 private:
  // Room goes 0, 255, 510, 1020. When realloc fails the old array stays in entries_, so the
  // destructor can still free it.
  [[nodiscard]] bool Grow() {
    const std::size_t room = room_ == 0 ? kInitialRoom : room_ * 2;
    void* grown = std::realloc(entries_, room * sizeof(OxaOsDirEntry*));
    if (grown == nullptr) return false;
    entries_ = static_cast<OxaOsDirEntry**>(grown);
    room_ = room;
    return true;
  }

  OxaOsDirEntry** entries_ = nullptr;
  std::size_t count_ = 0;
  std::size_t room_ = 0;
};

}  // namespace

extern "C" {

int OxaOsScanDir(const char* directory, OxaOsDirEntry*** entries, OxaOsScanSelect select, OxaOsScanCompare compare) {
  if (directory == nullptr || entries == nullptr) {
    errno = EINVAL;
    return -1;
  }
  *entries = nullptr;
  if (std::strlen(directory) > kOxaOsScanDirMaxText) {
    errno = ENAMETOOLONG;
    return -1;
  }
  DIR* dir = opendir(directory[0] == '\0' ? "." : directory);
  if (dir == nullptr) return -1;
  Listing listing;
  bool ok = true;
  int readError = 0;
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* found = readdir(dir);
    if (found == nullptr) {
      readError = errno;
      break;
    }
    OxaOsDirEntry probe{};
    const std::size_t length = std::strlen(found->d_name);
    // The filter sees a stack copy, so rejected names cost no allocation. Names too long for the
    // record skip it and are dropped by Add.
    if (select != nullptr && length <= kMaxName) {
      std::memcpy(probe.d_name, found->d_name, length);
      probe.d_namlen = static_cast<std::uint16_t>(length);
      probe.d_reclen = sizeof(OxaOsDirEntry);
      if (select(&probe) == 0) continue;
    }
    if (!listing.Add(found->d_name)) {
      ok = false;
      break;
    }
  }
  // Closed before errno is set below, since closedir may change errno.
  closedir(dir);
  if (!ok) {
    errno = ENOMEM;
    return -1;
  }
  if (readError != 0) {
    errno = readError;
    return -1;
  }
  return listing.Release(entries, compare);
}

// Compares without regard to case: "B" against "a" gives 98 - 97 = 1, and "ab" sorts before "abc"
// because its terminator is 0. The bytes are read as unsigned because tolower does not accept
// negative char values.
int OxaOsAlphaSort(const OxaOsDirEntry** a, const OxaOsDirEntry** b) {
  const auto* x = reinterpret_cast<const unsigned char*>((*a)->d_name);
  const auto* y = reinterpret_cast<const unsigned char*>((*b)->d_name);
  for (;; ++x, ++y) {
    const int cx = std::tolower(*x), cy = std::tolower(*y);
    if (cx != cy || cx == 0) return cx - cy;
  }
}

void OxaOsFreeScanDir(OxaOsDirEntry** entries, int count) {
  if (entries == nullptr) return;
  for (int i = 0; i < count; ++i) std::free(entries[i]);
  std::free(entries);
}

}  // extern "C"
