// Directory listing in the manner of POSIX scandir, for the framework core's plug-in loader.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// One listed name. The layout follows the loader's directory record: the name first, then the
// entry number, the name's length and the size of the record.
struct OxaOsDirEntry {
  char d_name[261];      // at most 260 characters, always terminated
  std::uint32_t d_ino;   // always 0
  std::uint16_t d_namlen;
  std::uint16_t d_reclen;  // sizeof(OxaOsDirEntry)
};

// Keeps an entry when it answers non-zero.
typedef int (*OxaOsScanSelect)(const OxaOsDirEntry* entry);
// The order of two entries for qsort: negative, 0 or positive.
typedef int (*OxaOsScanCompare)(const OxaOsDirEntry** a, const OxaOsDirEntry** b);

// The longest directory text OxaOsScanDir accepts.
inline constexpr std::size_t kOxaOsScanDirMaxText = 255;

// Lists every entry of `directory` ("" is the current directory), "." and ".." included, keeps
// those `select` accepts (all when it is null) and sorts them with `compare` (when not null).
// Result: the number of entries, with *entries an array of that many malloc'd entries, itself
// malloc'd (release with OxaOsFreeScanDir, or free each entry and the array); 0 with *entries
// null when none is kept; -1 (errno set) for a text longer than kOxaOsScanDirMaxText, a directory
// that cannot be read, or a failed allocation, with nothing left allocated.
int OxaOsScanDir(const char* directory, OxaOsDirEntry*** entries, OxaOsScanSelect select, OxaOsScanCompare compare);

// Names compared byte by byte as unsigned characters lower-cased with tolower; the difference of
// the first pair that differs; a name that ends first sorts first.
int OxaOsAlphaSort(const OxaOsDirEntry** a, const OxaOsDirEntry** b);

// Releases what OxaOsScanDir handed out; a null array is fine.
void OxaOsFreeScanDir(OxaOsDirEntry** entries, int count);

}  // extern "C"
