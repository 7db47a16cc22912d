#include "AnalogInputWorker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <corvane/cv_protocol.h>

#include "BoardTable.h"
#include "TCorvaneException.h"

namespace corvane {
namespace {

using apps::TCorvaneException;

constexpr DWORD kWarnings[][2] = {{eConvError, 0}, {eDataError, 1}, {eBufferError, 2}};
constexpr const char* kWarningTexts[] = {"eConvError", "eDataError", "eBufferError"};


}  // namespace

AnalogInputWorker::AnalogInputWorker(const AnalogInputConfig& config) : config_(config), engine_(config.engine) {}

AnalogInputWorker::~AnalogInputWorker() {
  Terminate();
  WaitFor();
  Finish();
}

void AnalogInputWorker::Execute() {
  started_ = true;
  try {
    points_ = 0;
    frameIndex_ = 0;
    const int factor = FifoFactor(config_.fifoSize);
    if (factor == 0) throw TCorvaneException("Output stopped by driver. Wrong ADC FIFO size.", 0);
    if (WantsTimer(config_, factor)) {
      const double ms = std::nearbyint(1000.0 * config_.scansPerFrame / std::max<LONG>(config_.sampleRate, 1));
      (void)timer_.Start(std::chrono::milliseconds(std::max<long long>(1, static_cast<long long>(ms))),
                         [this] { ImmediateUpdate(); });
    }
    const DWORD wait = WaitTime(config_);
    HANDLE event = nullptr;
    if (!_CvAInSetPrivateEvent(config_.adapter, &event)) Fail("_CvSetPrivateEvent", 0);
    privateEvent_.store(event);
    if (!_CvAInAsyncStart(config_.adapter, &error_)) Fail("_CvAInAsyncStart", error_);
    while (!Terminated()) {
      const DWORD woke = WaitForSingleObject(event, wait);
      if (Terminated()) break;
      if (woke == WAIT_TIMEOUT) throw TCorvaneException("Time-out detected. Acquisition stopped", 0);
      if (woke != WAIT_OBJECT_0) Fail("_CvSetPrivateEvent", 0);
      if (Synchronize([this] { HandleEvents(); })) continue;
      if (Terminated()) break;
      DropFrames();
    }
  } catch (const std::exception& e) {
    ShowException(e);
  }
  Finish();
}

void AnalogInputWorker::HandleEvents() {
  DWORD events = 0;
  if (!_CvGetUserEvents(config_.adapter, &error_, AnalogIn, &events)) Fail("_CvGetUserEvents", error_);
  struct Rearm {
    AnalogInputWorker& w;
    DWORD events;
    ~Rearm() {
      // A stop from the engine's callback has ended the transfer under this step.
      if (events && !w.Terminated()) (void)_CvSetUserEvents(w.config_.adapter, &w.error_, AnalogIn, events);
    }
  } rearm{*this, events};
  for (const auto& [bit, at] : kWarnings)
    if ((events & bit) && !Warn(kWarningTexts[at])) return;
  if ((events & eAcqStopped) && (events & eTimeout)) throw TCorvaneException("Time-out detected. eTimeout event", 0);
  if (events & eDataReady) MoveFrames();
}

// Moves what the driver has ready, one engine buffer per driver run, from the index and count
// the driver gives; events that came together are served together. A run the engine has no
// buffer for yet waits for the next event.
void AnalogInputWorker::MoveFrames() {
  const auto perScan = static_cast<std::size_t>(std::max<LONG>(config_.channelCount, 1));
  const auto ringScans = static_cast<std::size_t>(config_.frames) * static_cast<std::size_t>(config_.scansPerFrame);
  while (!Terminated()) {
    if (pendingScans_ == 0) {
      if (!_CvAInGetScans(config_.adapter, &error_, static_cast<DWORD>(config_.scansPerFrame), &pendingIndex_,
                          &pendingScans_))
        Fail("_CvAInGetScans", error_);
      if (pendingScans_ == 0 || pendingIndex_ >= ringScans) {
        pendingScans_ = 0;
        return;
      }
    }
    BUFFER* buffer = nullptr;
    HRESULT hr = E_FAIL;
    // Stopped from inside the take: the driver's buffer went with the run, and the engine's is
    // the engine's again.
    if (!CallEngine([&] { hr = engine_->TakeBuffer(0, &buffer); })) return;
    if (FAILED(hr) || !buffer) return;
    const std::size_t scans = std::min<std::size_t>(pendingScans_, ringScans - pendingIndex_);
    const std::size_t room = static_cast<std::size_t>(std::max<LONG>(buffer->Size, 0)) / sizeof(WORD);
    const std::size_t points = std::min(scans * perScan, room);
    const auto* from = static_cast<const WORD*>(config_.driverBuffer) + pendingIndex_ * perScan;
    if (points > 0) std::memcpy(buffer->ptr, from, points * sizeof(WORD));
    buffer->ValidPoints = static_cast<LONG>(points);
    buffer->StartPoint = points_.load();
    pendingScans_ = 0;
    const bool on = CallEngine([&] { (void)engine_->ReturnBuffer(buffer); });
    points_ += static_cast<LONGLONG>(points);
    frameIndex_ = (frameIndex_ + 1) % static_cast<DWORD>(std::max<LONG>(config_.frames, 1));
    if (!on) return;
  }
}

bool AnalogInputWorker::Warn(const char* text) {
  return CallEngine([&] { (void)engine_->ReportWarning(com::Bstr(text).Get()); });
}

// On the worker's thread, when the thread window's thread has ended and no new window has been
// made: what the driver has ready cannot be handed to the engine. It is taken from the driver
// and dropped, so that the driver runs on, and reported as an overrun, never left to stall.
void AnalogInputWorker::DropFrames() {
  DWORD events = 0;
  if (!_CvGetUserEvents(config_.adapter, &error_, AnalogIn, &events)) Fail("_CvGetUserEvents", error_);
  if (events & eDataReady) {
    for (LONG frame = 0; frame < std::max<LONG>(config_.frames, 1); ++frame) {
      if (pendingScans_ == 0 && (!_CvAInGetScans(config_.adapter, &error_, static_cast<DWORD>(config_.scansPerFrame),
                                                 &pendingIndex_, &pendingScans_) ||
                                 pendingScans_ == 0))
        break;
      pendingScans_ = 0;
      frameIndex_ = (frameIndex_ + 1) % static_cast<DWORD>(std::max<LONG>(config_.frames, 1));
    }
  }
  // Armed again before the warning: a stop from inside it has ended the transfer.
  if (events) (void)_CvSetUserEvents(config_.adapter, &error_, AnalogIn, events);
  if (events & eDataReady) (void)Warn(kWarningTexts[2]);
}

// On the timer's thread: a failure is shown once and ends the updates; the timer's own stop
// waits for a running call, so nothing needs a flag.
void AnalogInputWorker::ImmediateUpdate() {
  if (timerFailed_) return;
  DWORD error = 0;
  if (!_CvImmediateUpdate(config_.adapter, &error)) {
    timerFailed_ = true;
    ShowException(TCorvaneException("_CvImmediateUpdate", static_cast<std::int32_t>(error)));
  }
}

void AnalogInputWorker::Finish() {
  if (finished_.exchange(true)) return;
  timer_.Stop();
  try {
    if (HANDLE event = privateEvent_.exchange(nullptr); event && !_CvAInClearPrivateEvent(config_.adapter, &event))
      Fail("_CvClearPrivateEvent", 0);
    if (!_CvAInAsyncStop(config_.adapter, &error_)) Fail("_CvAInAsyncStop", error_);
    if (!_CvClearUserEvents(config_.adapter, &error_, AnalogIn, 0xFFFFF)) Fail("_CvClearUserEvents", error_);
    if (!_CvAInAsyncTerm(config_.adapter, &error_)) Fail("_CvAInAsyncTerm", error_);
    if (!_CvReleaseBuffer(config_.adapter, &error_, AnalogIn, config_.driverBuffer)) Fail("_CvReleaseBuffer", error_);
    if (!CvAdapterAcquireSubsystem(config_.adapter, &error_, AnalogIn, 0)) Fail("CvAdapterAcquireSubsystem", error_);
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

}  // namespace corvane
