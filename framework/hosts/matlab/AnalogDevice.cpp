#include "AnalogDevice.h"

#include <cmath>
#include <limits>

#include <oxadaq/OxaError.h>

#include "AdaptorErrors.h"

namespace oxadaqm {
namespace {

using OxaDaq::COxaException;

constexpr const char* kOverrunText = "Data Overrun";
constexpr const char* kInUseText = "OxaDaq: The device is in use";
constexpr const char* kUnusableBufferText = "OxaDaq: The engine's buffer cannot take the scans of a block";

com::Variant DoubleArray(std::initializer_list<double> values) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
  if (psa) {
    com::SafeArrayData<double> d(psa);
    if (d.data()) {
      std::size_t i = 0;
      for (double v : values) d[i++] = v;
    }
  }
  return com::Variant::Array(psa, VT_R8);
}

OxaDaq::_tOxaDigitalEdge EdgeOf(LONG condition) {
  return condition == 2 ? OxaDaq::OxaDigitalEdgeFalling : OxaDaq::OxaDigitalEdgeRising;
}

}  // namespace

HwInfoSequence& HwInfoSequence::PutNativeType(std::int32_t sampleBytes) {
  if (sampleBytes == 2 || sampleBytes == 4) Put("nativedatatype", LONG{sampleBytes == 2 ? 2 : 3});
  return *this;
}

HwInfoSequence& HwInfoSequence::PutVendor() {
  return Put("vendordriverdescription", "Oxa Data Acquisition Driver").Put("vendordriverversion", "Version 1.0a");
}

void AnalogDevice::Listener::OnEvent(int event, void* data) {
  if (event == OxaDaq::OxaEventTransferDone) device_.OnBlockDone();
  else if (event == OxaDaq::OxaEventWorkerFailed) device_.OnWorkerFailed(static_cast<int>(reinterpret_cast<std::intptr_t>(data)));
}

AnalogDevice::~AnalogDevice() = default;

void AnalogDevice::Shutdown() {
  std::lock_guard lock(lock_);
  (void)Stop();
  DropTransfer();
  session_.reset();
  ReleaseStaging();
}

// ---- properties ----

void AnalogDevice::Publish(LongProperty& handle, std::initializer_list<EnumValue> values, LONG value,
                           const LONG* defaultValue) {
  IEngineProperty* p = handle.Property();
  if (!p) return;
  if (defaultValue) (void)p->SetDefaultValue(com::Variant::I4(*defaultValue));
  (void)SetValue(handle, value);
  for (const EnumValue& e : values) (void)p->AddEnumValue(e.code, com::Bstr(e.name).Get());
}

void AnalogDevice::PublishRange(PropertyHandle& handle, double low, double high) {
  if (!handle.Property()) return;
  com::Variant lo = com::Variant::R8(low), hi = com::Variant::R8(high);
  (void)handle.Property()->SetValueRange(&lo, &hi);
}

void AnalogDevice::PublishArray(ArrayProperty& handle, std::initializer_list<double> values, double low, double high) {
  IEngineProperty* p = handle.Property();
  if (!p) return;
  (void)p->SetDefaultValue(DoubleArray(values));
  (void)p->SetValue(DoubleArray(values));
  handle.values.assign(values.begin(), values.end());
  PublishRange(handle, low, high);
}

HRESULT AnalogDevice::Refresh(PropertyHandle& handle) {
  if (!handle.Property()) return E_POINTER;
  com::Variant v;
  if (HRESULT hr = handle.Property()->GetValue(v.Put()); FAILED(hr)) return hr;
  return handle.Load(v);
}

