/*
 * Configures the board's analog output, then looks into a shared feed every 100 ms and writes
 * newly published words to the FIFO. A lock and a flag in the feed let another thread publish
 * while the worker takes. Conversion starts with the first buffer written, not with the
 * configuration. Once the first reset has succeeded, the end of the loop or a failure leads to the
 * stop sequence, and the subsystem is released last.
 */
#include "workers/TAnalogOutput.h"

#include <algorithm>

#include "TCorvaneException.h"
#include "corvane/corvane32.h"
#include "corvane/cv_clocks.h"

namespace probex {

void OutputFeed::Publish(const OutputBuffer& words) {
  std::lock_guard lock(mutex_);
  words_ = words;
  fresh_ = true;
}

// A buffer is taken once; of two published between takes, only the later one is seen.
bool OutputFeed::Take(OutputBuffer& words) {
  std::lock_guard lock(mutex_);
  if (!fresh_) return false;
  words = words_;
  fresh_ = false;
  return true;
}

TAnalogOutput::TAnalogOutput(HANDLE adapter) : BoardWorker(adapter, kAnalogOut) {}

// Stops here because Execute uses members that are gone by the time the base destructor runs.
TAnalogOutput::~TAnalogOutput() { Stop(); }

std::uint32_t TAnalogOutput::Divisor(std::uint32_t rate) { return cv::DivisorFromRate(cv::kSlowBaseClockHz, rate); }

void TAnalogOutput::ResetOutputs() {
  if (HasAnalogInput(boardClass_)) {
    if (!_CvAOutReset(adapter_, &error_)) apps::Fail("_CvAOutReset", error_);
  } else if (!_CvAO32Reset(adapter_, &error_)) {
    apps::Fail("_CvAO32Reset", error_);
  }
}

void TAnalogOutput::FillFifo() {
  OutputBuffer words{};
  if (feed_ == nullptr || !feed_->Take(words)) return;
  DWORD written = 0;
  if (!_CvAOutPutBlock(adapter_, &error_, kOutputWords, words.data(), &written)) apps::Fail("_CvAOutPutBlock", error_);
  // Later buffers only refill the FIFO; the trigger is given once per worker.
  if (started_.load()) return;
  started_.store(true);
  if (!_CvAOutEnableConv(adapter_, &error_, 1)) apps::Fail("_CvAOutEnableConv", error_);
  if (!_CvAOutSwStartTrig(adapter_, &error_)) apps::Fail("_CvAOutSwStartTrig", error_);
}

void TAnalogOutput::Execute() {
  bool configured = false;
  try {
    Reserve();
    ResetOutputs();
    // Set after the reset, so a failed reservation does not lead to stop calls on a subsystem that
    // is not held.
    configured = true;
    const std::uint32_t configuration = HasAnalogInput(boardClass_) ? 0xA001u : 0x4000A001u;
    if (!_CvAOutSetCfg(adapter_, &error_, configuration, 0)) apps::Fail("_CvAOutSetCfg", error_);
    if (!_CvAOutSetCvClk(adapter_, &error_, Divisor(rate_.load()))) apps::Fail("_CvAOutSetCvClk", error_);
    FillFifo();
    while (!Terminated()) {
      if (!Pause(std::chrono::milliseconds(100))) break;
      FillFifo();
    }
  } catch (const std::exception& e) {
    ShowFailure(e.what());
  }
  // A separate try, so that a failure while stopping is shown and Release is still reached.
  try {
    if (configured) {
      if (!_CvAOutSwStopTrig(adapter_, &error_)) apps::Fail("_CvAOutSwStopTrig", error_);
      if (!_CvAOutEnableConv(adapter_, &error_, 0)) apps::Fail("_CvAOutEnableConv", error_);
      ResetOutputs();
    }
  } catch (const std::exception& e) {
    ShowFailure(e.what());
  }
  Release();
}

}  // namespace probex
