// Digital output: the 0x403's six 8-bit ports, whose directions it sets, or the 40x family's
// one 32-bit line word.
#include <algorithm>
#include <cstdint>

#include "OxaNtvnDevice.h"
#include "OxaNtvnLibrary.h"
#include "OxaNtvnSubsystems.h"

using namespace OxaDaq;

namespace {
constexpr std::uint32_t kDirectionsApply = 0x8000;
}  // namespace

int COxaNtvnDOSubsystem::Start() {
  return StartWithChannels("DO", [this]() {
    if (const int refused = CollectChannelNumbers(); refused != OXADAQ_SUCCESS) return refused;
    const bool ports = device_->Model() == kModelDIO403;
    config_ = 0;
    for (std::int32_t i = 0; i < scanSize_; ++i) {
      const std::uint32_t number = channelList_[static_cast<std::size_t>(i)];
      // Each output port sets one bit from 23 up, so ports 0 and 2 give 0x2800000. A number past
      // the ports is refused on the 0x403 and sets nothing on other models.
      if (number < kPorts) config_ |= 1u << (23 + number);
      else if (ports) return static_cast<int>(OXADAQ_ERR_CHANNEL_NOT_FOUND);
    }
    // Only the 0x403 is sent directions, with the apply bit added for the call but not stored in
    // config_.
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
    // The call takes all six ports, so those outside the channel list are filled from ports_, the
    // last accepted write, and keep their values.
    std::uint8_t next[kPorts];
    std::copy(ports_, ports_ + kPorts, next);
    for (std::int32_t i = 0; i < scanSize_; ++i) next[channelList_[static_cast<std::size_t>(i)]] = static_cast<std::uint8_t>(scan[i] & 0xFFu);
    if (Library().Adv403Write(handle_, device_->GetIndex(), next) < 0) return OXADAQ_ERR_DEVICE_ACCESS;
    // Updated only after the library accepted the write, so a failure leaves ports_ at the
    // previous state.
    std::copy(next, next + kPorts, ports_);
  } else {
    // 0x5678 and 0x1234 make 0x12345678. With a single channel the upper half is written as 0.
    std::uint32_t word = scanSize_ >= 1 ? scan[0] : 0u;
    if (scanSize_ >= 2) word |= static_cast<std::uint32_t>(scan[1]) << 16;
    if (Library().Adv40xWrite(handle_, device_->GetIndex(), word) < 0) return OXADAQ_ERR_DEVICE_ACCESS;
  }
  CountSingleScan();
  return OXADAQ_SUCCESS;
}
