/*
 * Presents an analog-output board to the engine and sends the engine's 16-bit codes to it, either
 * one scan at a time or as continuous buffers. Codes pass through staging_, where they are
 * converted to the form the board takes before a writer sees them. Configure sizes that buffer, so
 * it must run before any block is checked or staged. Start builds the session and queues the first
 * block, and Trigger then only starts the session. PutSingleValues uses the same staging buffer
 * with simple timing and a temporary writer.
 */
#include "AnalogOutputDevice.h"

#include <algorithm>
#include <string>

#include <oxadaq/OxaError.h>

#include "AdaptorErrors.h"

namespace oxadaqm {
namespace {

using OxaDaq::COxaException;

// Releases a safe array's data access on every path.
class ArrayAccess {
 public:
  explicit ArrayAccess(SAFEARRAY* psa) : psa_(psa), status_(SafeArrayAccessData(psa, &data_)) {}
  ~ArrayAccess() {
    // Access and release must balance, so nothing is released when the access failed.
    if (SUCCEEDED(status_)) (void)SafeArrayUnaccessData(psa_);
  }
  // A copy would release the same access a second time.
  ArrayAccess(const ArrayAccess&) = delete;
  ArrayAccess& operator=(const ArrayAccess&) = delete;
  bool ok() const { return SUCCEEDED(status_) && data_; }
  const std::uint16_t* codes() const { return static_cast<const std::uint16_t*>(data_); }

 private:
  SAFEARRAY* psa_;
  void* data_ = nullptr;
  // Must stay declared after data_. Members are initialized in declaration order and this one's
  // initializer fills data_, so with the order reversed the null initializer would wipe out the
  // pointer.
  HRESULT status_;
};

}  // namespace

// Run here while writer_ and staging_ still exist and this class's TakeTransfer can still be
// reached.
OxadaqmAout::~OxadaqmAout() { Shutdown(); }

void OxadaqmAout::OutputCodes(const std::uint16_t* from, std::size_t count, std::uint16_t* to, bool corvane, bool aoBoard) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t code = from[i];
    // Traced for code 0x1234: it stays 0x1234 on other boards and becomes 0x9234 on a Corvane
    // output board. On the remaining Corvane boards it is first raised to 0x923F, and the shift
    // then drops the low four bits to leave 0x923.
    if (!corvane) to[i] = code;
    else if (aoBoard) to[i] = static_cast<std::uint16_t>(code | 0x8000u);
    else to[i] = static_cast<std::uint16_t>((code | 0x800Fu) >> 4);
  }
}

void OxadaqmAout::Stage(const std::uint16_t* codes, std::size_t count) {
  // Copies no more than staging_ can hold, and drops any codes beyond that.
  OutputCodes(codes, std::min(count, staging_.size()), staging_.data(), corvane_, aoBoard_);
}

