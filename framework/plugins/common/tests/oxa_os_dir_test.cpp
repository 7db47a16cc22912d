// The directory listing the core's plug-in loader walks.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oxaplugin/OxaOsDir.h"

namespace {

namespace fs = std::filesystem;

// The extra "dir" level keeps these folders apart from same-named ones directly under
// TEST_SCRATCH_DIR, such as "cwd". The variable must be set, since a path cannot be built from a
// null pointer.
fs::path Scratch(const char* name) {
  fs::path dir = fs::path(std::getenv("TEST_SCRATCH_DIR")) / "dir" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Scans a folder, checks the fixed fields of each entry and copies the names out before the array
// is freed. A failed scan (-1) skips the loop and gives an empty list.
std::vector<std::string> List(const std::string& dir, OxaOsScanSelect select = nullptr, OxaOsScanCompare compare = OxaOsAlphaSort) {
  OxaOsDirEntry** entries = nullptr;
  const int count = OxaOsScanDir(dir.c_str(), &entries, select, compare);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(entries[i]->d_namlen, std::string(entries[i]->d_name).size());
    EXPECT_EQ(entries[i]->d_reclen, sizeof(OxaOsDirEntry));
    EXPECT_EQ(entries[i]->d_ino, 0u);
    names.emplace_back(entries[i]->d_name);
  }
  if (count == 0) {
    EXPECT_EQ(entries, nullptr);
  }
  OxaOsFreeScanDir(entries, count);
  return names;
}

// A non-zero result keeps the entry, so this drops ".", ".." and every other name that starts with
// a dot.
int NoDots(const OxaOsDirEntry* entry) { return entry->d_name[0] != '.'; }

TEST(OxaOsDir, ListsEveryEntrySortedWithoutRegardToCase) {
  const fs::path dir = Scratch("sorted");
  for (const char* name : {"b.cvd.bak", "B.CVD", "a.cvd", "readme.txt", "!early.cvd", "Dup2.cvd", "dup1.cvd"})
    std::ofstream(dir / name) << "x";
  fs::create_directory(dir / "sub");
  // '!' (0x21) sorts before '.' (0x2E), so "!early.cvd" precedes even the dot entries.
  // Lower-cased, "B.CVD" is a prefix of "b.cvd.bak" and comes first.
  const std::vector<std::string> expected = {"!early.cvd", ".", "..", "a.cvd", "B.CVD", "b.cvd.bak", "dup1.cvd", "Dup2.cvd", "readme.txt", "sub"};
  EXPECT_EQ(List(dir.string()), expected);
  EXPECT_EQ(List(dir.string() + "/"), expected);
  // Without a compare callback the order is the directory's own; the set is the same.
  std::vector<std::string> unsorted = List(dir.string(), nullptr, nullptr);
  // Both sides are sorted bytewise, upper case first, so that only the set of names is compared.
  std::sort(unsorted.begin(), unsorted.end());
  std::vector<std::string> bytewise = expected;
  std::sort(bytewise.begin(), bytewise.end());
  EXPECT_EQ(unsorted, bytewise);
}

TEST(OxaOsDir, SelectDropsEntriesAndAnEmptyResultHasNoArray) {
  const fs::path dir = Scratch("empty");
  EXPECT_EQ(List(dir.string()), (std::vector<std::string>{".", ".."}));
  // The count is 0 here, so List also checks that the array pointer is null.
  EXPECT_EQ(List(dir.string(), NoDots), std::vector<std::string>{});
  std::ofstream(dir / "kept") << "x";
  EXPECT_EQ(List(dir.string(), NoDots), std::vector<std::string>{"kept"});
}

TEST(OxaOsDir, GrowsPastItsFirstRoom) {
  const fs::path dir = Scratch("many");
  // Counting from 1000 gives every name four digits, so text order matches number order: f1000 to
  // f1599.
  for (int i = 0; i < 600; ++i) std::ofstream(dir / ("f" + std::to_string(1000 + i))) << "";
  const std::vector<std::string> names = List(dir.string(), NoDots);
  ASSERT_EQ(names.size(), 600u);
  EXPECT_EQ(names.front(), "f1000");
  EXPECT_EQ(names.back(), "f1599");
}

TEST(OxaOsDir, RefusesLongTextsAndMissingFolders) {
  // Starts as a non-null dummy, so the null check below proves that the failing call itself clears
  // it.
  OxaOsDirEntry** entries = reinterpret_cast<OxaOsDirEntry**>(1);
  EXPECT_EQ(OxaOsScanDir(("/" + std::string(255, 'd')).c_str(), &entries, nullptr, nullptr), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(entries, nullptr);
  // 255 characters are accepted: the scan is tried (and finds no such folder).
  EXPECT_EQ(OxaOsScanDir(("/" + std::string(254, 'd')).c_str(), &entries, nullptr, nullptr), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(OxaOsScanDir(nullptr, &entries, nullptr, nullptr), -1);
  EXPECT_EQ(OxaOsScanDir(".", nullptr, nullptr, nullptr), -1);
  OxaOsFreeScanDir(nullptr, 3);
}

TEST(OxaOsDir, AnEmptyTextIsTheCurrentDirectory) {
  const fs::path dir = Scratch("cwd");
  std::ofstream(dir / "here") << "x";
  // The current directory belongs to the whole process, so it is put back for the tests that
  // follow.
  const fs::path saved = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(List(""), (std::vector<std::string>{".", "..", "here"}));
  fs::current_path(saved);
}

TEST(OxaOsDir, AlphaSortComparesLowerCasedUnsignedBytes) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"a", "B", -1}, {"B", "a", 1}, {"ABC", "abc", 0}, {"ab", "abc", -1}, {"abc", "ab", 1},
      {"!x", ".", -1}, {"\xe9", "z", 1},  // a byte above 127 sorts after ASCII
      {"", "", 0},
  };
  for (const Case& c : cases) {
    OxaOsDirEntry x{}, y{};
    std::snprintf(x.d_name, sizeof x.d_name, "%s", c.a);
    std::snprintf(y.d_name, sizeof y.d_name, "%s", c.b);
    // The comparison takes pointers to elements of the entry array, which are themselves pointers,
    // hence the second address-of.
    const OxaOsDirEntry *px = &x, *py = &y;
    const int r = OxaOsAlphaSort(&px, &py);
    // Reduces the result to -1, 0 or 1, as the table fixes only the sign.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
  }
  OxaOsDirEntry x{}, y{};
  std::snprintf(x.d_name, sizeof x.d_name, "a");
  std::snprintf(y.d_name, sizeof y.d_name, "c");
  const OxaOsDirEntry *px = &x, *py = &y;
  // Here the exact value counts: 'a' - 'c' is -2, not just negative.
  EXPECT_EQ(OxaOsAlphaSort(&px, &py), 'a' - 'c');  // the difference of the first pair
}

}  // namespace
