// Analog output of the 0x301 and 0x302 layers.
#include <cmath>

#include "OxaNtvnDevice.h"
#include "OxaNtvnLibrary.h"
#include "OxaNtvnSubsystems.h"

using namespace OxaDaq;

int COxaNtvnAOSubsystem::Start() {
  return StartWithChannels("AO", [this]() { return CollectChannelNumbers(); });
}

int COxaNtvnAOSubsystem::Stop() { return StopTraced("AO"); }

template <typename Sample>
int COxaNtvnAOSubsystem::Write(const Sample* scan, int flag) {
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  // A negative result is a failure, and a refused scan is not counted.
  if (Library().WriteAOChannel(handle_, device_->GetIndex(), flag, scanSize_, channelList_.data(), scan) < 0)
    return OXADAQ_ERR_DEVICE_ACCESS;
  CountSingleScan();
  return OXADAQ_SUCCESS;
}

int COxaNtvnAOSubsystem::WriteSingleScan(std::uint32_t* scan) { return Write(scan, 0x8004); }
int COxaNtvnAOSubsystem::WriteSingleScan(std::uint16_t* scan) { return Write(scan, 2); }

// Maps -10 to +10 V onto codes 0 to 65535, rounded to the nearest: 5 V is 15 / (20 / 65535) =
// 49151.25, stored as 49151. Every element goes through the same formula, whichever channel it
// belongs to.
template <typename Sample>
int COxaNtvnAOSubsystem::ToRaw(const double* scaled, Sample* raw, std::int32_t numberOfScans, std::int32_t scanSize) {
  const int model = device_->Model();
  if (model != kModelAO301 && model != kModelAO302) return OXADAQ_ERR_INVALID_PARAMETER;
  if (scaled == nullptr || raw == nullptr || numberOfScans < 0 || scanSize < 0) return OXADAQ_ERR_INVALID_PARAMETER;
  // Checked before the first code is written, so a misfit leaves raw untouched.
  if (const int misfit = TransferFit(numberOfScans); misfit != OXADAQ_SUCCESS) return misfit;
  const std::size_t count = static_cast<std::size_t>(numberOfScans) * static_cast<std::size_t>(scanSize);
  for (std::size_t k = 0; k < count; ++k) {
    const double code = std::floor((scaled[k] + 10.0) / (20.0 / 65535.0) + 0.5);
    // Not limited to the code range, as peers expect; kept in 64 bits so no volts overflow.
    const double bounded = std::fmax(std::fmin(code, 9.0e18), -9.0e18);
    // Going through a signed 64-bit integer keeps codes below 0 defined, since converting a
    // negative double straight to an unsigned type is not. The last cast keeps the low bits: 11 V
    // is code 68812, stored as 3276 in 16 bits.
    raw[k] = static_cast<Sample>(static_cast<std::int64_t>(std::isnan(bounded) ? 0.0 : bounded));
  }
  return OXADAQ_SUCCESS;
}

int COxaNtvnAOSubsystem::ConvertScaledToRaw(const double* scaled, std::uint32_t* raw, std::int32_t n, std::int32_t size) {
  return ToRaw(scaled, raw, n, size);
}
int COxaNtvnAOSubsystem::ConvertScaledToRaw(const double* scaled, std::uint16_t* raw, std::int32_t n, std::int32_t size) {
  return ToRaw(scaled, raw, n, size);
}
