/*
 * Runs one adapter's analog acquisition on a worker thread and keeps the ring positions that the
 * readers use to find its data. Run claims the board and registers the ring, then stays in
 * Transfer, which wakes on the board's event, writes the new block to the recording and publishes
 * it through AiPositions. A failure travels as a WorkerFailure: Run either restarts the board or
 * turns the code into status bits, which RaiseStatus raises later in a reader's call. The worker
 * moves the writer position and the readers move their own, so neither side takes a lock for the
 * ring.
 */
#include "AnalogInput.h"

#include <unistd.h>

#include <chrono>

#include "VeeErrors.h"
#include "corvane/cv_clocks.h"

namespace hpcorvane {
namespace {

constexpr DWORD kKind = kAnalogInKind;
constexpr DWORD kEventMask = 0x34520;
constexpr DWORD kStopped = 0x10000, kBufferError = 0x4000, kDriverTimeOut = 0x20000;
constexpr std::uint32_t kOwnUserEventCode = 34;

// The divisor is one less than QuotientUpPastFive, at least 26 unless the scan rate is above
// 1.25 MHz.
DWORD Divisor(std::uint32_t rate, std::uint32_t scanRate) {
  // A zero rate returns before the quotient and also skips the floor below.
  if (rate == 0) return 0;
  DWORD d = QuotientUpPastFive(cv::kFastBaseClockHz, rate) - 1;
  // The floor looks at the scan rate even when the divisor is for conversions, so a slow scan with
  // fast conversions is still held at 26.
  if (d < 26 && scanRate <= 1'250'000) d = 26;
  return d;
}

}  // namespace

// The overflow test uses the writer position from before this block. With the writer at 100, the
// reader at 150 and 60 scans arriving, 150 <= 160 is an overflow. Equality counts too, because a
// writer that lands on the reader would look like an empty ring.
void AiPositions::Arrived(std::uint32_t start, std::uint32_t count, std::uint32_t totalScans, bool tolerant) {
  const std::uint32_t w = writer, r = reader;
  if (w < r && r <= w + count) {
    if (!tolerant) {
      status |= ai_status::kOverflow;
    } else {
      // Signed, because the difference can fall below zero: 100 - 300 in a ring of 1000 gives
      // -200, which wraps to 800.
      std::int64_t to = std::int64_t(w) - count;
      if (to < 0) to += totalScans;
      resyncTo = static_cast<std::uint32_t>(to) + 1;
    }
  }
  // The writer is stored last, so a reader that sees its new value also finds the start and count
  // of that block or a later one.
  newestStart = start;
  newestCount = count;
  writer = start + count;
}

// Equal positions mean nothing unread. With 1000 scans, the reader at 900 and the writer at 200,
// the result is 1000 - 900 + 200 = 300.
std::uint32_t AiPositions::Unread(std::uint32_t totalScans) const {
  const std::uint32_t w = writer, r = reader;
  return w >= r ? w - r : totalScans - r + w;
}

// The exchange takes and clears the request in one step, so each move is applied once.
void AiPositions::ApplyResync() {
  if (std::uint32_t to = resyncTo.exchange(0)) reader = to - 1;
}

void AiPositions::ReaderTo(std::uint32_t position, std::uint32_t totalScans) {
  reader = position;
  // A writer left at the ring's end with the reader at 0 would make the whole ring look unread.
  // The exchange resets it only if it still stands there, so a block published meanwhile is kept.
  if (position == 0) writer.compare_exchange_strong(totalScans, 0);
}

void RaiseStatus(std::uint32_t status) {
  namespace b = ai_status;
  if (status & b::kUserEvent) Raise(Err::UserEvent);
  if (status & b::kWrite) Raise(Err::WriteStream);
  if (status & b::kStopCondition) Raise(Err::StopCondition);
  if (status & b::kBuffer) Raise(Err::BufferError);
  if (status & b::kDriverTimeOut) Raise(Err::DriverTimeOut);
  if (status & b::kTimeOut) Raise(Err::TimeOut);
  if (status & b::kOverflow) Raise(Err::BufferOverflow);
  if (status) Raise(Err::Acquisition);
}

AiWorker* AnalogInputOf(AdapterRecord& record) { return static_cast<AiWorker*>(record.workers[0].get()); }

AiWorker::AiWorker(AdapterRecord& record, const AiSetup& s) : ThreadWorker(record), setup(s) {}

AiWorker::~AiWorker() {
  Stop();
  SetStreamFile(-1);
  DWORD error = 0;
  // The ring outlives the thread: a reader may still hold the worker when it ends.
  if (setup.ring) _CvFreeBuffer(setup.ring, &error);
}

// Takes ownership of the descriptor and closes the previous one; the lock keeps that from
// happening in the middle of a write.
void AiWorker::SetStreamFile(int fd) {
  std::lock_guard guard(streamLock_);
  if (streamFd_ >= 0) close(streamFd_);
  streamFd_ = fd;
  streamScan_ = 0;
}

// Whole blocks without decimation; else every d-th scan of the acquisition, counted on
// across blocks.
void AiWorker::AppendToStream(std::uint32_t start, std::uint32_t count) {
  std::lock_guard guard(streamLock_);
  if (streamFd_ < 0) return;
  const auto* ring = static_cast<const std::uint16_t*>(setup.ring);
  const std::size_t scanBytes = std::size_t(setup.channels) * sizeof(std::uint16_t);
  auto put = [&](const std::uint16_t* from, std::size_t bytes) {
    // A short write fails like an error; 64 is the kWrite status bit.
    if (write(streamFd_, from, bytes) != static_cast<ssize_t>(bytes)) throw WorkerFailure{64};
  };
  if (setup.decimation == 1) {
    put(ring + std::size_t(start) * setup.channels, scanBytes * count);
    streamScan_ += count;
    return;
  }
  // With a decimation of 3 and blocks of 4 scans, the first block writes scans 0 and 3 and the
  // second its third scan, number 6.
  for (std::uint32_t k = 0; k < count; ++k, ++streamScan_)
    if (streamScan_ % setup.decimation == 0) put(ring + std::size_t(start + k) * setup.channels, scanBytes);
}

// The results of the teardown calls are ignored, since the board may already have stopped. The
// subsystem and the registered ring stay held throughout.
void AiWorker::Restart(DWORD& error, HANDLE& privateEvent) {
  HANDLE a = record_.boardHandle;
  _CvAInClearPrivateEvent(a, &privateEvent);
  _CvAInAsyncStop(a, &error);
  _CvAInAsyncTerm(a, &error);
  Check(_CvAInSetPrivateEvent(a, &privateEvent));
  Check(_CvAInAsyncInit(a, &error, setup.config, 0, 0, Divisor(setup.conversionRate, setup.scanRate),
                        Divisor(setup.scanRate, setup.scanRate), kEventMask, setup.channels, setup.list));
  Check(_CvAInAsyncStart(a, &error));
}

void AiWorker::Transfer(DWORD& error, HANDLE& privateEvent) {
  HANDLE a = record_.boardHandle;
  // Built on each entry, because Restart may have put another handle in privateEvent.
  const HANDLE waits[2] = {privateEvent, StopEvent()};
  while (Running()) {
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, setup.waitTimeOut);
    if (woke == WAIT_OBJECT_0 + 1) return;
    if (woke != WAIT_OBJECT_0) continue;
    DWORD events = 0;
    if (!_CvGetUserEvents(a, &error, kKind, &events)) throw WorkerFailure{kOwnUserEventCode};
    if (events & kStopped) {
      if (events & kBufferError) throw WorkerFailure{4};
      if (events & kDriverTimeOut) throw WorkerFailure{2};
    }
    DWORD start = 0, count = 0;
    Check(_CvAInGetScans(a, &error, 10 * setup.scansPerFrame, &start, &count));
    if (events) {
      if (Running()) AppendToStream(start, count);
      positions.Arrived(start, count, setup.totalScans, setup.overflowTolerant);
    }
    if (DWORD rearm = events & ~DWORD{0x18}) Check(_CvSetUserEvents(a, &error, kKind, rearm));
  }
}

