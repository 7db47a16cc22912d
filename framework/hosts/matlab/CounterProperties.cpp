/*
 * Exposes the board's counters as engine properties and runs them through two framework sessions,
 * one for measuring and one for generating. Create makes the properties, and Changed then reacts
 * to writes: the enable switch starts or stops a counter and the read switch stores a reading in
 * its value property. Other settings wait until the counter is next enabled. Each session holds
 * one counter, so enabling another in the same direction ends the one before. Starting, stopping
 * and reading take the shared lock, and their framework calls run inside FrameworkGuard, which
 * yields a result code.
 */
#include "CounterProperties.h"

#include <cstdint>
#include <span>
#include <vector>

#include <oxadaq/OxaError.h>
#include <oxadaq/OxaReaders.h>

#include "AdaptorErrors.h"
#include "FrameworkCalls.h"
#include "OxadaqmLibrary.h"

namespace oxadaqm {
namespace {

using OxaDaq::COxaSession;

struct EnumEntry {
  const char* name;
  LONG value;
};

// The values are the framework's own counter modes, sources and gates.
constexpr EnumEntry kModes[] = {{"CountEvents", 0},
                                {"MeasurePulseWidth", 1},
                                {"MeasurePeriod", 2},
                                {"GeneratePulse", 3},
                                {"GeneratePulseTrain", 4}};
constexpr EnumEntry kGates[] = {{"Internal", 0}, {"External", 1}};
// Indexed by counter number, so the order must follow the counters.
constexpr const char* kOutputNames[kCounters] = {"Counter0Output", "Counter1Output", "Counter2Output"};

// A counter counts the clocks and the outputs of the other two counters.
std::vector<EnumEntry> SourcesOf(int counter) {
  // The number of an output does not depend on which counter is asking: counter 1 is offered
  // Counter0Output as 3 and Counter2Output as 5, and 4, its own output, is left out.
  std::vector<EnumEntry> sources = {{"InternalClock", 0}, {"InternalClockDiv2", 1}, {"External", 2}};
  for (int other = 0; other < kCounters; ++other)
    if (other != counter) sources.push_back({kOutputNames[other], 3 + other});
  return sources;
}

std::string Named(const char* base, int counter) { return base + std::to_string(counter); }

// Creates the property, adds its choices and then selects 0. Each list passed in must therefore
// contain the value 0, as the modes, sources and gates here do.
HRESULT CreateEnumerated(AdaptorDevice& device, LongProperty& handle, const std::string& name,
                         std::span<const EnumEntry> values) {
  if (HRESULT hr = device.CreateProperty(handle, name); FAILED(hr)) return hr;
  for (const EnumEntry& e : values)
    if (HRESULT hr = handle.Property()->AddEnumValue(e.value, com::Bstr(e.name).Get()); FAILED(hr)) return hr;
  return handle.Property()->SetValue(com::Variant::I4(0));
}

HRESULT CreateSwitch(AdaptorDevice& device, LongProperty& handle, const std::string& name) {
  if (HRESULT hr = device.CreateProperty(handle, name); FAILED(hr)) return hr;
  // Limits the switch to 0 and 1 without setting a value.
  com::Variant lo = com::Variant::I4(0), hi = com::Variant::I4(1);
  return handle.Property()->SetValueRange(&lo, &hi);
}

// The engine's value now, into the handle's cache.
HRESULT Refresh(LongProperty& handle) {
  // A handle has no property until Create has made it, so this guards settings left out after an
  // earlier failure.
  if (!handle.Property()) return E_POINTER;
  com::Variant v;
  if (HRESULT hr = handle.Property()->GetValue(v.Put()); FAILED(hr)) return hr;
  return handle.Load(v);
}

std::string Suffixed(const std::string& resource, const char* kind, LONG counter) {
  return resource + kind + std::to_string(counter);
}

bool FirstChannelIs(COxaSession& session, LONG counter) {
  // The order matters: the count is checked before channel 0 is asked for, and the channel is
  // checked for null before its index is read.
  return session.GetNumberOfChannels() > 0 && session.GetChannel(0) && session.GetChannel(0)->GetIndex() == counter;
}

}  // namespace

CounterProperties::CounterProperties(AdaptorDevice& device, std::recursive_mutex& lock) : device_(device), lock_(lock) {}

CounterProperties::~CounterProperties() { EndSessions(); }

HRESULT CounterProperties::Create(const OxaDaq::COxaDevice& device) {
  // The name and sample size are copied because later calls need them and the device itself is not
  // kept.
  resource_ = device.GetResourceName();
  sampleBytes_ = device.GetCIDataSize();
  // Property by property, each for the three counters, up to the first refusal.
  HRESULT hr = S_OK;
  // All the calls below share hr, so after one failure the later loops never run their bodies.
  // Create returns that first error, and the properties already made stay in place.
  auto each = [&](auto make) {
    for (int n = 0; n < kCounters && SUCCEEDED(hr); ++n) hr = make(counters_[static_cast<std::size_t>(n)], n);
  };
  each([&](Counter& c, int n) { return CreateEnumerated(device_, c.mode, Named("CounterMode", n), kModes); });
  each([&](Counter& c, int n) { return CreateEnumerated(device_, c.source, Named("CounterSource", n), SourcesOf(n)); });
  each([&](Counter& c, int n) { return CreateEnumerated(device_, c.gate, Named("CounterGate", n), kGates); });
  each([&](Counter& c, int n) {
    if (HRESULT made = device_.CreateProperty(c.tickLow, Named("CounterTickLow", n)); FAILED(made)) return made;
    return device_.CreateProperty(c.tickHigh, Named("CounterTickHigh", n));
  });
  each([&](Counter& c, int n) { return CreateSwitch(device_, c.read, Named("CounterRead", n)); });
  each([&](Counter& c, int n) { return device_.CreateProperty(c.value, Named("CounterValue", n)); });
  each([&](Counter& c, int n) { return CreateSwitch(device_, c.enable, Named("CounterEnable", n)); });
  return hr;
}

// A handle is recognized by its address inside counters_, so the array must not move while the
// engine can report changes. The result is -1 when the handle is not an enable switch.
int CounterProperties::EnableOf(const PropertyHandle* handle) const {
  for (int n = 0; n < kCounters; ++n)
    if (handle == &counters_[static_cast<std::size_t>(n)].enable) return n;
  return -1;
}

int CounterProperties::ReadOf(const PropertyHandle* handle) const {
  for (int n = 0; n < kCounters; ++n)
    if (handle == &counters_[static_cast<std::size_t>(n)].read) return n;
  return -1;
}

HRESULT CounterProperties::Changed(const PropertyHandle* handle) {
  // Uses the value already cached in the handle. Exactly 1 starts the counter, and anything else
  // stops it.
  if (const int n = EnableOf(handle); n >= 0)
    return counters_[static_cast<std::size_t>(n)].enable.value == 1 ? ConfigureCounter(n) : StopCounter(n);
  // Only a write of 1 takes a reading; setting the switch back to 0 does nothing.
  if (const int n = ReadOf(handle); n >= 0)
    return counters_[static_cast<std::size_t>(n)].read.value == 1 ? ReadCounter(n) : S_OK;
  // Mode, source, gate and ticks take effect when the counter is next enabled.
  return S_OK;
}

HRESULT CounterProperties::ConfigureCounter(LONG counter) {
  std::lock_guard hold(lock_);
  if (counter < 0 || counter >= kCounters) return OxaDaq::OXADAQ_ERR_INVALID_PARAMETER;
  Counter& c = counters_[static_cast<std::size_t>(counter)];
  // Changed ignores writes to these settings, so they are fetched from the engine now to make sure
  // the counter starts with the latest ones.
  for (LongProperty* h : {&c.mode, &c.source, &c.gate, &c.tickLow, &c.tickHigh})
    if (HRESULT hr = Refresh(*h); FAILED(hr)) return hr;
  const auto source = static_cast<OxaDaq::_tOxaCounterSource>(c.source.value);
  const auto mode = static_cast<OxaDaq::_tOxaCounterMode>(c.mode.value);
  const auto gate = static_cast<OxaDaq::_tOxaCounterGate>(c.gate.value);
  return FrameworkGuard([&] {
    // Relies on the framework's numbering, where modes 0 to 2 measure and 3 and 4 generate. Any
    // other mode returns success without touching a session.
    const bool measures = mode >= OxaDaq::OxaCounterModeCountEvents && mode <= OxaDaq::OxaCounterModeMeasurePeriod;
    const bool generates = mode == OxaDaq::OxaCounterModeGeneratePulse || mode == OxaDaq::OxaCounterModeGeneratePulseTrain;
    if (!measures && !generates) return S_OK;
    // A reference, so ending and replacing the session below acts on the member itself.
    std::unique_ptr<COxaSession>& session = measures ? input_ : output_;
    // One counter of each direction: the one enabled before stops here.
    EndSession(session);
    // A build that fails leaves its session here until the counter is stopped or enabled again.
    session = std::make_unique<COxaSession>();
    if (measures)
      session->CreateCIChannel(Suffixed(resource_, "/Ci", counter), source, mode, gate, 0);
    else
      session->CreateCOChannel(Suffixed(resource_, "/Co", counter), source, mode, gate,
                               static_cast<std::uint32_t>(c.tickLow.value), static_cast<std::uint32_t>(c.tickHigh.value), 0);
    session->ConfigureTimingForSimpleIO();
    session->Start();
    return S_OK;
  });
}

bool CounterProperties::EndIfCounter(std::unique_ptr<COxaSession>& session, LONG counter) {
  // A session that holds another counter is left running, and the result tells the caller whether
  // anything was ended.
  if (!session || !FirstChannelIs(*session, counter)) return false;
  EndSession(session);
  return true;
}

HRESULT CounterProperties::StopCounter(LONG counter) {
  std::lock_guard hold(lock_);
  return FrameworkGuard([&] {
    // The measuring session is tried first, and the generating one only if that did not match.
    // Stopping a counter that neither session holds still succeeds.
    if (!EndIfCounter(input_, counter)) (void)EndIfCounter(output_, counter);
    return S_OK;
  });
}

HRESULT CounterProperties::ReadCounter(LONG counter) {
  std::lock_guard hold(lock_);
  if (!input_) return ReportClassError(CLSID_OxadaqmDIO, "OxaDaq: No counter is configured to read data");
  // A session without channels passes this test, and the read below then reports what is wrong.
  if (input_->GetNumberOfChannels() > 0 && !FirstChannelIs(*input_, counter))
    return ReportClassError(CLSID_OxadaqmDIO, "OxaDaq: This counter is not configured to read data");
  if (counter < 0 || counter >= kCounters) return OxaDaq::OXADAQ_ERR_INVALID_PARAMETER;
  // Read at the counters' own width: 24-bit counters refuse a 16-bit scan.
  std::uint32_t reading = 0;
  if (HRESULT hr = FrameworkGuard([&] {
        OxaDaq::COxaCounterReader reader(input_->GetDataStream());
        // The reader writes through the pointer it is given, so its type must match the counter's
        // width. A narrow reading is widened with zeros: 0xFFFF becomes 65535, not -1.
        if (sampleBytes_ == 4) {
          reader.ReadSingleScan(&reading);
        } else {
          std::uint16_t narrow = 0;
          reader.ReadSingleScan(&narrow);
          reading = narrow;
        }
        return S_OK;
      });
      FAILED(hr))
    return hr;
  // The reading goes where a client looks for it.
  return device_.SetValue(counters_[static_cast<std::size_t>(counter)].value, static_cast<LONG>(reading));
}

void CounterProperties::EndSessions() noexcept {
  // Each session has its own guard, so a failure while ending one does not keep the other from
  // being ended, and no framework error escapes this noexcept function.
  for (std::unique_ptr<COxaSession>* session : {&output_, &input_}) (void)FrameworkGuard([&] {
      EndSession(*session);
      return S_OK;
    });
}

}  // namespace oxadaqm
