/*
 * Feeds analog output from a FIFO, one block behind the driver's events: ProcessEvents writes the
 * block made at the previous event, then has PrepareOutputBlock turn the next codes into board
 * words. Run configures the board, arms the events and starts conversion before it enters the wait
 * loop. BlockPending carries a prepared block from one event to the next, and Drained tells other
 * threads when nothing is left on this side. DoTerminate undoes what the flags and the event
 * handle show as done.
 */
#include "AnalogOutput.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "TCorvaneException.h"
#include "corvane/corvane32.h"
#include "corvane/cv_clocks.h"
#include "win/winevent.h"

namespace quillon {

using apps::CleanupSteps;
using apps::Fail;
using apps::kUnknownError;
using apps::TCorvaneException;

DWORD PrepareOutputBlock(TFIFOBuffer& fifo, DWORD available, bool multifunction, const DWORD* channelList,
                         DWORD channels, DWORD* block) {
  if (channels == 0) return 0;
  std::uint16_t codes[kBlockWords];
  if (multifunction) {
    // Only whole scans are taken: 5 codes for 2 channels make 2 scans, and the fifth code stays in
    // the FIFO.
    const DWORD scans = std::min<DWORD>(available, kBlockWords) / channels;
    const std::size_t taken = fifo.Take(codes, std::size_t{scans} * channels);
    const DWORD whole = static_cast<DWORD>(taken / channels);
    for (DWORD s = 0; s < whole; ++s) {
      // An output missing from the channel list keeps this level. Codes 0x123 for channel 0 and
      // 0x456 for the other give the word 0x456123.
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
    // Places count from the start of the block, so a block has to begin with a scan's first
    // channel.
    const DWORD place = static_cast<DWORD>(i % channels);
    const bool last = place == channels - 1;
    // The code fills the low 16 bits, the channel the bits from 16 up, then comes the flag.
    // Channels 0 and 1 with codes 0x8000 and 0x1234 give 0x208000 and 0x411234.
    block[i] = codes[i] | channelList[place] << 16 | (last ? 0x400000 : 0x200000);
  }
  return static_cast<DWORD>(taken);
}

void TAnalogOutput::Run() {
  // Channel entries of 32 and up would reach the flag bits of the words.
  if (ScanRate == 0 || Channels == 0 || Channels > ChannelList.size() || !Fifo ||
      std::any_of(ChannelList.begin(), ChannelList.begin() + Channels, [](DWORD c) { return c >= 32; }))
    throw std::invalid_argument("Analog output needs a scan rate, a FIFO and 1 to 512 channels below 32");
  if (!CvAdapterAcquireSubsystem(Adapter, &ErrorCode, AnalogOut, 1)) Fail("CvAdapterAcquireSubsystem", ErrorCode);
  reserved_ = true;
  if (!_CvAOutReset(Adapter, &ErrorCode)) Fail("_CvAOutReset", ErrorCode);
  if (!_CvAOutSetCfg(Adapter, &ErrorCode, WaveGenerator ? 0x40002001 : 0x40000001, 0)) Fail("_CvAOutSetCfg", ErrorCode);
  if (!_CvAOutSetCvClk(Adapter, &ErrorCode,
                       static_cast<DWORD>(std::nearbyint(double{cv::kSlowBaseClockHz} / ScanRate)) - 1))
    Fail("_CvAOutSetCvClk", ErrorCode);
  if (!_CvAOutSetPrivateEvent(Adapter, &PrivateEvent)) Fail("_CvSetPrivateEvent", ErrorCode);
  if (!_CvAdapterEnableInterrupt(Adapter, &ErrorCode, 1)) Fail("_CvAdapterEnableInterrupt", ErrorCode);
  Events = kAOutEvents;
  if (!_CvSetUserEvents(Adapter, &ErrorCode, AnalogOut, kAOutEvents)) Fail("_CvSetUserEvents", ErrorCode);
  // Rounded down to whole scans, counted in codes: 3 channels give 1023 of 1024. It cannot become
  // 0, as at most 512 channels pass the check above.
  BlockSize = (WaveGenerator ? 2048 : 1024) / Channels * Channels;
  if (!_CvAOutEnableConv(Adapter, &ErrorCode, 1)) Fail("_CvAOutEnableConv", ErrorCode);
  // Set before the trigger, so that a failed trigger still gets conversion switched off in
  // DoTerminate.
  converting_ = true;
  if (!_CvAOutSwStartTrig(Adapter, &ErrorCode)) Fail("_CvAOutSwStartTrig", ErrorCode);
  FirstBlock = true;
  BlockPending = false;
  BlockCount = Written = 0;
  // The 200 ms limit bounds how long a stop request goes unnoticed when the board sends no events.
  while (!Terminated())
    if (WaitForSingleObject(PrivateEvent, 200) == WAIT_OBJECT_0) ProcessEvents();
}

void TAnalogOutput::ProcessEvents() {
  if (!_CvGetUserEvents(Adapter, &ErrorCode, AnalogOut, &Events)) Fail("_CvGetUserEvents", ErrorCode);
  // Both conditions end the run before the pending block is written; the code 0 is passed because
  // the driver call itself succeeded.
  if (Events & eTimeout) throw TCorvaneException("Driver detects timeout", 0);
  if (Events & eAcqStopped) throw TCorvaneException("Acquisition stopped by driver", 0);
  if (BlockPending) {
    if (!_CvAOutPutBlock(Adapter, &ErrorCode, BlockCount, Block.data(), &Written)) Fail("_CvAOutPutBlock", ErrorCode);
    FirstBlock = false;
    BlockPending = false;
  }
  // In wave-generator mode the board replays the first block; no other is written.
  if (WaveGenerator && !FirstBlock) return;
  const DWORD available = std::min<DWORD>(static_cast<DWORD>(Fifo->Waiting()), BlockSize);
  if (available == 0) {
    // A short pause before the events are armed again, so that an empty FIFO is not polled at full
    // speed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } else {
    BlockCount = PrepareOutputBlock(*Fifo, available, (BoardClass & 0x8F) != 0, ChannelList.data(), Channels, Block.data());
    // Fewer codes than one scan on a multifunction board make no words; nothing is pending then
    // and the codes wait for more.
    BlockPending = BlockCount != 0;
  }
  // A block prepared just now counts as not drained until the next event writes it. An empty FIFO
  // that was never filled also reads as drained.
  Drained = !BlockPending && Fifo->Waiting() == 0;
  Events = kAOutEvents;
  if (!_CvSetUserEvents(Adapter, &ErrorCode, AnalogOut, kAOutEvents)) Fail("_CvSetUserEvents", ErrorCode);
  if (!_CvAOutEnableConv(Adapter, &ErrorCode, 1)) Fail("_CvAOutEnableConv", ErrorCode);
  if (!_CvAOutSwStartTrig(Adapter, &ErrorCode)) Fail("_CvAOutSwStartTrig", ErrorCode);
}

void TAnalogOutput::DoTerminate() {
  CleanupSteps steps;
  if (PrivateEvent) {
    // The handle is dropped even when clearing fails, and the later steps still run; steps.Finish
    // deals with the collected failures.
    if (!_CvAOutClearPrivateEvent(Adapter, &PrivateEvent)) steps.Failed("_CvAOutClearPrivateEvent", kUnknownError);
    PrivateEvent = nullptr;
  }
  if (converting_) {
    if (!_CvAOutSwStopTrig(Adapter, &ErrorCode)) steps.Failed("_CvAOutSwStopTrig", ErrorCode);
    if (!_CvAOutEnableConv(Adapter, &ErrorCode, 0)) steps.Failed("_CvAOutEnableConv", ErrorCode);
    converting_ = false;
  }
  if (reserved_) {
    // The reset needs the subsystem still held, so it precedes the release.
    if (!_CvAOutReset(Adapter, &ErrorCode)) steps.Failed("_CvAOutReset", ErrorCode);
    if (!CvAdapterAcquireSubsystem(Adapter, &ErrorCode, AnalogOut, 0)) steps.Failed("CvAdapterAcquireSubsystem", ErrorCode);
    reserved_ = false;
  }
  steps.Finish();
}

}  // namespace quillon
