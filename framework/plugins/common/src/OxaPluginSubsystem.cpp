/*
 * Answers a subsystem's custom property, single scan, multiple scan write and raw/scaled
 * conversion calls with fixed result codes. No method here uses its arguments or keeps state, so
 * buffers are left as they were and the calls need no order.
 */
#include "oxaplugin/OxaPluginSubsystem.h"

using namespace OxaDaq;

int COxaPluginSubsystem::GetCustomProperty(std::string, int, void*) { return OXADAQ_ERR_ATTRIBUTE_NOT_FOUND; }
int COxaPluginSubsystem::SetCustomProperty(std::string, int, void*) { return OXADAQ_ERR_ATTRIBUTE_NOT_FOUND; }

// The sample width decides the answer for single scans: 32-bit calls are refused, 16-bit calls
// return success with the buffer untouched.
int COxaPluginSubsystem::ReadSingleScan(std::uint32_t*) { return OXADAQ_ERR_PLUGIN; }
int COxaPluginSubsystem::ReadSingleScan(std::uint16_t*) { return OXADAQ_SUCCESS; }
int COxaPluginSubsystem::WriteSingleScan(std::uint32_t*) { return OXADAQ_ERR_PLUGIN; }
int COxaPluginSubsystem::WriteSingleScan(std::uint16_t*) { return OXADAQ_SUCCESS; }
int COxaPluginSubsystem::WriteMultipleScans(std::int32_t, std::uint32_t*, IOxaEventListener*) {
  return OXADAQ_ERR_PLUGIN;
}
int COxaPluginSubsystem::ConvertRawToScaled(const std::uint32_t*, double*, std::int32_t, std::int32_t) {
  return OXADAQ_ERR_PLUGIN;
}
int COxaPluginSubsystem::ConvertRawToScaled(const std::uint16_t*, double*, std::int32_t, std::int32_t) {
  return OXADAQ_ERR_PLUGIN;
}
int COxaPluginSubsystem::ConvertScaledToRaw(const double*, std::uint32_t*, std::int32_t, std::int32_t) {
  return OXADAQ_ERR_PLUGIN;
}
int COxaPluginSubsystem::ConvertScaledToRaw(const double*, std::uint16_t*, std::int32_t, std::int32_t) {
  return OXADAQ_ERR_PLUGIN;
}
