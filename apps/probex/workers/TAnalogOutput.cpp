#include "workers/TAnalogOutput.h"

#include <algorithm>

#include "corvane/corvane32.h"
#include "vcl/Format.h"

namespace probex {

void OutputFeed::Publish(const OutputBuffer& words) {
  std::lock_guard lock(mutex_);
  words_ = words;
  fresh_ = true;
}

bool OutputFeed::Take(OutputBuffer& words) {
  std::lock_guard lock(mutex_);
  if (!fresh_) return false;
  words = words_;
  fresh_ = false;
  return true;
}

TAnalogOutput::TAnalogOutput(HANDLE adapter) : BoardWorker(adapter, kAnalogOut) {}

TAnalogOutput::~TAnalogOutput() { Stop(); }

std::uint32_t TAnalogOutput::Divisor(std::uint32_t rate) {
  const std::int64_t clocks = vcl::Round(11000000.0 / std::max<std::uint32_t>(rate, 1));
  return clocks > 0 ? static_cast<std::uint32_t>(clocks - 1) : 0;
}

void TAnalogOutput::ResetOutputs() {
  if (HasAnalogInput(boardClass_)) Check(_CvAOutReset(adapter_, &error_), "_CvAOutReset");
  else Check(_CvAO32Reset(adapter_, &error_), "_CvAO32Reset");
}

void TAnalogOutput::FillFifo() {
  OutputBuffer words{};
  if (feed_ == nullptr || !feed_->Take(words)) return;
  DWORD written = 0;
  Check(_CvAOutPutBlock(adapter_, &error_, kOutputWords, words.data(), &written), "_CvAOutPutBlock");
  if (started_.load()) return;
  started_.store(true);
  Check(_CvAOutEnableConv(adapter_, &error_, 1), "_CvAOutEnableConv");
  Check(_CvAOutSwStartTrig(adapter_, &error_), "_CvAOutSwStartTrig");
}

void TAnalogOutput::Execute() {
  bool configured = false;
  try {
    Reserve();
    ResetOutputs();
    configured = true;
    const std::uint32_t configuration = HasAnalogInput(boardClass_) ? 0xA001u : 0x4000A001u;
    Check(_CvAOutSetCfg(adapter_, &error_, configuration, 0), "_CvAOutSetCfg");
    Check(_CvAOutSetCvClk(adapter_, &error_, Divisor(rate_.load())), "_CvAOutSetCvClk");
    FillFifo();
    while (!Terminated()) {
      if (!Pause(std::chrono::milliseconds(100))) break;
      FillFifo();
    }
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  try {
    if (configured) {
      Check(_CvAOutSwStopTrig(adapter_, &error_), "_CvAOutSwStopTrig");
      Check(_CvAOutEnableConv(adapter_, &error_, 0), "_CvAOutEnableConv");
      ResetOutputs();
    }
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  Release();
}

}  // namespace probex
