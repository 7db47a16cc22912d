// The free functions of the plug-ins' OS layer: sleep, ticks, current directory, libraries, trace,
// huge-page advice, mapped and populated pages.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedTrace.h"
#include "oxaplugin/OxaOs.h"

namespace {

namespace fs = std::filesystem;

static_assert(std::is_same_v<decltype(OxaOsLoadLibrary(nullptr)), std::intptr_t>);
static_assert(sizeof(std::intptr_t) == sizeof(void*));

TEST(OxaOsFunctions, SleepAndTicks) {
  EXPECT_EQ(OxaOsSleep(0), 0);
  EXPECT_EQ(OxaOsSleep(-5), 0);
  std::uint32_t before = OxaOsGetTickCount();
  EXPECT_EQ(OxaOsSleep(20), 0);
  std::uint32_t elapsed = OxaOsGetTickCount() - before;  // unsigned: right across a wrap too
  EXPECT_GE(elapsed, 19u);  // a sleep lasts at least its time; both readings are cut to ms
}

// The address ranges of this process's mappings between from and to that carry the huge-page
// advice ("hg" among their flags).
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> AdvisedRanges(std::uintptr_t from, std::uintptr_t to) {
  std::ifstream smaps("/proc/self/smaps");
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> advised;
  std::uintptr_t begin = 0, end = 0;
  for (std::string line; std::getline(smaps, line);) {
    if (unsigned long b = 0, e = 0; std::sscanf(line.c_str(), "%lx-%lx ", &b, &e) == 2) {
      begin = b;
      end = e;
    } else if (line.rfind("VmFlags:", 0) == 0 && (line + " ").find(" hg ") != std::string::npos && begin < to && end > from) {
      advised.emplace_back(std::max(begin, from), std::min(end, to));
    }
  }
  return advised;
}

// Whether this system backs memory with huge pages when asked (or always).
bool HugePagesOnRequest() {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  return std::getline(mode, modes) && modes.find("[never]") == std::string::npos;
}

// Only the whole 2 MiB stretches inside the range are advised, and no byte changes; a range
// holding none, or none at all, is left alone.
TEST(OxaOsFunctions, HugePageAdviceCoversTheWholeStretchesInsideAndChangesNoByte) {
  if (!HugePagesOnRequest()) GTEST_SKIP() << "no huge pages on request here";
  constexpr std::uintptr_t kMiB = 1 << 20;
  constexpr std::size_t kSpan = 12 * kMiB;
  void* mapped = mmap(nullptr, kSpan, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const auto base = (reinterpret_cast<std::uintptr_t>(mapped) + 2 * kMiB - 1) & ~(2 * kMiB - 1);  // 2 MiB-aligned, 10 MiB after
  auto* bytes = reinterpret_cast<unsigned char*>(base);
  for (std::size_t i = 0; i < 8 * kMiB; i += 4096) bytes[i] = static_cast<unsigned char>(i >> 12);
  struct Case {
    std::uintptr_t offset, size;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> advised;  // offsets from base
  };
  const Case cases[] = {
      {kMiB / 2, 3 * kMiB, {}},                   // [0.5, 3.5): no whole stretch
      {kMiB, kMiB, {}},                           // under 2 MiB
      {4096, 6 * kMiB + 8192, {{2 * kMiB, 6 * kMiB}}},  // [~0, ~6): the stretches 2-4 and 4-6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " + " << c.size);
    OxaOsAdviseHugePages(bytes + c.offset, c.size);
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> advised;
    for (const auto& [b, e] : AdvisedRanges(base, base + 8 * kMiB)) advised.emplace_back(b - base, e - base);
    EXPECT_EQ(advised, c.advised);
  }
  OxaOsAdviseHugePages(nullptr, 8 * kMiB);
  for (std::size_t i = 0; i < 8 * kMiB; i += 4096) ASSERT_EQ(bytes[i], static_cast<unsigned char>(i >> 12)) << i;
  munmap(mapped, kSpan);
}

// Mapped pages ask for huge pages from the first 2 MiB boundary at or past their small head on.
TEST(OxaOsFunctions, MappedPagesKeepTheirHeadInSmallPages) {
  if (!HugePagesOnRequest()) GTEST_SKIP() << "no huge pages on request here";
  constexpr std::size_t kMiB = 1 << 20;
  constexpr std::size_t kBytes = 9 * kMiB;
  const std::pair<std::size_t, std::vector<std::pair<std::uintptr_t, std::uintptr_t>>> cases[] = {
      {0, {{0, 8 * kMiB}}},
      {4096, {{2 * kMiB, 8 * kMiB}}},
      {2 * kMiB, {{2 * kMiB, 8 * kMiB}}},
      {2 * kMiB + 1, {{4 * kMiB, 8 * kMiB}}},
      {kBytes, {}},
  };
  for (const auto& [head, expected] : cases) {
    SCOPED_TRACE(head);
    auto* pages = static_cast<unsigned char*>(OxaOsMapZeroedPages(kBytes, head));
    ASSERT_NE(pages, nullptr);
    const auto at = reinterpret_cast<std::uintptr_t>(pages);
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> advised;
    for (const auto& [b, e] : AdvisedRanges(at, at + kBytes)) advised.emplace_back(b - at, e - at);
    EXPECT_EQ(advised, expected);
    OxaOsUnmapPages(pages, kBytes);
  }
}

// Whether some mapping of this process covers any of [from, to).
bool Mapped(std::uintptr_t from, std::uintptr_t to) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (unsigned long b = 0, e = 0; std::sscanf(line.c_str(), "%lx-%lx ", &b, &e) == 2 && b < to && e > from) return true;
  return false;
}

// Mapped pages come zeroed and 2 MiB-aligned, hold what is written, and are gone once handed
// back, with what was reserved around them; nothing is mapped for no bytes or a size past the address space.
TEST(OxaOsFunctions, MappedPagesAreZeroedAlignedAndHandedBackWhole) {
  EXPECT_EQ(OxaOsMapZeroedPages(0), nullptr);
  EXPECT_EQ(OxaOsMapZeroedPages(SIZE_MAX - 4096), nullptr);
  for (const std::size_t bytes : {std::size_t{4096}, std::size_t{5} << 20, (std::size_t{3} << 20) + 123}) {
    SCOPED_TRACE(bytes);
    auto* pages = static_cast<unsigned char*>(OxaOsMapZeroedPages(bytes));
    ASSERT_NE(pages, nullptr);
    const auto at = reinterpret_cast<std::uintptr_t>(pages);
    EXPECT_EQ(at % (2 << 20), 0u);
    for (std::size_t i = 0; i < bytes; i += 1000) ASSERT_EQ(pages[i], 0) << i;
    pages[bytes - 1] = 0xA5;
    EXPECT_EQ(pages[bytes - 1], 0xA5);
    OxaOsUnmapPages(pages, bytes);
    // The page after the last one used was reserved too, so that the start could be aligned.
    const std::uintptr_t used = (bytes + 4095) & ~std::uintptr_t{4095};
    EXPECT_FALSE(Mapped(at, at + used + 4096));
  }
  OxaOsUnmapPages(nullptr, 4096);
}

// Populated pages are there before anything is written (every page the range touches, a range
// that starts or ends inside a page included) and still read as zeroes.
TEST(OxaOsFunctions, PopulatedPagesAreResidentAndZeroed) {
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kBytes = 64 * kPage + 100;  // the last page partly used
  struct Case {
    std::size_t offset, size;
  };
  for (const Case c : {Case{0, kPage}, Case{kPage + 1, 1}, Case{3 * kPage - 1, 2}, Case{10 * kPage + 7, 20 * kPage}, Case{60 * kPage, kBytes - 60 * kPage}}) {
    SCOPED_TRACE(testing::Message() << c.offset << " + " << c.size);
    auto* pages = static_cast<unsigned char*>(OxaOsMapZeroedPages(kBytes));
    ASSERT_NE(pages, nullptr);
    const std::size_t mappedPages = (kBytes + kPage - 1) / kPage;
    std::vector<unsigned char> resident(mappedPages);
    OxaOsPopulatePages(pages + c.offset, c.size);
    ASSERT_EQ(mincore(pages, kBytes, resident.data()), 0);
    if ((resident[c.offset / kPage] & 1) == 0) {
      OxaOsUnmapPages(pages, kBytes);
      GTEST_SKIP() << "this system populates no pages on request";
    }
    for (std::size_t p = c.offset / kPage; p <= (c.offset + c.size - 1) / kPage; ++p) EXPECT_EQ(resident[p] & 1, 1) << "page " << p;
    for (std::size_t i = 0; i < kBytes; i += 512) ASSERT_EQ(pages[i], 0) << i;
    OxaOsUnmapPages(pages, kBytes);
  }
  OxaOsPopulatePages(nullptr, kPage);
}

// Pages backed ahead keep what they hold, and nothing outside the range is touched: it ends at
// a page that takes no access at all.
TEST(OxaOsFunctions, PagesBackedAheadKeepTheirBytesAndTheRange) {
  constexpr std::size_t kPage = 4096;
  struct Case {
    std::size_t offset, size;
  };
  for (const Case c : {Case{0, 3 * kPage}, Case{kPage + 1, 2 * kPage - 1}, Case{3 * kPage - 1, 1}, Case{5, 0}}) {
    SCOPED_TRACE(testing::Message() << c.offset << " + " << c.size);
    void* mapped = mmap(nullptr, 4 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(mapped);
    ASSERT_EQ(mprotect(bytes + 3 * kPage, kPage, PROT_NONE), 0);
    for (std::size_t i = 0; i < 2 * kPage; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);  // the third page stays zero
    OxaOsBackPagesAhead(bytes + c.offset, c.size);
    for (std::size_t i = 0; i < 3 * kPage; ++i) ASSERT_EQ(bytes[i], i < 2 * kPage ? static_cast<unsigned char>(i * 7 + 1) : 0) << i;
    munmap(mapped, 4 * kPage);
  }
  OxaOsBackPagesAhead(nullptr, kPage);
}

TEST(OxaOsFunctions, CurrentDirectoryFollowsTheBufferRules) {
  fs::path saved = fs::current_path();
  fs::path dir = fs::path(std::getenv("TEST_SCRATCH_DIR")) / "cwd";
  fs::create_directories(dir);
  fs::current_path(dir);
  const std::string expected = fs::current_path().string();
  const int n = static_cast<int>(expected.size());

  std::vector<char> buffer(n + 8, 'x');
  EXPECT_EQ(OxaOsGetCurrentDirectory(buffer.data(), n + 1), n);
  EXPECT_EQ(std::string(buffer.data()), expected);

  std::fill(buffer.begin(), buffer.end(), 'x');
  EXPECT_EQ(OxaOsGetCurrentDirectory(buffer.data(), n), n + 1);  // too small: the size needed
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 'x'), static_cast<long>(buffer.size()));
  EXPECT_EQ(OxaOsGetCurrentDirectory(nullptr, 0), n + 1);
  EXPECT_EQ(OxaOsGetCurrentDirectory(nullptr, 10), 0);
  EXPECT_EQ(OxaOsGetCurrentDirectory(buffer.data(), -1), 0);
  fs::current_path(saved);
}

