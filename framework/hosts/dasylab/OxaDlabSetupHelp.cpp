/*
 * Answers the setup dialogs' Help button and copies one channel's settings to the others. The last
 * edited control decides both the help topic and, for message 1031, which field is copied. Both
 * copy functions pass Channels first, which bounds the count, and then CopyField, which writes
 * straight into the caller's block.
 */
#include "OxaDlabSetupHelp.h"

#include <cstring>

#include "OxaDlabHostBinding.h"
#include "OxaDlabParameterBlocks.h"

namespace oxadl {
namespace {

// The channels to copy to: none unless `current` is one of the first `count` of the block.
bool Channels(std::int32_t& count, std::int32_t current) {
  // The count is a reference, so cutting it here also bounds the caller's later CopyField loops. A
  // count of zero or less makes the test below false and nothing is copied.
  if (count > static_cast<std::int32_t>(kBlockChannels)) count = static_cast<std::int32_t>(kBlockChannels);
  return current >= 0 && current < count;
}

template <typename Field>
void CopyField(Field* fields, std::int32_t count, std::int32_t current) {
  // Skipping the current entry also keeps memcpy from getting the same source and destination,
  // which it does not allow.
  for (std::int32_t i = 0; i < count; ++i)
    if (i != current) std::memcpy(&fields[i], &fields[current], sizeof(Field));
}

}  // namespace

std::uint32_t SetupHelpContext(std::int32_t lastEdited) {
  if (lastEdited >= kStripFirstControl && lastEdited <= kStripLastControl) return 10030;
  switch (lastEdited) {
    case kModuleNameControl: return 13020;
    case kDescriptionControl: return 13030;
    case kChannelNameControl: return 14650;
    case kUnitControl: return 13040;
    default: return 0;
  }
}

void ShowSetupHelp(std::int32_t lastEdited) {
  char file[kHelpFileRoom] = {};
  DlabLoadString(HostVariable<HINSTANCE>(kHInstDlab), kHelpFileString, file, kHelpFileRoom);
  DlabWinHelp(Bindings().mainWindow, file, DLAB_HELP_CONTEXT, SetupHelpContext(lastEdited));
}

void CopyNameOrUnitToEveryChannel(void* block, std::int32_t count, std::int32_t current, std::int32_t lastEdited) {
  if (block == nullptr || !Channels(count, current)) return;
  auto* texts = static_cast<BlockTexts*>(block);
  if (lastEdited == kChannelNameControl)
    CopyField(texts->Channel_Name, count, current);
  else if (lastEdited == kUnitControl)
    CopyField(texts->Unit, count, current);
}

void CopyChannelToEveryChannel(void* block, std::int32_t kind, std::int32_t count, std::int32_t current) {
  if (block == nullptr || !Channels(count, current)) return;
  auto* texts = static_cast<BlockTexts*>(block);
  CopyField(texts->Channel_Name, count, current);
  CopyField(texts->Unit, count, current);
  // Only analog input goes on, as the cast below holds for its block alone.
  if (kind != 0) return;
  auto* ai = static_cast<AIParameterBlock*>(block);
  CopyField(ai->Minimum_Range, count, current);
  CopyField(ai->Maximum_Range, count, current);
}

}  // namespace oxadl