void AnalogDevice::RebuildCondition(LongProperty& condition, LONG triggerType) {
  IEngineProperty* p = condition.Property();
  if (!p) return;
  (void)p->ClearEnumValues();
  const bool edges = triggerType == kHwDigital;
  if (edges) {
    (void)p->AddEnumValue(1, com::Bstr("Rising Edge").Get());
    (void)p->AddEnumValue(2, com::Bstr("Falling Edge").Get());
  } else {
    (void)p->AddEnumValue(0, com::Bstr("None").Get());
  }
  com::Variant lo = com::Variant::I4(0), hi = com::Variant::I4(edges ? 2 : 0);
  (void)p->SetValueRange(&lo, &hi);
  (void)SetValue(condition, edges ? 1 : 0);
  (void)p->SetDefaultValue(com::Variant::I4(edges ? 1 : 0));
}

// Scans per buffer and buffer count as the engine reads them (the first two elements, rounded
// down, a non-number as 0): a pool without a scan or without a buffer is never filled, so it is
// refused as out of range when it is set, not found by the trigger.
bool AnalogDevice::ServesBuffers(const VARIANT& value) {
  ArrayProperty asked;
  if (FAILED(asked.Load(value)) || asked.values.size() < 2) return true;  // not a pair the engine reads
  return asked.values[0] >= 1 && asked.values[1] >= 1;
}

HRESULT AnalogDevice::SetProperty(LONG user, VARIANT* value) {
  if (!value) return E_POINTER;
  std::lock_guard lock(lock_);
  PropertyHandle* handle = HandleOf(user);
  if (!handle) return S_OK;  // a property this device keeps no handle on
  if (handle == &bufferingConfig_ && !ServesBuffers(*value)) return DISP_E_OVERFLOW;
  if (HRESULT hr = handle->Load(*value); FAILED(hr)) return hr;
  if (handle == &triggerType_) RebuildCondition(triggerCondition_, triggerType_.value);
  if (handle == &stopTriggerType_) RebuildCondition(stopTriggerCondition_, stopTriggerType_.value);
  MarkChanged();
  return S_OK;
}

// ---- configuration ----

HRESULT AnalogDevice::BeginConfiguration(std::uint64_t& at) {
  // A single-point session runs between its transfers; only a buffered one is in use.
  if (running_.load() || (session_ && !singlePoint_ && session_->IsRunning())) return ReportClassError(clsid_, kInUseText);
  scans_.store(0);
  at = changes_.load();
  DropTransfer();
  session_.reset();
  ReleaseStaging();
  session_ = std::make_unique<OxaDaq::COxaSession>();
  return S_OK;
}

void AnalogDevice::StartSinglePoint() {
  if (!session_->IsRunning()) session_->Start();
}

HRESULT AnalogDevice::AbandonConfiguration(HRESULT failure) {
  DropTransfer();
  session_.reset();
  ReleaseStaging();
  return failure;
}

HRESULT AnalogDevice::RefreshAll(std::initializer_list<PropertyHandle*> handles) {
  for (PropertyHandle* h : handles)
    if (HRESULT hr = Refresh(*h); FAILED(hr)) return hr;
  return S_OK;
}

HRESULT AnalogDevice::TimeoutMs(double seconds, std::int32_t& ms) {
  if (std::isnan(seconds)) return OxaDaq::OXADAQ_ERR_INVALID_PARAMETER;
  const double limit = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  ms = static_cast<std::int32_t>(std::clamp(std::floor(seconds * 1000.0), 0.0, limit));
  return S_OK;
}

