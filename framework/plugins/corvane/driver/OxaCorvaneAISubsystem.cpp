/*
 * Drives the analog input side of a board for a session, either as clocked buffered transfers or
 * as software-started single scans. Programme turns the session's channels, clocks and triggers
 * into a configuration word, a channel list and divisors, and the later steps work from those
 * stored values. A buffered run then goes through SetUpTransfer, BeforeLoop and repeated NextRun
 * calls, while simple I/O loads the board in Programme itself and reads through ReadSingleScan.
 * Scaling uses the same stored configuration and list, so raw samples must be converted under the
 * settings they were taken with.
 */
#include <cstring>

#include <oxadaq/OxaChannels.h>
#include <oxadaq/OxaTemperature.h>
#include <oxaplugin/OxaThermocoupleBlock.h>

#include "OxaCorvaneDevice.h"
#include "OxaCorvaneSettings.h"
#include "OxaCorvaneSubsystems.h"

using namespace OxaDaq;

namespace OxaCorvane {

namespace {

// The board's channel list holds 64 entries.
constexpr std::int32_t kAInListEntries = 64;
// One mask serves the transfer set-up, the wait and the re-arming, so the three must keep using
// the same value.
constexpr DWORD kAInEvents = 0x34121;

// The caller passes the bit patterns of its own field, so one mapping serves both the convert and
// the scan clock. A slave clock gets the external pattern: for the scan clock that is 0x80. An
// unlisted source sets no bits.
std::uint32_t ClockBits(_tOxaTimingClockSource source, std::uint32_t internal, std::uint32_t external, std::uint32_t continuous) {
  switch (source) {
    case OxaTimingClockSourceInternal: return internal;
    case OxaTimingClockSourceExternal:
    case OxaTimingClockSourceSlave: return external;
    case OxaTimingClockSourceContinuous: return continuous;
    default: return 0;
  }
}

}  // namespace

COxaCorvaneAISubsystem::COxaCorvaneAISubsystem() : COxaCorvaneSubsystem(OxaSubsystemKindAI, AnalogIn) {
  baseClock_ = cv::kSlowBaseClockHz;
}
// The worker is halted here because the overrides and members of this class are gone once its
// destructor has finished.
COxaCorvaneAISubsystem::~COxaCorvaneAISubsystem() { HaltWorker(); }

void COxaCorvaneAISubsystem::ResetBoard() { (void)api_->CvAInReset(adapter_); }

// Works on local copies and stores them only after the last check, so a refused session leaves the
// previously stored settings as they were.
int COxaCorvaneAISubsystem::Programme() {
  if (channelCount_ > kAInListEntries) return OXADAQ_ERR_INVALID_PARAMETER;
  std::uint32_t config = 0;
  std::uint32_t list[kChannelListEntries] = {};
  std::vector<Thermocouple> thermocouples;
  std::int32_t position = 0;
  const std::uint32_t inputs = static_cast<std::uint32_t>(device_->GetNumberOfAIChannels());
  for (COxaChannel* channel : session_->channels) {
    const auto* ai = dynamic_cast<const COxaAIChannel*>(channel);
    // The limit is at least 1, so index 0 is accepted even when the device reports no analog
    // inputs.
    if (ai == nullptr || ai->GetIndex() < 0 || static_cast<std::uint32_t>(ai->GetIndex()) >= std::max<std::uint32_t>(inputs, 1))
      return OXADAQ_ERR_CHANNEL_NOT_FOUND;
    if (const auto* tc = dynamic_cast<const COxaTCChannel*>(ai)) {
      // Only a constant cold junction is accepted, since its fixed value is stored here for the
      // later conversion.
      if (tc->GetCJCType() != OxaCJCTypeConstant) return OXADAQ_ERR_NOT_CAPABLE;
      thermocouples.push_back({position, tc->GetThermocoupleType(), tc->GetTemperatureScale(), tc->GetCJCConstant()});
    }
    const SpanChoice span = ChooseSpan(ai->GetMinimum(), ai->GetMaximum(), info_.gains, std::min<std::uint32_t>(info_.gain_count, CvMaxGains));
    // The gain code sits above the six-bit channel index: gain code 2 on channel 5 gives (2 << 6)
    // | 5 = 133.
    list[position] = (span.gainCode << 6) | static_cast<std::uint32_t>(ai->GetIndex());
    // Span, polarity and input mode are board-wide: the last channel of the list decides them.
    config = span.bits | (ai->GetInputMode() == OxaAIChannelInputModeDifferential ? kAInDifferential : 0u);
    ++position;
  }
  const COxaTiming& timing = session_->timing;
  const bool buffered = timing.GetMode() == OxaTimingModeBufferedIO;
  std::uint32_t convertDivisor = 0;
  std::uint32_t scanDivisor = 0;
  // Clock and trigger bits are added after the loop, because each pass of the loop assigns config
  // afresh and would wipe them.
  config |= ClockBits(timing.GetConvertClockSource(), 0x8, 0x10, 0x18);
  if (timing.GetConvertClockSource() == OxaTimingClockSourceInternal) {
    const auto divisor = TruncatedDivisor(cv::kSlowBaseClockHz, timing.GetConvertRate());
    // A rate without a usable divisor stops only a buffered session. Simple I/O carries on with 0,
    // as its set-up below does not use the stored divisors.
    if (!divisor && buffered) return OXADAQ_ERR_INVALID_PARAMETER;
    convertDivisor = divisor.value_or(0);
  }
  config |= ClockBits(timing.GetScanClockSource(), 0x40, 0x80, 0xC0);
  if (timing.GetScanClockSource() == OxaTimingClockSourceInternal) {
    const auto divisor = TruncatedDivisor(cv::kSlowBaseClockHz, timing.GetScanRate());
    // A simple-I/O session scans by software: its rate only matters to a clocked transfer.
    if (!divisor && buffered) return OXADAQ_ERR_INVALID_PARAMETER;
    scanDivisor = divisor.value_or(0);
  }
  // Either edge sets 0x800 and a non-rising edge adds 0x1000. The stop trigger follows the same
  // pattern with 0x2000 and 0x4000.
  if (session_->startTrigger.GetTriggerSource() == OxaTriggerSourceExternal)
    config |= session_->startTrigger.GetTriggerEdge() == OxaDigitalEdgeRising ? 0x800u : 0x1800u;
  if (session_->stopTrigger.GetTriggerSource() == OxaTriggerSourceExternal)
    config |= session_->stopTrigger.GetTriggerEdge() == OxaDigitalEdgeRising ? 0x2000u : 0x6000u;

  std::memcpy(channelList_, list, sizeof(list));
  config_ = config;
  convertDivisor_ = convertDivisor;
  scanDivisor_ = scanDivisor;
  thermocouples_ = std::move(thermocouples);
  // Simple I/O is made ready for single scans at once; a buffered session touches the board only
  // in SetUpTransfer.
  if (!buffered) {
    (void)api_->CvAInSetCfg(adapter_, config_, 0, 0);
    (void)api_->CvAInSetChList(adapter_, static_cast<DWORD>(channelCount_), channelList_);
    (void)api_->CvAInEnableConv(adapter_, 1);
    // With an external start trigger the software trigger is withheld, so that the signal starts
    // the acquisition.
    if (session_->startTrigger.GetTriggerSource() == OxaTriggerSourceImmediate) (void)api_->CvAInSwStartTrig(adapter_);
  }
  return OXADAQ_SUCCESS;
}

void COxaCorvaneAISubsystem::StopBoard(bool wasBuffered) {
  // A refused step does not keep the driver buffer or the event: the next Start needs them free.
  const bool ended =
      !wasBuffered || EndTransfer(&CCorvaneAPI::CvAInAsyncStop, &CCorvaneAPI::CvAInAsyncTerm, &CCorvaneAPI::CvAInClearPrivateEvent);
  (void)api_->CvAInReset(adapter_);
  // Thrown only after the reset, so the board is reset even when ending the transfer failed.
  if (!ended) throw ECorvane("CvAInAsyncStop", OXADAQ_ERR_PLUGIN);
}

void COxaCorvaneAISubsystem::SetUpTransfer() {
  AcquireInputTransfer(&CCorvaneAPI::CvAInSetPrivateEvent);
  (void)api_->CvAInAsyncInit(adapter_, config_, 0, 0, convertDivisor_, scanDivisor_, kAInEvents,
                             static_cast<DWORD>(channelCount_), channelList_);
  (void)api_->CvSetUserEvents(adapter_, AnalogIn, kAInEvents);
  // Set before the start call, so the flag already stands if that call throws.
  transferStarted_ = true;
  (void)api_->CvAInAsyncStart(adapter_);
}

void COxaCorvaneAISubsystem::BeforeLoop() {
  // Without an external start there is no trigger to wait for, and the read loop begins directly.
  if ((config_ & kAInExternalStart) == 0) return;
  HANDLE event = nullptr;
  {
    // The lock covers only the copy of the handle; holding it through the wait would block other
    // users of eventLock_.
    const std::lock_guard<std::mutex> hold(eventLock_);
    event = privateEvent_;
  }
  // Waits for the first event of the run; a wake that brings no event (Stop's, or a stale
  // signal) is not the trigger.
  DWORD events = 0;
  while (events == 0 && run_.load()) {
    (void)api_->CvWaitForEvent(event, kAInEvents, static_cast<DWORD>(timeout_));
    (void)api_->CvGetUserEvents(adapter_, AnalogIn, &events);
  }
  // When a stop ended the loop, events is still 0, so no time-out is raised.
  if ((events & eTimeout) != 0) throw ECorvane("Driver detects timeout (AI Read)", OXADAQ_ERR_TIMEOUT);
  (void)api_->CvSetUserEvents(adapter_, AnalogIn, kAInEvents);
}

bool COxaCorvaneAISubsystem::NextRun(DWORD maximum, DWORD& first, DWORD& count) {
  // Cleared first, so a call that writes nothing back reads as no data.
  first = 0;
  count = 0;
  (void)api_->CvAInGetScans(adapter_, maximum, &first, &count);
  return count > 0;
}

TransferTexts COxaCorvaneAISubsystem::Texts() const {
  return {"Driver detects timeout (AI Read)", "CV AI Read error - eBufferError", "CV AI Read error - data error (out-of-range)",
          OXADAQ_ERR_OVERRUN};
}

int COxaCorvaneAISubsystem::ReadSingleScan(std::uint16_t* scan) {
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  if (scan == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  // The scan buffer holds 16-bit samples, so any other sample size is refused before the board
  // writes into it.
  if (SampleSize() != 2) return OXADAQ_ERR_DATA_TYPE;
  if (const int misfit = ScanFit(); misfit != OXADAQ_SUCCESS) return misfit;
  DWORD count = 0;
  try {
    (void)api_->CvAInSwClStart(adapter_);
    (void)api_->CvAInGetSamples(adapter_, static_cast<DWORD>(channelCount_), scan, &count);
  } catch (const ECorvane&) {
    return OXADAQ_ERR_PLUGIN;
  }
  if (count == 0) return OXADAQ_ERR_PLUGIN;
  // Reached only after samples arrived, so failed reads are not counted.
  CountSingleScan();
  return OXADAQ_SUCCESS;
}

int COxaCorvaneAISubsystem::ConvertRawToScaled(const std::uint16_t* raw, double* scaled, std::int32_t numberOfScans,
                                               std::int32_t scanSize) {
  if (numberOfScans < 0 || scanSize < 0) return OXADAQ_ERR_INVALID_PARAMETER;
  // Tested before the pointers, so an empty request succeeds even with null buffers.
  if (numberOfScans == 0 || scanSize == 0) return OXADAQ_SUCCESS;
  if (raw == nullptr || scaled == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  // The channel list loaded at Start describes each sample: a longer scan has no entry to use.
  if (scanSize > channelCount_ || adapter_ == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  try {
    (void)api_->CvAInScanToVolts(adapter_, config_, static_cast<DWORD>(scanSize), channelList_, raw, scaled,
                                 static_cast<DWORD>(numberOfScans));
  } catch (const ECorvane&) {
    return OXADAQ_ERR_PLUGIN;
  }
  // The first failing conversion is reported; a later success does not hide it.
  int result = OXADAQ_SUCCESS;
  // Thermocouple columns are converted in place from the volts just written, so this must follow
  // the voltage conversion.
  for (const Thermocouple& tc : thermocouples_) {
    // A scan shorter than the channel list may leave a thermocouple out: with scanSize 2, the one
    // at position 2 has no sample.
    if (tc.position >= scanSize) continue;
    const int converted =
        OxaPlugin::ConvertThermocoupleColumn(tc.type, tc.scale, tc.cjc, scaled, static_cast<std::size_t>(tc.position),
                                             static_cast<std::size_t>(numberOfScans), static_cast<std::size_t>(scanSize));
    if (converted != OXADAQ_SUCCESS && result == OXADAQ_SUCCESS) result = converted;
  }
  return result;
}

}  // namespace OxaCorvane
