// Analog output of the 0x301 and 0x302 layers, and digital input and output.
#include <cmath>

#include <oxaplugin/OxaOs.h>

#include "OxaNtvnDevice.h"
#include "OxaNtvnIOModule.h"
#include "OxaNtvnSubsystems.h"

using namespace OxaDaq;

namespace {
// Size of the port arrays below, and the bound that channel numbers are checked against before
// they index one.
constexpr int kPorts = 6;
constexpr std::uint32_t kDirectionsApply = 0x8000;
}  // namespace

// --- Analog output -------------------------------------------------------------------------

int COxaNtvnAOSubsystem::Start() {
  // StartWithChannels runs this collector only from the configured state and after any ended run
  // has been joined, then goes on to the common Start. A refusal from the collector leaves the
  // state unchanged.
  return StartWithChannels("AO", [this]() { return CollectChannelNumbers(); });
}

// Stops through the common path, which also releases the transfer buffer and ring after a buffered
// run.
int COxaNtvnAOSubsystem::Stop() { return StopTraced("AO"); }

// One body for both sample widths; the flag passed by each overload must match its Sample type,
// because the library receives only a pointer. The scan holds one sample for each entry of
// channelList_, in that order. Only a successful write is counted.
template <typename Sample>
int COxaNtvnAOSubsystem::Write(const Sample* scan, int flag) {
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  if (Library().WriteAOChannel(handle_, device_->GetIndex(), flag, scanSize_, channelList_.data(), scan) < 0)
    return OXADAQ_ERR_DEVICE_ACCESS;
  CountSingleScan();
  return OXADAQ_SUCCESS;
}

int COxaNtvnAOSubsystem::WriteSingleScan(std::uint32_t* scan) { return Write(scan, 0x8004); }
int COxaNtvnAOSubsystem::WriteSingleScan(std::uint16_t* scan) { return Write(scan, 2); }

