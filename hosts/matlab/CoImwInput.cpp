/*
 * Keeps a record of the engine's analog-input settings and channel list, and turns it into driver
 * calls for single scans or buffered runs. Property and channel changes edit config_ and raise its
 * changed flag without programming the board. The driver calls wait in ConfigureAnalogInput, which
 * GetSingleValues reaches when the board is idle or the record has changed, and Start reaches on
 * every run. An occupied worker_ slot marks a buffered run and keeps both of them out until Stop
 * empties it. Open has to succeed before any of this works.
 */
#include "CoImwInput.h"

#include <algorithm>
#include <cmath>

#include <corvane/cv_protocol.h>

#include "TCorvaneException.h"

namespace corvane {

using apps::TCorvaneException;

// Stop goes first because it clears configured_ when it ends a worker. The release below then runs
// only for a subsystem this object still holds, for example after single values.
CoImwInput::~CoImwInput() {
  if (worker_.Occupied()) (void)Stop();
  if (configured_) {
    configured_ = false;
    ReleaseSubsystem(AnalogIn);
    Entry().analogInState = kAnalogInIdle;
  }
}

bool CoImwInput::Open(IUnknown* engine, LONG adapter) {
  if (!OpenDeviceBase(engine, adapter)) return false;
  config_.engine = daqEngine_.Get();
  try {
    const CvSubsystemInfo& ai = Info();
    // Each publishing step goes through this check, so a failed step ends in the catch block
    // below, which shows it and makes Open give false.
    const auto check = [&](HRESULT hr) {
      if (FAILED(hr)) Fail("analoginput object init error", error_);
    };
    // The reported count is capped at the array's size, so the copy stays inside the fixed gains
    // array; the ranges below are capped the same way.
    std::vector<double> gains(ai.gains, ai.gains + std::min<std::uint32_t>(ai.gain_count, CvMaxGains));
    std::vector<double> ranges;
    // Ranges are flattened into pairs, minimum first: -5..5 and 0..10 become -5, 5, 0, 10.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(ai.range_count, CvMaxRanges); ++i) {
      ranges.push_back(ai.range_min[i]);
      ranges.push_back(ai.range_max[i]);
    }
    IPropContainer* hw = hwInfo_.Get();
    check(PutHardwareInfo("MinSampleRate", com::Variant::R8(1), hw));
    check(PutHardwareInfo("MaxSampleRate", com::Variant::R8(ai.rate), hw));
    check(PutHardwareInfo("TotalChannels", com::Variant::R8(ai.channels), hw));
    check(PutHardwareInfo("Bits", com::Variant::R8(16), hw));
    check(PutHardwareInfo("Gains", DoubleList(gains), hw));
    check(PutHardwareInfo("InputRanges", DoubleList(ranges), hw));
    check(PutHardwareInfo("SingleEndedIDs", DoubleList(Sequence<double>(ai.channels)), hw));
    // A differential channel takes two inputs, so 16 single-ended channels give 8 differential
    // ones.
    check(PutHardwareInfo("DifferentialIDs", DoubleList(Sequence<double>(ai.channels / 2)), hw));

    IPropContainer* dev = device_.Get();
    check(SetPropertyRange("SampleRate", 1, ai.rate, dev, kSampleRate));
    check(BindProperty("SamplesPerTrigger", kSamplesPerTrigger, dev));
    check(PutPropertyValue("SamplesPerTrigger", com::Variant::R8(10000), dev));
    // The record takes the same starting value as the engine's property, so the two agree before
    // the first change arrives.
    config_.samplesPerTrigger = 10000;
    check(BindProperty("SamplesAcquiredActionCount", kScansPerFrame, dev));
    check(PutPropertyValue("SamplesAcquiredActionCount", com::Variant::R8(10000), dev));
    config_.scansPerFrame = 10000;
    check(BindProperty("TriggerDelay", kTriggerDelay, dev));
    check(BindProperty("TriggerType", kTriggerType, dev));
    check(SetEnumValues("InputType", kInputType, dev, {"SingleEnded", "Differential"}));
    // Gain codes are indexes into the gains list: four gains allow codes 0 to 3, and an empty list
    // leaves only 0.
    const double lastGain = ai.gain_count > 0 ? ai.gain_count - 1.0 : 0.0;
    const struct {
      const char* name;
      LONG user;
      LONG initial;
      double maximum;
    } ranged[] = {{"DefaultGain", kDefaultGain, config_.defaultGain, lastGain},
                  {"ClStartClock", kClStartClock, config_.clStartClock, 3},
                  {"CVStartClock", kCvStartClock, config_.cvStartClock, 3},
                  {"ClBase", kClBase, config_.clBase, 1},
                  {"CVBase", kCvBase, config_.cvBase, 1},
                  {"ClEdge", kClEdge, config_.clEdge, 1},
                  {"CVEdge", kCvEdge, config_.cvEdge, 1},
                  {"InputMode", kInputMode, config_.inputMode, 1},
                  {"InputRange", kInputRange, config_.inputRange, 1},
                  {"StartTrigger", kStartTrigger, config_.startTrigger, 3},
                  {"StopTrigger", kStopTrigger, config_.stopTrigger, 3}};
    for (const auto& p : ranged) check(CreateRangedProperty(p.name, p.initial, 0, p.maximum, dev, p.user, 0));
    // This property is created on the channel container, not on the device, so its changes arrive
    // in SetChannelProperty with kGainCodes.
    check(CreateRangedProperty("Gain", 0, 0, 3, channels_.Get(), kGainCodes, 0));
  } catch (const std::exception& e) {
    ShowException(e);
    return false;
  }
  return true;
}

