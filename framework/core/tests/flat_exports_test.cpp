// What libOxaDaq.so offers to callers that bind by name: exactly the flat functions, with C
// linkage, read from the library file's dynamic symbol table.
#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <oxadaq/OxaDaqFlat.h>

namespace {

// The order is free, since the test sorts the names into a set, but the spelling is not: names are
// compared letter by letter. OxaDaqSettimingDuration and OxaDaqSetAIChanelInputMode therefore stay
// as the library exports them; a respelled entry would show up both as a missing name and as an
// unexpected one.
constexpr const char* kFlatFunctions[] = {
    "OxaDaqCreateSession",
    "OxaDaqCloseSession",
    "OxaDaqCreateAIChannel",
    "OxaDaqCreateAOChannel",
    "OxaDaqCreateDIChannel",
    "OxaDaqCreateDOChannel",
    "OxaDaqCreateCIChannel",
    "OxaDaqCreateCOChannel",
    "OxaDaqCreateTCChannel",
    "OxaDaqConfigureTimingForSimpleIO",
    "OxaDaqConfigureTimingForBufferedIO",
    "OxaDaqConfigureTimingForEdgeDetection",
    "OxaDaqConfigureTimingForTimeSequencing",
    "OxaDaqConfigureStartDigitalTrigger",
    "OxaDaqConfigureStopDigitalTrigger",
    "OxaDaqStartSession",
    "OxaDaqIsSessionRunning",
    "OxaDaqWaitUntilSessionIsDone",
    "OxaDaqStopSession",
    "OxaDaqCleanUpSession",
    "OxaDaqSetSessionCustomProperty",
    "OxaDaqGetSessionCustomProperty",
    "OxaDaqGetDeviceHandle",
    "OxaDaqGetTimingHandle",
    "OxaDaqGetDataStreamHandle",
    "OxaDaqGetStartTriggerHandle",
    "OxaDaqGetStopTriggerHandle",
    "OxaDaqGetNumberOfChannels",
    "OxaDaqGetChannelHandle",
    "OxaDaqReadRawData16",
    "OxaDaqReadRawData32",
    "OxaDaqReadScaledData",
    "OxaDaqWriteRawData16",
    "OxaDaqWriteRawData32",
    "OxaDaqWriteScaledData",
    "OxaDaqGetChannelResourceName",
    "OxaDaqSetChannelResourceName",
    "OxaDaqGetChannelAliasName",
    "OxaDaqSetChannelAliasName",
    "OxaDaqGetChannelIndex",
    "OxaDaqSetChannelIndex",
    "OxaDaqGetAIChannelMinimum",
    "OxaDaqSetAIChannelMinimum",
    "OxaDaqGetAIChannelMaximum",
    "OxaDaqSetAIChannelMaximum",
    "OxaDaqGetAIChannelInputMode",
    "OxaDaqSetAIChanelInputMode",
    "OxaDaqGetDIChannelEdgeMask",
    "OxaDaqSetDIChannelEdgeMask",
    "OxaDaqGetCIChannelCounterSource",
    "OxaDaqSetCIChannelCounterSource",
    "OxaDaqGetCIChannelCounterMode",
    "OxaDaqSetCIChannelCounterMode",
    "OxaDaqGetCIChannelCounterGate",
    "OxaDaqSetCIChannelCounterGate",
    "OxaDaqGetCIChannelInverted",
    "OxaDaqSetCIChannelInverted",
    "OxaDaqGetCOChannelCounterSource",
    "OxaDaqSetCOChannelCounterSource",
    "OxaDaqGetCOChannelCounterMode",
    "OxaDaqSetCOChannelCounterMode",
    "OxaDaqGetCOChannelCounterGate",
    "OxaDaqSetCOChannelCounterGate",
    "OxaDaqGetCOChannelInverted",
    "OxaDaqSetCOChannelInverted",
    "OxaDaqGetCOChannelTick1",
    "OxaDaqSetCOChannelTick1",
    "OxaDaqGetCOChannelTick2",
    "OxaDaqSetCOChannelTick2",
    "OxaDaqGetDataStreamNumberOfScans",
    "OxaDaqSetDataStreamNumberOfScans",
    "OxaDaqGetDataStreamScanSize",
    "OxaDaqSetDataStreamScanSize",
    "OxaDaqGetDataStreamSampleSize",
    "OxaDaqGetDataStreamNumberOfFrames",
    "OxaDaqSetDataStreamNumberOfFrames",
    "OxaDaqGetDataStreamRegenerate",
    "OxaDaqSetDataStreamRegenerate",
    "OxaDaqGetDataStreamOverUnderRun",
    "OxaDaqSetDataStreamOverUnderRun",
    "OxaDaqGetDataStreamCurrentScan",
    "OxaDaqGetDataStreamAvailableScans",
    "OxaDaqGetDataStreamTotalScans",
    "OxaDaqSetDataStreamOffset",
    "OxaDaqGetDataStreamRelativeTo",
    "OxaDaqSetDataStreamRelativeTo",
    "OxaDaqGetTimingMode",
    "OxaDaqSetTimingMode",
    "OxaDaqGetTimingConvertClockSource",
    "OxaDaqSetTimingConvertClockSource",
    "OxaDaqGetTimingScanClockSource",
    "OxaDaqSetTimingScanClockSource",
    "OxaDaqGetTimingConvertRate",
    "OxaDaqSetTimingConvertRate",
    "OxaDaqGetTimingScanRate",
    "OxaDaqSetTimingScanRate",
    "OxaDaqGetTimingConvertEdge",
    "OxaDaqSetTimingConvertEdge",
    "OxaDaqGetTimingScanEdge",
    "OxaDaqSetTimingScanEdge",
    "OxaDaqGetTimingDuration",
    "OxaDaqSettimingDuration",
    "OxaDaqGetTimingTimeout",
    "OxaDaqSetTimingTimeout",
    "OxaDaqGetTriggerSource",
    "OxaDaqSetTriggerSource",
    "OxaDaqGetTriggerEdge",
    "OxaDaqSetTriggerEdge",
    "OxaDaqGetDeviceName",
    "OxaDaqGetDeviceSerialNumber",
    "OxaDaqGetDeviceIndex",
    "OxaDaqGetDeviceNumberOfAIChannels",
    "OxaDaqGetDeviceNumberOfAOChannels",
    "OxaDaqGetDeviceNumberOfDIChannels",
    "OxaDaqGetDeviceNumberOfDOChannels",
    "OxaDaqGetDeviceNumberOfCIChannels",
    "OxaDaqGetDeviceNumberOfCOChannels",
    "OxaDaqGetDeviceMaxAIRate",
    "OxaDaqGetDeviceMaxAORate",
    "OxaDaqGetDeviceMaxDIRate",
    "OxaDaqGetDeviceMaxDORate",
    "OxaDaqGetDeviceMaxCIRate",
    "OxaDaqGetDeviceMaxCORate",
    "OxaDaqGetDeviceAIResolution",
    "OxaDaqGetDeviceAOResolution",
    "OxaDaqGetDeviceDIResolution",
    "OxaDaqGetDeviceDOResolution",
    "OxaDaqGetDeviceCIResolution",
    "OxaDaqGetDeviceCOResolution",
    "OxaDaqTranslateError",
    "OxaDaqEnumDriver",
    "OxaDaqEnumDevice",
    "OxaDaqCloseDevice",
    "OxaDaqGetVersion",
    "OxaDaqParseResource",
    "OxaDaqGetAttribute",
    "OxaDaqSetAttribute",
    "OxaDaqEnumDeviceFromSession",
    "OxaDaqConvertTempScale",
    "OxaDaqVoltsToTemp",
    "OxaDaqTempToVolts",
    "OxaDaqConvertMultipleVoltsToThermocoupleTemp",
    "OxaDaqConvertVoltToThermocoupleTemp",
};

// The defined functions of the file's dynamic symbol table whose names are not C++ names.
std::set<std::string> CFunctionsOf(const char* path) {
  // The whole file is read in binary mode because the offsets in the ELF headers count bytes from
  // its start. A file that can't be opened leaves the image empty and ends in the size check
  // below, so the test then reports every function as missing.
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  if (image.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr header;
  // Copied out instead of cast in place, because a char buffer promises no alignment for the
  // header's wider fields.
  std::memcpy(&header, image.data(), sizeof header);
  // Only 64-bit ELF files are understood, as the structures used from here on have the 64-bit
  // layout; anything else gives the empty set.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return names;
  // Finds a section header at e_shoff + index * e_shentsize. With the usual entry size of 64
  // bytes, section 3 starts 192 bytes after e_shoff. The step is the size the file states, while
  // the copy takes the size of the structure.
  auto section = [&](std::size_t index) {
    Elf64_Shdr s;
    std::memcpy(&s, image.data() + header.e_shoff + index * header.e_shentsize, sizeof s);
    return s;
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr symbols = section(i);
    // The dynamic table is the one the loader searches. The full symbol table, if present, would
    // also list functions that stay inside the library.
    if (symbols.sh_type != SHT_DYNSYM) continue;
    // For a symbol table, sh_link is the index of the section holding its strings.
    const Elf64_Shdr strings = section(symbols.sh_link);
    // The bound asks for a complete entry, so a trailing fragment is not read. At 24 bytes an
    // entry, a table of 72 bytes gives the offsets 0, 24 and 48.
    for (std::size_t offset = 0; offset + sizeof(Elf64_Sym) <= symbols.sh_size; offset += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, image.data() + symbols.sh_offset + offset, sizeof symbol);
      const int binding = ELF64_ST_BIND(symbol.st_info);
      // Drops what a client can't call by name: functions the library imports from elsewhere
      // (undefined here), symbols that are data, and local ones. Weak definitions are kept because
      // the loader resolves them as it does global ones.
      if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) != STT_FUNC ||
          (binding != STB_GLOBAL && binding != STB_WEAK))
        continue;
      // st_name is a byte offset into the string table; the constructor reads from there to the
      // terminating zero.
      const std::string name(image.data() + strings.sh_offset + symbol.st_name);
      // C++ names start with _Z under the Itanium ABI, so what is left has C linkage.
      if (!name.starts_with("_Z")) names.insert(name);
    }
  }
  return names;
}

