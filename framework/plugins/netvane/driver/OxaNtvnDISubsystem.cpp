// Digital input: the 0x403's six 8-bit ports, or the 40x family's one 32-bit line word.
#include <cstdint>

#include "OxaNtvnDevice.h"
#include "OxaNtvnLibrary.h"
#include "OxaNtvnSubsystems.h"

using namespace OxaDaq;

int COxaNtvnDISubsystem::Start() {
  return StartWithChannels("DI", [this]() {
    // Has to come first: the port check below and the 16-bit read go by channelList_ and
    // scanSize_.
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

// Stores the whole line word in one element, whatever the channel list says.
int COxaNtvnDISubsystem::ReadSingleScan(std::uint32_t* scan) {
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  if (Library().Adv40xRead(handle_, device_->GetIndex(), scan) < 0) return OXADAQ_ERR_DEVICE_ACCESS;
  CountSingleScan();
  return OXADAQ_SUCCESS;
}

// On the 0x403 all six ports are read at once and each channel picks its byte, so a list of 4 and
// 1 returns ports[4], then ports[1].
int COxaNtvnDISubsystem::ReadSingleScan(std::uint16_t* scan) {
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  if (device_->Model() == kModelDIO403) {
    unsigned char ports[kPorts] = {};
    if (Library().Adv403Read(handle_, device_->GetIndex(), ports) < 0) return OXADAQ_ERR_DEVICE_ACCESS;
    for (std::int32_t i = 0; i < scanSize_; ++i) scan[i] = ports[channelList_[static_cast<std::size_t>(i)]];
  } else {
    std::uint32_t lines = 0;
    if (Library().Adv40xRead(handle_, device_->GetIndex(), &lines) < 0) return OXADAQ_ERR_DEVICE_ACCESS;
    // The first two elements take the halves of the word: 0x12345678 gives 0x5678, then 0x1234. A
    // single channel gets the low half only, and elements past the second are left untouched.
    if (scanSize_ >= 1) scan[0] = static_cast<std::uint16_t>(lines & 0xFFFFu);
    if (scanSize_ >= 2) scan[1] = static_cast<std::uint16_t>(lines >> 16);
  }
  CountSingleScan();
  return OXADAQ_SUCCESS;
}