// Null means the code has no single field here, which SetProperty accepts without doing anything.
// A new mirrored property needs a case here as well as its binding in Open.
LONG* CoImwInput::FieldOf(LONG user) {
  AnalogInputConfig& c = config_;
  switch (user) {
    case kSampleRate: return &c.sampleRate;
    case kSamplesPerTrigger: return &c.samplesPerTrigger;
    case kScansPerFrame: return &c.scansPerFrame;
    case kTriggerDelay: return &c.triggerDelay;
    case kTriggerType: return &triggerType_;
    case kInputType: return &c.inputType;
    case kDefaultGain: return &c.defaultGain;
    case kClStartClock: return &c.clStartClock;
    case kCvStartClock: return &c.cvStartClock;
    case kClBase: return &c.clBase;
    case kCvBase: return &c.cvBase;
    case kClEdge: return &c.clEdge;
    case kCvEdge: return &c.cvEdge;
    case kInputMode: return &c.inputMode;
    case kInputRange: return &c.inputRange;
    case kStartTrigger: return &c.startTrigger;
    case kStopTrigger: return &c.stopTrigger;
    default: return nullptr;
  }
}

HRESULT CoImwInput::AllocBufferData(BUFFER* buffer) { return AllocateBuffer(buffer); }
HRESULT CoImwInput::FreeBufferData(BUFFER* buffer) { return FreeBuffer(buffer); }

HRESULT CoImwInput::SetChannelProperty(LONG user, NESTABLEPROP* channel, VARIANT* value) {
  if (!open_) return E_UNEXPECTED;
  if (user != kGainCodes) return S_OK;
  if (!channel || !value) return E_POINTER;
  // The engine counts channels from 1 and the record's arrays from 0, so Index 1 is slot 0. Index
  // 0 gives -1 and is refused below.
  const LONG at = channel->Index - 1;
  if (at < 0 || at >= config_.channelCount) return E_INVALIDARG;
  com::Variant number;
  // Converting a NaN or an infinity to LONG is undefined, so such values are refused before the
  // rounding.
  if (FAILED(VariantChangeType(&number, value, 0, VT_R8)) || !std::isfinite(number.dblVal)) return E_FAIL;
  config_.gains[static_cast<std::size_t>(at)] = static_cast<LONG>(std::nearbyint(number.dblVal));
  config_.changed = true;
  return S_OK;
}

HRESULT CoImwInput::SetProperty(LONG user, VARIANT* value) {
  if (!value) return E_POINTER;
  LONG* field = FieldOf(user);
  if (!field) return S_OK;  // a property this object does not mirror
  if (!RoundedLong(*value, *field)) return E_FAIL;
  // No driver call happens here; the flag makes the next GetSingleValues program the board again.
  config_.changed = true;
  return S_OK;
}

