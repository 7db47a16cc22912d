#include <cmath>
#include <cstdint>

#include "OxaSimuSubsystems.h"

using namespace OxaDaq;

COxaSimuAOSubsystem::COxaSimuAOSubsystem() : COxaSimuOutputSubsystem("AO") {}
COxaSimuAOSubsystem::~COxaSimuAOSubsystem() { HaltWorker(); }

// truncate((2^resolution - 1) x volts / 20) as a 16-bit value: the span is 20 V whatever the range.
// Values beyond the code range wrap as 16-bit codes do; the conversion itself stays defined.
int COxaSimuAOSubsystem::ConvertScaledToRaw(const double* scaled, std::uint16_t* raw, std::int32_t numberOfScans, std::int32_t scanSize) {
  if (numberOfScans < 0 || scanSize < 0) return OXADAQ_ERR_INVALID_PARAMETER;
  if (const int misfit = CheckTransferScans(numberOfScans); misfit != OXADAQ_SUCCESS) return misfit;
  const std::size_t count = static_cast<std::size_t>(numberOfScans) * static_cast<std::size_t>(scanSize);
  if (count > 0 && (scaled == nullptr || raw == nullptr)) return OXADAQ_ERR_INVALID_PARAMETER;
  const double codes = static_cast<double>((std::int64_t{1} << resolution_) - 1);
  constexpr double kLimit = 9.0e18;
  for (std::size_t i = 0; i < count; ++i) {
    double code = std::trunc(codes * scaled[i] / 20.0);
    if (std::isnan(code)) code = 0.0;
    code = std::fmin(std::fmax(code, -kLimit), kLimit);
    raw[i] = static_cast<std::uint16_t>(static_cast<std::int64_t>(code));
  }
  return OXADAQ_SUCCESS;
}
