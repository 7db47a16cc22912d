/*
 * Drives analog output through two families of board calls, one for boards that have output only
 * and one for boards that also have analog input. Programme turns the session's channels, clock
 * and triggers into channelList_, config_ and scanDivisor_. In simple I/O it starts conversion
 * itself; in buffered I/O SetUpTransfer hands these values to the board and StartTransfer sets it
 * going. The divisor is computed from the base clock that ResetBoard picks, so the reset has to
 * come before Programme. Samples leave through the ring, laid out by ToRing, or one scan at a time
 * through WriteSingleScan.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include <oxadaq/OxaChannels.h>

#include "OxaCorvaneDevice.h"
#include "OxaCorvaneSettings.h"
#include "OxaCorvaneSubsystems.h"

using namespace OxaDaq;

namespace OxaCorvane {

COxaCorvaneAOSubsystem::COxaCorvaneAOSubsystem() : COxaCorvaneSubsystem(OxaSubsystemKindAO, AnalogOut) {}
// Halts while this class's part of the object still exists; in the base destructor the overrides
// below could no longer be reached.
COxaCorvaneAOSubsystem::~COxaCorvaneAOSubsystem() { HaltWorker(); }

// Any analog-input bit rules the board out, even when the output bit is set: class 0x10 gives
// true, class 0x11 gives false.
bool COxaCorvaneAOSubsystem::AnalogOutputBoard() const {
  return (device_->BoardClass() & kClassAnalogInput) == 0 && (device_->BoardClass() & kClassAnalogOutput) != 0;
}

void COxaCorvaneAOSubsystem::ResetBoard() {
  if (AnalogOutputBoard()) (void)api_->CvAO32Reset(adapter_);
  else (void)api_->CvAOutReset(adapter_);
  // Programme uses this value twice: as the dividend of the scan divisor and, by comparing it with
  // the fast clock, to decide on config bit 0x40.
  baseClock_ = AnalogOutputBoard() ? cv::kFastBaseClockHz : cv::kSlowBaseClockHz;
}

int COxaCorvaneAOSubsystem::Programme() {
  const std::uint32_t outputs = static_cast<std::uint32_t>(device_->GetNumberOfAOChannels());
  std::uint32_t list[kChannelListEntries] = {};
  std::int32_t position = 0;
  for (COxaChannel* channel : session_->channels) {
    const auto* ao = dynamic_cast<const COxaAOChannel*>(channel);
    // The sign is tested before the cast, and a channel of another kind fails the cast to
    // COxaAOChannel; both end with the same error before any member has changed.
    if (ao == nullptr || ao->GetIndex() < 0 || static_cast<std::uint32_t>(ao->GetIndex()) >= outputs) return OXADAQ_ERR_CHANNEL_NOT_FOUND;
    list[position++] = static_cast<std::uint32_t>(ao->GetIndex());
  }
  const COxaTiming& timing = session_->timing;
  const bool buffered = timing.GetMode() == OxaTimingModeBufferedIO;
  std::uint32_t config = 0;
  std::uint32_t scanDivisor = 0;
  switch (timing.GetScanClockSource()) {
    case OxaTimingClockSourceInternal: {
      config |= 0x1;
      const auto divisor = TruncatedDivisor(baseClock_, timing.GetScanRate());
      // A rate without a usable divisor is an error only in buffered I/O. In simple I/O the
      // divisor falls back to 0, which is also what CvAOutSetCfg is given below.
      if (!divisor && buffered) return OXADAQ_ERR_INVALID_PARAMETER;
      scanDivisor = divisor.value_or(0);
      break;
    }
    case OxaTimingClockSourceExternal:
    case OxaTimingClockSourceSlave: config |= 0x2; break;
    case OxaTimingClockSourceContinuous: config |= 0x3; break;
    default: break;
  }
  // The bits add up: internal clock (0x1), fast base clock (0x40) and a rising external start
  // trigger (0x80) make 0xC1. An edge other than rising gives 0x180 for the start trigger and
  // 0x600 for the stop trigger.
  if (baseClock_ == cv::kFastBaseClockHz) config |= 0x40;
  if (session_->startTrigger.GetTriggerSource() == OxaTriggerSourceExternal)
    config |= session_->startTrigger.GetTriggerEdge() == OxaDigitalEdgeRising ? 0x80u : 0x180u;
  if (session_->stopTrigger.GetTriggerSource() == OxaTriggerSourceExternal)
    config |= session_->stopTrigger.GetTriggerEdge() == OxaDigitalEdgeRising ? 0x200u : 0x600u;
  // SetUpTransfer tests this same bit again to choose the configuration word of an output-only
  // board.
  if (buffered && session_->dataStream.GetRegenerate() != 0) config |= 0x2000;
  // The members are written only now, after the last check, so a refused session leaves the
  // previous list, configuration and divisor untouched. Entries past the session's channels are 0.
  std::copy(std::begin(list), std::end(list), std::begin(channelList_));
  config_ = config;
  scanDivisor_ = scanDivisor;
  if (!buffered) {
    (void)api_->CvAOutSetCfg(adapter_, config_, 0);
    (void)api_->CvAOutEnableConv(adapter_, 1);
    // With an external start trigger no software start is sent; the board is left waiting for the
    // trigger set in config_.
    if (session_->startTrigger.GetTriggerSource() == OxaTriggerSourceImmediate) (void)api_->CvAOutSwStartTrig(adapter_);
  }
  return OXADAQ_SUCCESS;
}

void COxaCorvaneAOSubsystem::StopBoard(bool wasBuffered) {
  // A refused step does not keep the driver buffer or the event: the next Start needs them free.
  bool ended = true;
  if (wasBuffered) {
    ended = AnalogOutputBoard()
                ? EndTransfer(&CCorvaneAPI::CvAOAsyncStop, &CCorvaneAPI::CvAOAsyncTerm, &CCorvaneAPI::CvAOClearPrivateEvent)
                : EndTransfer(&CCorvaneAPI::CvAOutAsyncStop, &CCorvaneAPI::CvAOutAsyncTerm, &CCorvaneAPI::CvAOutClearPrivateEvent);
  }
  if (AnalogOutputBoard()) (void)api_->CvAO32Reset(adapter_);
  else (void)api_->CvAOutReset(adapter_);
  // Thrown only after the reset above, so the board has been reset even when ending the transfer
  // was refused. In simple I/O ended stays true and nothing is thrown here.
  if (!ended) throw ECorvane("CvAOutAsyncStop", OXADAQ_ERR_PLUGIN);
}

// A multifunction board's buffer holds one 32-bit word per scan, channels 0 and 1 packed.
std::size_t COxaCorvaneAOSubsystem::RingScanBytes() const {
  // Must agree with the word size ToRing writes and the scan size of 1 that SetUpTransfer passes:
  // 1000 scans take 4000 bytes here, whatever the channel count.
  return AnalogOutputBoard() ? COxaCorvaneSubsystem::RingScanBytes() : sizeof(std::uint32_t);
}

void COxaCorvaneAOSubsystem::ToRing(const std::uint16_t* scans, std::int32_t count, unsigned char* out) const {
  if (AnalogOutputBoard()) {
    COxaCorvaneSubsystem::ToRing(scans, count, out);
    return;
  }
  // Input advances by channelCount_ samples and output by four bytes: with two channels, scan 3 is
  // read from sample 6 and written at byte 12. The copy goes through memcpy because a byte pointer
  // promises no alignment for a 32-bit word.
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t word =
        PackOutputWord(scans + static_cast<std::size_t>(i) * static_cast<std::size_t>(channelCount_), channelList_, channelCount_);
    std::memcpy(out + static_cast<std::size_t>(i) * sizeof(word), &word, sizeof(word));
  }
}

// The order matters: the buffer must exist before it can be filled, and the first lap must be in
// it before the transfer is initialised. The start itself is left to StartTransfer.
void COxaCorvaneAOSubsystem::SetUpTransfer() {
  const bool multifunction = !AnalogOutputBoard();
  const DWORD mode = BufferMode() | (multifunction ? 0x10u : 0u);
  // Counted in units of one ring sample: a packed word already holds the whole scan, so a
  // multifunction board gets 1, while an output-only board gets one unit per channel.
  const DWORD scanSize = multifunction ? 1u : static_cast<DWORD>(channelCount_);
  (void)api_->CvAcquireBuffer(adapter_, &driverBuffer_, static_cast<DWORD>(frameCount_), static_cast<DWORD>(scansPerFrame_), scanSize,
                              AnalogOut, mode);
  FillFirstLap();  // the priming write goes out first
  TakePrivateEvent(multifunction ? &CCorvaneAPI::CvAOutSetPrivateEvent : &CCorvaneAPI::CvAOSetPrivateEvent);
  if (multifunction) {
    (void)api_->CvAOutAsyncInit(adapter_, config_ | 0x8000u, scanDivisor_, EventMask());
  } else {
    // Bit 0x8000 is added only without regeneration: 0x41 becomes 0x8041, but 0x2041 is passed on
    // as it is. The multifunction branch above adds it in both cases.
    const DWORD config = (config_ & 0x2000u) != 0 ? config_ : config_ | 0x8000u;
    (void)api_->CvAOAsyncInit(adapter_, config, scanDivisor_, EventMask(), static_cast<DWORD>(channelCount_), channelList_);
  }
  (void)api_->CvSetUserEvents(adapter_, AnalogOut, EventMask());
  // Reached only when all the calls above returned; an exception from one of them leaves the flag
  // as it was.
  transferStarted_ = true;
}

void COxaCorvaneAOSubsystem::StartTransfer() {
  if (AnalogOutputBoard()) (void)api_->CvAOAsyncStart(adapter_);
  else (void)api_->CvAOutAsyncStart(adapter_);
}

// The last frame in the board's buffer is played out before the board is stopped.
int COxaCorvaneAOSubsystem::DrainMilliseconds() const {
  // No scan rate means no wait, and the division below never sees a zero.
  if (scanRate_ <= 0.0) return 0;
  const double ms = std::floor(static_cast<double>(scansPerFrame_) / scanRate_ * static_cast<double>(channelCount_));
  // Converting a double beyond the range of int is undefined in C++, so large values are capped
  // before the cast.
  return ms < static_cast<double>(std::numeric_limits<int>::max()) ? static_cast<int>(ms) : std::numeric_limits<int>::max();
}

// Both results are cleared first, so they have defined values even if the board call leaves them
// alone; a count of 0 is reported as false.
bool COxaCorvaneAOSubsystem::NextRun(DWORD maximum, DWORD& first, DWORD& count) {
  first = 0;
  count = 0;
  if (AnalogOutputBoard()) (void)api_->CvAOGetBufState(adapter_, maximum, &first, &count);
  else (void)api_->CvAOutGetBufState(adapter_, maximum, &first, &count);
  return count > 0;
}

// A board that ran dry stopped: an underrun, never a quiet end.
TransferTexts COxaCorvaneAOSubsystem::Texts() const {
  return {"Driver detects timeout (AO Read)", "AO Read error - buffer ran dry", "AO Read error - data error (out-of-range)",
          OXADAQ_ERR_UNDERRUN};
}

int COxaCorvaneAOSubsystem::WriteSingleScan(std::uint16_t* scan) {
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  if (scan == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  // Comes before channelCount_ and channelList_ are used to read the caller's scan.
  if (const int misfit = ScanFit(); misfit != OXADAQ_SUCCESS) return misfit;
  const std::uint32_t boardClass = device_->BoardClass();
  try {
    if ((boardClass & kClassAnalogInput) != 0) {
      (void)api_->CvAOutPutValue(adapter_, PackOutputWord(scan, channelList_, channelCount_));
    } else if ((boardClass & kClassAnalogOutput) != 0) {
      // One call per channel: if one throws, the channels before it already have their new values.
      // The packed write above sends the whole scan in a single call.
      for (std::int32_t i = 0; i < channelCount_; ++i) (void)api_->CvAO32Write(adapter_, channelList_[i], scan[i]);
    } else {
      return OXADAQ_ERR_DEVICE_NOT_FOUND;
    }
  } catch (const ECorvane&) {
    return OXADAQ_ERR_PLUGIN;
  }
  // Reached only after a complete write; a scan that failed part-way is not counted.
  CountSingleScan();
  return OXADAQ_SUCCESS;
}

int COxaCorvaneAOSubsystem::ConvertScaledToRaw(const double* scaled, std::uint16_t* raw, std::int32_t numberOfScans,
                                               std::int32_t scanSize) {
  if (numberOfScans < 0 || scanSize < 0) return OXADAQ_ERR_INVALID_PARAMETER;
  if (const int misfit = TransferFit(numberOfScans); misfit != OXADAQ_SUCCESS) return misfit;
  const std::size_t count = static_cast<std::size_t>(numberOfScans) * static_cast<std::size_t>(scanSize);
  // An empty request succeeds before the pointers are looked at, so null buffers are accepted with
  // a count of 0.
  if (count == 0) return OXADAQ_SUCCESS;
  if (scaled == nullptr || raw == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  // The scale and offset of entry 0 serve every sample, whatever its channel, so the loop can
  // treat the scans as one flat array: 100 scans of 2 make 200 conversions.
  const double scale = info_.lsb[0];  // codes per volt in the output block
  const double offset = info_.offset[0];
  for (std::size_t i = 0; i < count; ++i) raw[i] = VoltsToCode(scaled[i], scale, offset);
  return OXADAQ_SUCCESS;
}

}  // namespace OxaCorvane
