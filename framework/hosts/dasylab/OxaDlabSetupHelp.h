// The module setup dialogs' Help button and their two "copy to every channel" window messages,
// without widgets: the dialogs call these with the control the user edited last.
#pragma once

#include <cstdint>

namespace oxadl {

// Controls of the module setup dialogs that help and copying tell apart (0: none of them).
inline constexpr std::int32_t kStripFirstControl = 23000;  // less, more, then the 16 channels
inline constexpr std::int32_t kFirstChannelControl = 23002;
inline constexpr std::int32_t kStripLastControl = 23017;
inline constexpr std::int32_t kModuleNameControl = 23018;
inline constexpr std::int32_t kDescriptionControl = 23019;
inline constexpr std::int32_t kChannelNameControl = 23021;
inline constexpr std::int32_t kUnitControl = 23931;
inline constexpr std::int32_t kSetupHelpButton = 9;
// Window messages of the setup dialogs.
inline constexpr std::uint32_t kCopyNameOrUnitMessage = 1031;
inline constexpr std::uint32_t kCopyChannelMessage = 1032;
// The host's help file name: a string of the host's instance, read within this room.
inline constexpr std::uint32_t kHelpFileString = 23003;
inline constexpr std::int32_t kHelpFileRoom = 19;

// The help topic of the control edited last (0: the file's contents).
std::uint32_t SetupHelpContext(std::int32_t lastEdited);
// Help (9): the host's help file at that topic, over the host's main window.
void ShowSetupHelp(std::int32_t lastEdited);

// Message 1031 on a block of the kind (0 AI, 1 AO, 2 DI, 3 DO) with `count` channels: the
// current channel's name (last edited the channel name) or unit (last edited the unit list)
// copied to every other channel; any other control copies nothing. The dialog stores its current
// channel before and shows it after.
void CopyNameOrUnitToEveryChannel(void* block, std::int32_t count, std::int32_t current, std::int32_t lastEdited);
// Message 1032: the current channel's name and unit, and for analog input its range, copied to
// every other channel.
void CopyChannelToEveryChannel(void* block, std::int32_t kind, std::int32_t count, std::int32_t current);

}  // namespace oxadl
