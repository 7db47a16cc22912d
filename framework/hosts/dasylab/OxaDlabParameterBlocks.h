// The modules' parameter blocks as the host saves them in worksheets: byte for byte, little-endian
// int32 and IEEE doubles, texts NUL-terminated in fields of fixed size. The field names are the
// ones the host's descriptor tables publish (message 154), misspelling included.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "dasylab/DlabRecords.h"

namespace oxadl {

// Blocks are copied as raw bytes without any swapping, so a big-endian build would misread every
// number in them.
static_assert(std::endian::native == std::endian::little, "worksheets hold little-endian blocks");

// Length of every per-channel array in the blocks and the upper bound for a module's channels. A
// different value would shift the saved layout, and the offset checks below would stop the build.
inline constexpr std::size_t kBlockChannels = 16;
// Room for 23 characters and the NUL.
inline constexpr std::size_t kChannelNameField = 24;
// Room for 63 characters and the NUL. Message 202 steps through the units with this size.
inline constexpr std::size_t kUnitField = 64;
// Room for 255 characters and the NUL.
inline constexpr std::size_t kResourceField = 256;

// What every class's block begins with.
struct BlockTexts {
  // Both arrays are indexed by the channel's place in the module, from 0, and not by the device's
  // channel number.
  char Channel_Name[kBlockChannels][kChannelNameField];
  char Unit[kBlockChannels][kUnitField];
  char Device_Resource[kResourceField];
};

// The only block with ranges and measurement settings per channel. Their index is the place in the
// module: with First_channel 4, entry 2 belongs to device channel 6.
struct AIParameterBlock {
  BlockTexts texts;
  double Minimum_Range[kBlockChannels];
  double Maximum_Range[kBlockChannels];
  std::uint32_t Time_Base_ID;
  // Device number of the module's first channel; the others follow it without gaps.
  std::int32_t First_channel;
  std::int32_t Scan_Clock_Source;
  // Only the input blocks have this field. It shifts all later ones by four bytes against the
  // output blocks.
  std::int32_t Sample_Clock_Source;
  std::int32_t Start_Trigger_Source;
  std::int32_t Stop_Trigger_Source;
  std::int32_t Timeout;
  std::int32_t Number_of_frames;
  std::int32_t Block_Size;
  // Four bytes at 1956, which puts Rate at 1960, a multiple of 8, without any filler.
  BOOL Use_Hardware_Clock;
  double Rate;
  std::int32_t Rate_Unit;
  BOOL Auto_Block_Size;
  // Load resets a value outside 1..16 to 16, because the count also sizes the arrays.
  std::int32_t Max_channels;
  std::int32_t Measurement_Type[kBlockChannels];
  std::int32_t Thermocouple_Type[kBlockChannels];
  std::int32_t Temerature_Scale[kBlockChannels];
  std::int32_t ColdJunctionComp_Type[kBlockChannels];
  // The array before it ends at 2172 + 64 = 2236, and the doubles need a multiple of 8, which is
  // 2240.
  std::uint32_t reserved;  // alignment of the doubles that follow; zero
  double ColdJunction_Comp_Constant[kBlockChannels];
  std::int32_t Input_Mode[kBlockChannels];
};

// Nine four-byte fields after the texts end at 1664 + 36 = 1700, so Rate needs a filler to reach
// 1704.
struct AOParameterBlock {
  BlockTexts texts;
  std::uint32_t Time_Base_ID;
  std::int32_t First_channel;
  std::int32_t Scan_Clock_Source;
  std::int32_t Start_Trigger_Source;
  std::int32_t Stop_Trigger_Source;
  std::int32_t Timeout;
  std::int32_t Number_of_frames;
  std::int32_t Block_Size;
  std::int32_t Use_Hardware_Clock;
  std::uint32_t reserved;  // alignment of Rate; zero
  double Rate;
  std::int32_t Rate_Unit;
  BOOL Auto_Block_Size;
  std::int32_t Max_channels;
  // Max_channels ends at 1724; these four bytes bring the size to 1728 as a named field rather
  // than as unnamed padding.
  std::uint32_t tail;  // the block's size is a multiple of 8; zero
};

// With the sample clock there are ten four-byte fields before Rate, which end at 1664 + 40 = 1704,
// so no filler is needed.
struct DIParameterBlock {
  BlockTexts texts;
  std::uint32_t Time_Base_ID;
  std::int32_t First_channel;
  std::int32_t Scan_Clock_Source;
  std::int32_t Sample_Clock_Source;
  std::int32_t Start_Trigger_Source;
  std::int32_t Stop_Trigger_Source;
  std::int32_t Timeout;
  std::int32_t Number_of_frames;
  std::int32_t Block_Size;
  BOOL Use_Hardware_Clock;
  double Rate;
  std::int32_t Rate_Unit;
  BOOL Auto_Block_Size;
  // Nonzero means that the channels are the bits of one port: the setup then leaves the resource's
  // port alone, and a start counts one column for all of them.
  BOOL Bit_Port;
  std::int32_t Max_channels;
};

// The same size as the DI block but not the same layout: byte 1676 is Start_Trigger_Source here
// and Sample_Clock_Source there. Reading one as the other would go unnoticed, so the kind has to
// be right.
struct DOParameterBlock {
  BlockTexts texts;
  std::uint32_t Time_Base_ID;
  std::int32_t First_channel;
  std::int32_t Scan_Clock_Source;
  std::int32_t Start_Trigger_Source;
  std::int32_t Stop_Trigger_Source;
  std::int32_t Timeout;
  std::int32_t Number_of_frames;
  std::int32_t Block_Size;
  std::int32_t Use_Hardware_Clock;
  std::uint32_t reserved;  // alignment of Rate; zero
  double Rate;
  std::int32_t Rate_Unit;
  BOOL Auto_Block_Size;
  BOOL Bit_Port;
  std::int32_t Max_channels;
};

// Fails the build with the block and field as the message when a field is not at the offset that
// saved worksheets have it at.
#define OXADL_AT(block, field, offset) static_assert(offsetof(block, field) == (offset), #block "." #field)

OXADL_AT(BlockTexts, Channel_Name, 0);
OXADL_AT(BlockTexts, Unit, 384);
OXADL_AT(BlockTexts, Device_Resource, 1408);
// 384 bytes of names, 1024 of units and 256 of resource; the fields of every class start right
// after them.
static_assert(sizeof(BlockTexts) == 1664);

OXADL_AT(AIParameterBlock, Minimum_Range, 1664);
OXADL_AT(AIParameterBlock, Maximum_Range, 1792);
OXADL_AT(AIParameterBlock, Time_Base_ID, 1920);
OXADL_AT(AIParameterBlock, First_channel, 1924);
OXADL_AT(AIParameterBlock, Scan_Clock_Source, 1928);
OXADL_AT(AIParameterBlock, Sample_Clock_Source, 1932);
OXADL_AT(AIParameterBlock, Start_Trigger_Source, 1936);
OXADL_AT(AIParameterBlock, Stop_Trigger_Source, 1940);
OXADL_AT(AIParameterBlock, Timeout, 1944);
OXADL_AT(AIParameterBlock, Number_of_frames, 1948);
OXADL_AT(AIParameterBlock, Block_Size, 1952);
OXADL_AT(AIParameterBlock, Use_Hardware_Clock, 1956);
OXADL_AT(AIParameterBlock, Rate, 1960);
OXADL_AT(AIParameterBlock, Rate_Unit, 1968);
OXADL_AT(AIParameterBlock, Auto_Block_Size, 1972);
OXADL_AT(AIParameterBlock, Max_channels, 1976);
OXADL_AT(AIParameterBlock, Measurement_Type, 1980);
OXADL_AT(AIParameterBlock, Thermocouple_Type, 2044);
OXADL_AT(AIParameterBlock, Temerature_Scale, 2108);
OXADL_AT(AIParameterBlock, ColdJunctionComp_Type, 2172);
OXADL_AT(AIParameterBlock, ColdJunction_Comp_Constant, 2240);
OXADL_AT(AIParameterBlock, Input_Mode, 2368);
// The size is checked besides the offsets, because something added after the last field would move
// none of them.
static_assert(sizeof(AIParameterBlock) == 2432);

// Offset 1700 is missing from this list because it holds the filler before Rate.
OXADL_AT(AOParameterBlock, Time_Base_ID, 1664);
OXADL_AT(AOParameterBlock, First_channel, 1668);
OXADL_AT(AOParameterBlock, Scan_Clock_Source, 1672);
OXADL_AT(AOParameterBlock, Start_Trigger_Source, 1676);
OXADL_AT(AOParameterBlock, Stop_Trigger_Source, 1680);
OXADL_AT(AOParameterBlock, Timeout, 1684);
OXADL_AT(AOParameterBlock, Number_of_frames, 1688);
OXADL_AT(AOParameterBlock, Block_Size, 1692);
OXADL_AT(AOParameterBlock, Use_Hardware_Clock, 1696);
OXADL_AT(AOParameterBlock, Rate, 1704);
OXADL_AT(AOParameterBlock, Rate_Unit, 1712);
OXADL_AT(AOParameterBlock, Auto_Block_Size, 1716);
OXADL_AT(AOParameterBlock, Max_channels, 1720);
static_assert(sizeof(AOParameterBlock) == 1728);

// From Rate on, the offsets are the same as in the DO block; between 1676 and 1700 they differ.
OXADL_AT(DIParameterBlock, Time_Base_ID, 1664);
OXADL_AT(DIParameterBlock, First_channel, 1668);
OXADL_AT(DIParameterBlock, Scan_Clock_Source, 1672);
OXADL_AT(DIParameterBlock, Sample_Clock_Source, 1676);
OXADL_AT(DIParameterBlock, Start_Trigger_Source, 1680);
OXADL_AT(DIParameterBlock, Stop_Trigger_Source, 1684);
OXADL_AT(DIParameterBlock, Timeout, 1688);
OXADL_AT(DIParameterBlock, Number_of_frames, 1692);
OXADL_AT(DIParameterBlock, Block_Size, 1696);
OXADL_AT(DIParameterBlock, Use_Hardware_Clock, 1700);
OXADL_AT(DIParameterBlock, Rate, 1704);
OXADL_AT(DIParameterBlock, Rate_Unit, 1712);
OXADL_AT(DIParameterBlock, Auto_Block_Size, 1716);
OXADL_AT(DIParameterBlock, Bit_Port, 1720);
OXADL_AT(DIParameterBlock, Max_channels, 1724);
static_assert(sizeof(DIParameterBlock) == 1728);

// Up to Auto_Block_Size the offsets match the AO block; at 1720 this block has Bit_Port where AO
// has Max_channels.
OXADL_AT(DOParameterBlock, Time_Base_ID, 1664);
OXADL_AT(DOParameterBlock, First_channel, 1668);
OXADL_AT(DOParameterBlock, Scan_Clock_Source, 1672);
OXADL_AT(DOParameterBlock, Start_Trigger_Source, 1676);
OXADL_AT(DOParameterBlock, Stop_Trigger_Source, 1680);
OXADL_AT(DOParameterBlock, Timeout, 1684);
OXADL_AT(DOParameterBlock, Number_of_frames, 1688);
OXADL_AT(DOParameterBlock, Block_Size, 1692);
OXADL_AT(DOParameterBlock, Use_Hardware_Clock, 1696);
OXADL_AT(DOParameterBlock, Rate, 1704);
OXADL_AT(DOParameterBlock, Rate_Unit, 1712);
OXADL_AT(DOParameterBlock, Auto_Block_Size, 1716);
OXADL_AT(DOParameterBlock, Bit_Port, 1720);
OXADL_AT(DOParameterBlock, Max_channels, 1724);
static_assert(sizeof(DOParameterBlock) == 1728);

#undef OXADL_AT

// A row of a class's descriptor table: {field name, type text, byte offset, 0}; a row of zeros
// ends the table. The host reads the texts while the extension is loaded.
struct DescriptorRow {
  // Null only in the closing row, so this is the field to test for the end of a table.
  const char* name;
  const char* type;
  // Counted from the start of the whole block, texts included, so the first field after the texts
  // has 1664.
  std::uint32_t offset;
  std::uint32_t zero;
};

// The descriptor table of a class, by subsystem kind (0 AI, 1 AO, 2 DI, 3 DO); null for another.
const DescriptorRow* DescriptorTable(std::int32_t kind);

}  // namespace oxadl