void AiWorker::Run() {
  HANDLE a = record_.boardHandle;
  DWORD error = 0;  // the worker's own: the exports' word is not shared across threads
  HANDLE privateEvent = nullptr;
  bool acquired = false, registered = false, initialised = false;
  try {
    Check(CvAdapterAcquireSubsystem(a, &error, kKind, 1));
    acquired = true;
    Check(_CvRegisterBuffer(a, &error, setup.ring, kKind, 3));
    registered = true;
    Check(_CvAInAsyncInit(a, &error, setup.config, 0, 0, Divisor(setup.conversionRate, setup.scanRate),
                          Divisor(setup.scanRate, setup.scanRate), kEventMask, setup.channels, setup.list));
    initialised = true;
    // The event first: a frame that comes before it would never wake the worker.
    Check(_CvAInSetPrivateEvent(a, &privateEvent));
    Check(_CvAInAsyncStart(a, &error));
    Started();
    for (;;) {
      try {
        Transfer(error, privateEvent);
        break;
      } catch (const WorkerFailure& f) {
        if (!setup.autoRestart || f.code == 1) throw;
        // A failure in here leaves the inner handler and reaches the outer catch, which ends the
        // worker.
        Restart(error, privateEvent);
      }
    }
  } catch (const WorkerFailure& f) {
    // Code 34 is 0x22 and would read as kStopCondition plus kDriverTimeOut, hence its own bit. The
    // added 1 matches no specific test in RaiseStatus and so falls to the general error.
    positions.status |= f.code == kOwnUserEventCode ? (ai_status::kUserEvent | 1) : (f.code | 1);
  }
  SetStreamFile(-1);
  _CvAInClearPrivateEvent(a, &privateEvent);
  // The flags undo just the steps that succeeded, in reverse order.
  if (initialised) {
    _CvAInAsyncStop(a, &error);
    _CvClearUserEvents(a, &error, kKind, 0xFFFFF);
    _CvAInAsyncTerm(a, &error);
  }
  if (registered) _CvUnregisterBuffer(a, &error, setup.ring);
  if (acquired) CvAdapterAcquireSubsystem(a, &error, kKind, 0);
}

}  // namespace hpcorvane
