#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "oxaplugin/OxaOs.h"

static_assert(sizeof(std::intptr_t) == sizeof(void*), "library handles carry a whole pointer");

void OxaOsAdviseHugePages(void* address, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(address);
  if (address == nullptr || bytes < kHuge || begin > UINTPTR_MAX - bytes) return;
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (begin + bytes) & ~(kHuge - 1);
  if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void* OxaOsMapZeroedPages(std::size_t bytes, std::size_t smallHead) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  if (bytes == 0 || bytes > SIZE_MAX - kHuge) return nullptr;
  // Over by 2 MiB, then trimmed to an aligned start, so that every whole huge page can be one.
  const std::size_t over = bytes + kHuge;
  void* mapped = mmap(nullptr, over, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (begin + kHuge - 1) & ~std::uintptr_t{kHuge - 1};
  const std::size_t head = aligned - begin;
  if (head > 0) (void)munmap(mapped, head);
  // The tail from the page after the last one used: munmap takes page-aligned addresses only.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t used = (bytes + page - 1) & ~(page - 1);
  const std::size_t reserved = (over + page - 1) & ~(page - 1);
  if (reserved - head > used) (void)munmap(reinterpret_cast<void*>(aligned + used), reserved - head - used);
  if (smallHead < bytes) OxaOsAdviseHugePages(reinterpret_cast<void*>(aligned + smallHead), bytes - smallHead);
  return reinterpret_cast<void*>(aligned);
}

void OxaOsUnmapPages(void* address, std::size_t bytes) {
  if (address != nullptr && bytes > 0) (void)munmap(address, bytes);
}

void OxaOsPopulatePages(void* address, std::size_t bytes) {
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;  // headers older than the call
#endif
  const auto begin = reinterpret_cast<std::uintptr_t>(address);
  if (address == nullptr || bytes == 0 || begin > UINTPTR_MAX - bytes) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = begin & ~(page - 1);
  const std::uintptr_t end = (begin + bytes + page - 1) & ~(page - 1);
  (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

namespace {
// The board's elements are read through types that may alias them.
using BoardWord = std::uint64_t __attribute__((may_alias));
using BoardHalfWord = std::uint32_t __attribute__((may_alias));
using BoardSample = std::uint16_t __attribute__((may_alias));

template <typename Aliased>
void CopyOneFromBoard(unsigned char* to, const unsigned char* from) {
  const auto value = __atomic_load_n(reinterpret_cast<const Aliased*>(from), __ATOMIC_RELAXED);
  std::memcpy(to, &value, sizeof value);
}
}  // namespace

void OxaOsCopyFromBoard(void* to, const void* from, std::size_t bytes) {
  // The board writes naturally aligned elements of up to a word, a word of them at a time where
  // it can: each load here is the widest aligned one that fits at its place in the board's
  // memory, so that none of them parts an element.
  auto* out = static_cast<unsigned char*>(to);
  const auto* in = static_cast<const unsigned char*>(from);
  for (std::size_t i = 0; i < bytes;) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(in + i);
    const std::size_t left = bytes - i;
    if (at % 8 == 0 && left >= 8) {
      CopyOneFromBoard<BoardWord>(out + i, in + i), i += 8;
    } else if (at % 4 == 0 && left >= 4) {
      CopyOneFromBoard<BoardHalfWord>(out + i, in + i), i += 4;
    } else if (at % 2 == 0 && left >= 2) {
      CopyOneFromBoard<BoardSample>(out + i, in + i), i += 2;
    } else {
      CopyOneFromBoard<unsigned char>(out + i, in + i), i += 1;
    }
  }
}

void OxaOsBackPagesAhead(void* address, std::size_t bytes) {
  OxaOsPopulatePages(address, bytes);
  const auto begin = reinterpret_cast<std::uintptr_t>(address);
  if (address == nullptr || bytes == 0 || begin > UINTPTR_MAX - bytes) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // The first byte of the range, then the first of every page after it.
  for (std::uintptr_t at = begin; at < begin + bytes; at = (at & ~(page - 1)) + page) {
    auto* byte = reinterpret_cast<volatile unsigned char*>(at);
    *byte = *byte;
  }
}

void OxaOsDiscardPages(void* address, std::size_t bytes) {
  const auto begin = reinterpret_cast<std::uintptr_t>(address);
  if (address == nullptr || bytes == 0 || begin > UINTPTR_MAX - bytes) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t end = (begin + bytes) & ~(page - 1);
  if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

namespace {

// Size of the trace text, terminator included: longer texts are cut.
constexpr std::size_t kTraceBuffer = 1024;

constexpr char kTraceName[] = "OXADAQ_TRACE=";
constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

// What the switch was, and the shape of the environment it was read from. setenv, putenv and
// unsetenv replace the entry they change, shift the entries after a removed one, or add one at
// the end (possibly in a moved array): a change to the switch shows as a change to the array,
// to its length, to its last entry or to the switch's own entry, all of which are looked at
// without searching the environment.
struct TraceSwitch {
  char** array = nullptr;
  std::size_t size = 0;
  const char* last = nullptr;
  std::size_t at = kNowhere;
  const char* entry = nullptr;
  bool on = false;
  bool read = false;

  [[nodiscard]] bool Holds(char** env) const {
    if (!read || env != array || env == nullptr || env[size] != nullptr) return false;
    if (size > 0 && env[size - 1] != last) return false;
    return at == kNowhere || env[at] == entry;
  }

  void Read(char** env) {
    array = env;
    size = 0;
    at = kNowhere;
    entry = nullptr;
    on = false;
    for (; env != nullptr && env[size] != nullptr; ++size) {
      if (at == kNowhere && std::strncmp(env[size], kTraceName, sizeof kTraceName - 1) == 0) {
        at = size;
        entry = env[size];
        const char* value = entry + sizeof kTraceName - 1;
        on = value[0] != '\0' && std::strcmp(value, "0") != 0;
      }
    }
    last = size > 0 ? env[size - 1] : nullptr;
    read = env != nullptr;
  }
};

bool TraceEnabled() {
  // One per thread: nothing shared, and a thread asks the environment only after it changed.
  thread_local TraceSwitch seen;
  char** env = environ;
  if (!seen.Holds(env)) seen.Read(env);
  return seen.on;
}

}  // namespace

extern "C" {

int OxaOsSleep(int milliseconds) {
  if (milliseconds <= 0) return 0;
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  return 0;
}

std::uint32_t OxaOsGetTickCount(void) {
  timespec now{};
  // The boot-time clock counts suspended time too, as the tick count does on Windows.
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
  std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000u;
  return static_cast<std::uint32_t>(ms);
}

int OxaOsGetCurrentDirectory(char* buffer, int length) {
  if (length < 0 || (buffer == nullptr && length > 0)) return 0;
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  if (!cwd) return 0;
  std::size_t size = std::strlen(cwd.get());
  if (size >= static_cast<std::size_t>(INT32_MAX)) return 0;
  if (static_cast<std::size_t>(length) <= size) return static_cast<int>(size + 1);
  std::memcpy(buffer, cwd.get(), size + 1);
  return static_cast<int>(size);
}

std::intptr_t OxaOsLoadLibrary(const char* path) {
  // A null path would hand back the program itself, which is not a library to load.
  if (path == nullptr || path[0] == '\0') return -1;
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    (void)dlerror();  // read and dropped, so that it does not linger for the next caller
    return -1;
  }
  return reinterpret_cast<std::intptr_t>(handle);
}

void* OxaOsGetSymbol(std::intptr_t library, const char* name) {
  if (library <= 0 || name == nullptr) return nullptr;
  void* symbol = dlsym(reinterpret_cast<void*>(library), name);
  if (symbol == nullptr) (void)dlerror();
  return symbol;
}

int OxaOsFreeLibrary(std::intptr_t library) {
  if (library <= 0) return 0;
  if (dlclose(reinterpret_cast<void*>(library)) != 0) {
    (void)dlerror();
    return 0;
  }
  return 1;
}

int OxaOsTraceEnabled(void) { return TraceEnabled() ? 1 : 0; }

void OxaOsTrace(const char* format, ...) {
  if (format == nullptr || !TraceEnabled()) return;
  char text[kTraceBuffer];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n <= 0) return;
  std::size_t size = std::strlen(text);
  // One write per trace, so that lines from several threads do not mix.
  const char* p = text;
  while (size > 0) {
    ssize_t done = write(STDERR_FILENO, p, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    p += done;
    size -= static_cast<std::size_t>(done);
  }
}

}  // extern "C"
