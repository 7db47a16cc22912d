/*
 * Runs a board's counters as input or output, using the 82C54 user counters on multifunction
 * boards and the DSP counters on the others. Configure picks the kind, then Programme sets up each
 * channel's counter and lists it in channelList_ and countersListed_, which StopCounters later
 * walks. Counter input can then be read scan by scan, or sampled by a buffered transfer on digital
 * boards; counter output has no buffered mode and needs no data once set up. Input and output of
 * one device share the user counters' configuration and gate words, which are changed only under
 * the device's mutex.
 */
#include <array>

#include <oxadaq/OxaChannels.h>

#include "OxaCorvaneDevice.h"
#include "OxaCorvaneSettings.h"
#include "OxaCorvaneSubsystems.h"

using namespace OxaDaq;

namespace OxaCorvane {
namespace {

// Bounds the two tables below as well as the index check in CounterChannel; a counter number is
// also its bit position in the software-gate word.
constexpr std::uint32_t kCounters = 3;

// The 82C54 user-counter unit's bits, by counter number.
struct UserCounterBits {
  std::uint32_t internalClock, inputClock, counter0Clock, externalGate, internalGate, select, period, readWord;
};
// The clock choices of a row share one two-bit field, shifted by two bits per counter: internal,
// input and counter 0 are 1, 3 and 2 in row 0, and 4, 0xC and 8 in row 1. The number that passed
// CounterChannel is the row index.
constexpr std::array<UserCounterBits, kCounters> kUserCounter{{
    {0x1, 0x3, 0x2, 0x40, 0x200, 0x00, 0x8000, 0x1000},
    {0x4, 0xC, 0x8, 0x80, 0x400, 0x40, 0x10000, 0x1200},
    {0x10, 0x30, 0x20, 0x100, 0x800, 0x80, 0x20000, 0x1400},
}};

constexpr std::uint32_t kDspInputSource[kCounters] = {0x200000, 0x400000, 0x600000};
// Serves both as the largest 24-bit value, 16777215, and as the mask that wraps results to 24
// bits.
constexpr std::uint32_t kDspFull = 0xFFFFFF;

// Null stands for a channel of another type as well as for an index outside 0 to 2; both Programme
// methods report it as a channel not found. A non-null result may index the tables without another
// check.
template <typename Channel>
const Channel* CounterChannel(COxaChannel* channel) {
  const auto* typed = dynamic_cast<const Channel*>(channel);
  if (typed == nullptr || typed->GetIndex() < 0 || static_cast<std::uint32_t>(typed->GetIndex()) >= kCounters) return nullptr;
  return typed;
}

}  // namespace

COxaCorvaneCounterSubsystem::COxaCorvaneCounterSubsystem(int kind) : COxaCorvaneSubsystem(kind, CounterTimer) {}

bool COxaCorvaneCounterSubsystem::UserCounters() const { return (device_->BoardClass() & kClassMultifunction) != 0; }

int COxaCorvaneCounterSubsystem::Configure(COxaSessionImpl* session) {
  // Only an idle subsystem is changed: a call during a running session must not empty the list
  // that StopCounters needs to stop its counters. The null test comes first because UserCounters
  // reads device_.
  if (device_ != nullptr && GetState() == OxaDriverSessionStateIdle) {
    boardSubsystem_ = UserCounters() ? CounterTimer : DSPCounter;
    countersListed_ = 0;
  }
  return COxaCorvaneSubsystem::Configure(session);
}

// In simple I/O the counters stop here, ahead of StopBoard. Buffered sessions are left alone,
// because their transfer has to end before the counters it samples are stopped. Without an open
// adapter there is nothing to stop, which counts as success.
int COxaCorvaneCounterSubsystem::StopFirst() {
  if (Buffered() || adapter_ == nullptr) return OXADAQ_SUCCESS;
  try {
    StopCounters();
  } catch (const ECorvane&) {
    return OXADAQ_ERR_PLUGIN;
  }
  return OXADAQ_SUCCESS;
}

// Programmes one 82C54 counter in steps: internal clock on, control word, then the requested clock
// and gate, and last the software gate if that is the one asked for. The caller must not hold the
// device mutex, since std::mutex cannot be locked twice by one thread.
int COxaCorvaneCounterSubsystem::SetUpUserCounter(std::uint32_t n, int mode, int source, int gate, std::uint32_t ticks) {
  const UserCounterBits& bits = kUserCounter[n];
  std::uint32_t clock = 0;
  if (source == OxaCounterSourceClock) clock = bits.internalClock;
  else if (source == OxaCounterSourceInput) clock = bits.inputClock;
  else if (source == OxaCounterSourceCounter0Out) clock = bits.counter0Clock;
  std::uint32_t gateBits = 0;
  if (gate == OxaCounterGateExternal) gateBits = bits.externalGate;
  else if (gate == OxaCounterGateInternal) gateBits = bits.internalGate;
  // CI and CO of one device change the shared shadows from their own callers' threads.
  const std::lock_guard<std::mutex> hold(device_->Mutex());
  try {
    std::uint32_t control = 0;
    switch (mode) {
      case OxaCounterModeCountEvents: control = bits.select | 0x30; break;
      case OxaCounterModeMeasurePulseWidth: control = bits.select | 0x3A; break;
      case OxaCounterModeGeneratePulse: control = bits.select | 0x32; break;
      // The only mode that uses ticks, placed above the control byte: 1000 ticks on counter 1 give
      // 0x3E800 | 0x40 | 0x36 = 0x3E876. Tick counts above 0xFFFFFF lose their upper bits in the
      // shift.
      case OxaCounterModeGeneratePulseTrain: control = (ticks << 8) | bits.select | 0x36; break;
      case OxaCounterModeMeasurePeriod:
        (void)api_->CvUctSetCfg(adapter_, device_->counterConfig | bits.period | bits.internalClock);
        // Period mode leaves here with the configuration word alone: no control word is written,
        // and neither the shadows nor the software gate change.
        return OXADAQ_SUCCESS;
      default: break;
    }
    (void)api_->CvUctSetCfg(adapter_, device_->counterConfig | bits.internalClock);
    (void)api_->CvUctWrite(adapter_, control);
    // The shadow takes the new bits only after the control word went out, so an exception from the
    // two calls above leaves it unchanged. OR-ing keeps the bits of the counters already set up.
    device_->counterConfig |= clock | gateBits;
    (void)api_->CvUctSetCfg(adapter_, device_->counterConfig);
    if (gate == OxaCounterGateInternal) {
      // The gate word covers all the counters, so this bit is added to those already open: with
      // counter 0 open, adding counter 2 turns 0x1 into 0x5.
      device_->counterGate |= 1u << n;
      (void)api_->CvUctSwSetGate(adapter_, device_->counterGate);
    }
  } catch (const ECorvane&) {
    return OXADAQ_ERR_PLUGIN;
  }
  return OXADAQ_SUCCESS;
}

// Source and mode are checked before the first register access, so an invalid parameter leaves the
// board untouched. The counter is enabled last, when status, load and compare already hold their
// new values.
int COxaCorvaneCounterSubsystem::SetUpDspCounter(std::uint32_t n, int mode, int source, std::uint32_t prescale,
                                                 std::uint32_t ticks1, std::uint32_t ticks2, bool inverted) {
  std::uint32_t prescalerSource = 0;
  if (source == OxaCounterSourceInput) prescalerSource = kDspInputSource[n];
  else if (source != OxaCounterSourceClock && source != OxaCounterSourceClockDiv2) return OXADAQ_ERR_INVALID_PARAMETER;
  std::uint32_t modeBits = 0;
  std::uint32_t load = 0;
  std::uint32_t compare = 0;
  switch (mode) {
    case OxaCounterModeCountEvents: modeBits = 0x30; compare = ticks1; break;
    case OxaCounterModeMeasurePulseWidth: modeBits = 0x40; break;
    case OxaCounterModeMeasurePeriod: modeBits = 0x50; break;
    case OxaCounterModeGeneratePulse:
    case OxaCounterModeGeneratePulseTrain:
      modeBits = mode == OxaCounterModeGeneratePulse ? 0x70 : 0x270;
      // Wrapped to the timers' 24 bits: tick counts past them give no negative register value.
      load = (kDspFull - ticks1 - ticks2) & kDspFull;
      // Load ends up ticks1 below compare: with ticks1 100 and ticks2 50, load is 16777065 and
      // compare is 16777165.
      compare = (kDspFull - ticks2) & kDspFull;
      break;
    default: return OXADAQ_ERR_INVALID_PARAMETER;
  }
  try {
    std::int32_t statusAddress = 0;
    std::int32_t loadAddress = 0;
    std::int32_t compareAddress = 0;
    (void)api_->CvDspCtGetStatusAddr(n, &statusAddress);
    (void)api_->CvDspCtGetLoadAddr(n, &loadAddress);
    (void)api_->CvDspCtGetCompareAddr(n, &compareAddress);
    DWORD status = 0;
    (void)api_->CvDspRegRead(adapter_, static_cast<DWORD>(statusAddress), &status);
    // Only the low three bits survive from the old status, so no earlier mode or inversion
    // lingers: 0x275 with mode 0x30 becomes 0x35, and 0x135 when inverted.
    status = (status & 0x7u) | modeBits;
    if (inverted) status |= 0x100;
    if (prescale > 1) status |= 0x8000;
    (void)api_->CvDspRegWrite(adapter_, static_cast<DWORD>(statusAddress), status);
    if (prescale > 1) (void)api_->CvDspPSLoad(adapter_, prescale, prescalerSource);
    (void)api_->CvDspRegWrite(adapter_, static_cast<DWORD>(loadAddress), load);
    (void)api_->CvDspRegWrite(adapter_, static_cast<DWORD>(compareAddress), compare);
    (void)api_->CvDspCtEnableCounter(adapter_, n, 1);
  } catch (const ECorvane&) {
    return OXADAQ_ERR_PLUGIN;
  }
  return OXADAQ_SUCCESS;
}

// Works on the first countersListed_ entries only and lets ECorvane through, which leaves the rest
// of the list unprocessed. StopFirst turns that exception into an error code.
void COxaCorvaneCounterSubsystem::StopCounters() {
  for (std::int32_t i = 0; i < countersListed_; ++i) {
    const std::uint32_t n = channelList_[i];
    // Keeps the shift below and the board calls to real counters.
    if (n >= kCounters) continue;
    if (UserCounters()) {
      const std::lock_guard<std::mutex> hold(device_->Mutex());
      // Clears this counter's bit alone, so gates opened by the other subsystem stay open: 0x5
      // without counter 2 is 0x1. The lock is taken anew for each counter, so callers must not
      // hold it.
      device_->counterGate &= ~(1u << n);
      (void)api_->CvUctSwSetGate(adapter_, device_->counterGate);
    } else {
      (void)api_->CvDspCtEnableCounter(adapter_, n, 0);
    }
  }
}

// --- Counter input ------------------------------------------------------------------------------

COxaCorvaneCISubsystem::COxaCorvaneCISubsystem(int kind) : COxaCorvaneCounterSubsystem(kind) {}
// Halted here so that the worker is not left running once this class's NextRun and SetUpTransfer
// are gone.
COxaCorvaneCISubsystem::~COxaCorvaneCISubsystem() { HaltWorker(); }

int COxaCorvaneCISubsystem::Programme() {
  const bool buffered = Buffered();
  // Only the digital boards clock counter data.
  if (buffered && (device_->BoardClass() & kClassDigital) == 0) return OXADAQ_ERR_NOT_CAPABLE;
  std::uint32_t config = 0;
  std::uint32_t scanDivisor = 0;
  // Checked before the channel loop, so bad timing is refused before any counter has been touched.
  if (!Pacing(*session_, kInputPacing, cv::kSlowBaseClockHz, buffered, config, scanDivisor))
    return OXADAQ_ERR_INVALID_PARAMETER;
  std::int32_t position = 0;
  for (COxaChannel* channel : session_->channels) {
    const auto* ci = CounterChannel<COxaCIChannel>(channel);
    if (ci == nullptr) return OXADAQ_ERR_CHANNEL_NOT_FOUND;
    // The board's transfer samples counter 0 for the first counter number 0: any other list would
    // deliver counter 0's counts under another counter's name.
    if (buffered && (position > 0 || ci->GetIndex() != 0)) return OXADAQ_ERR_NOT_CAPABLE;
    const auto n = static_cast<std::uint32_t>(ci->GetIndex());
    channelList_[position++] = n;
    // Counted before the set-up call, so that a counter whose set-up fails half-way is among those
    // StopCounters stops.
    countersListed_ = position;
    // Set up in buffered I/O as well: the transfer samples the counts, it does not start the counters.
    const int result = UserCounters() ? SetUpUserCounter(n, ci->GetCounterMode(), ci->GetCounterSource(), ci->GetCounterGate(), 0)
                                      : SetUpDspCounter(n, ci->GetCounterMode(), ci->GetCounterSource(), 1, 0, 0, ci->GetInverted() != 0);
    if (result != OXADAQ_SUCCESS) {
      (void)Quietly([&] { StopCounters(); });  // the counters set up so far are stopped again
      // The list is emptied after the clean-up, so a later StopCounters does not touch these
      // counters again.
      countersListed_ = 0;
      return result;
    }
  }
  // Kept in locals until every counter is set up; a failed set-up leaves the previous pacing in
  // the members.
  config_ = config;
  scanDivisor_ = scanDivisor;
  return OXADAQ_SUCCESS;
}

void COxaCorvaneCISubsystem::StopBoard(bool wasBuffered) {
  if (!wasBuffered) return;  // Stop stopped the counters first
  // The same class test by which Programme admits buffered input. A false result from EndTransfer
  // is not acted on, so the counters below are still stopped.
  if ((device_->BoardClass() & kClassDigital) != 0)
    (void)EndTransfer(&CCorvaneAPI::CvCTAsyncStop, &CCorvaneAPI::CvCTAsyncTerm, &CCorvaneAPI::CvCTClearPrivateEvent);
  // The transfer sampled counters set up as in simple I/O: they stop with it.
  StopCounters();
}

void COxaCorvaneCISubsystem::SetUpTransfer() {
  AcquireInputTransfer(&CCorvaneAPI::CvCTSetPrivateEvent);
  // The count argument names the first counter: 0 samples counter 0 alone.
  (void)api_->CvCTAsyncInit(adapter_, config_, scanDivisor_, EventMask(), channelList_[0]);
  (void)api_->CvSetUserEvents(adapter_, boardSubsystem_, EventMask());
  // Set before the start call, so it is already true if that call throws.
  transferStarted_ = true;
  (void)api_->CvCTAsyncStart(adapter_);
}

// Clearing both values first makes "nothing ready" unambiguous: a count of 0 returns false.
bool COxaCorvaneCISubsystem::NextRun(DWORD maximum, DWORD& first, DWORD& count) {
  first = 0;
  count = 0;
  (void)api_->CvCTGetBufState(adapter_, maximum, &first, &count);
  return count > 0;
}

TransferTexts COxaCorvaneCISubsystem::Texts() const {
  return kDigitalReadTexts;
}

int COxaCorvaneCISubsystem::ReadSingleScan(std::uint16_t* scan) {
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  if (scan == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  if (const int misfit = ScanFit(); misfit != OXADAQ_SUCCESS) return misfit;
  try {
    for (std::int32_t i = 0; i < channelCount_; ++i) {
      const std::uint32_t n = channelList_[i];
      DWORD value = 0;
      // The two kinds count in opposite directions. After 3 edges a user counter has gone from 0
      // to 0xFFFD, and the negation cut to 16 bits gives 3.
      if (UserCounters()) {
        (void)api_->CvUctRead(adapter_, kUserCounter[n].readWord, &value);
        // The 82C54 counts down from its load of 0: the negation is the count of edges.
        scan[i] = static_cast<std::uint16_t>(0u - value);
      } else {
        (void)api_->CvDspCtGetCount(adapter_, n, &value);
        // Only the low 16 bits fit into a sample: a count of 70000 is delivered as 4464.
        scan[i] = static_cast<std::uint16_t>(value);
      }
    }
  } catch (const ECorvane&) {
    return OXADAQ_ERR_PLUGIN;
  }
  // An exception in the loop skips this, so a scan filled only in part is not counted.
  CountSingleScan();
  return OXADAQ_SUCCESS;
}

// --- Counter output -----------------------------------------------------------------------------

COxaCorvaneCOSubsystem::COxaCorvaneCOSubsystem(int kind) : COxaCorvaneCounterSubsystem(kind) {
  baseClock_ = cv::kFastBaseClockHz;
}
COxaCorvaneCOSubsystem::~COxaCorvaneCOSubsystem() { HaltWorker(); }

void COxaCorvaneCOSubsystem::ResetBoard() {
  if ((device_->BoardClass() & kClassDigital) != 0) {
    (void)api_->CvDIOReset(adapter_);
  } else {
    // The shadow words keep what the counter input set up: the output's set-ups write it back.
    (void)api_->CvUctReset(adapter_);
  }
  // Puts back the value the constructor set, in case it has changed since.
  baseClock_ = cv::kFastBaseClockHz;
}

// Everything an output needs happens here: each counter is set up from its channel, and no
// transfer or data write follows.
int COxaCorvaneCOSubsystem::Programme() {
  if (Buffered()) return OXADAQ_ERR_NOT_CAPABLE;
  std::int32_t position = 0;
  for (COxaChannel* channel : session_->channels) {
    const auto* co = CounterChannel<COxaCOChannel>(channel);
    if (co == nullptr) return OXADAQ_ERR_CHANNEL_NOT_FOUND;
    const auto n = static_cast<std::uint32_t>(co->GetIndex());
    channelList_[position++] = n;
    // Includes the counter about to be set up, so the clean-up below covers it if its set-up
    // breaks off.
    countersListed_ = position;
    // Reaches the board only in pulse-train mode, where SetUpUserCounter shifts it above the
    // control byte.
    const auto tick1 = static_cast<std::uint32_t>(co->GetTick1());
    const int result = UserCounters()
                           ? SetUpUserCounter(n, co->GetCounterMode(), co->GetCounterSource(), co->GetCounterGate(), tick1)
                           : SetUpDspCounter(n, co->GetCounterMode(), co->GetCounterSource(), 1, 0, 0, co->GetInverted() != 0);
    if (result != OXADAQ_SUCCESS) {
      (void)Quietly([&] { StopCounters(); });
      countersListed_ = 0;
      return result;
    }
  }
  return OXADAQ_SUCCESS;
}

void COxaCorvaneCOSubsystem::StopBoard(bool) {
  if ((device_->BoardClass() & kClassDigital) == 0) (void)api_->CvUctReset(adapter_);
}

// A null scan is accepted, as no sample is read; the call only checks the state and advances the
// scan count.
int COxaCorvaneCOSubsystem::WriteSingleScan(std::uint16_t* scan) {
  if (!Running()) return OXADAQ_ERR_INVALID_STATE;
  (void)scan;  // the counters generate by themselves
  CountSingleScan();
  return OXADAQ_SUCCESS;
}

}  // namespace OxaCorvane