TEST(FlatExports, TheLibraryExportsExactlyTheFlatFunctionsWithCLinkage) {
  const std::set<std::string> expected(std::begin(kFlatFunctions), std::end(kFlatFunctions));
  // The set drops duplicates, so a name listed twice would make it smaller than the array and
  // would otherwise go unnoticed in the comparison below.
  ASSERT_EQ(expected.size(), std::size(kFlatFunctions));  // no name listed twice
  const std::set<std::string> exported = CFunctionsOf(OXADAQ_LIBRARY_FILE);
  std::vector<std::string> missing, extra;
  // Both directions are needed: the first finds functions the library lost, the second finds ones
  // exported by accident. The algorithm wants sorted ranges, which std::set provides.
  std::ranges::set_difference(expected, exported, std::back_inserter(missing));
  std::ranges::set_difference(exported, expected, std::back_inserter(extra));
  EXPECT_TRUE(missing.empty()) << "missing: " << ::testing::PrintToString(missing);
  EXPECT_TRUE(extra.empty()) << "not expected: " << ::testing::PrintToString(extra);
  // And the library, opened as a host opens it, resolves each by its plain name. (Not through the
  // program's own symbols: a linker that drops unused libraries leaves the core out of it.)
  void* library = dlopen(OXADAQ_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  // Has to stop here on failure: with glibc a null handle equals RTLD_DEFAULT, so the lookups
  // below would search the running program instead of the library.
  ASSERT_NE(library, nullptr) << dlerror();
  // Finding a name in the file does not prove the loader resolves it, so the same list goes
  // through dlsym as well.
  for (const char* name : kFlatFunctions) EXPECT_NE(dlsym(library, name), nullptr) << name;
  dlclose(library);
}

}  // namespace