HRESULT AnalogDevice::ConfigureTriggers() {
  using namespace OxaDaq;
  if (HRESULT hr = RefreshAll({&triggerType_, &triggerCondition_, &stopTriggerType_, &stopTriggerCondition_}); FAILED(hr))
    return hr;
  const LONG type = triggerType_.value, condition = triggerCondition_.value;
  const LONG stopType = stopTriggerType_.value, stopCondition = stopTriggerCondition_.value;
  _tOxaTriggerSource start = OxaTriggerSourceImmediate, stop = OxaTriggerSourceImmediate;
  _tOxaDigitalEdge startEdge = OxaDigitalEdgeRising, stopEdge = OxaDigitalEdgeRising;
  bool pending = false;
  if (type == 2) {
    start = OxaTriggerSourceSoftware;
  } else if (type == kHwDigital) {
    start = OxaTriggerSourceExternal;
    startEdge = EdgeOf(condition);
    pending = true;
  } else if (type != 0 && type != 1) {
    return OXADAQ_ERR_INVALID_PARAMETER;
  }
  if (stopType == 2) {
    stop = OxaTriggerSourceSoftware;
  } else if (stopType == kHwDigital) {
    stop = OxaTriggerSourceExternal;
    stopEdge = EdgeOf(stopCondition);
  } else if (stopType != 1) {
    return OXADAQ_ERR_INVALID_PARAMETER;
  }
  session_->ConfigureStartDigitalTrigger(start, startEdge);
  session_->ConfigureStopDigitalTrigger(stop, stopEdge);
  triggerPending_.store(pending);
  return S_OK;
}

// ---- the buffered loop ----

HRESULT AnalogDevice::TakeChecked(BUFFER*& buffer, std::int32_t& scans) {
  buffer = nullptr;
  scans = 0;
  BUFFER* taken = nullptr;
  if (HRESULT hr = engine_->TakeBuffer(0, &taken); FAILED(hr)) return hr;
  if (!taken) return DE_NOT_ENOUGH_BUFFERS;
  scans = ScansIn(*taken);
  if (scans <= 0) {
    // Nothing was put in it: it goes back holding no points.
    taken->ValidPoints = 0;
    (void)engine_->ReturnBuffer(taken);
    return E_INVALIDARG;
  }
  buffer = taken;
  return S_OK;
}

void AnalogDevice::BeginFlow(BUFFER* buffer, std::int32_t scans) {
  std::lock_guard lock(flowMutex_);
  held_ = buffer;
  heldScans_ = scans;
  flowing_ = true;
  ++run_;
  running_.store(true);
}

void AnalogDevice::AbandonFlow() {
  {
    std::lock_guard lock(flowMutex_);
    flowing_ = false;
  }
  running_.store(false);
  try {
    if (session_->IsRunning()) session_->Stop();
  } catch (const COxaException&) {
    // The start's own failure is what the caller reports.
  }
  BUFFER* held = nullptr;
  {
    std::lock_guard lock(flowMutex_);
    held = held_;
    held_ = nullptr;
  }
  if (held) {
    held->ValidPoints = 0;
    (void)engine_->ReturnBuffer(held);
  }
}

LONG AnalogDevice::EventFor(int code) {
  return code == OxaDaq::OXADAQ_ERR_OVERRUN || code == OxaDaq::OXADAQ_ERR_UNDERRUN ? EVENT_OVERRUN : EVENT_ERR;
}

void AnalogDevice::Fail(LONG event, const char* text) {
  std::uint64_t run = 0;
  {
    std::lock_guard lock(flowMutex_);
    if (!flowing_) return;  // Stop is under way, or the run has already been ended
    flowing_ = false;
    run = run_;
  }
  (void)engine_->ReportEvent(event, 0.0, scans_.load(), com::Bstr(text).Get());
  StopRunLater(run);
}

void AnalogDevice::EndRun() {
  std::uint64_t run = 0;
  {
    std::lock_guard lock(flowMutex_);
    if (!flowing_) return;
    flowing_ = false;
    run = run_;
  }
  StopRunLater(run);
}

void AnalogDevice::StopRunLater(std::uint64_t run) {
  StartStopThread([this, run]() -> HRESULT {
    std::lock_guard lock(lock_);
    {
      std::lock_guard flow(flowMutex_);
      if (run != run_) return OxaDaq::OXADAQ_ERR_INVALID_STATE;
    }
    return Stop();
  });
}

