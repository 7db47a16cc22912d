// The DSP-counter task's buffered acquisition: set-up, the stream worker that writes each block
// the driver completes to the stream file, the synchronous block read, and the clear.
#include "LvClock.h"
#include "CLvDSPCounter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "LvErrors.h"
#include "LvNumeric.h"
#include "LvRingSpan.h"

namespace cvlv {

namespace {

constexpr std::uint32_t kKind = static_cast<std::uint32_t>(CvSubsystem::DSPCounter);
constexpr std::uint32_t kTimerClock = kBoardClockHz;
constexpr std::uint32_t kDefaultRate = 20000;
constexpr std::uint32_t kFastestRate = FastestCountingRate(kTimerClock);
constexpr std::uint32_t kMinScansPerBlock = 1024;
constexpr std::uint32_t kFastRate = 16384;
constexpr std::uint32_t kSlowScansPerBlock = 4096;
constexpr std::uint32_t kRingMode = 1;
constexpr std::uint32_t kConfigurationBase = 0x6C0;
constexpr std::uint32_t kDataReady = 0x20;
constexpr std::uint32_t kAcquisitionStopped = 0x10002;
constexpr std::uint32_t kDriverTimeout = 0x20000;
constexpr std::uint32_t kAllEvents = 0xFFFFF;
constexpr std::uint32_t kWorkerWaitMs = 10000;

constexpr const char* kTextSubsystem = "Driver error - GetSS(DSPCounter)";
constexpr const char* kTextFileExists = "File stream handle already exists - call CV UCT Clear.";
constexpr const char* kTextFileCreate = "File stream create error.";
constexpr const char* kTextStopped = "CV UCT Read error - acquisition stopped by driver";
constexpr const char* kTextTimeout = "CV UCT Read error - timeout error";
constexpr const char* kTextWrite = "Error writing data to disk!";

}  // namespace

CLvDSPCounter::~CLvDSPCounter() {
  // The worker reads the ring, so it must have ended before the ring is released.
  StopWorker();
  (void)TearDownStream();
}

void CLvDSPCounter::StopWorker() {
  // Requested before the driver is stopped, so that a worker woken by the stop finds the request
  // and leaves its loop instead of waiting again.
  worker_.RequestStop();
  // A worker waiting on the board wakes when the acquisition stops; it may only be on its way
  // into the wait, so it is woken until it has ended.
  while (acquisition_initialised_ && worker_.IsRunning()) {
    try {
      (void)Api().CvCTAsyncStop(SubsystemHandle());
    } catch (const ECorvane&) {
      // With the driver failing there is no way to wake the worker early; the Stop below still
      // runs, and the worker's wait is bounded by kWorkerWaitMs.
      break;
    }
    if (worker_.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker_.Stop();
}

std::int32_t CLvDSPCounter::StreamInit(const StreamSetup& setup, StreamChosen& chosen) {
  // A second set-up would register the ring again under a worker that may still read the first.
  if (TaskHandle() != 0 || stream_.buffer != nullptr || worker_.Exists()) {
    // An open file together with a new path gets its own code and text; every other repeated
    // set-up is just busy.
    if (!setup.path.empty() && file_.IsOpen()) return Fail(kErrFile, kTextFileExists);
    return kErrBusy;
  }
  stream_.counters = setup.two_counters ? 2 : 1;
  chosen.counters = stream_.counters;
  // A limit of 0 becomes -1, and FetchBlock applies a limit only when it is above 0, so 0 means
  // endless.
  stream_.block_limit = setup.block_limit != 0 ? setup.block_limit : -1;
  stream_.rate = std::min(setup.rate == 0 ? kDefaultRate : setup.rate, kFastestRate);
  stream_.rate_copy = stream_.rate;
  stream_.frames = kFrames;
  stream_.clock_divisor = cv::TruncatedDivisorFromRate(kTimerClock, stream_.rate);
  stream_.scans_per_block = setup.scans_per_block;
  // Requests under 1024 scans are replaced: at rate 20000 a block holds 5000 scans, a quarter of a
  // second, and at rate 8000 it holds 4096. The lowest fast rate, 16384, also gives 4096, so the
  // two rules meet.
  if (stream_.scans_per_block < kMinScansPerBlock)
    stream_.scans_per_block = stream_.rate >= kFastRate ? stream_.rate / 4 : kSlowScansPerBlock;
  chosen.scans_per_block = stream_.scans_per_block;
  // The first factor is 64 bits wide, so the product cannot wrap before it is checked against the
  // 32-bit size field. One frame of 5000 scans on two counters takes 20000 bytes.
  const std::uint64_t bytes =
      std::uint64_t{stream_.scans_per_block} * stream_.counters * kFrames * sizeof(std::uint16_t);
  // Refused before the board is touched: the task stays as it was.
  if (bytes > 0xFFFFFFFF) {
    ResetFields();
    return kErrMemory;
  }
  stream_.buffer_bytes = static_cast<std::uint32_t>(bytes);

  // Remembered so that a failed set-up gives back only a subsystem it took itself; one held before
  // the call stays held.
  const bool acquired_here = !Acquired();
  if (acquired_here && !Acquire()) {
    ResetFields();
    return Fail(kErrNoDevice, kTextSubsystem);
  }
  // A set-up that fails takes down what it started, so that nothing is left without a handle.
  const auto undo = [&](std::int32_t code, const char* text) {
    (void)TearDownStream();
    if (acquired_here) (void)Release();
    ResetFields();
    // Recorded last, because ResetFields calls ForgetFailure and would drop a failure noted
    // earlier.
    return Fail(code, text);
  };
  const std::int32_t handle = SubsystemHandle();
  try {
    (void)Api().CvAllocateBuffer(handle, &stream_.buffer, kKind, kFrames, stream_.scans_per_block, stream_.counters,
                                 kRingMode);
    // A null ring takes the same way out as a failed request, so the caller receives kErrNoDevice.
    if (stream_.buffer == nullptr) throw ECorvane(kErrMemory, "CvAllocateBuffer");
    stream_.configuration_select = setup.fast_configuration ? 1 : 0;
    stream_.configuration_word = (setup.fast_configuration ? 16u : 8u) | kConfigurationBase;
    stream_.event_mask = kStreamEvents;
    (void)Api().CvCTAsyncInit(handle, stream_.configuration_word, stream_.clock_divisor, kStreamEvents,
                              stream_.counters);
    // Set between init and start: if a later step fails, TearDownStream knows that there is an
    // acquisition to stop and terminate.
    acquisition_initialised_ = true;
    (void)Api().EventHandle(handle, &stream_.event_handle);
    (void)Api().CvCTAsyncStart(handle);
  } catch (const ECorvane&) {
    return undo(kErrNoDevice, nullptr);
  }
  if (!setup.path.empty()) {
    // The acquisition is already running here, so a file that cannot be created has to undo the
    // whole stream.
    if (!file_.Open(setup.path, CLvStreamFile::Mode::Create)) return undo(kErrFile, kTextFileCreate);
    file_path_.assign(setup.path);
    blocks_ = 0;
    values_ = 0;
  }
  // Given out last, so a non-zero handle stands for a completed set-up; it also makes a second
  // StreamInit fail until the fields are reset.
  SetTaskHandle(Board() + kHandleDspCounter);
  return 0;
}

std::int32_t CLvDSPCounter::Stream(std::uint32_t& blocks, std::uint32_t& scans) {
  // The first call starts the worker; while one exists, further calls merely report progress and
  // its latest result.
  if (!worker_.Exists() && worker_.StartWorker(&CLvDSPCounter::StreamWorker, this) == CLvWorker::Start::Failed) {
    return kErrReserved;
  }
  // The two counts are loaded separately, so while the worker runs they may differ by a block.
  blocks = blocks_.load();
  scans = values_.load();
  return worker_.Result();
}

std::int32_t CLvDSPCounter::StreamWorker(void* task) {
  CLvDSPCounter& self = *static_cast<CLvDSPCounter*>(task);
  const std::int32_t result = self.RunStream();
  self.worker_.SetResult(result);
  return result;
}

std::int32_t CLvDSPCounter::RunStream() {
  std::int32_t result = kErrNotArmed;  // ended before its first pass
  while (worker_.ShouldRun()) {
    std::uint32_t events = 0;
    try {
      (void)Api().CvWaitForEvent(stream_.event_handle, stream_.event_mask, kWorkerWaitMs);
      (void)Api().CvGetUserEvents(SubsystemHandle(), kKind, &events);
    } catch (const ECorvane&) {
      return kErrNotArmed;
    }
    events_ = events;
    // Checked before the data bit, so a block signalled together with a stop is not fetched.
    if (const std::int32_t stop = StopCode(events); stop != 0) return stop;
    bool handled = false;
    if ((events & kDataReady) != 0 && (stream_.event_mask & kDataReady) != 0) {
      Fetch fetched = Fetch::Ok;
      try {
        // The empty destination skips the copy: the worker delivers blocks to the stream file
        // alone.
        fetched = FetchBlock({});
      } catch (const ECorvane&) {
        return kErrInterface;
      }
      if (fetched == Fetch::WriteFailed) return Fail(kErrInterface, kTextWrite);
      // The last block is already written and counted. The events stay unarmed, as no further
      // block is wanted here.
      if (fetched == Fetch::LimitReached) return kErrDone;
      try {
        Rearm();
      } catch (const ECorvane&) {
        return kErrNotArmed;
      }
      // Published on each handled block, so that Stream reports success while the worker is still
      // running.
      worker_.SetResult(0);
      handled = true;
    }
    // Keeps the outcome of the latest pass. A wake without a ready block notes kErrInterface but
    // does not end the loop, and the next handled block replaces it with 0.
    result = handled ? 0 : kErrInterface;
  }
  return result;
}

std::int32_t CLvDSPCounter::StopCode(std::uint32_t events) {
  // Either of the two bits is enough, and a stop takes precedence over a timeout when both are
  // reported.
  if ((events & kAcquisitionStopped) != 0) return Fail(kErrOverwritten, kTextStopped);
  if ((events & kDriverTimeout) != 0) return Fail(kErrTimeout, kTextTimeout);
  return 0;
}

// Shared by the worker and Read: locates the ready block, writes it to the file if one is open,
// copies it if a destination is given, and then counts it. Driver failures leave as ECorvane, a
// failed file write as a return value.
CLvDSPCounter::Fetch CLvDSPCounter::FetchBlock(std::span<std::uint16_t> destination) {
  std::uint32_t first = 0, count = 0;
  (void)Api().CvCTGetBufState(SubsystemHandle(), stream_.scans_per_block, &first, &count);
  // The driver says where the block is: it must lie inside the ring, split where it wraps.
  const std::size_t ring_words = std::size_t{kFrames} * stream_.scans_per_block * stream_.counters;
  // Scans become words by multiplying by the counters. With two counters, first 4900 and count 300
  // mean 600 words from word 9800; in a ring of 10000 words the head is 200 words and the tail,
  // from word 0, is 400.
  const std::optional<RingSpan> span =
      SpanInRing(std::uint64_t{first} * stream_.counters, std::uint64_t{count} * stream_.counters, ring_words);
  if (!span) throw ECorvane(kErrInterface, "CvCTGetBufState");
  const std::span<const std::uint16_t> ring(static_cast<const std::uint16_t*>(stream_.buffer), ring_words);
  if (file_.IsOpen()) {
    // Head before tail keeps the samples in order across the wrap. A failed write returns before
    // the counts move.
    if (!file_.Write(ring.subspan(span->first, span->head), ring.subspan(0, span->tail)))
      return Fetch::WriteFailed;
  }
  if (!destination.empty() && !CopyFromRing(ring, span->first, span->Count(), destination))
    throw ECorvane(kErrInterface, "CVDSPUCTRead");
  const std::uint32_t blocks = blocks_.fetch_add(1) + 1;
  values_.fetch_add(count);
  const bool limited = stream_.block_limit > 0;
  // With a limit of 3 the third block reports LimitReached, and so does every block fetched after
  // it.
  return limited && blocks >= static_cast<std::uint32_t>(stream_.block_limit) ? Fetch::LimitReached : Fetch::Ok;
}

void CLvDSPCounter::Rearm() { (void)Api().CvSetUserEvents(SubsystemHandle(), kKind, stream_.event_mask); }

std::int32_t CLvDSPCounter::Read(float timeout_seconds, std::span<std::uint16_t> destination, bool& limit_reached) {
  if (!worker_.ShouldRun()) return kErrTimeout;
  // 2.5 seconds gives 2500 ms. Without a positive timeout the wait is the block's length in whole
  // seconds plus one: 4096 scans at rate 1000 give 4 * 1000 + 1000 = 5000 ms. The added second
  // covers the fraction that the integer division cuts off.
  const std::uint32_t timeout_ms =
      timeout_seconds > 0 ? FloorToInteger<std::uint32_t>(static_cast<double>(timeout_seconds) * 1000.0)
                          : stream_.scans_per_block / AtLeastOne(stream_.rate_copy) * 1000 + 1000;
  const auto failed = [this](std::int32_t code) {
    // Stored in the worker's result as well, so a later Stream call that starts no new worker
    // reports the same failure.
    worker_.SetResult(code);
    return code;
  };
  // Armed before the first wait: a worker that ended at its limit or on a failure left the
  // events unarmed, and the next block would then never be signalled.
  try {
    Rearm();
  } catch (const ECorvane&) {
    return failed(kErrNotArmed);
  }
  for (;;) {
    try {
      (void)Api().CvWaitForEvent(stream_.event_handle, stream_.event_mask, timeout_ms);
    } catch (const ECorvane&) {
      return failed(kErrTimeout);
    }
    std::uint32_t events = 0;
    try {
      (void)Api().CvGetUserEvents(SubsystemHandle(), kKind, &events);
    } catch (const ECorvane&) {
      return failed(kErrNotArmed);
    }
    events_ = events;
    if (const std::int32_t stop = StopCode(events); stop != 0) return failed(stop);
    // A wake without data waits again with the full timeout, so the call can last longer than
    // `timeout_seconds`.
    if ((events & kDataReady) == 0) continue;
    Fetch fetched = Fetch::Ok;
    try {
      fetched = FetchBlock(destination);
      // Unlike the worker, this arms the events again even after the last block or a failed write.
      Rearm();
    } catch (const ECorvane&) {
      return failed(kErrInterface);
    }
    if (fetched == Fetch::WriteFailed) return failed(Fail(kErrInterface, kTextWrite));
    limit_reached = fetched == Fetch::LimitReached;
    // kErrDone still comes with a valid block in `destination`; it marks the block that reached
    // the limit.
    return limit_reached ? kErrDone : 0;
  }
}

// Takes the stream down in dependency order: the acquisition is stopped and terminated before the
// ring it fills is released. The flag and the pointer are cleared on the way, so a second call
// does not repeat those steps.
bool CLvDSPCounter::TearDownStream() {
  const std::int32_t handle = SubsystemHandle();
  bool failed = false;
  const auto step = [&failed](auto&& request) { TeardownStep(failed, request); };
  // Noted now because both conditions are cleared below, while the pause at the end depends on
  // them.
  const bool had_stream = acquisition_initialised_ || stream_.buffer != nullptr;
  step([&] { (void)Api().EventRelease(handle, stream_.event_handle); });
  if (acquisition_initialised_) {
    step([&] { (void)Api().CvCTAsyncStop(handle); });
    step([&] { (void)Api().CvClearUserEvents(handle, kKind, kAllEvents); });
    step([&] { (void)Api().CvCTAsyncTerm(handle); });
    acquisition_initialised_ = false;
  }
  if (stream_.buffer != nullptr) {
    step([&] { (void)Api().CvReleaseBuffer(handle, stream_.buffer, kKind); });
    stream_.buffer = nullptr;
  }
  file_.Close();
  // The driver lets go of the ring before the subsystem goes.
  if (had_stream) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return !failed;
}

// Overwrites the ring pointer without releasing it, so a live stream must go through
// TearDownStream first.
void CLvDSPCounter::ResetFields() {
  stream_ = StreamFields{};
  file_path_.clear();
  file_.Close();
  blocks_ = 0;
  values_ = 0;
  events_ = 0;
  worker_.SetResult(0);
  ForgetFailure();
  SetTaskHandle(0);
}

std::int32_t CLvDSPCounter::Clear() {
  if (!Acquired()) return 0;
  // The order matters: the worker uses the ring, and the teardown requests need the subsystem
  // handle, so the release comes last.
  StopWorker();
  bool failed = !TearDownStream();
  if (!Release()) failed = true;
  // Runs after a failed teardown or release too; the failure then survives only in the return
  // code.
  ResetFields();
  return failed ? kErrInvalidNumeric : 0;
}

}  // namespace cvlv