HRESULT OxadaqmAout::Open(IUnknown* engine, OxaDaq::COxaDevice* device) {
  std::lock_guard lock(lock_);
  if (HRESULT hr = FrameworkDevice::Open(engine, device); FAILED(hr)) return hr;
  try {
    // Both tests look for the text anywhere in the name and are case-sensitive. The flags are set
    // once per Open, before any code can be converted.
    corvane_ = device_->GetResourceName().find("corvane") != std::string::npos;
    aoBoard_ = device_->GetDeviceName().find("AO") != std::string::npos;
    if (HRESULT hr = WriteHardwareInfo(); FAILED(hr)) return hr;
    SetUpProperties();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT OxadaqmAout::WriteHardwareInfo() {
  const std::int32_t n = device_->GetNumberOfAOChannels();
  std::vector<SHORT> ids;
  for (std::int32_t i = 0; i < n; ++i) ids.push_back(static_cast<SHORT>(i));
  const double ranges[] = {-10, 10};
  return HwInfoSequence(HwInfo())
      .Put("adaptorname", "oxadaqm")
      .Put("bits", LONG{16})
      .Put("channelids", std::span<const SHORT>(ids))
      .Put("coupling", "DC Coupled")
      .Put("devicename", device_->GetDeviceName())
      .Put("id", device_->GetResourceName())
      .Put("maxsamplerate", static_cast<double>(device_->GetMaxAORate()))
      .Put("minsamplerate", LONG{1})
      .PutNativeType(device_->GetAODataSize())
      .PutTable("outputranges", std::size_t{1}, std::size_t{2}, std::span<const double>(ranges))
      .Put("polarity", "Bipolar")
      .Put("sampletype", LONG{device_->IsAOSimultaneous() ? 1 : 0})
      .Put("subsystemtype", "AnalogOutput")
      .Put("totalchannels", com::Variant::I2(static_cast<SHORT>(n)))
      .PutVendor()
      .Result();
}

void OxadaqmAout::SetUpProperties() {
  const LONG zero = 0;
  if (SUCCEEDED(AttachProperty(clockSource_, "ClockSource")))
    Publish(clockSource_, {{0, "Internal"}, {1, "External sample clock"}}, 0, &zero);
  if (sampleRate_.Property()) {
    (void)sampleRate_.Property()->SetDefaultValue(com::Variant::R8(1000));
    (void)SetValue(sampleRate_, 1000.0);
    PublishRange(sampleRate_, 1, device_->GetMaxAORate());
  }
  // The same range as the input's: the value [1000 8] itself lies outside 0 to 100.
  if (SUCCEEDED(AttachProperty(bufferingConfig_, "BufferingConfig"))) PublishArray(bufferingConfig_, {1000, 8}, 0, 1000000);
  if (SUCCEEDED(AttachProperty(triggerType_, "TriggerType")))
    Publish(triggerType_, {{0, "Manual"}, {2, "Software"}, {kHwDigital, "HwDigital"}}, 1);
  if (SUCCEEDED(CreateProperty(triggerCondition_, "TriggerCondition"))) Publish(triggerCondition_, {{0, "None"}}, 0);
  (void)AttachProperty(timeOut_, "TimeOut");
  if (SUCCEEDED(CreateProperty(stopTriggerType_, "StopTriggerType")))
    Publish(stopTriggerType_, {{2, "Software"}, {kHwDigital, "HwDigital"}}, 1);
  if (SUCCEEDED(CreateProperty(stopTriggerCondition_, "StopTriggerCondition"))) Publish(stopTriggerCondition_, {{0, "None"}}, 0);
  if (SUCCEEDED(CreateProperty(regenerate_, "Regenerate", false))) {
    (void)regenerate_.Property()->SetDefaultValue(com::Variant::I4(0));
    (void)regenerate_.Property()->SetValue(com::Variant::I4(0));
    // The switch is limited to 0 and 1 and starts at 0. Configure passes any nonzero value on as
    // 1.
    com::Variant lo = com::Variant::I4(0), hi = com::Variant::I4(1);
    (void)regenerate_.Property()->SetValueRange(&lo, &hi);
  }
  (void)AttachChannelProperty("OutputRange", kOutputRange);
}

// No value is checked or adjusted here: any non-null one is accepted and marks the configuration
// as changed.
HRESULT OxadaqmAout::SetChannelProperty(LONG, NESTABLEPROP*, VARIANT* value) {
  if (!value) return E_POINTER;
  MarkChanged();
  return S_OK;
}

HRESULT OxadaqmAout::Configure(bool buffered) {
  using namespace OxaDaq;
  std::uint64_t at = 0;
  if (HRESULT hr = BeginConfiguration(at); FAILED(hr)) return hr;
  const auto failed = [this](HRESULT hr) { return AbandonConfiguration(hr); };
  try {
    const std::string resource = device_->GetResourceName() + "/Ao";
    // Only the hardware channel number is used from each record, so the common record type is
    // enough and no size check is needed before a cast, as the input has.
    if (HRESULT hr = AddChannels([&](const NESTABLEPROP& record) -> HRESULT {
          session_->CreateAOChannel(resource + std::to_string(record.HwChan));
          return S_OK;
        });
        FAILED(hr))
      return failed(hr);

    LONG scans = 0, buffers = 0;
    if (HRESULT hr = RefreshAll({&timeOut_, &sampleRate_, &clockSource_, &regenerate_}); FAILED(hr)) return failed(hr);
    if (HRESULT hr = engine_->GetBufferingConfig(&scans, &buffers); FAILED(hr)) return failed(hr);
    _tOxaTimingClockSource clock = OxaTimingClockSourceInternal;
    // Values 2 and 3 select the same external clock, and a value outside 0 to 3 abandons the
    // configuration.
    switch (clockSource_.value) {
      case 0: break;
      case 1: clock = OxaTimingClockSourceContinuous; break;
      case 2:
      case 3: clock = OxaTimingClockSourceExternal; break;
      default: return failed(OXADAQ_ERR_INVALID_PARAMETER);
    }
    if (buffered) {
      std::int32_t timeout = 0;
      if (HRESULT hr = TimeoutMs(timeOut_.value, timeout); FAILED(hr)) return failed(hr);
      session_->ConfigureTimingForBufferedIO(scans, clock, sampleRate_.value, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
      session_->GetDataStream()->SetNumberOfFrames(buffers);
      session_->GetTiming()->SetTimeout(timeout);
      session_->GetDataStream()->SetRegenerate(regenerate_.value != 0 ? 1 : 0);
    } else {
      session_->ConfigureTimingForSimpleIO();
    }
    if (HRESULT hr = ConfigureTriggers(); FAILED(hr)) return failed(hr);
    // Room for one block: 1000 scans of 2 channels need 2000 codes. The minimum of one scan keeps
    // space for PutSingleValues when the engine reports no scans. Reassigning may move the
    // storage, so no writer may still be reading it.
    staging_.assign(static_cast<std::size_t>(std::max<LONG>(scans, 1)) * static_cast<std::size_t>(channelCount_), 0);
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

std::shared_ptr<void> OxadaqmAout::TakeTransfer() {
  // The writer may read the staging buffer until its session has stopped: they go together.
  struct Transfer {
    // Members are destroyed in reverse order, so the writer goes before the codes it may still be
    // reading. Swapping the two declarations would free the codes first.
    std::vector<std::uint16_t> staging;
    std::unique_ptr<OxaDaq::COxaAnalogRawWriter> writer;  // deleted first
  };
  // Without a writer nothing can be reading the staging buffer, so it is simply emptied.
  if (!writer_) {
    staging_.clear();
    return {};
  }
  // Moving a vector keeps its storage in place, so the address already given to the writer stays
  // valid. The device is left with an empty staging_, and ScansIn then returns 0 until Configure
  // sizes it again.
  return std::make_shared<Transfer>(Transfer{std::exchange(staging_, {}), std::move(writer_)});
}

std::int32_t OxadaqmAout::ScansIn(const BUFFER& buffer) const {
  // Negative values must be turned away before the casts below, which would make them huge
  // unsigned sizes.
  if (!buffer.ptr || buffer.ValidPoints <= 0 || buffer.Size <= 0 || channelCount_ <= 0) return 0;
  // Rounds down to whole scans: 2001 points on 2 channels give 1000 scans, and the last point is
  // not sent.
  const std::int32_t scans = buffer.ValidPoints / channelCount_;
  const auto points = static_cast<std::size_t>(scans) * static_cast<std::size_t>(channelCount_);
  // The codes must be in the buffer, and fit the staging buffer they are converted into.
  if (points * sizeof(std::uint16_t) > static_cast<std::size_t>(buffer.Size) || points > staging_.size()) return 0;
  return scans;
}

void OxadaqmAout::QueueBlock(BUFFER* buffer, std::int32_t scans) {
  // The codes are copied before the write is queued, so the writer never reads the engine's buffer
  // itself. There is one staging buffer, and the next block overwrites this one.
  Stage(reinterpret_cast<const std::uint16_t*>(buffer->ptr), static_cast<std::size_t>(scans) * static_cast<std::size_t>(channelCount_));
  writer_->WriteMultipleScansAsync(scans, staging_.data());
}

HRESULT OxadaqmAout::Start() {
  std::unique_lock<std::recursive_mutex> lock;
  LockIdle(lock);
  if (HRESULT hr = Configure(true); FAILED(hr)) return hr;
  BUFFER* buffer = nullptr;
  std::int32_t scans = 0;
  // A start that fails keeps nothing configured, so nothing stays reserved.
  try {
    writer_ = std::make_unique<OxaDaq::COxaAnalogRawWriter>(session_->GetDataStream());
    writer_->AddEventListener(FlowListener());
  } catch (const std::bad_alloc&) {
    return AbandonConfiguration(E_OUTOFMEMORY);
  }
  // Follows Configure because ScansIn measures a buffer against staging_, which has its size only
  // from then on.
  if (HRESULT hr = TakeChecked(buffer, scans); FAILED(hr)) return AbandonConfiguration(hr);
  // The first buffer is queued now, so the output has data before Trigger starts it.
  if (HRESULT hr = BeginFlow(buffer, scans); FAILED(hr)) return AbandonConfiguration(hr);
  try {
    QueueBlock(buffer, scans);
  } catch (const COxaException& e) {
    // The flow is undone first, then the configuration it was running on.
    AbandonFlow();
    return AbandonConfiguration(e.GetError());
  }
  return S_OK;
}

HRESULT OxadaqmAout::Trigger() {
  std::unique_lock<std::recursive_mutex> lock;
  LockIdle(lock);
  // Start has already queued the first block, so all that remains is to start the session.
  if (!session_) return OxaDaq::OXADAQ_ERR_INVALID_STATE;
  try {
    session_->Start();
  } catch (const COxaException& e) {
    return e.GetError();
  }
  return S_OK;
}

HRESULT OxadaqmAout::PutSingleValues(VARIANT* values) {
  if (!values) return E_POINTER;
  if (!(values->vt & (VT_ARRAY | VT_VECTOR))) return ReportClassError(GUID_NULL, "OxaDaq: Data must be passed in a Safe Array.");
  SAFEARRAY* psa = values->parray;
  if (!psa) return ReportClassError(GUID_NULL, "OxaDaq: Error creating Safe Array.");
  // One 16-bit code per channel: other elements, or too few, would be read past their end.
  if (SafeArrayGetElemsize(psa) != sizeof(std::uint16_t)) return OxaDaq::OXADAQ_ERR_DATA_TYPE;
  std::unique_lock<std::recursive_mutex> lock;
  LockIdle(lock);
  // Comes before the count check below, since the number of codes required is known only once the
  // channels are configured.
  if (NeedsConfiguration())
    if (HRESULT hr = Configure(false); FAILED(hr)) return hr;
  // Declared after the lock, so the array is released before the lock on every return.
  const ArrayAccess access(psa);
  if (!access.ok()) return ReportClassError(GUID_NULL, "OxaDaq: Error accessing Safe Array data.");
  const auto count = static_cast<std::size_t>(channelCount_);
  // Too few codes are an error, while extra ones are ignored because only count codes are staged.
  if (com::ElementCount(psa) < count) return OxaDaq::OXADAQ_ERR_NOT_ENOUGH_DATA;
  try {
    Stage(access.codes(), count);
    StartSinglePoint();
    // A temporary writer is enough for one scan and leaves writer_ to buffered output.
    OxaDaq::COxaAnalogRawWriter writer(session_->GetDataStream());
    writer.WriteSingleScan(staging_.data());
  } catch (const COxaException& e) {
    return e.GetError();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace oxadaqm
