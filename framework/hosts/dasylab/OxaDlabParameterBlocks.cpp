/*
 * Builds the four constant tables that describe the parameter blocks to the host, and returns the
 * one for a subsystem kind. Macros make the rows, so the compiler takes every offset from the
 * block's struct, while names and type texts are written by hand and have to follow the struct.
 * Row groups common to several classes are shared macros, and each table adds the rows of its own
 * class. A table is handed out as a bare pointer without a length, so its closing row of zeros is
 * what ends a walk through it.
 */
#include "OxaDlabParameterBlocks.h"

namespace oxadl {
namespace {

// The published name is given apart from the field, because array rows carry an index range and
// the text fields sit inside texts. For the AI block's Rate this makes {"Rate", "double", 1960,
// 0}.
#define OXADL_ROW(block, field, name, type) DescriptorRow{name, type, offsetof(block, field), 0}
// The lengths in the type texts repeat kChannelNameField, kUnitField and kResourceField by hand.
// The list ends without a comma, which the table using it supplies.
#define OXADL_TEXT_ROWS(block)                                                                    \
  OXADL_ROW(block, texts.Channel_Name, "Channel_Name[0..15]", "string[24]"),                      \
      OXADL_ROW(block, texts.Unit, "Unit[0..15]", "string[64]"),                                  \
      OXADL_ROW(block, texts.Device_Resource, "Device_Resource", "string[256]")
// The timing settings: inputs have a sample clock and a BOOL hardware-clock flag, outputs neither.
#define OXADL_INPUT_TIMING_ROWS(block) \
      OXADL_ROW(block, Time_Base_ID, "Time_Base_ID", "UINT"), \
      OXADL_ROW(block, First_channel, "First_channel", "int"), \
      OXADL_ROW(block, Scan_Clock_Source, "Scan_Clock_Source", "int"), \
      OXADL_ROW(block, Sample_Clock_Source, "Sample_Clock_Source", "int"), \
      OXADL_ROW(block, Start_Trigger_Source, "Start_Trigger_Source", "int"), \
      OXADL_ROW(block, Stop_Trigger_Source, "Stop_Trigger_Source", "int"), \
      OXADL_ROW(block, Timeout, "Timeout", "int"), \
      OXADL_ROW(block, Number_of_frames, "Number_of_frames", "int"), \
      OXADL_ROW(block, Use_Hardware_Clock, "Use_Hardware_Clock", "BOOL"), \
      OXADL_ROW(block, Block_Size, "Block_Size", "int"), \
      OXADL_ROW(block, Rate, "Rate", "double"), \
      OXADL_ROW(block, Rate_Unit, "Rate_Unit", "int"), \
      OXADL_ROW(block, Auto_Block_Size, "Auto_Block_Size", "BOOL")
// A list of its own because the AO and DO blocks have no Sample_Clock_Source, and offsetof on a
// missing field would not compile.
#define OXADL_OUTPUT_TIMING_ROWS(block) \
      OXADL_ROW(block, Time_Base_ID, "Time_Base_ID", "UINT"), \
      OXADL_ROW(block, First_channel, "First_channel", "int"), \
      OXADL_ROW(block, Scan_Clock_Source, "Scan_Clock_Source", "int"), \
      OXADL_ROW(block, Start_Trigger_Source, "Start_Trigger_Source", "int"), \
      OXADL_ROW(block, Stop_Trigger_Source, "Stop_Trigger_Source", "int"), \
      OXADL_ROW(block, Timeout, "Timeout", "int"), \
      OXADL_ROW(block, Number_of_frames, "Number_of_frames", "int"), \
      OXADL_ROW(block, Use_Hardware_Clock, "Use_Hardware_Clock", "int"), \
      OXADL_ROW(block, Block_Size, "Block_Size", "int"), \
      OXADL_ROW(block, Rate, "Rate", "double"), \
      OXADL_ROW(block, Rate_Unit, "Rate_Unit", "int"), \
      OXADL_ROW(block, Auto_Block_Size, "Auto_Block_Size", "BOOL")
// The null name marks the end, so this row has to stay last in each table.
#define OXADL_END DescriptorRow { nullptr, nullptr, 0, 0 }

// In the order of the blocks, but for Use_Hardware_Clock, which the host lists before Block_Size.
constexpr DescriptorRow kAIRows[] = {
    OXADL_TEXT_ROWS(AIParameterBlock),
    OXADL_ROW(AIParameterBlock, Minimum_Range, "Minimum_Range[0..15]", "double"),
    OXADL_ROW(AIParameterBlock, Maximum_Range, "Maximum_Range[0..15]", "double"),
    OXADL_INPUT_TIMING_ROWS(AIParameterBlock),
    OXADL_ROW(AIParameterBlock, Max_channels, "Max_channels", "int"),
    OXADL_ROW(AIParameterBlock, Measurement_Type, "Measurement_Type[0..15]", "int"),
    OXADL_ROW(AIParameterBlock, Thermocouple_Type, "Thermocouple_Type[0..15]", "int"),
    OXADL_ROW(AIParameterBlock, Temerature_Scale, "Temerature_Scale[0..15]", "int"),
    OXADL_ROW(AIParameterBlock, ColdJunctionComp_Type, "ColdJunctionComp_Type[0..15]", "int"),
    OXADL_ROW(AIParameterBlock, ColdJunction_Comp_Constant, "ColdJunction_Comp_Constant[0..15]", "double"),
    OXADL_ROW(AIParameterBlock, Input_Mode, "Input_Mode[0..15]", "int"),
    OXADL_END,
};

// The reserved and tail fields get no row, so the host never sees them as settings.
constexpr DescriptorRow kAORows[] = {
    OXADL_TEXT_ROWS(AOParameterBlock),
    OXADL_OUTPUT_TIMING_ROWS(AOParameterBlock),
    OXADL_ROW(AOParameterBlock, Max_channels, "Max_channels", "int"),
    OXADL_END,
};

// Bit_Port comes before Max_channels, as it does in the block.
constexpr DescriptorRow kDIRows[] = {
    OXADL_TEXT_ROWS(DIParameterBlock),
    OXADL_INPUT_TIMING_ROWS(DIParameterBlock),
    OXADL_ROW(DIParameterBlock, Bit_Port, "Bit_Port", "BOOL"),
    OXADL_ROW(DIParameterBlock, Max_channels, "Max_channels", "int"),
    OXADL_END,
};

// Has the output timing of AO and the Bit_Port of DI.
constexpr DescriptorRow kDORows[] = {
    OXADL_TEXT_ROWS(DOParameterBlock),
    OXADL_OUTPUT_TIMING_ROWS(DOParameterBlock),
    OXADL_ROW(DOParameterBlock, Bit_Port, "Bit_Port", "BOOL"),
    OXADL_ROW(DOParameterBlock, Max_channels, "Max_channels", "int"),
    OXADL_END,
};

#undef OXADL_END
#undef OXADL_OUTPUT_TIMING_ROWS
#undef OXADL_INPUT_TIMING_ROWS
#undef OXADL_TEXT_ROWS
#undef OXADL_ROW

}  // namespace

// Message 154 passes this pointer on to the host; the tables are static, so it stays valid after
// the call returns.
const DescriptorRow* DescriptorTable(std::int32_t kind) {
  switch (kind) {
    case 0: return kAIRows;
    case 1: return kAORows;
    case 2: return kDIRows;
    case 3: return kDORows;
    default: return nullptr;
  }
}

}  // namespace oxadl
