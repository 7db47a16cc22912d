/*
 * Runs a continuous analog acquisition on one thread and draws its newest scans on a second.
 * Execute prepares the driver, then sleeps until the board's event or the stop event; for ready
 * data it copies the active channel out of the ring buffer and hands the copy over through a
 * mutex-guarded slot. The drawing thread turns it into a trace at its own pace, so drawing does
 * not hold up the acquisition. A normal stop and a failure end in the same teardown.
 */
#include "workers/TAnalogInput.h"

#include <algorithm>

#include "TCorvaneException.h"
#include "corvane/corvane32.h"

namespace probex {
namespace {

constexpr DWORD kDataReady = 0x20, kBufferError = 0x4000, kAcqStopped = 0x10000, kTimeout = 0x20000;
constexpr DWORD kAllEvents = 0xFFFFF;
constexpr auto kDrawInterval = std::chrono::milliseconds(50);

}  // namespace

// --- TVisualThread -------------------------------------------------------------------------------

TVisualThread::TVisualThread(HANDLE adapter, std::uint32_t configuration, int width, int height)
    : BoardWorker(adapter, kAnalogIn),
      configuration_(configuration),
      width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      grid_(ScopeGrid(width_, height_)) {}

// Joins the thread while its mutex and slot still exist.
TVisualThread::~TVisualThread() { Stop(); }

void TVisualThread::Hand(ScopeRun run) {
  std::lock_guard lock(mutex_);
  // The slot holds one run; a run not yet drawn is replaced.
  latest_ = std::move(run);
}

void TVisualThread::Execute() {
  while (!Terminated()) {
    if (!Pause(kDrawInterval)) break;
    DrawTrace();
  }
}

void TVisualThread::DrawTrace() {
  ScopeRun run;
  {
    std::lock_guard lock(mutex_);
    // Needs more scans than the scope has columns: at width 300, 300 scans draw nothing and 301 go
    // on to conversion. The run is copied, not taken, so it is drawn again next round if no newer
    // one arrives, and the conversion runs outside the lock.
    if (!latest_ || latest_->validScans <= static_cast<std::uint32_t>(width_)) return;
    run = *latest_;
  }
  std::vector<double> volts(run.raw.size());
  if (!CvAInRawToVolts(adapter_, configuration_, run.raw.data(), volts.data(), static_cast<DWORD>(run.raw.size())))
    return;
  ScopeFrame frame;
  frame.trace = ComputeScopeTrace(volts, width_, height_, configuration_);
  if (frame.trace.points.empty()) return;
  frame.scanNumber = run.scanNumber;
  frame.channel = run.channel;
  if (onTrace_) onTrace_(frame);
}

// --- TAnalogInput --------------------------------------------------------------------------------

TAnalogInput::TAnalogInput(const AnalogInputParams& params)
    : BoardWorker(params.adapter, kAnalogIn),
      params_(params),
      stop_(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {
  // The geometry comes first because its clock bits go into the configuration, which the drawing
  // thread also uses to convert samples to volts.
  const std::uint32_t width = static_cast<std::uint32_t>(std::max(0, params.scope.right - params.scope.left));
  geometry_ = ComputeAnalogInputGeometry(params.boardClass, params.rate, params.channels, width, params.fifoSize);
  configuration_ = params.modeBits | params.typeBits | params.rangeBits | geometry_.clockBits | kBaseClockBits;
  channelList_ = ChannelList(params.channels, params.gainIndex);
  SetActiveChannel(params.activeChannel);
}

TAnalogInput::~TAnalogInput() { Stop(); }

void TAnalogInput::SetActiveChannel(std::uint32_t channel) {
  // Clamped before the subtraction, so zero channels give index 0 instead of wrapping. With 4
  // channels a request for 9 becomes 3, which keeps HandOn's sample index inside the scan.
  const std::uint32_t last = std::clamp<std::uint32_t>(params_.channels, 1, kMaxChannels) - 1;
  active_.store(std::min(channel, last));
}

// The event is manual-reset, so a stop signalled before the wait begins still ends it.
void TAnalogInput::WakeUp() { (void)SetEvent(stop_.get()); }

void TAnalogInput::Begin() {
  if (params_.rate == 0 || params_.channels == 0 || params_.channels > static_cast<std::uint32_t>(kMaxChannels))
    throw apps::TCorvaneException("Sample rate or channel count out of range", 0);
  Reserve();
  if (!_CvAllocateBuffer(&buffer_, geometry_.frames, geometry_.scansPerFrame, params_.channels, &error_))
    apps::Fail("_CvAllocateBuffer", error_);
  if (!_CvRegisterBuffer(adapter_, &error_, buffer_, kAnalogIn, 3)) apps::Fail("_CvRegisterBuffer", error_);
  registered_ = true;
  if (!_CvAInAsyncInit(adapter_, &error_, configuration_, 0, 0, geometry_.divisor, geometry_.divisor,
                       kAnalogInEventMask, params_.channels, channelList_.data()))
    apps::Fail("_CvAInAsyncInit", error_);
  // From here EndOfRun has an acquisition to stop and terminate, even if attaching the event or
  // starting fails.
  initialised_ = true;
  // The event is attached before the start: a frame that came between the two would leave its
  // data-ready pending unsignalled, and the wait would end in a false time-out.
  if (!_CvAInSetPrivateEvent(adapter_, &boardEvent_)) throw apps::TCorvaneException("_CvSetPrivateEvent", -1);
  if (!_CvAInAsyncStart(adapter_, &error_)) apps::Fail("_CvAInAsyncStart", error_);
}

void TAnalogInput::Execute() {
  try {
    Begin();
    const int width = std::max(0, params_.scope.right - params_.scope.left);
    const int height = std::max(0, params_.scope.bottom - params_.scope.top);
    visual_ = std::make_unique<TVisualThread>(adapter_, configuration_, width, height);
    if (visualPacer_) visual_->SetPacer(std::move(visualPacer_));
    visual_->SetOnTrace(onTrace_);
    if (!visual_->Resume()) throw apps::TCorvaneException("Unable to start the drawing thread", 0);
    while (!Terminated()) {
      const HANDLE waits[2] = {boardEvent_, stop_.get()};
      const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, eventTimeout_);
      // Checked before the wait result: a stop wakes the wait through the second handle, which
      // would otherwise be reported as a failed wait.
      if (Terminated()) break;
      if (woke == WAIT_TIMEOUT) throw apps::TCorvaneException("Time-out detected. Acquisition stopped", 0);
      if (woke != WAIT_OBJECT_0) throw apps::TCorvaneException("WaitForMultipleObjects", -1);
      ProcessEvents();
    }
  } catch (const std::exception& e) {
    ShowFailure(e.what());
  }
  EndOfRun();
}

void TAnalogInput::ProcessEvents() {
  DWORD events = 0;
  if (!_CvGetUserEvents(adapter_, &error_, kAnalogIn, &events)) apps::Fail("_CvGetUserEvents", error_);
  // Buffer error and time-out count only together with the stopped bit: 0x14000 throws the buffer
  // error.
  if ((events & kAcqStopped) != 0) {
    if ((events & kBufferError) != 0) throw apps::TCorvaneException("Buffer error detected", 0);
    if ((events & kTimeout) != 0) throw apps::TCorvaneException("Time-out detected", 0);
  }
  if ((events & kDataReady) != 0) {
    DWORD first = 0, valid = 0;
    if (!_CvAInGetScans(adapter_, &error_, 0xFFFFFF, &first, &valid)) apps::Fail("_CvAInGetScans", error_);
    HandOn(first, valid);
  }
  // Writes back what was read without the 0x18 bits: 0x38 becomes 0x20.
  if (!_CvSetUserEvents(adapter_, &error_, kAnalogIn, events & ~DWORD{0x18})) apps::Fail("_CvClearUserEvents", error_);
}

void TAnalogInput::HandOn(DWORD first, DWORD valid) {
  // With a ring of 400 scans, first 350 and valid 100 leave 50 scans to read, and first 400 leaves
  // none.
  const std::uint64_t ringScans = std::uint64_t{geometry_.frames} * geometry_.scansPerFrame;
  // Only scans of the ring are read, whatever the driver answered.
  const std::uint64_t inRing = first < ringScans ? std::min<std::uint64_t>(valid, ringScans - first) : 0;
  ScopeRun run;
  run.firstIndex = first;
  run.validScans = static_cast<std::uint32_t>(inRing);
  // The total before this batch, so it numbers the run's first scan.
  run.scanNumber = scansHanded_;
  run.channel = active_.load();
  scansHanded_ += valid;
  // Copied here, before the events are re-armed: the driver refills these slots later.
  const auto* samples = static_cast<const WORD*>(buffer_);
  // Samples are interleaved by scan: with 4 channels, first 10, k 2 and channel 3, the index is 12
  // * 4 + 3 = 51.
  const std::size_t take = std::min<std::uint64_t>(inRing, kMaxTraceSamples);
  run.raw.resize(take);
  for (std::size_t k = 0; k < take; ++k)
    run.raw[k] = samples[(first + k) * params_.channels + run.channel];
  if (visual_) visual_->Hand(std::move(run));
}

void TAnalogInput::EndOfRun() {
  // The drawing thread is joined first, since its conversions use the adapter.
  visual_.reset();
  // Undoes only the steps Begin reached. A failure skips the rest of this block and is shown,
  // while Release still runs.
  try {
    if (boardEvent_ != nullptr && !_CvAInClearPrivateEvent(adapter_, &boardEvent_))
      throw apps::TCorvaneException("_CvAInClearPrivateEvent", -1);
    boardEvent_ = nullptr;
    if (initialised_) {
      initialised_ = false;
      if (!_CvAInAsyncStop(adapter_, &error_)) apps::Fail("_CvAInAsyncStop", error_);
      if (!_CvClearUserEvents(adapter_, &error_, kAnalogIn, kAllEvents)) apps::Fail("_CvClearUserEvents", error_);
      if (!_CvAInAsyncTerm(adapter_, &error_)) apps::Fail("_CvAInAsyncTerm", error_);
    }
    if (registered_) {
      registered_ = false;
      if (!_CvUnregisterBuffer(adapter_, &error_, buffer_)) apps::Fail("_CvUnregisterBuffer", error_);
    }
    if (buffer_ != nullptr) {
      void* buffer = buffer_;
      buffer_ = nullptr;
      if (!_CvFreeBuffer(buffer, &error_)) apps::Fail("_CvFreeBuffer", error_);
    }
  } catch (const std::exception& e) {
    ShowFailure(e.what());
  }
  Release();
}

}  // namespace probex
