#include "AnalogDevice.h"

#include <cmath>
#include <limits>
#include <utility>

#include <oxadaq/OxaError.h>

#include "AdaptorErrors.h"
#include "AnalogFlow.h"
#include "com/outgoing.h"

namespace oxadaqm {
namespace {

using OxaDaq::COxaException;

constexpr const char* kInUseText = "OxaDaq: The device is in use";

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
  std::shared_ptr<Flow::Inbox> inbox;
  {
    std::lock_guard lock(device_.flowMutex_);
    if (!device_.flow_) return;  // the run is ending: what still comes is dropped
    inbox = device_.flow_->Notes();
  }
  if (event == OxaDaq::OxaEventTransferDone) inbox->BlockDone();
  else if (event == OxaDaq::OxaEventWorkerFailed)
    inbox->WorkerFailed(static_cast<int>(reinterpret_cast<std::intptr_t>(data)));
}

void AnalogDevice::LetGo(Flow* flow) { Flow::Release()(flow); }

void AnalogDevice::WaitWhileEnding() {
  std::unique_lock end(endMutex_);
  ended_.wait(end, [this] { return endingOn_ == std::thread::id() || endingOn_ == std::this_thread::get_id(); });
}

void AnalogDevice::LockIdle(std::unique_lock<std::recursive_mutex>& lock) {
  for (;;) {
    lock = std::unique_lock(lock_);
    {
      std::lock_guard end(endMutex_);
      if (endingOn_ == std::thread::id() || endingOn_ == std::this_thread::get_id()) return;
    }
    lock.unlock();
    WaitWhileEnding();
  }
}

AnalogDevice::~AnalogDevice() = default;

void AnalogDevice::Shutdown() {
  (void)StopRun(nullptr);
  std::unique_lock<std::recursive_mutex> lock;
  LockIdle(lock);
  DropRun();
}

void AnalogDevice::DropRun() {
  TakeTransfer().reset();
  session_.reset();
}

HRESULT AnalogDevice::InUse() const { return ReportClassError(clsid_, kInUseText); }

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
  // The engine's value only: a configuration reads it from there, and the handle's cache is the
  // configuration's.
  (void)p->SetValue(com::Variant::I4(edges ? 1 : 0));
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

// Without the device lock: a host sets properties from inside our callbacks, also while a Stop
// waits there for the worker that is inside the host. Nothing of the device's is written but the
// change count; a configuration reads every value from the engine.
HRESULT AnalogDevice::SetProperty(LONG user, VARIANT* value) {
  if (!value) return E_POINTER;
  PropertyHandle* handle = HandleOf(user);
  if (!handle) return S_OK;  // a property this device keeps no handle on
  if (handle == &bufferingConfig_ && !ServesBuffers(*value)) return DISP_E_OVERFLOW;
  if (HRESULT hr = handle->Check(*value); FAILED(hr)) return hr;
  if (handle == &triggerType_ || handle == &stopTriggerType_) {
    LongProperty type;
    (void)type.Load(*value);
    RebuildCondition(handle == &triggerType_ ? triggerCondition_ : stopTriggerCondition_, type.value);
  }
  MarkChanged();
  return S_OK;
}

// ---- configuration ----

HRESULT AnalogDevice::BeginConfiguration(std::uint64_t& at) {
  // A single-point session runs between its transfers; only a buffered one is in use.
  if (running_.load() || (session_ && !singlePoint_ && session_->IsRunning())) return InUse();
  scans_.store(0);
  at = changes_.load();
  DropRun();
  session_ = std::make_unique<OxaDaq::COxaSession>();
  return S_OK;
}

void AnalogDevice::StartSinglePoint() {
  if (!session_->IsRunning()) session_->Start();
}

HRESULT AnalogDevice::AbandonConfiguration(HRESULT failure) {
  DropRun();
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

namespace {

// A buffer that goes back with nothing put in it.
void GiveBackEmpty(IDaqEngine& engine, BUFFER* buffer) {
  buffer->ValidPoints = 0;
  const com::OutgoingCall outgoing;
  (void)engine.ReturnBuffer(buffer);
}

// Stops the session; once it has, no listener of its runs. The framework's code, or success.
int StopSession(OxaDaq::COxaSession* session) {
  try {
    if (session) session->Stop();
  } catch (const COxaException& e) {
    return e.GetError();
  }
  return OxaDaq::OXADAQ_SUCCESS;
}

}  // namespace

HRESULT AnalogDevice::Usable(HRESULT took, BUFFER* taken, std::int32_t& scans) const {
  scans = 0;
  if (FAILED(took)) return took;
  if (!taken) return DE_NOT_ENOUGH_BUFFERS;
  scans = ScansIn(*taken);
  return scans > 0 ? S_OK : E_INVALIDARG;
}

HRESULT AnalogDevice::TakeChecked(BUFFER*& buffer, std::int32_t& scans) {
  buffer = nullptr;
  BUFFER* taken = nullptr;
  HRESULT took = E_FAIL;
  {
    const com::OutgoingCall outgoing;
    took = engine_->TakeBuffer(0, &taken);
  }
  const HRESULT hr = Usable(took, taken, scans);
  if (SUCCEEDED(hr)) buffer = taken;
  else if (hr == E_INVALIDARG) GiveBackEmpty(*engine_.Get(), taken);
  return hr;
}

HRESULT AnalogDevice::BeginFlow(BUFFER* buffer, std::int32_t scans) {
  FlowPtr flow{nullptr, &LetGo};
  try {
    flow.reset(new Flow(*this, buffer, scans, run_ + 1));
  } catch (const std::bad_alloc&) {
  }
  if (!flow || !flow->Resume()) {
    GiveBackEmpty(*engine_.Get(), buffer);
    return E_OUTOFMEMORY;
  }
  ++run_;
  {
    std::lock_guard lock(flowMutex_);
    flow_ = std::move(flow);
  }
  running_.store(true);
  return S_OK;
}

void AnalogDevice::AbandonFlow() {
  FlowPtr flow{nullptr, &LetGo};
  {
    std::lock_guard lock(flowMutex_);
    flow.swap(flow_);
  }
  running_.store(false);
  BUFFER* held = flow ? flow->Close() : nullptr;
  flow.reset();
  (void)StopSession(session_.get());  // the start's own failure is what the caller reports
  if (held) GiveBackEmpty(*engine_.Get(), held);
}

LONG AnalogDevice::EventFor(int code) {
  return code == OxaDaq::OXADAQ_ERR_OVERRUN || code == OxaDaq::OXADAQ_ERR_UNDERRUN ? EVENT_OVERRUN : EVENT_ERR;
}

void AnalogDevice::StopRunLater(std::uint64_t run) {
  StartStopThread([this, run] { return StopRun(&run); });
}

// ---- the end of a run ----

AnalogDevice::RunEnd AnalogDevice::TakeRun() {
  RunEnd end;
  end.session = std::move(session_);
  end.transfer = TakeTransfer();
  return end;
}

void AnalogDevice::RunEnd::CleanUp() {
  try {
    if (session) session->CleanUp();
  } catch (const COxaException& e) {
    if (failure == OxaDaq::OXADAQ_SUCCESS) failure = e.GetError();
  }
  transfer.reset();
  session.reset();
}

HRESULT AnalogDevice::Stop() { return StopRun(nullptr); }

HRESULT AnalogDevice::StopRun(const std::uint64_t* run) {
  FlowPtr flow{nullptr, &LetGo};
  OxaDaq::COxaSession* session = nullptr;
  {
    std::unique_lock lock(lock_);
    if (!running_.load() || !session_ || (run && *run != run_)) {
      lock.unlock();
      // A run another thread's Stop is ending: its held buffer goes back before this one returns,
      // unless this thread is inside a host's callback, which that Stop may be waiting on.
      if (!run && !com::InsideOutgoingCall()) WaitWhileEnding();
      return OxaDaq::OXADAQ_ERR_INVALID_STATE;
    }
    running_.store(false);
    {
      std::lock_guard end(endMutex_);
      endingOn_ = std::this_thread::get_id();
    }
    {
      std::lock_guard flowLock(flowMutex_);
      flow.swap(flow_);
    }
    session = session_.get();
  }
  // From here on the run's worker touches nothing; it is joined unless it is inside the host.
  BUFFER* held = flow ? flow->Close() : nullptr;
  flow.reset();
  // The framework session stops first: once it has, no block completes into the held buffer.
  const int stopped = StopSession(session);
  RunEnd end;
  {
    std::lock_guard lock(lock_);
    end = TakeRun();
  }
  end.failure = stopped;
  end.CleanUp();
  // Once the subsystem is free: a host that starts again from inside the hand-back or on the stop
  // event finds it so.
  if (held) GiveBackEmpty(*engine_.Get(), held);  // its block never completed
  {
    std::lock_guard lock(endMutex_);
    endingOn_ = std::thread::id();
  }
  ended_.notify_all();
  {
    const com::OutgoingCall outgoing;
    (void)engine_->ReportEvent(EVENT_STOP, -1.0, scans_.load(), nullptr);
  }
  return end.failure;
}

}  // namespace oxadaqm
