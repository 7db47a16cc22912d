#include "AnalogOutput.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "CorvaneException.h"
#include "corvane/corvane32.h"
#include "win/winevent.h"

namespace quillon {

DWORD PrepareOutputBlock(TFIFOBuffer& fifo, DWORD available, bool multifunction, const DWORD* channelList,
                         DWORD channels, DWORD* block) {
  if (channels == 0) return 0;
  std::uint16_t codes[kBlockWords];
  if (multifunction) {
    const DWORD scans = std::min<DWORD>(available, kBlockWords) / channels;
    const std::size_t taken = fifo.Take(codes, std::size_t{scans} * channels);
    const DWORD whole = static_cast<DWORD>(taken / channels);
    for (DWORD s = 0; s < whole; ++s) {
      DWORD word = 0x800800;  // both outputs at mid-scale
      for (DWORD c = 0; c < channels; ++c) {
        // A code above 12 bits would spill into the other output's field.
        const DWORD code = std::min<DWORD>(codes[s * channels + c], 0xFFF);
        if (channelList[c] == 0) word = (word & ~DWORD{0xFFF}) | code;
        else word = (word & ~DWORD{0xFFF000}) | code << 12;
      }
      block[s] = word;
    }
    return whole;
  }
  const std::size_t taken = fifo.Take(codes, std::min<DWORD>(available, kBlockWords));
  for (std::size_t i = 0; i < taken; ++i) {
    const DWORD place = static_cast<DWORD>(i % channels);
    const bool last = place == channels - 1;
    block[i] = codes[i] | channelList[place] << 16 | (last ? 0x400000 : 0x200000);
  }
  return static_cast<DWORD>(taken);
}

void TAnalogOutput::Run() {
  // Channel entries of 32 and up would reach the flag bits of the words.
  if (ScanRate == 0 || Channels == 0 || Channels > ChannelList.size() || !Fifo ||
      std::any_of(ChannelList.begin(), ChannelList.begin() + Channels, [](DWORD c) { return c >= 32; }))
    throw std::invalid_argument("Analog output needs a scan rate, a FIFO and 1 to 512 channels below 32");
  Check(CvAdapterAcquireSubsystem(Adapter, &ErrorCode, AnalogOut, 1), "CvAdapterAcquireSubsystem", ErrorCode);
  reserved_ = true;
  Check(_CvAOutReset(Adapter, &ErrorCode), "_CvAOutReset", ErrorCode);
  Check(_CvAOutSetCfg(Adapter, &ErrorCode, WaveGenerator ? 0x40002001 : 0x40000001, 0), "_CvAOutSetCfg", ErrorCode);
  Check(_CvAOutSetCvClk(Adapter, &ErrorCode, static_cast<DWORD>(std::nearbyint(11000000.0 / ScanRate)) - 1),
        "_CvAOutSetCvClk", ErrorCode);
  Check(_CvAOutSetPrivateEvent(Adapter, &PrivateEvent), "_CvSetPrivateEvent", ErrorCode);
  Check(_CvAdapterEnableInterrupt(Adapter, &ErrorCode, 1), "_CvAdapterEnableInterrupt", ErrorCode);
  Events = kAOutEvents;
  Check(_CvSetUserEvents(Adapter, &ErrorCode, AnalogOut, kAOutEvents), "_CvSetUserEvents", ErrorCode);
  BlockSize = (WaveGenerator ? 2048 : 1024) / Channels * Channels;
  Check(_CvAOutEnableConv(Adapter, &ErrorCode, 1), "_CvAOutEnableConv", ErrorCode);
  converting_ = true;
  Check(_CvAOutSwStartTrig(Adapter, &ErrorCode), "_CvAOutSwStartTrig", ErrorCode);
  FirstBlock = true;
  BlockPending = false;
  BlockCount = Written = 0;
  while (!Terminated())
    if (WaitForSingleObject(PrivateEvent, 200) == WAIT_OBJECT_0) ProcessEvents();
}

void TAnalogOutput::ProcessEvents() {
  Check(_CvGetUserEvents(Adapter, &ErrorCode, AnalogOut, &Events), "_CvGetUserEvents", ErrorCode);
  if (Events & eTimeout) throw TCorvaneException("Driver detects timeout", 0);
  if (Events & eAcqStopped) throw TCorvaneException("Acquisition stopped by driver", 0);
  if (BlockPending) {
    Check(_CvAOutPutBlock(Adapter, &ErrorCode, BlockCount, Block.data(), &Written), "_CvAOutPutBlock", ErrorCode);
    FirstBlock = false;
    BlockPending = false;
  }
  // In wave-generator mode the board replays the first block; no other is written.
  if (WaveGenerator && !FirstBlock) return;
  const DWORD available = std::min<DWORD>(static_cast<DWORD>(Fifo->Waiting()), BlockSize);
  if (available == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } else {
    BlockCount = PrepareOutputBlock(*Fifo, available, (BoardClass & 0x8F) != 0, ChannelList.data(), Channels, Block.data());
    BlockPending = BlockCount != 0;
  }
  Drained = !BlockPending && Fifo->Waiting() == 0;
  Events = kAOutEvents;
  Check(_CvSetUserEvents(Adapter, &ErrorCode, AnalogOut, kAOutEvents), "_CvSetUserEvents", ErrorCode);
  Check(_CvAOutEnableConv(Adapter, &ErrorCode, 1), "_CvAOutEnableConv", ErrorCode);
  Check(_CvAOutSwStartTrig(Adapter, &ErrorCode), "_CvAOutSwStartTrig", ErrorCode);
}

void TAnalogOutput::DoTerminate() {
  CleanupSteps steps;
  if (PrivateEvent) {
    steps.Call(_CvAOutClearPrivateEvent(Adapter, &PrivateEvent), "_CvAOutClearPrivateEvent", kUnknownError);
    PrivateEvent = nullptr;
  }
  if (converting_) {
    steps.Call(_CvAOutSwStopTrig(Adapter, &ErrorCode), "_CvAOutSwStopTrig", ErrorCode);
    steps.Call(_CvAOutEnableConv(Adapter, &ErrorCode, 0), "_CvAOutEnableConv", ErrorCode);
    converting_ = false;
  }
  if (reserved_) {
    steps.Call(_CvAOutReset(Adapter, &ErrorCode), "_CvAOutReset", ErrorCode);
    steps.Call(CvAdapterAcquireSubsystem(Adapter, &ErrorCode, AnalogOut, 0), "CvAdapterAcquireSubsystem", ErrorCode);
    reserved_ = false;
  }
  steps.Finish();
}

}  // namespace quillon