HRESULT CoImwInput::NarrowSampleRate() {
  // The channels share the board's total rate: 100000 over 3 channels leaves 33333 for each. The
  // divisor is at least 1, so an empty list cannot divide by zero.
  const double top = std::nearbyint(static_cast<double>(Info().rate) / std::max<LONG>(config_.channelCount, 1));
  return SetPropertyRange("SampleRate", 1, std::max(top, 1.0), device_.Get(), kSampleRate);
}

HRESULT CoImwInput::ChildChange(ULONG change, NESTABLEPROP* channel) {
  if (!open_) return E_UNEXPECTED;
  if (IgnoredChange(change)) return S_OK;
  if (!channel) return E_POINTER;
  config_.changed = true;
  // The limit is the smaller of the board's channel count and the record's capacity, so the
  // parallel arrays cannot be overrun.
  const auto boardChannels = static_cast<LONG>(std::min<std::uint32_t>(Info().channels, kMaxAnalogChannels));
  switch (change & kChildChangeMask) {
    case ADD_CHILD: {
      if (config_.channelCount >= boardChannels || channel->HwChan < 0 || channel->HwChan >= boardChannels) {
        (void)daqEngine_->ReportWarning(com::Bstr("Incorrect channel number").Get());
        return E_INVALIDARG;
      }
      const CvSubsystemInfo& ai = Info();
      const LONG code = config_.defaultGain;
      // A default gain code outside the list, or a gain that is not positive, counts as 1, which
      // keeps the division below defined.
      const double gain =
          code >= 0 && code < static_cast<LONG>(std::min<std::uint32_t>(ai.gain_count, CvMaxGains)) && ai.gains[code] > 0
              ? ai.gains[code]
              : 1.0;
      // With inputRange 0 and a gain of 2, r is 2.5: the channel spans -2.5 to 2.5 when inputMode
      // is 1, and 0 to 2.5 otherwise.
      const double r = (config_.inputRange == 0 ? 5.0 : 10.0) / gain;
      const double low = config_.inputMode == 1 ? -r : 0.0;
      // The engine may pass the shorter base structure; the size must be checked before the cast,
      // or the range writes would run past its end.
      if (channel->StructSize >= static_cast<LONG>(sizeof(ANALOGCHANNELPROP))) {
        auto* analog = reinterpret_cast<ANALOGCHANNELPROP*>(channel);
        for (double* pair : {analog->VoltRange, analog->UnitRange, analog->SensorRange}) {
          pair[0] = low;
          pair[1] = r;
        }
      }
      // The new name is allocated before the old one is freed, so a failed allocation leaves the
      // channel with a valid name.
      BSTR name = com::AllocBstr("Channel " + std::to_string(channel->Index));
      if (!name) return E_OUTOFMEMORY;
      SysFreeString(channel->Name);
      channel->Name = name;
      const auto at = static_cast<std::size_t>(config_.channelCount);
      config_.channels[at] = channel->HwChan;
      config_.gains[at] = code;
      ++config_.channelCount;
      // The count is already raised, so the new rate ceiling includes this channel.
      return NarrowSampleRate();
    }
    case DELETE_CHILD: {
      const LONG at = channel->Index - 1;
      if (at < 0 || at >= config_.channelCount) return E_INVALIDARG;
      // Closing the gap keeps slot and Index in step: deleting Index 2 from channels 4, 5, 6
      // leaves 4, 6. The gains must move in the same way, or channels would take over their
      // neighbours' gains.
      std::copy(config_.channels.begin() + at + 1, config_.channels.begin() + config_.channelCount,
                config_.channels.begin() + at);
      std::copy(config_.gains.begin() + at + 1, config_.gains.begin() + config_.channelCount, config_.gains.begin() + at);
      --config_.channelCount;
      return config_.channelCount > 0 ? NarrowSampleRate() : S_OK;
    }
    default:
      return S_OK;
  }
}

