// A buffered transfer paced by the device's own clock cannot run faster than the device's
// maximum rate for its kind: a run asked for more would only be found out later, as reads that
// time out. The plug-ins refuse it while the session is configured, and again at Start (the rate
// may have been changed in between).
#pragma once

#include <cstdint>

#include <oxadaq/OxaError.h>
#include <oxadaq/OxaSessionImpl.h>

// 0, or OXADAQ_ERR_INVALID_PARAMETER when the session's buffered scan rate times
// `conversionsPerScan` (the channels, on a converter the channel list shares; else 1) is above
// the device's maximum rate for the session's kind. No device, no rate for the kind (0) or no
// buffered timing: nothing to judge here.
[[nodiscard]] inline int OxaCheckScanRate(const OxaDaq::COxaSessionImpl& session, std::int32_t conversionsPerScan) {
  if (session.device == nullptr || session.timing.GetMode() != OxaDaq::OxaTimingModeBufferedIO) return OxaDaq::OXADAQ_SUCCESS;
  const std::int32_t most = session.device->GetMaxRate(session.kind);
  const double asked = session.timing.GetScanRate() * (conversionsPerScan < 1 ? 1 : conversionsPerScan);
  return most > 0 && asked > most ? OxaDaq::OXADAQ_ERR_INVALID_PARAMETER : OxaDaq::OXADAQ_SUCCESS;
}