TEST(OxaOsFunctions, LibrariesLoadLocallyAndFailCleanly) {
  EXPECT_EQ(OxaOsLoadLibrary("/nonexistent/missing.cvd"), -1);
  EXPECT_EQ(OxaOsLoadLibrary(nullptr), -1);
  EXPECT_EQ(OxaOsLoadLibrary(""), -1);
  EXPECT_EQ(dlerror(), nullptr);  // the failure text was read and dropped

  std::intptr_t lib = OxaOsLoadLibrary(OXA_TEST_LIBRARY);
  ASSERT_GT(lib, 0);
  auto answer = reinterpret_cast<int (*)()>(OxaOsGetSymbol(lib, "OxaOsTestAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(OxaOsGetSymbol(lib, "NoSuchSymbol"), nullptr);
  EXPECT_EQ(OxaOsGetSymbol(lib, nullptr), nullptr);
  // Kept out of the global scope, so that plug-ins' names never meet.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "OxaOsTestAnswer"), nullptr);
  EXPECT_NE(OxaOsFreeLibrary(lib), 0);

  EXPECT_EQ(OxaOsGetSymbol(-1, "OxaOsTestAnswer"), nullptr);
  EXPECT_EQ(OxaOsFreeLibrary(-1), 0);
  EXPECT_EQ(OxaOsFreeLibrary(0), 0);
}

TEST(OxaOsTrace, WritesOnlyWhenAskedTo) {
  for (const char* setting : {static_cast<const char*>(nullptr), "", "0"}) {
    CapturedTrace capture(setting);
    OxaOsTrace("hidden %d\n", 1);
    EXPECT_EQ(capture.Text(), "") << (setting ? setting : "unset");
  }
  CapturedTrace capture("1");
  OxaOsTrace("Subsystem already stopped!\n");
  OxaOsTrace("code %08X in %s\n", 0x8029000Cu, "Acquire");
  OxaOsTrace(nullptr);
  EXPECT_EQ(capture.Text(), "Subsystem already stopped!\ncode 8029000C in Acquire\n");
}

TEST(OxaOsTrace, ALongTextIsCutTo1023Characters) {
  CapturedTrace capture("1");
  std::string text(3000, 'a');
  OxaOsTrace("%s", text.c_str());
  EXPECT_EQ(capture.Text(), std::string(1023, 'a'));
}

TEST(OxaOsTrace, LinesFromSeveralThreadsDoNotMix) {
  CapturedTrace capture("1");
  std::vector<std::thread> threads;
  for (char c : {'a', 'b', 'c', 'd'}) {
    threads.emplace_back([c] {
      std::string line(300, c);
      for (int i = 0; i < 100; ++i) OxaOsTrace("%s\n", line.c_str());
    });
  }
  for (auto& t : threads) t.join();
  std::istringstream lines(capture.Text());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_EQ(line.size(), 300u);
    EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos);
  }
  EXPECT_EQ(count, 400);
}

}  // namespace