// The configuration word, channel list and clock divisors are worked out before the first driver
// call. Both modes share the acquire and reset steps, then part: buffered runs get a driver
// buffer, single values are set up call by call.
bool CoImwInput::ConfigureAnalogInput(int mode) {
  AnalogInputConfig& c = config_;
  try {
    const DWORD word = ConfigurationWord(c);
    std::vector<DWORD> list(static_cast<std::size_t>(c.channelCount));
    // Each entry holds the channel number in its low bits and the gain code from bit 6 up: channel
    // 5 with gain code 2 is 5 + 128 = 133.
    for (std::size_t i = 0; i < list.size(); ++i)
      list[i] = static_cast<DWORD>(c.channels[i]) | static_cast<DWORD>(c.gains[i]) << 6;
    const DWORD cvDivisor = TicksLessOneHalfEvenDivisor(c.cvBase, c.sampleRate);
    const DWORD clDivisor = TicksLessOneHalfEvenDivisor(c.clBase, c.sampleRate);
    const HANDLE h = c.adapter;
    // The subsystem is taken once per object: a buffered start after single values keeps it.
    if (!configured_) {
      if (!CvAdapterAcquireSubsystem(h, &error_, AnalogIn, 1)) Fail("CvAdapterAcquireSubsystem", error_);
      configured_ = true;
    }
    // The reset is skipped only when a board already in single-value mode is programmed again for
    // single values; a buffered start always resets.
    if (Entry().analogInState != kAnalogInSingle || mode == 0)
      if (!_CvAInReset(h, &error_)) Fail("CvAInReset Error = ", error_);
    if (mode == 0) {
      if (!_CvAcquireBuffer(h, &error_, &c.driverBuffer, static_cast<DWORD>(c.frames), static_cast<DWORD>(c.scansPerFrame),
                            static_cast<DWORD>(c.channelCount), AnalogIn, 1))
        Fail("_CvAcquireBuffer", error_);
      if (!_CvAInAsyncInit(h, &error_, word, static_cast<DWORD>(c.triggerDelay), static_cast<DWORD>(c.postTriggerScans),
                           cvDivisor, clDivisor, 0x35920, static_cast<DWORD>(c.channelCount), list.data())) {
        // The release call below writes to error_ too, so the code that explains the failure is
        // saved first.
        const DWORD failed = error_;
        (void)_CvReleaseBuffer(h, &error_, AnalogIn, c.driverBuffer);
        // The buffer has just been given back, so the record must not keep pointing at it.
        c.driverBuffer = nullptr;
        Fail("_CvAInAsyncInit", failed);
      }
    } else {
      if (!_CvAInSetCfg(h, &error_, word, static_cast<DWORD>(c.triggerDelay), static_cast<DWORD>(c.postTriggerScans)))
        Fail("_CvAInSetCfg Error = ", error_);
      if (!_CvAInSetCvClk(h, &error_, cvDivisor)) Fail("_CvAInSetCvClk Error = ", error_);
      if (!_CvAInSetClClk(h, &error_, clDivisor)) Fail("_CvAInSetClClk Error = ", error_);
      if (!_CvAInSetChList(h, &error_, static_cast<DWORD>(list.size()), list.data())) Fail("_CvAInSetChList Error = ", error_);
      // Conversions are enabled and triggered only after the configuration, clocks and channel
      // list are in place.
      if (!_CvAInEnableConv(h, &error_, 1)) Fail("_CvAInEnableConv(1) Error = ", error_);
      if (!_CvAInSwStartTrig(h, &error_)) Fail("_CvAInSwStartTrig Error = ", error_);
    }
    return true;
  } catch (const std::exception& e) {
    ShowException(e);
    return false;
  }
}

