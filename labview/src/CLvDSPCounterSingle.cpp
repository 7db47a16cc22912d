// The DSP-counter task's single counters, programmed, started, stopped, read and polled directly
// through the DSP registers.
#include <chrono>
#include <optional>

#include "CLvDSPCounter.h"
#include "LvErrors.h"

namespace cvlv {

namespace {

// The largest 24-bit value. Loads and compares are expressed as distances below it, because the
// counters count up.
constexpr std::uint32_t kFullCount = 0xFFFFFF;
// The control bits that survive a configuration; the rest of the word is written anew.
constexpr std::uint32_t kKeptControl = 0x7;
constexpr std::uint32_t kInvert = 0x100;
constexpr std::uint32_t kReload = 0x200;
constexpr std::uint32_t kPrescaled = 0x8000;
constexpr std::uint32_t kCompareFlag = 0x200000;
constexpr std::uint32_t kOverflowFlag = 0x100000;
// The answer of a wait that ran out, distinct from a refused call or a failed board request.
constexpr std::int32_t kNotSeen = -1;

struct ModeWords {
  std::uint32_t bits = 0, load = 0, compare = 0;
};

// Sources 0 and 1 both give no bits. The bits travel with the prescaler load only, so a source is
// checked at each configuration but reaches the board just when the prescale is above 1.
std::optional<std::uint32_t> SourceBits(std::int32_t clock_source) {
  switch (clock_source) {
    case 0:
    case 1: return 0u;
    case 2: return 0x200000u;
    case 3: return 0x400000u;
    case 4: return 0x600000u;
    default: return std::nullopt;
  }
}

// In modes 0 and 1 the load lies A + B below full count and the compare B below it. With A = 1000
// and B = 500 the load is 16775715 and the compare 16776715: 1000 counts to the compare, 500 more
// to full count. The subtraction is unsigned and would wrap, so ValuesFit has to pass first.
std::optional<ModeWords> WordsOfMode(std::int32_t mode, std::uint32_t a, std::uint32_t b) {
  switch (mode) {
    case 0: return ModeWords{0x70, kFullCount - a - b, kFullCount - b};
    case 1: return ModeWords{0x70 | kReload, kFullCount - a - b, kFullCount - b};
    case 2: return ModeWords{0x30, 0, a};
    case 3: return ModeWords{0x40, 0, 0};
    case 4: return ModeWords{0x50, 0, 0};
    default: return std::nullopt;
  }
}

// Counters 0 to 2 only: the board API answers -1 for the addresses of any other, which would
// then be read and written as DSP register 0xFFFFFFFF.
bool IsCounter(std::int32_t counter) {
  return counter >= 0 && counter < static_cast<std::int32_t>(CLvDSPCounter::kCounters);
}

// A and B give 24-bit register values: modes 0 and 1 load 0xFFFFFF - A - B, which must not go
// below 0; mode 2 compares with A.
bool ValuesFit(std::int32_t mode, std::int32_t a, std::int32_t b) {
  const auto fits = [](std::int64_t v) { return v >= 0 && v <= std::int64_t{kFullCount}; };
  switch (mode) {
    case 0:
    // The sum is formed in 64 bits, since two values that fit could otherwise pass unnoticed
    // together: 16000000 + 1000000 exceeds 16777215 and is refused.
    case 1: return fits(a) && fits(b) && fits(std::int64_t{a} + b);
    case 2: return fits(a);
    default: return true;
  }
}

}  // namespace

// Only configuring takes the subsystem on demand; enabling, reading and waiting require that it is
// held already.
bool CLvDSPCounter::HoldSubsystem() { return Acquired() || Acquire(); }

std::int32_t CLvDSPCounter::ConfigureCounter(const CounterSetup& setup) {
  if (!IsCounter(setup.counter)) return kErrInvalidNumeric;
  if (!HoldSubsystem()) return kErrHardware;
  const std::optional<std::uint32_t> source = SourceBits(setup.clock_source);
  if (!source) return -1;
  if (setup.mode < 0 || setup.mode > 4) return -1;
  if (!ValuesFit(setup.mode, setup.value_a, setup.value_b)) return kErrInvalidNumeric;
  // Dereferenced unchecked because the mode range was tested above. A new mode needs that range,
  // ValuesFit and WordsOfMode changed together.
  const ModeWords words = *WordsOfMode(setup.mode, static_cast<std::uint32_t>(setup.value_a),
                                       static_cast<std::uint32_t>(setup.value_b));
  const auto counter = static_cast<std::uint32_t>(setup.counter);
  const std::int32_t handle = SubsystemHandle();
  try {
    std::int32_t address = 0;
    (void)Api().CvDspCtGetStatusAddr(counter, &address);
    std::uint32_t control = 0;
    (void)Api().CvDspRegRead(handle, static_cast<std::uint32_t>(address), &control);
    // Invert, reload and prescale bits of an earlier configuration are dropped here: a register at
    // 0x8375 becomes 0x75 for mode 0.
    control = (control & kKeptControl) | words.bits;
    if (setup.invert) control |= kInvert;
    // A prescale of 0 or 1 means none: the bit stays clear and the prescaler is not loaded.
    if (setup.prescale > 1) control |= kPrescaled;
    (void)Api().CvDspRegWrite(handle, static_cast<std::uint32_t>(address), control);
    if (setup.prescale > 1) (void)Api().CvDspPSLoad(handle, setup.prescale, *source);
    (void)Api().CvDspCtGetLoadAddr(counter, &address);
    (void)Api().CvDspRegWrite(handle, static_cast<std::uint32_t>(address), words.load);
    (void)Api().CvDspCtGetCompareAddr(counter, &address);
    (void)Api().CvDspRegWrite(handle, static_cast<std::uint32_t>(address), words.compare);
  } catch (const ECorvane&) {
    // Nothing is rolled back: registers written before the failing request keep their new values.
    return kErrHardware;
  }
  return 0;
}

std::int32_t CLvDSPCounter::EnableCounter(std::int32_t counter, bool enable) {
  if (!IsCounter(counter)) return kErrInvalidNumeric;
  if (!Acquired()) return kErrHardware;
  try {
    (void)Api().CvDspCtEnableCounter(SubsystemHandle(), static_cast<std::uint32_t>(counter), enable ? 1u : 0u);
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  return 0;
}

std::int32_t CLvDSPCounter::ReadCounter(std::int32_t counter, std::uint32_t& count) {
  if (!IsCounter(counter)) return kErrInvalidNumeric;
  if (!Acquired()) return kErrHardware;
  try {
    (void)Api().CvDspCtGetCount(SubsystemHandle(), static_cast<std::uint32_t>(counter), &count);
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  return 0;
}

// At least one status read happens even with a time-out of 0, because the flag is tested before
// the clock. The loop does not yield, so it keeps a processor core busy for the whole wait.
std::int32_t CLvDSPCounter::WaitForCounterEvent(std::int32_t counter, bool compare, std::uint32_t timeout_ms) {
  if (!IsCounter(counter)) return kErrInvalidNumeric;
  if (!Acquired()) return kErrHardware;
  const std::uint32_t flag = compare ? kCompareFlag : kOverflowFlag;
  const auto start = std::chrono::steady_clock::now();
  const auto limit = std::chrono::milliseconds(timeout_ms);
  for (;;) {
    std::uint32_t status = 0;
    try {
      (void)Api().CvDspCtGetStatus(SubsystemHandle(), static_cast<std::uint32_t>(counter), &status);
    } catch (const ECorvane&) {
      return kErrHardware;
    }
    if ((status & flag) != 0) return 0;
    if (std::chrono::steady_clock::now() - start >= limit) return kNotSeen;
  }
}

}  // namespace cvlv