void AnalogDevice::ReportTrigger() {
  double now = 0;
  (void)engine_->GetEngineTime(&now);
  // Whole seconds of the scans counted, as the rate rounded to a whole number divides them.
  double rate = 0;
  com::Variant v, r8;
  if (sampleRate_.Property() && SUCCEEDED(sampleRate_.Property()->GetValue(v.Put())) &&
      SUCCEEDED(VariantChangeType(&r8, &v, 0, VT_R8)) && std::isfinite(r8.dblVal))
    rate = std::round(r8.dblVal);
  const LONGLONG scans = scans_.load();
  const LONGLONG seconds = rate >= 1 && rate < 9.0e18 ? scans / static_cast<LONGLONG>(rate) : 0;
  (void)engine_->ReportEvent(EVENT_TRIGGER, now - static_cast<double>(seconds), 0, nullptr);
}

void AnalogDevice::OnBlockDone() {
  BUFFER* done = nullptr;
  std::int32_t scans = 0;
  {
    std::lock_guard lock(flowMutex_);
    if (!flowing_ || !held_) return;
    done = held_;
    scans = heldScans_;
    held_ = nullptr;
  }
  const LONGLONG first = scans_.load();
  done->StartPoint = first * channelCount_;
  done->ValidPoints = scans * channelCount_;
  scans_.store(first + scans);
  const bool last = (done->Flags & kBufferLast) != 0;
  (void)engine_->ReturnBuffer(done);
  if (triggerPending_.exchange(false)) ReportTrigger();
  if (last) {
    EndRun();
    return;
  }
  QueueNext();
}

void AnalogDevice::QueueNext() {
  BUFFER* next = nullptr;
  std::int32_t scans = 0;
  if (HRESULT hr = TakeChecked(next, scans); FAILED(hr)) {
    // No buffer while the run goes on: every scan from here on would be lost.
    Fail(hr == E_INVALIDARG ? EVENT_ERR : EVENT_OVERRUN, hr == E_INVALIDARG ? kUnusableBufferText : kOverrunText);
    return;
  }
  bool flowing = false;
  {
    std::lock_guard lock(flowMutex_);
    flowing = flowing_;
    if (flowing) {
      held_ = next;
      heldScans_ = scans;
    }
  }
  if (!flowing) {
    next->ValidPoints = 0;
    (void)engine_->ReturnBuffer(next);
    return;
  }
  try {
    QueueBlock(next, scans);
  } catch (const COxaException& e) {
    Fail(EventFor(e.GetError()), e.GetErrorMessage());
  } catch (const std::bad_alloc&) {
    Fail(EVENT_ERR, COxaException::TranslateError(OxaDaq::OXADAQ_ERR_OUT_OF_MEMORY));
  }
}

void AnalogDevice::OnWorkerFailed(int code) {
  Fail(EventFor(code), COxaException::TranslateError(static_cast<OxaDaq::_oxaError>(code)));
}

HRESULT AnalogDevice::Stop() {
  std::lock_guard lock(lock_);
  if (!session_ || !running_.load()) return OxaDaq::OXADAQ_ERR_INVALID_STATE;
  running_.store(false);
  {
    std::lock_guard flow(flowMutex_);
    flowing_ = false;
  }
  // The framework session stops first: once it has, no block completes and no listener runs.
  int failure = OxaDaq::OXADAQ_SUCCESS;
  try {
    session_->Stop();
  } catch (const COxaException& e) {
    failure = e.GetError();
  }
  try {
    session_->CleanUp();
  } catch (const COxaException& e) {
    if (failure == OxaDaq::OXADAQ_SUCCESS) failure = e.GetError();
  }
  DropTransfer();
  session_.reset();
  ReleaseStaging();
  BUFFER* held = nullptr;
  {
    std::lock_guard flow(flowMutex_);
    held = held_;
    held_ = nullptr;
  }
  if (held) {
    held->ValidPoints = 0;  // its block never completed: it holds no data
    (void)engine_->ReturnBuffer(held);
  }
  (void)engine_->ReportEvent(EVENT_STOP, -1.0, scans_.load(), nullptr);
  return failure;
}

}  // namespace oxadaqm
