// The built library exports exactly the names of its export list, each with C linkage, and
// nothing else; the list names functions of the catalogue only, and once every family has landed
// all of them.
#include <elf.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lv_host.h"

namespace cvlv {
namespace {

const char* const kExports[] = {
#include "lv_export_names.inc"
};

// Every function the library offers when it is whole.
const char* const kCatalogue[] = {
#include "lv_catalogue_names.inc"
};

// The names the dynamic symbol table defines with global or weak binding.
std::set<std::string> DefinedDynamicSymbols(const char* path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  if (image.size() < sizeof(Elf64_Ehdr)) return names;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
  if (header->e_ident[EI_CLASS] != ELFCLASS64 ||
      header->e_shoff + std::size_t{header->e_shnum} * sizeof(Elf64_Shdr) > image.size())
    return names;
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
  for (std::size_t s = 0; s < header->e_shnum; ++s) {
    if (sections[s].sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr& strings = sections[sections[s].sh_link];
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[s].sh_offset);
    for (std::size_t i = 0; i < sections[s].sh_size / sizeof(Elf64_Sym); ++i) {
      const Elf64_Sym& symbol = symbols[i];
      const unsigned binding = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      names.insert(image.data() + strings.sh_offset + symbol.st_name);
    }
  }
  return names;
}

TEST(Exports, EveryListedNameResolvesByItsPlainName) {
  test::LvLibrary library;
  ASSERT_TRUE(library.Loaded()) << dlerror();
  for (const char* name : kExports) EXPECT_NE(dlsym(library.Handle(), name), nullptr) << name;
}

TEST(Exports, TheListNamesCatalogueFunctionsOnceEach) {
  const std::set<std::string> catalogue(std::begin(kCatalogue), std::end(kCatalogue));
  EXPECT_EQ(catalogue.size(), std::size(kCatalogue)) << "the catalogue names a function twice";
  EXPECT_EQ(catalogue.size(), 110u);
  std::set<std::string> seen;
  for (const char* name : kExports) {
    EXPECT_EQ(catalogue.count(name), 1u) << name << " is not a function of the library";
    EXPECT_TRUE(seen.insert(name).second) << name << " is listed twice";
  }
}

TEST(Exports, EveryCatalogueFunctionIsListed) {
  const std::set<std::string> listed(std::begin(kExports), std::end(kExports));
  std::string missing;
  for (const char* name : kCatalogue)
    if (listed.count(name) == 0) missing += std::string(missing.empty() ? "" : " ") + name;
  EXPECT_EQ(missing, "") << "catalogue functions the library does not export";
}

TEST(Exports, TheLibraryDefinesNothingElse) {
  const std::set<std::string> listed(std::begin(kExports), std::end(kExports));
  EXPECT_EQ(DefinedDynamicSymbols(CVAQLV32_PATH), listed);
}

}  // namespace
}  // namespace cvlv
