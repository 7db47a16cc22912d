/*
 * Describes the extension's four module classes in one constant table and hands them to the host
 * one at a time, each with names copied from the string table, two bitmaps and the callbacks for
 * its kind. The names live in static buffers and the bitmap handles in a list, because both have
 * to outlast the function that creates them. The channel strip's window classes are handled apart
 * from that, by a matching pair of register and unregister functions.
 */
#include "OxaDlabModuleClasses.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "OxaDlabHostBinding.h"
#include "OxaDlabModules.h"

namespace oxadl {
namespace {

struct ExtensionString {
  std::uint32_t id;
  const char* text;
};

// A long name's id is the short name's plus 1000, which RegisterModuleClasses relies on. The
// counter texts have no row in kModuleClasses.
constexpr ExtensionString kStrings[] = {
    {2950, "OxaDAQ AI"},
    {2951, "OxaDAQ AO"},
    {2952, "OxaDAQ DI"},
    {2953, "OxaDAQ DO"},
    {2954, "OxaDAQ CI"},
    {2955, "OxaDAQ CO"},
    {3950, "OxaDAQ Analog Input"},
    {3951, "OxaDAQ Analog Output"},
    {3952, "OxaDAQ Digital Input"},
    {3953, "OxaDAQ Digital Output"},
    {3954, "OxaDAQ Counter Input"},
    {3955, "OxaDAQ Counter Output"},
};

constexpr const char* kChannelClass = "EVA:CONTROLKANAL";
constexpr const char* kLessMoreClass = "EVA:CONTROLLESSMORE";

// The names handed to the host stay in these buffers while the classes are registered.
char g_shortNames[4][kShortNameRoom];
char g_longNames[4][kLongNameRoom];
std::vector<HBITMAP> g_bitmaps;

// The channel strip's controls are drawn by the window layer; until it takes a window, a
// control answers nothing.
std::intptr_t ChannelStripProcedure(HWND, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

}  // namespace

// The module state sizes 24 and 8 match InputModuleState and OutputModuleState, and the channel
// state size 24 matches ChannelState. Change them together, as the host's memory is read and
// written at those sizes.
const std::array<ModuleClassDefinition, 4> kModuleClasses = {{
    {"OXA:OXADAQ_AI", 2432, 24, 24, 2950, {105, 101}, 0},
    {"OXA:OXADAQ_AO", 1728, 8, 24, 2951, {118, 117}, 1},
    {"OXA:OXADAQ_DI", 1728, 24, 24, 2952, {123, 119}, 2},
    {"OXA:OXADAQ_DO", 1728, 8, 24, 2953, {124, 120}, 3},
}};

std::int32_t LoadExtensionString(std::uint32_t id, char* buffer, std::int32_t size) {
  if (buffer == nullptr || size < 1) return 0;
  buffer[0] = '\0';
  const auto* found = std::find_if(std::begin(kStrings), std::end(kStrings),
                                   [&](const ExtensionString& s) { return s.id == id; });
  if (found == std::end(kStrings)) return 0;
  // Size 13 and "OxaDAQ AI" give min(9, 12) = 9 characters; size 5 gives 4, "OxaD". The size check
  // at the top keeps size - 1 from wrapping at zero.
  const std::size_t n = std::min(std::strlen(found->text), static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, found->text, n);
  buffer[n] = '\0';
  return static_cast<std::int32_t>(n);
}

void RegisterModuleClasses() {
  for (std::size_t i = 0; i < kModuleClasses.size(); ++i) {
    const ModuleClassDefinition& definition = kModuleClasses[i];
    LoadExtensionString(definition.stringId, g_shortNames[i], kShortNameRoom);
    LoadExtensionString(definition.stringId + 1000, g_longNames[i], kLongNameRoom);
    ModuleClassRecord record;
    // Fields not set below reach the host as zero.
    std::memset(&record, 0, sizeof record);
    record.instance = LibraryInstance();
    record.className = definition.className;
    record.parameterBlockSize = definition.parameterBlockSize;
    record.moduleStateSize = definition.moduleStateSize;
    record.channelStateSize = definition.channelStateSize;
    record.stringId = definition.stringId;
    record.shortName = g_shortNames[i];
    record.longName = g_longNames[i];
    for (std::size_t b = 0; b < 2; ++b) {
      record.bitmaps[b] = DlabLoadBitmap(LibraryInstance(), definition.bitmaps[b]);
      g_bitmaps.push_back(record.bitmaps[b]);
    }
    record.messageCallback = ModuleMessageCallback(definition.subsystemKind);
    record.dataCallback = ModuleDataCallback(definition.subsystemKind);
    // The host's answer is not tested: a class it refuses simply offers no modules.
    CallHost<DlabRegisterModuleClassFn>(kRegisterModuleClass, &record);
  }
}

void RegisterWindowClasses() {
  for (const char* name : {kChannelClass, kLessMoreClass}) {
    DlabWindowClass cls;
    // Comparing the pointers is enough, since the loop runs over the same two constants.
    cls.style = name == kChannelClass ? DLAB_CS_DBLCLKS : 0;
    cls.procedure = &ChannelStripProcedure;
    cls.windowExtra = 2;  // the control's 16-bit state word
    cls.instance = LibraryInstance();
    cls.cursor = DlabLoadCursor(nullptr, DLAB_IDC_ARROW);
    cls.background = DlabGetStockObject(DLAB_DKGRAY_BRUSH);
    cls.className = name;
    DlabRegisterClass(&cls);
  }
}

void UnregisterWindowClasses() {
  DlabUnregisterClass(kChannelClass, LibraryInstance());
  DlabUnregisterClass(kLessMoreClass, LibraryInstance());
}

void FreeClassBitmaps() {
  for (HBITMAP bitmap : g_bitmaps) DlabDeleteBitmap(bitmap);
  // Emptying the list keeps a second call from deleting the same handles again.
  g_bitmaps.clear();
}

}  // namespace oxadl
