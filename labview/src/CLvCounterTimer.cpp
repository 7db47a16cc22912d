/*
 * Turns counter-timer requests into configuration and control words for the driver, and driver
 * failures into return codes. Run is the entry for programming, reading and releasing one counter;
 * it passes the two measurement codes on before the other fields are checked. Hold takes the
 * subsystem on first need, and the clock and gate bits kept per counter are merged into one word
 * for each configuration request. The event calls are different: they refuse to work unless the
 * subsystem is already held.
 */
#include "CLvCounterTimer.h"

#include "LvErrors.h"

namespace cvlv {

namespace {

constexpr std::uint32_t kEventKind = static_cast<std::uint32_t>(CvSubsystem::CounterTimer);

// Per counter: the gate enable and level bits, the clock-source words of sources 1, 2 and 3,
// and the bit that starts a frequency measurement.
constexpr std::uint32_t kGateEnable[] = {0x200, 0x400, 0x800};
constexpr std::uint32_t kGateLevel[] = {0x40, 0x80, 0x100};
// Indexed by counter, then by source minus one: source 2 on counter 1 selects 0x4.
constexpr std::uint32_t kClockSource[][3] = {{0, 0x1, 0x3}, {0, 0x4, 0xC}, {0, 0x10, 0x30}};
constexpr std::uint32_t kMeasureStart[] = {0x8000, 0x10000, 0x20000};
// Status bits of the counters still measuring.
constexpr std::uint32_t kMeasuring = 0x1C0;

constexpr std::int16_t kLastProgrammingCode = 8;
constexpr std::uint32_t kLastCountFormat = 1, kLastClockSource = 3, kLastGateMode = 2, kLastGateLevel = 2;
constexpr std::uint32_t kBcdBit = 1;

// What a measuring counter's reading means: 0xFFFC less the ticks counted; readings that leave
// no sensible count give the overflow value.
constexpr std::uint16_t kMeasureBase = 0xFFFC, kMeasureOverflow = 0xFFFF, kLowestReading = 12;

// The read word of counter n: (n | n << 3 | 0x43) << 6.
constexpr std::uint32_t ReadWord(std::uint32_t n) { return (n | n << 3 | 0x43) << 6; }

}  // namespace

CLvCounterTimer::~CLvCounterTimer() = default;

std::uint32_t CLvCounterTimer::ConfigurationWord() const {
  std::uint32_t word = 0;
  for (std::uint32_t n = 0; n < kCounters; ++n) word |= clock_[n] | gate_[n];
  return word;
}

// Does nothing when the subsystem is already held, so the counters are reset just once per
// acquisition. StartMeasurement passes false because it sends its own configuration, with the
// start bits added, straight afterwards.
void CLvCounterTimer::Hold(bool send_configuration) {
  if (Acquired()) return;
  if (!Acquire()) throw ECorvane(0, "Driver error - AcquireSubsystem(CounterTimer)");
  (void)Api().CvUctReset(SubsystemHandle());
  if (send_configuration) (void)Api().CvUctSetCfg(SubsystemHandle(), ConfigurationWord());
}

std::int32_t CLvCounterTimer::Run(const Control& control, std::uint16_t& value) {
  value = 0;
  // Checked ahead of every code, since the counter indexes the per-counter tables and arrays.
  if (control.counter >= kCounters) return kErrMode;
  try {
    if (control.code == kCodeMeasure) {
      const std::uint32_t n = control.counter;
      return StartMeasurement(n == 0, n == 1, n == 2);
    }
    if (control.code == kCodeReadMeasured) {
      value = ReadMeasured(control.counter);
      return 0;
    }
    // Codes 0 to 8 pass; 9, negative codes and those above 11 end here.
    if (control.code < 0 || control.code > kLastProgrammingCode || control.count_format > kLastCountFormat ||
        control.clock_source > kLastClockSource || control.gate_mode > kLastGateMode ||
        control.gate_level > kLastGateLevel)
      return kErrInvalidNumeric;
    // Code 8 needs nothing more than this. A release of a subsystem that is not held takes it
    // first and then gives it back.
    Hold(true);
    if (control.code == kCodeRead) {
      value = static_cast<std::uint16_t>(ReadRaw(control.counter));
    } else if (control.code == kCodeRelease) {
      ReleaseAll();
    } else if (control.code < kCodeRead) {
      Program(control);
    }
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  return 0;
}

void CLvCounterTimer::Program(const Control& control) {
  const std::uint32_t n = control.counter;
  // With both fields 0 the configuration is neither changed nor sent again; just the control word
  // below is written.
  if (control.gate_mode != 0 || control.clock_source != 0) {
    if (control.gate_mode == 1) {
      // Level 0 keeps the enable bit but drops a level bit left by gate mode 2: on counter 1, 0x80
      // & 0x400 gives 0.
      if (control.gate_level == 2) gate_[n] = kGateEnable[n];
      else if (control.gate_level == 1) gate_[n] = 0;
      else gate_[n] &= kGateEnable[n];
    } else if (control.gate_mode == 2) {
      // Replaces the enable bit as well; the gate level is ignored in this mode.
      gate_[n] = kGateLevel[n];
    }
    if (control.clock_source != 0) clock_[n] = kClockSource[n][control.clock_source - 1];
    (void)Api().CvUctSetCfg(SubsystemHandle(), ConfigurationWord());
  }
  const std::uint32_t mode = 0x30 | static_cast<std::uint32_t>(control.code) * 2;
  // The counter number sits in bits 6 and 7 and the count starts at bit 8. Counter 0, code 3,
  // count 1000 in binary gives 0x3E800 | 0x36 = 0x3E836; BCD makes it 0x3E837.
  const std::uint32_t word = (control.count << 2 | n) << 6 | mode | (control.count_format == 0 ? kBcdBit : 0);
  control_[n] = mode;
  (void)Api().CvUctWrite(SubsystemHandle(), word);
}

void CLvCounterTimer::ReleaseAll() {
  (void)Api().CvUctReset(SubsystemHandle());
  // A failed release throws before the reset, so the fields still describe the subsystem that is
  // held.
  if (!Release()) throw ECorvane(0, "Driver error - ReleaseSubsystem(CounterTimer)");
  ResetFields();
}

// After this the next Hold(true) sends the default configuration, not the one programmed before
// the release.
void CLvCounterTimer::ResetFields() {
  timebase_ = kTimebaseHz;
  clock_.fill(kDefaultClock);
  gate_.fill(0);
  control_.fill(kDefaultControl);
  event_handle_ = kNoHandle;
}

// For counter 1 the read word is (1 | 8 | 0x43) << 6 = 0x12C0.
std::uint32_t CLvCounterTimer::ReadRaw(std::uint32_t counter) {
  std::uint32_t raw = 0;
  (void)Api().CvUctRead(SubsystemHandle(), ReadWord(counter), &raw);
  return raw;
}

std::uint16_t CLvCounterTimer::ReadMeasured(std::uint32_t counter) {
  Hold(true);
  const std::uint32_t raw = ReadRaw(counter);
  // A reading of 65000 gives 65532 - 65000 = 532 ticks. Readings below 12 or above 65532, and
  // 65532 itself, come out as 0 and are reported as 0xFFFF.
  const std::uint32_t value = raw < kLowestReading || raw > kMeasureBase ? 0 : kMeasureBase - raw;
  return value == 0 ? kMeasureOverflow : static_cast<std::uint16_t>(value);
}

std::int32_t CLvCounterTimer::StartMeasurement(bool counter0, bool counter1, bool counter2) {
  if (!counter0 && !counter1 && !counter2) return kErrInvalidNumeric;
  // Counters 0 and 2 together give 0x28000. The start bits are not stored in the clock or gate
  // fields, so later configuration words go out without them.
  const std::uint32_t start =
      (counter0 ? kMeasureStart[0] : 0) | (counter1 ? kMeasureStart[1] : 0) | (counter2 ? kMeasureStart[2] : 0);
  try {
    Hold(false);
    (void)Api().CvUctSetCfg(SubsystemHandle(), ConfigurationWord() | start);
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  return 0;
}

std::int32_t CLvCounterTimer::MeasurementDone() {
  if (!Acquired()) return kErrNotYetAcquired;
  std::uint32_t status = 0;
  try {
    (void)Api().CvUctGetStatus(SubsystemHandle(), &status);
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  return (status & kMeasuring) != 0 ? kErrNotYetAcquired : 0;
}

std::int32_t CLvCounterTimer::Measured(std::array<std::uint16_t, kCounters>& values) {
  // While a measurement is running or nothing is held, `values` is left untouched.
  if (const std::int32_t done = MeasurementDone(); done != 0) return done;
  // Every counter is read; one that cannot be read fails the whole call rather than leave a
  // stale value behind a success.
  std::int32_t result = 0;
  for (std::uint32_t n = 0; n < kCounters; ++n) {
    try {
      values[n] = ReadMeasured(n);
    } catch (const ECorvane&) {
      result = kErrHardware;
    }
  }
  return result;
}

std::int32_t CLvCounterTimer::Timebase(double& hz) const {
  if (counters_ == 0) return kErrMode;
  hz = static_cast<double>(timebase_);
  return 0;
}

std::int32_t CLvCounterTimer::EnableEvent(std::uint32_t mask, std::int32_t) {
  if (!Acquired()) return kErrNotHeld;
  try {
    const std::int32_t handle = SubsystemHandle();
    // The driver fills a plain local because the member is atomic; the handle is published before
    // interrupts are enabled, so a wait that follows the enable finds it.
    std::int32_t event = kNoHandle;
    (void)Api().EventHandle(handle, &event);
    event_handle_ = event;
    (void)Api().CvAdapterEnableInterrupt(handle, 1u);
    (void)Api().CvSetUserEvents(handle, kEventKind, mask);
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  return 0;
}

std::int32_t CLvCounterTimer::WaitForEvent(std::uint32_t mask, float timeout_seconds) {
  if (!Acquired()) return kErrNotHeld;
  // The driver's answer to a wait on no event handle would read as an event.
  const std::int32_t event = event_handle_;
  if (event == kNoHandle) return kErrTimeout;
  try {
    // The local copy keeps this wait on one handle even if a disable swaps the member meanwhile. A
    // driver failure is reported as a timeout too.
    if (!TakeEvent(event, mask, timeout_seconds)) return kErrTimeout;
  } catch (const ECorvane&) {
    return kErrTimeout;
  }
  return 0;
}

std::int32_t CLvCounterTimer::DisableEvent(std::uint32_t mask) {
  if (!Acquired()) return kErrNotHeld;
  try {
    // The exchange below hands the old handle to the release and leaves kNoHandle in one step, so
    // two disables cannot release the same handle and later waits time out at once.
    const std::int32_t handle = SubsystemHandle();
    (void)Api().CvAdapterEnableInterrupt(handle, 0u);
    (void)Api().CvClearUserEvents(handle, kEventKind, mask);
    (void)Api().EventRelease(event_handle_.exchange(kNoHandle), 0);
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  return 0;
}

}  // namespace cvlv
