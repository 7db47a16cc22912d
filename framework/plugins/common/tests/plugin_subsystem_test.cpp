// The one rule every plug-in's subsystem base takes from COxaPluginSubsystem: an operation it
// does not serve answers 0x80290011 and a custom property 0x80290001, through the core's
// interface as the core calls it, while what the plug-in serves stays its own.
#include <cstdint>

#include <gtest/gtest.h>

#include "oxaplugin/OxaPluginSubsystem.h"

namespace {

using namespace OxaDaq;

constexpr int kServed = 7;

// A plug-in that writes only the operations every plug-in serves.
class CServesSixteenBits : public COxaPluginSubsystem {
 public:
  OXA_PLUGIN_SESSION_OVERRIDES;
  // The 32-bit form stays reachable from the plug-in's own code, as a base's template calls it.
  int ReadWideThroughOwnCode(std::uint32_t* scan) { return ReadSingleScan(scan); }
};

int CServesSixteenBits::Configure(COxaSessionImpl*) { return kServed; }
int CServesSixteenBits::Start() { return kServed; }
int CServesSixteenBits::Stop() { return kServed; }
int CServesSixteenBits::ReadMultipleScans(std::int32_t, std::uint32_t*, IOxaEventListener*) { return kServed; }
int CServesSixteenBits::ReadMultipleScans(std::int32_t, std::uint16_t*, IOxaEventListener*) { return kServed; }
int CServesSixteenBits::WriteMultipleScans(std::int32_t, std::uint16_t*, IOxaEventListener*) { return kServed; }
int CServesSixteenBits::GetAvailableScans() { return kServed; }
int CServesSixteenBits::GetTotalScans() { return kServed; }
int CServesSixteenBits::GetState() { return kServed; }
int CServesSixteenBits::CleanUp() { return kServed; }

TEST(PluginSubsystem, WhatAPluginDoesNotServeIsRefusedOnceForAllAndWhatItServesIsItsOwn) {
  CServesSixteenBits plugin;
  IOxaDaqDriverSession& core = plugin;
  std::uint32_t wide = 0;
  std::uint16_t narrow = 0;
  double volts = 0.0;
  EXPECT_EQ(core.ReadSingleScan(&wide), OXADAQ_ERR_PLUGIN);
  EXPECT_EQ(core.WriteSingleScan(&wide), OXADAQ_ERR_PLUGIN);
  EXPECT_EQ(core.WriteMultipleScans(1, &wide, nullptr), OXADAQ_ERR_PLUGIN);
  EXPECT_EQ(core.ConvertRawToScaled(&wide, &volts, 1, 1), OXADAQ_ERR_PLUGIN);
  EXPECT_EQ(core.ConvertRawToScaled(&narrow, &volts, 1, 1), OXADAQ_ERR_PLUGIN);
  EXPECT_EQ(core.ConvertScaledToRaw(&volts, &wide, 1, 1), OXADAQ_ERR_PLUGIN);
  EXPECT_EQ(core.ConvertScaledToRaw(&volts, &narrow, 1, 1), OXADAQ_ERR_PLUGIN);
  EXPECT_EQ(core.GetCustomProperty("anything", 4, &wide), OXADAQ_ERR_ATTRIBUTE_NOT_FOUND);
  EXPECT_EQ(core.SetCustomProperty("anything", 4, &wide), OXADAQ_ERR_ATTRIBUTE_NOT_FOUND);
  EXPECT_EQ(plugin.ReadWideThroughOwnCode(&wide), OXADAQ_ERR_PLUGIN);

  // The 16-bit single scan of a subsystem that has none: 0, and nothing done.
  EXPECT_EQ(core.ReadSingleScan(&narrow), OXADAQ_SUCCESS);
  EXPECT_EQ(core.WriteSingleScan(&narrow), OXADAQ_SUCCESS);
  EXPECT_EQ(narrow, 0u);
  EXPECT_EQ(core.ReadMultipleScans(1, &wide, nullptr), kServed);
  EXPECT_EQ(core.WriteMultipleScans(1, &narrow, nullptr), kServed);
  EXPECT_EQ(core.CleanUp(), kServed);
}

}  // namespace
