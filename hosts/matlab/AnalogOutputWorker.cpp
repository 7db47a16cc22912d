#include "AnalogOutputWorker.h"

#include <algorithm>
#include <utility>

#include <corvane/cv_protocol.h>

#include "BoardTable.h"
#include "TCorvaneException.h"
#include "win/winevent.h"

namespace corvane {
namespace {

using apps::TCorvaneException;

// The events the worker arms: data ready, the FIFO's end-of-data bit, buffer error, stopped,
// time-out.
constexpr DWORD kArmedEvents = 0x34120;
constexpr DWORD kFifoEvent = cv::events::kBufferCycle;
constexpr DWORD kWaitMs = 10'000;
constexpr LONG kRetries = 10, kRetryStepMs = 5;

[[noreturn]] void Stopped(const char* text) { throw TCorvaneException(text, 0); }

// The engine allocates its buffers through the object (CoTaskMemAlloc), aligned for any type.
const std::uint16_t* Samples(const BUFFER& b) { return reinterpret_cast<const std::uint16_t*>(b.ptr); }

}  // namespace

AnalogOutputWorker::AnalogOutputWorker(const AnalogOutputConfig& config) : config_(config), engine_(config.engine) {}

AnalogOutputWorker::~AnalogOutputWorker() {
  Terminate();
  WaitFor();
  Finish();
}

BUFFER* AnalogOutputWorker::HeldBuffer() { return std::exchange(held_, nullptr); }

void AnalogOutputWorker::Execute() {
  try {
    HANDLE event = nullptr;
    if (!_CvAOutSetPrivateEvent(config_.adapter, &event)) Fail("_CvAOutSetPrivateEvent", 0);
    privateEvent_.store(event);
    if (!_CvAdapterEnableInterrupt(config_.adapter, &error_, 1)) Fail("_CvAdapterEnableInterrupt", error_);
    if (!_CvSetUserEvents(config_.adapter, &error_, AnalogOut, kArmedEvents)) Fail("_CvSetUserEvents", error_);
    if (config_.boardClass & kClassesWithAnalogIn)
      RunMultifunction(event);
    else
      RunBlocks(event);
  } catch (const std::exception& e) {
    ShowException(e);
  }
  Finish();
}

void AnalogOutputWorker::RunMultifunction(HANDLE event) {
  halfBlock_ = kBlockWords / 2;
  ring_.assign(kRingWords, 0);
  startPending_ = true;
  FillAndWrite(kBlockWords);
  WaitForEvents(event, true);
}

void AnalogOutputWorker::RunBlocks(HANDLE event) {
  const std::size_t fifo = config_.fifoSize > 0 ? config_.fifoSize : kBlockWords;
  halfBlock_ = std::max<std::size_t>(fifo / 2, 1);
  if (!_CvAOutEnableConv(config_.adapter, &error_, 1)) Fail("_CvAOutEnableConv", error_);
  if (!_CvAOutSwStartTrig(config_.adapter, &error_)) Fail("_CvAOutSwStartTrig", error_);
  needBuffer_ = true;
  WriteBlock(fifo);
  WaitForEvents(event, false);
}

// A time-out of the wait only waits again; what an event brings is shown when it fails, and the
// worker goes on waiting unless the failure ended it.
void AnalogOutputWorker::WaitForEvents(HANDLE event, bool multifunction) {
  while (!Terminated()) {
    const DWORD woke = WaitForSingleObject(event, kWaitMs);
    if (Terminated()) break;
    if (woke == WAIT_TIMEOUT) continue;
    if (woke != WAIT_OBJECT_0) Fail("_CvAOutSetPrivateEvent", 0);
    try {
      if (multifunction) {
        HandleMultifunctionEvents();
      } else {
        const DWORD events = ReadEvents();
        CheckDriverStop(events);
        if (events & (eDataReady | kFifoEvent)) WriteBlock(halfBlock_);
      }
    } catch (const std::exception& e) {
      ShowException(e);
    }
  }
}

DWORD AnalogOutputWorker::ReadEvents() {
  DWORD events = 0;
  if (!_CvGetUserEvents(config_.adapter, &error_, AnalogOut, &events)) Fail("_CvGetUserEvents", error_);
  if (!_CvSetUserEvents(config_.adapter, &error_, AnalogOut, kArmedEvents)) Fail("_CvSetUserEvents", error_);
  return events;
}

void AnalogOutputWorker::CheckDriverStop(DWORD events) {
  if (events & eTimeout) Stopped("Driver detects timeout");
  if (events & eAcqStopped) Stopped("Output stopped by driver");
}

void AnalogOutputWorker::ReportEnd() {
  Terminate();
  (void)CallEngine([&] { (void)engine_->ReportEvent(EVENT_STOP, -1.0, -1, nullptr); });
}

// ---- engine buffers ----

// One try at once, then ten more with growing waits; null when the engine has nothing more or
// the worker is ending (what a take cut short by the stop brought is left alone).
BUFFER* AnalogOutputWorker::TakeEngineBuffer() {
  for (LONG attempt = 0; attempt <= kRetries && !Terminated(); ++attempt) {
    BUFFER* buffer = nullptr;
    HRESULT hr = E_FAIL;
    if (!CallEngine([&] { hr = engine_->TakeBuffer(attempt * kRetryStepMs, &buffer); })) return nullptr;
    if (SUCCEEDED(hr) && buffer) return buffer;
  }
  return nullptr;
}

// Once the worker is asked to end it keeps the buffer: its owner hands it back after the end, or
// leaves it to the engine when the stop came during the time's call.
void AnalogOutputWorker::HandBack() {
  if (!held_ || Terminated()) return;
  double now = 0;
  HRESULT hr = E_FAIL;
  if (!CallEngine([&] { hr = engine_->GetEngineTime(&now); })) return;
  if (SUCCEEDED(hr)) held_->EndTime = now;
  // Let go of only once the call is let through: a stop before it finds the buffer still held.
  (void)CallEngine([&] { (void)engine_->ReturnBuffer(std::exchange(held_, nullptr)); });
}

// The 16-bit samples a buffer holds: its valid points, within its size.
std::size_t AnalogOutputWorker::BufferPoints(const BUFFER& b) const {
  if (!b.ptr || b.ValidPoints <= 0 || b.Size <= 0) return 0;
  return std::min(static_cast<std::size_t>(b.ValidPoints), static_cast<std::size_t>(b.Size) / sizeof(std::uint16_t));
}

// ---- multifunction boards ----

void AnalogOutputWorker::HandleMultifunctionEvents() {
  const DWORD events = ReadEvents();
  CheckDriverStop(events);
  if ((events & kFifoEvent) && endOfData_) {
    ReportEnd();
    return;
  }
  if (events & (eDataReady | kFifoEvent)) FillAndWrite(halfBlock_);
}

void AnalogOutputWorker::FillAndWrite(std::size_t words) {
  while (RingFill() < words && !endOfData_ && !Terminated())
    if (!TakeIntoRing()) break;
  // A stop from the engine's callback has ended the board's run under this fill.
  if (Terminated()) return;
  const std::size_t count = std::min(words, RingFill());
  if (startPending_) {
    startPending_ = false;
    if (!_CvAOutEnableConv(config_.adapter, &error_, 1)) Fail("_CvAOutEnableConv", error_);
    if (!_CvAOutSwStartTrig(config_.adapter, &error_)) Fail("_CvAOutSwStartTrig", error_);
  }
  WriteRing(count);
}

bool AnalogOutputWorker::TakeIntoRing() {
  BUFFER* buffer = TakeEngineBuffer();
  if (!buffer) {
    if (!Terminated()) endOfData_ = true;
    return false;
  }
  held_ = buffer;
  const std::size_t points = BufferPoints(*buffer);
  if (staging_.size() < points) staging_.resize(points);
  const std::size_t words = PackMultifunction(Samples(*buffer), points, config_, staging_.data(), staging_.size());
  if (RingFill() + words > ring_.size()) {
    Terminate();
    Stopped("Output stopped by driver. Overflow of  internal buffer");
  }
  const std::size_t at = static_cast<std::size_t>(ringIn_ % ring_.size());
  const std::size_t first = std::min(words, ring_.size() - at);
  std::copy_n(staging_.begin(), first, ring_.begin() + static_cast<std::ptrdiff_t>(at));
  std::copy_n(staging_.begin() + static_cast<std::ptrdiff_t>(first), words - first, ring_.begin());
  ringIn_ += words;
  HandBack();
  return true;
}

// Writes from the read position, in two pieces where the ring wraps; a short write means the
// driver refused the rest.
void AnalogOutputWorker::WriteRing(std::size_t words) {
  while (words > 0) {
    const std::size_t at = static_cast<std::size_t>(ringOut_ % ring_.size());
    const auto piece = static_cast<DWORD>(std::min(words, ring_.size() - at));
    DWORD taken = 0;
    if (!_CvAOutPutBlock(config_.adapter, &error_, piece, ring_.data() + at, &taken)) Fail("_CvAOutPutBlock", error_);
    taken = std::min(taken, piece);
    written_ += taken;
    ringOut_ += taken;
    words -= taken;
    if (taken < piece) {
      Terminate();
      Stopped("Output stopped by driver. Corvane Buffer Error detected");
    }
  }
}

// ---- analog-output boards ----

void AnalogOutputWorker::WriteBlock(std::size_t words) {
  if (needBuffer_) {
    BUFFER* buffer = TakeEngineBuffer();
    if (!buffer) {
      if (!Terminated()) ReportEnd();
      return;
    }
    held_ = buffer;
    const std::size_t points = BufferPoints(*buffer);
    if (staging_.size() < points) staging_.resize(points);
    const std::size_t channels = static_cast<std::size_t>(std::max<LONG>(config_.channelCount, 1));
    const std::uint16_t* samples = Samples(*buffer);
    for (std::size_t k = 0; k < points; ++k) staging_[k] = PackChannelWord(config_.channels[k % channels], samples[k]);
    bufferWords_ = points;
    bufferPos_ = 0;
    needBuffer_ = false;
  }
  const auto count = static_cast<DWORD>(std::min(words, bufferWords_ - bufferPos_));
  DWORD taken = 0;
  if (count > 0 && !_CvAOutPutBlock(config_.adapter, &error_, count, staging_.data() + bufferPos_, &taken))
    Fail("_CvAOutPutBlock", error_);
  if (!_CvSetUserEvents(config_.adapter, &error_, AnalogOut, kArmedEvents)) Fail("_CvSetUserEvents", error_);
  if (!_CvAOutEnableConv(config_.adapter, &error_, 1)) Fail("_CvAOutEnableConv", error_);
  if (!_CvAOutSwStartTrig(config_.adapter, &error_)) Fail("_CvAOutSwStartTrig", error_);
  taken = std::min(taken, count);
  written_ += taken;
  bufferPos_ += taken;
  if (bufferPos_ >= bufferWords_) {
    HandBack();
    needBuffer_ = true;
  }
}

void AnalogOutputWorker::Finish() {
  if (finished_.exchange(true)) return;
  try {
    if (HANDLE event = privateEvent_.exchange(nullptr); event && !_CvAOutClearPrivateEvent(config_.adapter, &event))
      Fail("_CvAOutClearPrivateEvent", 0);
    if (!_CvAOutSwStopTrig(config_.adapter, &error_)) Fail("_CvAOutSwStopTrig", error_);
    if (!_CvAOutEnableConv(config_.adapter, &error_, 0)) Fail("_CvAOutEnableConv", error_);
    if (!_CvAOutReset(config_.adapter, &error_)) Fail("_CvAOutReset", error_);
    if (!CvAdapterAcquireSubsystem(config_.adapter, &error_, AnalogOut, 0)) Fail("CvAdapterAcquireSubsystem", error_);
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

}  // namespace corvane
