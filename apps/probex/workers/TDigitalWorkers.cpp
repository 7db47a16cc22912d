/*
 * Two polling loops that differ in direction: one reads the port and reports the value, the other
 * asks a source for a value, reports it and writes it. The rate is atomic and loaded in each
 * round, so a change takes effect from the next pause.
 */
#include "workers/TDigitalWorkers.h"

#include <algorithm>

#include "TCorvaneException.h"
#include "corvane/corvane32.h"

namespace probex {

// Integer division: 500 gives 20 ms and 300 gives 33 ms. The clamp also keeps a rate of 0 from
// dividing by zero; it gives 100 ms.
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
      if (!_CvDInRead(adapter_, &error_, &value)) apps::Fail("_CvDInRead", error_);
      if (onValue_) onValue_(static_cast<std::uint16_t>(value));
      if (!Pause(DigitalInterval(rate_.load()))) break;
    }
  } catch (const std::exception& e) {
    ShowFailure(e.what());
  }
  Release();
}

TDigitalOutput::TDigitalOutput(HANDLE adapter) : BoardWorker(adapter, kDigitalOut) {}
TDigitalOutput::~TDigitalOutput() { Stop(); }

void TDigitalOutput::Execute() {
  try {
    Reserve();
    // Kept outside the loop; without a source, 0 is written in each round.
    std::uint32_t value = 0;
    while (!Terminated()) {
      if (source_) value = source_();
      if (onValue_) onValue_(value);
      if (!_CvDOutWrite(adapter_, &error_, value)) apps::Fail("_CvDOutWrite", error_);
      if (!Pause(DigitalInterval(rate_.load()))) break;
    }
  } catch (const std::exception& e) {
    ShowFailure(e.what());
  }
  Release();
}

}  // namespace probex
