/*
 * Runs the counters on a worker thread and offers direct reads and writes to other threads at the
 * same time. Clock and gate words are merged into one configuration word at the start, while a
 * mode word goes out with each value written. The two direct calls therefore keep their own error
 * variables and take the modes from atomics.
 */
#include "workers/TCounter.h"

#include "TCorvaneException.h"
#include "corvane/corvane32.h"

namespace probex {
namespace {
// Wraps the number so that the arrays stay in range: with three counters, 3 selects entry 0.
std::size_t At(int counter) { return static_cast<std::size_t>(counter) % kCounters; }
}  // namespace

TCounter::TCounter(HANDLE adapter) : BoardWorker(adapter, kCounterTimer) {}
TCounter::~TCounter() { Stop(); }

void TCounter::SetMode(int counter, std::uint32_t controlWord) { modes_[At(counter)].store(controlWord); }
void TCounter::SetClock(int counter, std::uint32_t bits) { clocks_[At(counter)] = bits; }
void TCounter::SetGate(int counter, std::uint32_t bits) { gates_[At(counter)] = bits; }

// The words are combined without shifting, so each must already hold its bits at its own counter's
// place.
std::uint32_t TCounter::ConfigurationWord() const {
  std::uint32_t word = 0;
  for (int c = 0; c < kCounters; ++c) word |= clocks_[At(c)] | gates_[At(c)];
  return word;
}

void TCounter::WriteCounter(int counter, std::uint32_t value) const {
  DWORD error = 0;  // the caller's own: the window writes while the worker reads
  (void)_CvUctWrite(adapter_, &error, CounterWriteWord(counter, value, modes_[At(counter)].load()));
}

std::uint32_t TCounter::ReadCounter(int counter) const {
  DWORD error = 0;
  DWORD latched = 0;
  (void)_CvUctRead(adapter_, &error, CounterLatchWord(counter), &latched);
  return CounterValueFromLatch(latched);
}

void TCounter::Execute() {
  try {
    Reserve();
    if (!_CvUctReset(adapter_, &error_)) apps::Fail("_CvUctReset", error_);
    if (!_CvUctSetCfg(adapter_, &error_, ConfigurationWord())) apps::Fail("_CvUctSetCfg", error_);
    // Called after the reset, so values the handler writes to the counters are not wiped by it.
    if (onConfigured_) onConfigured_();
    while (!Terminated()) {
      if (!Pause(std::chrono::milliseconds(10))) break;
      std::array<std::uint32_t, kCounters> values{};
      for (int c = 0; c < kCounters; ++c) values[At(c)] = ReadCounter(c);
      if (onDisplay_) onDisplay_(values);
    }
    if (!_CvUctReset(adapter_, &error_)) apps::Fail("_CvUctReset", error_);
  } catch (const std::exception& e) {
    ShowFailure(e.what());
  }
  Release();
}

}  // namespace probex
