/*
 * Holds the digital-input, digital-output and counter subsystems, each on a thread of its own, and
 * carries single reads and writes to the board from the caller's thread. Execute acquires the
 * subsystem, waits for Terminate and releases it. The digital output also plays its source ring
 * from a timer, one sample a tick, and the counter is reset and configured before the wait.
 */
#include "workers/TDigitalWorkers.h"

#include "BoardCheck.h"
#include "corvane/corvane32.h"

namespace dlcorvane {

namespace {
constexpr DWORD kDigitalIn = 3;
constexpr DWORD kDigitalOut = 4;
constexpr DWORD kCounterTimer = 5;
}  // namespace

TDigitalInput::~TDigitalInput() { End(); }

void TDigitalInput::Execute() {
  if (!CvAdapterAcquireSubsystem(adapter_, &error_, kDigitalIn, 1)) Fail("CvAdapterAcquireSubsystem", error_);
  HoldUntilTerminated();
  if (!CvAdapterAcquireSubsystem(adapter_, &error_, kDigitalIn, 0)) Fail("CvAdapterAcquireSubsystem", error_);
}

std::uint32_t TDigitalInput::Read() {
  DWORD error = 0;
  DWORD value = 0;
  return _CvDInRead(adapter_, &error, &value) != FALSE ? value : 0;
}

// End comes first: once Execute is joined, it can't start the timer again after the Stop.
TDigitalOutput::~TDigitalOutput() {
  End();
  timer_.Stop();
}

void TDigitalOutput::Execute() {
  if (!CvAdapterAcquireSubsystem(adapter_, &error_, kDigitalOut, 1)) Fail("CvAdapterAcquireSubsystem", error_);
  // No message loop here: the ticks come from a timer thread, and touch only the ring's read
  // position and the board.
  if (!timer_.Start(std::chrono::milliseconds(std::max<std::uint32_t>(updateIntervalMs, 1)), [this] { Tick(); }))
    throw TCorvaneException("Not enough timers available", 0);
  HoldUntilTerminated();
  // Stopped first, so ticks don't go on after the subsystem is given back.
  timer_.Stop();
  if (!CvAdapterAcquireSubsystem(adapter_, &error_, kDigitalOut, 0)) Fail("CvAdapterAcquireSubsystem", error_);
}

void TDigitalOutput::Tick() {
  if (source == nullptr || !source->Exists()) return;
  // Plays the block the host gave, up to its end (the write position).
  const std::uint32_t read = source->ReadPosition();
  // No wrap here: with the write position at 256, samples 0 to 255 play and later ticks do
  // nothing.
  if (read >= source->WritePosition() || read >= source->Size()) return;
  const std::uint16_t sample = source->Samples()[read];
  if (!source->TryAdvanceRead(read)) return;  // the host gave a new block meanwhile
  DWORD error = 0;
  (void)_CvDOutWrite(adapter_, &error, sample);
}

void TDigitalOutput::Write(std::uint32_t value) {
  // LastValue answers this even when the board call fails; Tick leaves it alone.
  value_.store(value, std::memory_order_release);
  DWORD error = 0;
  (void)_CvDOutWrite(adapter_, &error, value);
}

TCounter::~TCounter() { End(); }

void TCounter::Execute() {
  if (!CvAdapterAcquireSubsystem(adapter_, &error_, kCounterTimer, 1)) Fail("CvAdapterAcquireSubsystem", error_);
  if (!_CvUctReset(adapter_, &error_)) Fail("_CvUctReset", error_);
  std::uint32_t configuration = 0;
  for (std::size_t i = 0; i < 3; ++i) configuration |= clockCodes[i] | gateCodes[i];
  if (!_CvUctSetCfg(adapter_, &error_, configuration)) Fail("_CvUctSetCfg", error_);
  HoldUntilTerminated();
  if (!_CvUctReset(adapter_, &error_)) Fail("_CvUctReset", error_);
  if (!CvAdapterAcquireSubsystem(adapter_, &error_, kCounterTimer, 0)) Fail("CvAdapterAcquireSubsystem", error_);
}

// The counter number sits in bits 6 and 7 under the value: 100 on counter 1 is 0x6440 plus its
// mode code.
void TCounter::Write(std::uint32_t counter, std::uint32_t value) {
  if (counter > 2) return;
  DWORD error = 0;
  (void)_CvUctWrite(adapter_, &error, (value << 8) | (counter << 6) | modeCodes[counter]);
}

// Folds a raw value above 0xFFFF once, then halves the distance to 0xFFFF: 0x12345 becomes 0x2346,
// the distance is 0xDCB9 and the count 0x6E5C.
std::uint32_t TCounter::CountFromRaw(std::uint32_t raw) {
  if (raw > 0xFFFF) raw -= 0xFFFF;
  // A raw value beyond two counter ranges would make the difference negative.
  if (raw > 0xFFFF) raw = 0xFFFF;
  return (0xFFFF - raw) >> 1;
}

// The gate call with 255 follows the read even when it fails, so the gates are not left as the
// call with 0 set them. Counter 2 reads with the command 0x14B0.
std::uint32_t TCounter::Read(std::uint32_t counter) {
  if (counter > 2) return 0;
  DWORD error = 0;
  DWORD raw = 0;
  (void)_CvUctSwSetGate(adapter_, &error, 0);
  const BOOL ok = _CvUctRead(adapter_, &error, (counter << 9) | 0x1000 | (counter << 6) | 0x30, &raw);
  (void)_CvUctSwSetGate(adapter_, &error, 255);
  return ok != FALSE ? CountFromRaw(raw) : 0;
}

}  // namespace dlcorvane