// Programs the board only if needed, then reads one scan, one sample per listed channel, into a
// new array of 16-bit integers.
HRESULT CoImwInput::GetSingleValues(VARIANT* values) {
  if (!open_) return E_UNEXPECTED;
  if (!values) return E_POINTER;
  if (worker_.Occupied()) return E_ABORT;  // the board is busy with a buffered run
  config_.adapter = AdapterHandle();
  try {
    if (Entry().analogInState == kAnalogInIdle || config_.changed)
      if (!ConfigureAnalogInput(1)) Fail("Init failed", error_);
    // Cleared only after the board took the settings, so a failed attempt is repeated at the next
    // call.
    config_.changed = false;
    Entry().analogInState = kAnalogInSingle;
    // With start clock 0 nothing but this call starts the scan, so it is made for every read.
    if (config_.clStartClock == 0 && !_CvAInSwClStart(config_.adapter, &error_)) Fail("_CvAInSwClStart Error = ", error_);
    std::vector<WORD> samples(static_cast<std::size_t>(config_.channelCount));
    DWORD count = 0;
    if (!_CvAInGetSamples(config_.adapter, &error_, static_cast<DWORD>(samples.size()), samples.data(), &count))
      Fail("_CvAInGetSamples Error = ", error_);
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I2, 0, static_cast<ULONG>(samples.size()));
    if (!psa) return E_OUTOFMEMORY;
    if (!samples.empty()) {
      com::SafeArrayData<SHORT> d(psa);
      // The bits pass unchanged into a signed type: a raw 0xFFFF reaches the caller as -1.
      for (std::size_t i = 0; i < samples.size() && d.data(); ++i) d[i] = static_cast<SHORT>(samples[i]);
    }
    // The caller's old value is dropped only once the new array is filled, so the failures above
    // leave it as it was.
    VariantClear(values);
    values->vt = VT_ARRAY | VT_I2;
    values->parray = psa;
    return S_OK;
  } catch (const std::exception& e) {
    ShowException(e);
    return E_ABORT;
  }
}

HRESULT CoImwInput::Start() {
  if (!open_) return E_UNEXPECTED;
  if (worker_.Occupied()) return E_ABORT;
  LONG scans = 0, buffers = 0;
  // The engine's buffering settings decide the frame size and the number of frames for this run,
  // replacing the scansPerFrame mirrored from the property.
  if (HRESULT hr = daqEngine_->GetBufferingConfig(&scans, &buffers); FAILED(hr)) return hr;
  if (scans <= 0 || buffers <= 0) return E_INVALIDARG;
  config_.adapter = AdapterHandle();
  config_.fifoSize = Info().fifo_size;
  config_.scansPerFrame = scans;
  config_.frames = buffers;
  Entry().analogInState = kAnalogInRunning;
  if (!ConfigureAnalogInput(0)) return E_ABORT;
  // The worker is created last, because it runs on the buffer and board settings that
  // ConfigureAnalogInput has just put into the record.
  worker_.Put(BoardWorker::Make<AnalogInputWorker>(config_));
  return S_OK;
}

HRESULT CoImwInput::Stop() {
  if (!open_) return E_UNEXPECTED;
  // From inside a callback (the worker's own step, or another object's while the host holds this
  // worker's step) the worker cannot end first: the board's end steps run here, no further frame
  // is handed over, and the worker ends once the step is over. Elsewhere the stop waits for it.
  if (BoardWorker::Ptr<AnalogInputWorker> worker = worker_.Take()) {
    (void)worker->StopForOwner();
    worker.reset();
    config_.driverBuffer = nullptr;
    // With this cleared, the next start acquires the subsystem again and the destructor does not
    // release it a second time.
    configured_ = false;
  }
  // This also applies when no worker was running: the next single read then programs the board
  // afresh, even with unchanged settings.
  Entry().analogInState = kAnalogInIdle;
  return S_OK;
}

HRESULT CoImwInput::GetStatus(LONGLONG* samples, LONG* running) {
  if (!samples || !running) return E_POINTER;
  // Both results are taken in one visit to the slot. Without a worker they are 0, so the scan
  // count does not outlive Stop.
  worker_.With([&](const AnalogInputWorker* worker) {
    *samples = worker ? worker->ScansDelivered() : 0;
    *running = worker && worker->Running() ? 1 : 0;
  });
  return S_OK;
}

HRESULT CoImwInput::PeekData(BUFFER*) { return E_NOTIMPL; }

// With no worker there is nothing to resume and the call succeeds; only a worker whose Resume
// gives false makes it fail.
HRESULT CoImwInput::Trigger() {
  return worker_.With([](AnalogInputWorker* worker) { return !worker || worker->Resume(); }) ? S_OK : E_FAIL;
}

}  // namespace corvane
