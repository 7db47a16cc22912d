/*
 * Runs a board's digital and counter subsystems through workers whose threads only reserve and set
 * up the hardware, then sleep until terminated. The transfers run on the callers' threads: the
 * worksheet updates call the read and write methods, which hold BoardLock during their board
 * calls. Ready is set after Prepare and cleared under that lock before Release gives the
 * reservations back. On a digital-I/O board the input and output workers share one DigitalOut
 * reservation, counted per adapter and subsystem under a separate mutex.
 */
#include "DigitalWorkers.h"

#include <chrono>
#include <map>

#include "TCorvaneException.h"
#include "corvane/corvane32.h"

namespace quillon {

using apps::CleanupSteps;
using apps::Fail;
using apps::TCorvaneException;

namespace {

// Never destroyed: the add-in's form releases its workers when the process ends, after the
// library's static objects have gone.
std::mutex& shared_mutex = *new std::mutex;
// Users per adapter and subsystem; outside the mutex, an entry exists only while its count is at
// least 1.
std::map<std::pair<HANDLE, DWORD>, int>& shared_users = *new std::map<std::pair<HANDLE, DWORD>, int>;

}  // namespace

// Only the first user reserves on the board; later ones just raise the count. The mutex stays held
// across the board call, so a second worker cannot count itself in before the reservation has
// succeeded.
void SharedReservation::Acquire(HANDLE adapter, DWORD kind) {
  std::lock_guard lock(shared_mutex);
  int& users = shared_users[{adapter, kind}];
  if (users == 0) {
    DWORD error = 0;
    if (!CvAdapterAcquireSubsystem(adapter, &error, kind, 1)) {
      // Without this, a failed attempt would leave an entry with count 0 behind.
      shared_users.erase({adapter, kind});
      throw TCorvaneException("CvAdapterAcquireSubsystem", static_cast<std::int32_t>(error));
    }
  }
  ++users;
}

void SharedReservation::Release(HANDLE adapter, DWORD kind) {
  std::lock_guard lock(shared_mutex);
  auto it = shared_users.find({adapter, kind});
  // With two users, the first Release lowers the count to 1 and returns; the second reaches 0 and
  // frees the subsystem.
  if (it == shared_users.end() || --it->second > 0) return;
  shared_users.erase(it);
  DWORD error = 0;
  if (!CvAdapterAcquireSubsystem(adapter, &error, kind, 0)) Fail("CvAdapterAcquireSubsystem", error);
}

void DigitalWorkerBase::Run() {
  Prepare();
  Ready = true;
  while (!Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Taking BoardLock waits for a transfer in progress; methods that test Ready then do nothing once
// Release starts.
void DigitalWorkerBase::DoTerminate() {
  {
    std::lock_guard lock(BoardLock);
    Ready = false;
  }
  Release();
}

// ---- the digital workers ----
void DigitalPortWorker::PrepareBanks() {
  if (!_CvDIOReset(Adapter, &ErrorCode)) Fail("_CvDIOReset", ErrorCode);
  if (!_CvDIOEnableOutput(Adapter, &ErrorCode, OutputMask)) Fail("_CvDIOEnableOutput", ErrorCode);
}

void DigitalPortWorker::Release() {
  CleanupSteps steps;
  if (shared_) steps.Run([&] { SharedReservation::Release(Adapter, DigitalOut); });
  if (reserved_)
    if (!CvAdapterAcquireSubsystem(Adapter, &ErrorCode, kind_, 0)) steps.Failed("CvAdapterAcquireSubsystem", ErrorCode);
  // Cleared before Finish can throw, so that a repeated Release gives nothing back twice.
  shared_ = reserved_ = false;
  steps.Finish();
}

void TDigitalInput::Prepare() {
  if (!CvAdapterAcquireSubsystem(Adapter, &ErrorCode, DigitalIn, 1)) Fail("CvAdapterAcquireSubsystem", ErrorCode);
  // Noted at once, so that Release can return this reservation even if a later step here throws.
  reserved_ = true;
  if (!DioBoard) return;
  SharedReservation::Acquire(Adapter, DigitalOut);
  shared_ = true;
  PrepareBanks();
}

// Returns 0 when not ready or when the read fails, which the caller cannot tell from a port
// reading 0.
std::uint16_t TDigitalInput::ReadPort() {
  std::lock_guard lock(BoardLock);
  if (!Ready) return 0;
  DWORD value = 0, error = 0;
  if (!_CvDInRead(Adapter, &error, &value)) return 0;
  return static_cast<std::uint16_t>(value);
}

// A failure throws here, which ends UpdateDigitalInput before it advances the row, so the next
// tick reads for the same row.
std::uint16_t TDigitalInput::ReadDioPort(DWORD port) {
  std::lock_guard lock(BoardLock);
  DWORD value = 0, error = 0;
  if (!_CvDIORead(Adapter, &error, port, &value)) Fail("_CvDIORead", error);
  return static_cast<std::uint16_t>(value);
}

void TDigitalOutput::Prepare() {
  // The worker goes on without its reservation when it fails; on a digital-I/O board the
  // shared one serves both workers.
  if (!DioBoard) {
    reserved_ = CvAdapterAcquireSubsystem(Adapter, &ErrorCode, DigitalOut, 1) != 0;
    return;
  }
  try {
    SharedReservation::Acquire(Adapter, DigitalOut);
    shared_ = true;
  } catch (const TCorvaneException&) {
  }
  PrepareBanks();
}

void TDigitalOutput::WritePort(std::uint16_t newValue) {
  std::lock_guard lock(BoardLock);
  // An unchanged value is not sent again, although the update calls this for each row.
  if (!Ready || newValue == LastValue) return;
  Value = LastValue = newValue;
  DWORD error = 0;
  (void)_CvDOutWrite(Adapter, &error, newValue);
}

void TDigitalOutput::WriteDioPort(DWORD port, DWORD newValue) {
  std::lock_guard lock(BoardLock);
  if (!DioBoard || !Ready) return;
  // Written without comparing, as Value is one field for all ports and cannot tell what a given
  // port last received.
  Value = newValue;
  DWORD error = 0;
  if (!_CvDIOWrite(Adapter, &error, port, newValue)) Fail("_CvDIOWrite", error);
}

// ---- counters ----
DWORD CounterConfiguration(const std::array<DWORD, 3>& clock, const std::array<DWORD, 3>& gate) {
  return clock[0] | clock[1] | clock[2] | gate[0] | gate[1] | gate[2];
}

// Turns a falling raw count into a rising one and halves it: 65535 gives 0, 65515 gives 20 / 2 =
// 10.
DWORD CounterReading(DWORD raw) {
  if (raw > 65535) raw -= 65535;
  return (65535u - raw) >> 1;
}

void TCounter::SetMode(int index, DWORD word) {
  if (index >= 0 && index < 3) CounterMode[static_cast<std::size_t>(index)] = word;
}
// Clock and gate words reach the board only in Prepare, so they must be set before the worker
// starts; a mode word is used at the next WriteCounter.
void TCounter::SetClock(int index, DWORD word) {
  if (index >= 0 && index < 3) ClockSource[static_cast<std::size_t>(index)] = word;
}
void TCounter::SetGate(int index, DWORD word) {
  if (index >= 0 && index < 3) GateSource[static_cast<std::size_t>(index)] = word;
}

void TCounter::Prepare() {
  if (!CvAdapterAcquireSubsystem(Adapter, &ErrorCode, CounterTimer, 1)) Fail("CvAdapterAcquireSubsystem", ErrorCode);
  reserved_ = true;
  if (!_CvUctReset(Adapter, &ErrorCode)) Fail("_CvUctReset", ErrorCode);
  if (!_CvUctSetCfg(Adapter, &ErrorCode, CounterConfiguration(ClockSource, GateSource))) Fail("_CvUctSetCfg", ErrorCode);
}

void TCounter::Release() {
  if (!reserved_) return;
  CleanupSteps steps;
  // The reset comes first, while the subsystem is still reserved; if it fails, the reservation is
  // still given back.
  if (!_CvUctReset(Adapter, &ErrorCode)) steps.Failed("_CvUctReset", ErrorCode);
  if (!CvAdapterAcquireSubsystem(Adapter, &ErrorCode, CounterTimer, 0)) steps.Failed("CvAdapterAcquireSubsystem", ErrorCode);
  reserved_ = false;
  steps.Finish();
}

// The word holds the count from bit 8 up, the index in bits 6 and 7, and the mode bits: count 1000
// on counter 2 gives 256000 + 128, combined with its mode.
void TCounter::WriteCounter(int index, DWORD count) {
  std::lock_guard lock(BoardLock);
  if (!Ready || index < 0 || index > 2 || count == LastCount[static_cast<std::size_t>(index)]) return;
  DWORD error = 0;
  const DWORD i = static_cast<DWORD>(index);
  (void)_CvUctWrite(Adapter, &error, count * 256 | i * 64 | CounterMode[i]);
  LastCount[i] = count;
}

// The gate is set to 0 around the read and to 0xFF after it, all under one lock. For counter 1 the
// read word is 0x1000 + 0x200 + 0x40 + 0x30 = 0x1270.
DWORD TCounter::ReadCounter(int index) {
  std::lock_guard lock(BoardLock);
  if (!Ready || index < 0 || index > 2) return 0;
  const DWORD i = static_cast<DWORD>(index);
  DWORD error = 0, value = 0;
  (void)_CvUctSwSetGate(Adapter, &error, 0);
  (void)_CvUctRead(Adapter, &error, 0x1000 | i * 512 | i * 64 | 0x30, &value);
  (void)_CvUctSwSetGate(Adapter, &error, 0xFF);
  return CounterReading(value);
}

}  // namespace quillon
