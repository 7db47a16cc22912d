/*
 * Presents an analog-input board to the engine and turns the engine's settings and channel records
 * into a framework session. Open writes the hardware description and sets up the properties. For
 * buffered input, Start builds the session and its reader, then Trigger takes the first engine
 * buffer, starts the session and queues the first read, so Trigger is refused until Start has
 * succeeded. GetSingleValues takes a shorter path with simple timing and a reader of its own. Both
 * paths share the base class's session and channel count, and both choose 16-bit or 32-bit samples
 * from the device's data size.
 */
#include "AnalogInputDevice.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <oxadaq/OxaError.h>

namespace oxadaqm {
namespace {

using OxaDaq::COxaException;

}  // namespace

// Shutdown runs here, while reader_ and this class's overrides still exist. From a base
// destructor, virtual calls would no longer reach them.
OxadaqmAin::~OxadaqmAin() { Shutdown(); }

HRESULT OxadaqmAin::Open(IUnknown* engine, OxaDaq::COxaDevice* device) {
  std::lock_guard lock(lock_);
  // The base Open goes first because the two steps below read device_, which this class does not
  // set itself.
  if (HRESULT hr = FrameworkDevice::Open(engine, device); FAILED(hr)) return hr;
  try {
    if (HRESULT hr = WriteHardwareInfo(); FAILED(hr)) return hr;
    SetUpProperties();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT OxadaqmAin::WriteHardwareInfo() {
  const std::int32_t n = device_->GetNumberOfAIChannels();
  std::vector<SHORT> singleEnded, differential;
  for (std::int32_t i = 0; i < n; ++i) singleEnded.push_back(static_cast<SHORT>(i));
  // A differential input uses up two single-ended ones, so 16 channels give ids 0 to 15
  // single-ended and 0 to 7 differential. An odd count rounds down.
  for (std::int32_t i = 0; i < n / 2; ++i) differential.push_back(static_cast<SHORT>(i));
  const std::vector<double> gains = device_->GetAIGains();
  std::vector<double> ranges;
  // The pairs are flattened to low, high, low, high. Ranges of -10 to 10 and -5 to 5 become {-10,
  // 10, -5, 5}, which PutTable below describes as 2 rows of 2.
  for (const auto& [low, high] : device_->GetAIRanges()) ranges.insert(ranges.end(), {low, high});
  const std::string polarity[] = {"Bipolar", "Unipolar"};

  return HwInfoSequence(HwInfo())
      .Put("adaptorname", "oxadaq")
      .Put("bits", LONG{16})
      .Put("coupling", "AC Coupled")
      .Put("devicename", device_->GetDeviceName())
      .Put("singleendedids", std::span<const SHORT>(singleEnded))
      .Put("differentialids", std::span<const SHORT>(differential))
      .Put("totalchannels", com::Variant::I2(static_cast<SHORT>(n)))
      .Put("gains", std::span<const double>(gains))
      .Put("id", device_->GetResourceName())
      .PutTable("inputranges", ranges.size() / 2, std::size_t{2}, std::span<const double>(ranges))
      .Put("maxsamplerate", static_cast<double>(device_->GetMaxAIRate()))
      .Put("minsamplerate", LONG{1})
      .PutNativeType(device_->GetAIDataSize())
      .Put("polarity", std::span<const std::string>(polarity))
      .Put("sampletype", LONG{device_->IsAISimultaneous() ? 1 : 0})
      .Put("subsystemtype", "AnalogInput")
      .PutVendor()
      .Result();
}

// A failure stays with its own property: results are tested or discarded and nothing is returned,
// so Open still succeeds when one property cannot be attached or created.
void OxadaqmAin::SetUpProperties() {
  const LONG zero = 0, two = 2;
  if (SUCCEEDED(AttachProperty(clockSource_, "ClockSource")))
    Publish(clockSource_, {{0, "Internal"}, {1, "External sample clock"}, {2, "External scan clock"}, {3, "External sample and scan clock"}}, 0, &zero);
  // The sample rate is not attached here, unlike the other properties, so its handle is tested
  // before use.
  if (sampleRate_.Property()) {
    (void)sampleRate_.Property()->SetDefaultValue(com::Variant::R8(1000));
    (void)SetValue(sampleRate_, 1000.0);
    PublishRange(sampleRate_, 1, device_->GetMaxAIRate());
  }
  if (SUCCEEDED(AttachProperty(inputType_, "InputType"))) Publish(inputType_, {{2, "SingleEnded"}, {1, "Differential"}}, 2, &two);
  if (SUCCEEDED(AttachProperty(bufferingConfig_, "BufferingConfig"))) PublishArray(bufferingConfig_, {1000, 8}, 0, 1000000);
  if (SUCCEEDED(AttachProperty(channelSkewMode_, "ChannelSkewMode"))) {
    // The codes offered here are the ones Configure acts on. It derives a conversion clock for 2,
    // 3 and 4, while 1, for boards that sample all channels at once, leaves the clock source's
    // choice alone.
    if (device_->IsAISimultaneous()) Publish(channelSkewMode_, {{1, "None"}}, 1);
    else Publish(channelSkewMode_, {{2, "Equisample"}, {3, "Manual"}, {4, "Minimum"}}, 4);
  }
  if (SUCCEEDED(AttachProperty(channelSkew_, "ChannelSkew"))) {
    (void)channelSkew_.Property()->SetDefaultValue(com::Variant::R8(0));
    (void)SetValue(channelSkew_, 0.0);
  }
  if (SUCCEEDED(AttachProperty(samplesPerTrigger_, "SamplesPerTrigger"))) {
    (void)samplesPerTrigger_.Property()->SetDefaultValue(com::Variant::R8(100));
    (void)SetValue(samplesPerTrigger_, 100.0);
  }
  (void)AttachProperty(triggerChannel_, "TriggerChannel");
  if (SUCCEEDED(AttachProperty(triggerCondition_, "TriggerCondition"))) Publish(triggerCondition_, {{0, "None"}}, 0);
  if (SUCCEEDED(AttachProperty(triggerConditionValue_, "TriggerConditionValue"))) PublishArray(triggerConditionValue_, {10, 20}, 0, 100);
  (void)AttachProperty(triggerDelay_, "TriggerDelay");
  (void)AttachProperty(triggerRepeat_, "TriggerRepeat");
  if (SUCCEEDED(AttachProperty(triggerType_, "TriggerType")))
    Publish(triggerType_, {{0, "Manual"}, {2, "Software"}, {kHwDigital, "HwDigital"}}, 1);
  (void)AttachProperty(timeOut_, "TimeOut");
  (void)AttachProperty(totalPointsToAcquire_, "TotalPointsToAcquire");
  if (SUCCEEDED(CreateProperty(stopTriggerType_, "StopTriggerType")))
    Publish(stopTriggerType_, {{2, "Software"}, {kHwDigital, "HwDigital"}}, 1);
  (void)CreateProperty(stopTriggerChannel_, "StopTriggerChannel");
  if (SUCCEEDED(CreateProperty(stopTriggerCondition_, "StopTriggerCondition"))) Publish(stopTriggerCondition_, {{0, "None"}}, 0);
  (void)AttachChannelProperty("InputRange", kInputRange);
}

// ---- channel properties ----

HRESULT OxadaqmAin::ChooseRange(VARIANT& value) const {
  // The type is tested before parray is read, since parray shares its storage with the variant's
  // other values. Only a one-dimensional array of doubles with at least two elements passes, and
  // elements after the second are ignored.
  if (value.vt != (VT_ARRAY | VT_R8) || !value.parray || SafeArrayGetDim(value.parray) != 1 ||
      com::ElementCount(value.parray) < 2)
    return OxaDaq::OXADAQ_ERR_INVALID_PARAMETER;
  // This is a view of the caller's own array, so the writes at the end change the value that was
  // passed in.
  com::SafeArrayData<double> asked(value.parray);
  if (!asked.data()) return asked.status();
  const double low = asked[0], high = asked[1];
  // Written as a negation so that a NaN in either limit is refused too; low >= high would let it
  // through.
  if (!(high > low)) return OxaDaq::OXADAQ_ERR_INVALID_PARAMETER;
  // The containing range with the smallest margins on both sides, first found first.
  const double inf = std::numeric_limits<double>::infinity();
  // Infinite margins let the first range that contains the request win its comparison.
  double lowMargin = inf, highMargin = inf;
  bool found = false;
  std::pair<double, double> chosen;
  for (const auto& range : device_->GetAIRanges()) {
    if (range.first > low || range.second < high) continue;
    // Both margins must shrink. For a request of -2 to 3, the range -10 to 10 leaves margins 8 and
    // 7, then -5 to 5 leaves 3 and 2 and replaces it, while -1 to 1 was already skipped as too
    // small. A range that is tighter on one side only does not replace the choice.
    if (low - range.first < lowMargin && range.second - high < highMargin) {
      lowMargin = low - range.first;
      highMargin = range.second - high;
      chosen = range;
      found = true;
    }
  }
  // When no range contains the request, the array keeps the values asked for and the call still
  // succeeds.
  if (found) {
    asked[0] = chosen.first;
    asked[1] = chosen.second;
  }
  return S_OK;
}

// Checks a new channel value before accepting it. MarkChanged is reached only by accepted values,
// so a refused one does not mark the configuration as changed.
HRESULT OxadaqmAin::SetChannelProperty(LONG user, NESTABLEPROP*, VARIANT* value) {
  if (!value) return E_POINTER;
  switch (user) {
    case kChannelNumber: {
      com::Variant number;
      // The conversion goes into a local variant, so the engine's value keeps its type. A number
      // too large for 16 bits fails here, before the range check.
      if (HRESULT hr = VariantChangeType(&number, value, 0, VT_I2); FAILED(hr)) return hr;
      if (number.iVal < 0 || number.iVal >= device_->GetNumberOfAIChannels()) return OxaDaq::OXADAQ_ERR_CHANNEL_NOT_FOUND;
      break;
    }
    case kInputRange:
      // On success the value may have been rewritten to the limits of the range chosen.
      if (HRESULT hr = ChooseRange(*value); FAILED(hr)) return hr;
      break;
    // These codes are refused outright, while other codes not listed fall to the default and count
    // as a change.
    case 4:
    case 5:
    case 6:
      return E_NOTIMPL;
    default:
      break;
  }
  MarkChanged();
  return S_OK;
}

// ---- configuration ----

HRESULT OxadaqmAin::Configure(bool buffered) {
  using namespace OxaDaq;
  // BeginConfiguration fills this in, and FinishConfiguration gets it back once the whole build
  // has succeeded.
  std::uint64_t at = 0;
  if (HRESULT hr = BeginConfiguration(at); FAILED(hr)) return hr;
  // From here on errors leave through AbandonConfiguration, so a new step that can fail must
  // return failed(hr) and not the bare result.
  const auto failed = [this](HRESULT hr) { return AbandonConfiguration(hr); };
  try {
    if (HRESULT hr = Refresh(inputType_); FAILED(hr)) return failed(hr);
    _tOxaAIChannelInputMode mode = OxaAIChannelInputModeSingleEnded;
    if (inputType_.value == 1) mode = OxaAIChannelInputModeDifferential;
    else if (inputType_.value != 2) return failed(OXADAQ_ERR_INVALID_PARAMETER);
    const std::string resource = device_->GetResourceName() + "/Ai";
    if (HRESULT hr = AddChannels([&](const NESTABLEPROP& record) -> HRESULT {
          // The record is about to be read as the larger analog type. Its stated size must cover
          // that type, or VoltRange would be read past the record's end.
          if (record.StructSize < static_cast<LONG>(sizeof(ANALOGCHANNELPROP))) return OXADAQ_ERR_INVALID_PARAMETER;
          const auto& analog = reinterpret_cast<const ANALOGCHANNELPROP&>(record);
          // The physical name is the resource, "/Ai" and the hardware channel number: resource
          // Dev1 and HwChan 3 give Dev1/Ai3.
          session_->CreateAIChannel(resource + std::to_string(record.HwChan), analog.VoltRange[0], analog.VoltRange[1], mode);
          return S_OK;
        });
        FAILED(hr))
      return failed(hr);

    LONG scans = 0, buffers = 0;
    if (HRESULT hr = RefreshAll({&timeOut_, &sampleRate_, &clockSource_, &channelSkewMode_, &channelSkew_}); FAILED(hr))
      return failed(hr);
    if (HRESULT hr = engine_->GetBufferingConfig(&scans, &buffers); FAILED(hr)) return failed(hr);
    _tOxaTimingClockSource scanClock = OxaTimingClockSourceInternal, convertClock = OxaTimingClockSourceContinuous;
    // Two clocks are chosen: one starts each scan, the other paces the conversions within it.
    // Value 1 takes only the conversion clock from outside, 2 only the scan clock, and 3 both.
    switch (clockSource_.value) {
      case 0: break;
      case 1: scanClock = OxaTimingClockSourceContinuous, convertClock = OxaTimingClockSourceExternal; break;
      case 2: scanClock = OxaTimingClockSourceExternal; break;
      case 3: scanClock = OxaTimingClockSourceExternal, convertClock = OxaTimingClockSourceExternal; break;
      default: return failed(OXADAQ_ERR_INVALID_PARAMETER);
    }
    const double rate = sampleRate_.value;
    double convertRate = 0;
    // This runs after the clock source switch, so modes 2, 3 and 4 replace the conversion clock
    // chosen there. In mode 3 a skew of 0.00001 s gives 100000 conversions per second, and a skew
    // of zero or less selects the continuous clock, which avoids dividing by zero.
    if (channelSkewMode_.value == 3) {
      convertClock = channelSkew_.value > 0 ? OxaTimingClockSourceInternal : OxaTimingClockSourceContinuous;
      if (channelSkew_.value > 0) convertRate = 1.0 / channelSkew_.value;
    } else if (channelSkewMode_.value == 4) {
      convertClock = OxaTimingClockSourceContinuous;
    } else if (channelSkewMode_.value == 2) {
      convertClock = OxaTimingClockSourceInternal;
      // One slot more than there are channels: 4 channels at 1000 scans per second convert at 5000
      // per second, so a scan's conversions fit in its period with one slot to spare.
      convertRate = (channelCount_ + 1) * rate;
    }
    if (buffered) {
      std::int32_t timeout = 0;
      // The timeout is converted first, so one that cannot be expressed fails before any timing is
      // configured.
      if (HRESULT hr = TimeoutMs(timeOut_.value, timeout); FAILED(hr)) return failed(hr);
      session_->ConfigureTimingForBufferedIO(scans, scanClock, rate, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
      session_->GetTiming()->SetConvertClockSource(convertClock);
      session_->GetTiming()->SetConvertRate(convertRate);
      // A block is read once the frame after it is in, so the device's ring holds that frame too:
      // a ring of one frame would be written over before the engine's one buffer is filled.
      session_->GetDataStream()->SetNumberOfFrames(buffers == 1 ? 2 : buffers);
      session_->GetTiming()->SetTimeout(timeout);
    } else {
      session_->ConfigureTimingForSimpleIO();
    }
    if (HRESULT hr = ConfigureTriggers(); FAILED(hr)) return failed(hr);
    // Recorded only after the steps above have succeeded, so a failed build does not store its
    // sizes here.
    scansPerBuffer_ = scans;
    bufferCount_ = buffers;
  } catch (const COxaException& e) {
    return failed(e.GetError());
  } catch (const std::bad_alloc&) {
    return failed(E_OUTOFMEMORY);
  }
  FinishConfiguration(at, !buffered);
  return S_OK;
}

// ---- operations ----

HRESULT OxadaqmAin::Start() {
  std::unique_lock<std::recursive_mutex> lock;
  // LockIdle receives the empty lock by reference. As a local object, the lock lets go on every
  // return path.
  LockIdle(lock);
  if (HRESULT hr = Configure(true); FAILED(hr)) return hr;
  try {
    // The reader is bound to the data stream of the session Configure has just built, so it is
    // made anew on each start. Its listener is added before Trigger can queue a read.
    reader_ = std::make_unique<OxaDaq::COxaAnalogRawReader>(session_->GetDataStream());
    reader_->AddEventListener(FlowListener());
  } catch (const std::bad_alloc&) {
    return AbandonConfiguration(E_OUTOFMEMORY);
  }
  return S_OK;
}

HRESULT OxadaqmAin::Trigger() {
  std::unique_lock<std::recursive_mutex> lock;
  LockIdle(lock);
  // Needs the session and reader left by Start, and refuses a second trigger while acquisition is
  // running.
  if (!session_ || !reader_ || running_.load()) return OxaDaq::OXADAQ_ERR_INVALID_STATE;
  BUFFER* buffer = nullptr;
  std::int32_t scans = 0;
  // The buffer is taken and checked before the session starts, so an unusable one fails with the
  // hardware still idle.
  if (HRESULT hr = TakeChecked(buffer, scans); FAILED(hr)) return hr;
  if (HRESULT hr = BeginFlow(buffer, scans); FAILED(hr)) return hr;
  try {
    // The flow has already begun at this point, so an exception from either call must undo it
    // through AbandonFlow.
    session_->Start();
    QueueBlock(buffer, scans);
  } catch (const COxaException& e) {
    AbandonFlow();
    return e.GetError();
  }
  return S_OK;
}

// Devices of 32-bit samples deliver them as they are: the engine was told their native type.
bool OxadaqmAin::WideSamples() const { return device_->GetAIDataSize() == 4; }

std::int32_t OxadaqmAin::ScansIn(const BUFFER& buffer) const {
  // Returns the number of whole scans the buffer can take, or 0 if it is unusable. With 4
  // channels, 4002 points give 1000 scans, and the 2 left over are ignored. At 16 bits these need
  // 8000 bytes, so a Size of 7999 gives 0. The byte count is computed in 64 bits so that the
  // product does not overflow.
  if (!buffer.ptr || buffer.ValidPoints <= 0 || buffer.Size <= 0 || channelCount_ <= 0) return 0;
  const std::int32_t scans = buffer.ValidPoints / channelCount_;
  const std::int64_t point = WideSamples() ? sizeof(std::uint32_t) : sizeof(std::uint16_t);
  const auto bytes = static_cast<std::int64_t>(scans) * channelCount_ * point;
  return bytes <= buffer.Size ? scans : 0;
}

void OxadaqmAin::QueueBlock(BUFFER* buffer, std::int32_t scans) {
  // The pointer's type selects the sample width. Nothing is bounded here, so scans must already
  // have been checked against the buffer, and the buffer must outlive this call because the read
  // is asynchronous.
  if (WideSamples()) reader_->ReadMultipleScansAsync(scans, reinterpret_cast<std::uint32_t*>(buffer->ptr));
  else reader_->ReadMultipleScansAsync(scans, reinterpret_cast<std::uint16_t*>(buffer->ptr));
}

namespace {

// One raw scan, as an array of the samples' own width.
template <class Sample>
HRESULT ReadOneScan(OxaDaq::COxaDataStream* stream, std::size_t channels, VARTYPE type, VARIANT* values) {
  // The scan is read into local memory first. The caller's variant is cleared only once the read
  // and the new array have both succeeded, so a failure leaves it untouched.
  std::vector<Sample> scan(channels);
  OxaDaq::COxaAnalogRawReader reader(stream);
  reader.ReadSingleScan(scan.data());
  com::SafeArray array(type, {static_cast<ULONG>(scan.size())});
  if (!array) return E_OUTOFMEMORY;
  {
    // The inner block ends this data access before the array is handed over.
    com::SafeArrayData<Sample> data(array.Get());
    if (!data.data()) return data.status();
    for (std::size_t i = 0; i < scan.size(); ++i) data[i] = scan[i];
  }
  (void)VariantClear(values);
  values->vt = VT_ARRAY | type;
  // Detach passes ownership to the caller's variant; otherwise the local wrapper would destroy the
  // array on return.
  values->parray = array.Detach();
  return S_OK;
}

}  // namespace

HRESULT OxadaqmAin::GetSingleValues(VARIANT* values) {
  if (!values) return E_POINTER;
  std::unique_lock<std::recursive_mutex> lock;
  LockIdle(lock);
  // A configuration that is still valid is reused, so repeated single reads do not rebuild the
  // session.
  if (NeedsConfiguration())
    if (HRESULT hr = Configure(false); FAILED(hr)) return hr;
  try {
    StartSinglePoint();
    const auto channels = static_cast<std::size_t>(channelCount_);
    // The sample type and the variant type must agree in width, because the samples are copied
    // element by element into an array of that variant type.
    return WideSamples() ? ReadOneScan<std::uint32_t>(session_->GetDataStream(), channels, VT_UI4, values)
                         : ReadOneScan<std::uint16_t>(session_->GetDataStream(), channels, VT_UI2, values);
  } catch (const COxaException& e) {
    return e.GetError();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace oxadaqm