// Maps -10 to +10 volts linearly onto codes 0 to 65535, rounding to the nearest. Accepts just the
// two analog output models, and in buffered mode the scan count must also pass TransferFit.
template <typename Sample>
int COxaNtvnAOSubsystem::ToRaw(const double* scaled, Sample* raw, std::int32_t numberOfScans, std::int32_t scanSize) {
  const int model = device_->Model();
  if (model != kModelAO301 && model != kModelAO302) return OXADAQ_ERR_INVALID_PARAMETER;
  if (scaled == nullptr || raw == nullptr || numberOfScans < 0 || scanSize < 0) return OXADAQ_ERR_INVALID_PARAMETER;
  if (const int misfit = TransferFit(numberOfScans); misfit != OXADAQ_SUCCESS) return misfit;
  // Widened before multiplying, so a large scan count times the scan size does not overflow 32
  // bits.
  const std::size_t count = static_cast<std::size_t>(numberOfScans) * static_cast<std::size_t>(scanSize);
  for (std::size_t k = 0; k < count; ++k) {
    // 5.0 volts gives 15 / (20 / 65535) = 49151.25, plus 0.5 and floored 49151; -10 volts gives 0
    // and +10 volts 65535.
    const double code = std::floor((scaled[k] + 10.0) / (20.0 / 65535.0) + 0.5);
    // Not limited to the code range, as peers expect; kept in 64 bits so no volts overflow.
    const double bounded = std::fmax(std::fmin(code, 9.0e18), -9.0e18);
    // The narrowing keeps the low bits: 11 volts gives code 68812, which a 16-bit sample holds as
    // 68812 - 65536 = 3276.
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

// --- Digital input -------------------------------------------------------------------------

int COxaNtvnDISubsystem::Start() {
  // The casts keep every return an int, since the lambda's return type is deduced and all its
  // returns must agree.
  return StartWithChannels("DI", [this]() {
    if (const int refused = CollectChannelNumbers(); refused != OXADAQ_SUCCESS) return refused;
    // A port number names one of the six port bytes; any other would read past them.
    if (device_->Model() == kModelDIO403) {
      for (std::int32_t i = 0; i < scanSize_; ++i)
        if (channelList_[static_cast<std::size_t>(i)] >= kPorts) return static_cast<int>(OXADAQ_ERR_CHANNEL_NOT_FOUND);
    }
    return static_cast<int>(OXADAQ_SUCCESS);
  });
}

int COxaNtvnDISubsystem::Stop() { return StopTraced("DI"); }

int COxaNtvnDISubsystem::ReadSingleScan(std::uint32_t* scan) {
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  if (Library().Adv40xRead(handle_, device_->GetIndex(), scan) < 0) return OXADAQ_ERR_DEVICE_ACCESS;
  CountSingleScan();
  return OXADAQ_SUCCESS;
}

int COxaNtvnDISubsystem::ReadSingleScan(std::uint16_t* scan) {
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  if (device_->Model() == kModelDIO403) {
    unsigned char ports[kPorts] = {};
    if (Library().Adv403Read(handle_, device_->GetIndex(), ports) < 0) return OXADAQ_ERR_DEVICE_ACCESS;
    // Samples follow the channel list, one port byte each, zero-extended to 16 bits. The list was
    // checked in Start, so the index stays within ports.
    for (std::int32_t i = 0; i < scanSize_; ++i) scan[i] = ports[channelList_[static_cast<std::size_t>(i)]];
  } else {
    std::uint32_t lines = 0;
    if (Library().Adv40xRead(handle_, device_->GetIndex(), &lines) < 0) return OXADAQ_ERR_DEVICE_ACCESS;
    // The 32 lines are split into halves, low half first: 0x1234ABCD gives 0xABCD, then 0x1234. A
    // one-channel scan gets only the low half, so the caller's buffer is not overrun.
    if (scanSize_ >= 1) scan[0] = static_cast<std::uint16_t>(lines & 0xFFFFu);
    if (scanSize_ >= 2) scan[1] = static_cast<std::uint16_t>(lines >> 16);
  }
  CountSingleScan();
  return OXADAQ_SUCCESS;
}

// --- Digital output ------------------------------------------------------------------------

int COxaNtvnDOSubsystem::Start() {
  return StartWithChannels("DO", [this]() {
    if (const int refused = CollectChannelNumbers(); refused != OXADAQ_SUCCESS) return refused;
    const bool ports = device_->Model() == kModelDIO403;
    // Rebuilt from zero at each start, so ports of an earlier channel list do not stay selected.
    config_ = 0;
    for (std::int32_t i = 0; i < scanSize_; ++i) {
      const std::uint32_t number = channelList_[static_cast<std::size_t>(i)];
      // Port 0 sets bit 23 and port 5 bit 28; ports 0 and 2 together give 0x02800000. A higher
      // number is refused on the 0x403 and adds no bit on other models.
      if (number < kPorts) config_ |= 1u << (23 + number);
      else if (ports) return static_cast<int>(OXADAQ_ERR_CHANNEL_NOT_FOUND);
    }
    // The directions are sent before the state turns to running, so no single-scan write can
    // precede them; a failure here stops the start.
    if (ports && Library().Adv403SetIo(handle_, device_->GetIndex(), config_ | kDirectionsApply) < 0)
      return static_cast<int>(OXADAQ_ERR_DEVICE_ACCESS);
    return static_cast<int>(OXADAQ_SUCCESS);
  });
}

int COxaNtvnDOSubsystem::Stop() { return StopTraced("DO"); }

int COxaNtvnDOSubsystem::WriteSingleScan(std::uint32_t* scan) {
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  if (Library().Adv40xWrite(handle_, device_->GetIndex(), *scan) < 0) return OXADAQ_ERR_DEVICE_ACCESS;
  CountSingleScan();
  return OXADAQ_SUCCESS;
}

int COxaNtvnDOSubsystem::WriteSingleScan(std::uint16_t* scan) {
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  if (device_->Model() == kModelDIO403) {
    std::uint8_t next[kPorts];
    // The library call takes all six ports at once, so the write starts from the last values sent,
    // and ports outside the channel list keep theirs.
    std::copy(ports_, ports_ + kPorts, next);
    for (std::int32_t i = 0; i < scanSize_; ++i) next[channelList_[static_cast<std::size_t>(i)]] = static_cast<std::uint8_t>(scan[i] & 0xFFu);
    if (Library().Adv403Write(handle_, device_->GetIndex(), next) < 0) return OXADAQ_ERR_DEVICE_ACCESS;
    // Remembered only after the module accepted them; a failed write leaves ports_ as it was.
    std::copy(next, next + kPorts, ports_);
  } else {
    std::uint32_t word = scanSize_ >= 1 ? scan[0] : 0u;
    // The cast comes before the shift because a 16-bit value would be promoted to signed int, and
    // 0x8000 shifted by 16 reaches its sign bit. With one channel the upper 16 lines are written
    // as 0.
    if (scanSize_ >= 2) word |= static_cast<std::uint32_t>(scan[1]) << 16;
    if (Library().Adv40xWrite(handle_, device_->GetIndex(), word) < 0) return OXADAQ_ERR_DEVICE_ACCESS;
  }
  CountSingleScan();
  return OXADAQ_SUCCESS;
}
