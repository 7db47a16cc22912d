// What every plug-in's subsystem base starts from: the answers to the driver session's operations
// that a subsystem may not support, given once, so that a plug-in writes only what it supports.
#pragma once

#include <cstdint>
#include <string>

#include <oxadaq/OxaDaqDriver.h>

// A subsystem answers an operation it does not support with 0x80290011 (OXADAQ_ERR_PLUGIN), and a
// custom property it does not have with 0x80290001 (OXADAQ_ERR_ATTRIBUTE_NOT_FOUND); the 16-bit
// single scan of a subsystem that has none returns 0 and does nothing. The interface's
// declaration order is the core's; this class adds no virtual operation.
class COxaPluginSubsystem : public OxaDaq::IOxaDaqDriverSession {
 public:
  int GetCustomProperty(std::string name, int size, void* value) override;
  int SetCustomProperty(std::string name, int size, void* value) override;
  int ReadSingleScan(std::uint32_t* scan) override;
  int ReadSingleScan(std::uint16_t* scan) override;
  int WriteSingleScan(std::uint32_t* scan) override;
  int WriteSingleScan(std::uint16_t* scan) override;
  int WriteMultipleScans(std::int32_t numberOfScans, std::uint32_t* buffer,
                         OxaDaq::IOxaEventListener* listener) override;
  int ConvertRawToScaled(const std::uint32_t* raw, double* scaled, std::int32_t numberOfScans,
                         std::int32_t scanSize) override;
  int ConvertRawToScaled(const std::uint16_t* raw, double* scaled, std::int32_t numberOfScans,
                         std::int32_t scanSize) override;
  int ConvertScaledToRaw(const double* scaled, std::uint32_t* raw, std::int32_t numberOfScans,
                         std::int32_t scanSize) override;
  int ConvertScaledToRaw(const double* scaled, std::uint16_t* raw, std::int32_t numberOfScans,
                         std::int32_t scanSize) override;
};

// The driver session's operations that every plug-in serves, in the interface's own order, as a
// subsystem base over COxaPluginSubsystem declares them; the plug-in defines each one. The other
// forms of the same names stay reachable from the plug-in's own code.
#define OXA_PLUGIN_SESSION_OVERRIDES                                                                             \
  using COxaPluginSubsystem::WriteMultipleScans;                                                                 \
  using COxaPluginSubsystem::ConvertRawToScaled;                                                                 \
  using COxaPluginSubsystem::ConvertScaledToRaw;                                                                 \
  int Configure(OxaDaq::COxaSessionImpl* session) override;                                                      \
  int Start() override;                                                                                          \
  int Stop() override;                                                                                           \
  int ReadMultipleScans(std::int32_t numberOfScans, std::uint32_t* buffer, OxaDaq::IOxaEventListener* listener)  \
      override;                                                                                                  \
  int ReadMultipleScans(std::int32_t numberOfScans, std::uint16_t* buffer, OxaDaq::IOxaEventListener* listener)  \
      override;                                                                                                  \
  int WriteMultipleScans(std::int32_t numberOfScans, std::uint16_t* buffer, OxaDaq::IOxaEventListener* listener) \
      override;                                                                                                  \
  int GetAvailableScans() override;                                                                              \
  int GetTotalScans() override;                                                                                  \
  int GetState() override;                                                                                       \
  int CleanUp() override
