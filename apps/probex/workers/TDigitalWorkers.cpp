#include "workers/TDigitalWorkers.h"

#include <algorithm>

#include "corvane/corvane32.h"

namespace probex {

std::chrono::milliseconds DigitalInterval(std::uint32_t rate) {
  return std::chrono::milliseconds(10000 / std::clamp<std::uint32_t>(rate, 100, 1000));
}

TDigitalInput::TDigitalInput(HANDLE adapter) : BoardWorker(adapter, kDigitalIn) {}
TDigitalInput::~TDigitalInput() { Stop(); }

void TDigitalInput::Execute() {
  try {
    Reserve();
    while (!Terminated()) {
      DWORD value = 0;
      Check(_CvDInRead(adapter_, &error_, &value), "_CvDInRead");
      if (onValue_) onValue_(static_cast<std::uint16_t>(value));
      if (!Pause(DigitalInterval(rate_.load()))) break;
    }
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  Release();
}

TDigitalOutput::TDigitalOutput(HANDLE adapter) : BoardWorker(adapter, kDigitalOut) {}
TDigitalOutput::~TDigitalOutput() { Stop(); }

void TDigitalOutput::Execute() {
  try {
    Reserve();
    std::uint32_t value = 0;
    while (!Terminated()) {
      if (source_) value = source_();
      if (onValue_) onValue_(value);
      Check(_CvDOutWrite(adapter_, &error_, value), "_CvDOutWrite");
      if (!Pause(DigitalInterval(rate_.load()))) break;
    }
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  Release();
}

}  // namespace probex
