// The workbook settings: every setting of the dialog as a custom document property of the
// active workbook, and the texts of the channel lists and the column numbers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "MainForm.h"

namespace quillon {

enum class PropertyType : std::int32_t { Number = 1, Boolean = 2, String = 4 };
struct SettingKey {
  const char* name;
  PropertyType type;
};
// The 73 keys in the order of saving.
std::span<const SettingKey> SettingKeys();

// "2&0!1@0#3!0@6#": the count, "&", then Channel "!" Range "@" Type "#" per entry.
std::string EncodeAInList(std::span<const ChannelEntry> entries);
// "2&0!1!": the count, "&", then Channel "!" per entry.
std::string EncodeAOutList(std::span<const ChannelEntry> entries);
// "1:3:5:1:1:1:1:": the seven column numbers, each followed by ":".
std::string EncodeColumns(std::span<const std::int32_t, kSelectors> columns);

// nullopt for a text not in the format (a missing separator, a number that is none). A list
// keeps its first 128 entries (the lists' room) of a larger count; entry fields are 16-bit.
struct DecodedList {
  std::int32_t count;
  std::vector<ChannelEntry> entries;
};
std::optional<DecodedList> DecodeAInList(const std::string& text);
std::optional<DecodedList> DecodeAOutList(const std::string& text);
std::optional<std::array<std::int32_t, kSelectors>> DecodeColumns(const std::string& text);

}  // namespace quillon
