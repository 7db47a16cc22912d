#include "AnalogDevice.h"

#include <cmath>
#include <limits>
#include <utility>

#include <oxadaq/OxaError.h>

#include "AdaptorErrors.h"
#include "com/outgoing.h"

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

// An engine call, marked as one for every library of ours on this thread: a Stop or a last
// release the host makes inside it waits for no worker that may be inside the host.
template <class Call>
auto IntoHost(Call&& call) {
  const com::OutgoingCall outgoing;
  return call();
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

thread_local AnalogDevice::ListenerCall* AnalogDevice::listenerCalls_ = nullptr;

void AnalogDevice::Listener::OnEvent(int event, void* data) {
  AnalogDevice* device = device_.load();
  if (!device) return;
  ListenerCall call{device, listenerCalls_};
  listenerCalls_ = &call;
  if (event == OxaDaq::OxaEventTransferDone) device->OnBlockDone(call);
  else if (event == OxaDaq::OxaEventWorkerFailed)
    device->OnWorkerFailed(call, static_cast<int>(reinterpret_cast<std::intptr_t>(data)));
  listenerCalls_ = call.outer;
}

AnalogDevice::ListenerCall* AnalogDevice::CallOnThisThread() const {
  for (ListenerCall* call = listenerCalls_; call; call = call->outer)
    if (call->device == this) return call;
  return nullptr;
}

bool AnalogDevice::InOwnListener() const { return CallOnThisThread() != nullptr; }

bool AnalogDevice::InsideCallback() const { return InOwnListener() || com::InsideOutgoingCall(); }

bool AnalogDevice::LockIdle(std::unique_lock<std::recursive_mutex>& lock) {
  for (;;) {
    lock = std::unique_lock(lock_);
    if (!ending_.load()) return true;
    lock.unlock();
    if (InsideCallback()) return false;
    std::unique_lock end(endMutex_);
    ended_.wait(end, [this] { return !ending_.load(); });
  }
}

AnalogDevice::~AnalogDevice() = default;

void AnalogDevice::Shutdown() {
  if (ListenerCall* call = CallOnThisThread()) {
    EndWithoutDevice(*call);
    return;
  }
  // Ended here, never on a stop thread: that would hold a reference to a device already going.
  (void)StopRun(nullptr);
  std::unique_lock<std::recursive_mutex> lock;
  // Outside a callback the lock always comes; inside one nothing is left to drop (a run ending
  // on a stop thread holds a reference, so it cannot be the last release).
  if (LockIdle(lock)) DropRun();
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
  (void)IntoHost([&] { return engine.ReturnBuffer(buffer); });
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
  const HRESULT took = IntoHost([&] { return engine_->TakeBuffer(0, &taken); });
  const HRESULT hr = Usable(took, taken, scans);
  if (SUCCEEDED(hr)) buffer = taken;
  else if (hr == E_INVALIDARG) GiveBackEmpty(*engine_.Get(), taken);
  return hr;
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
  (void)StopSession(session_.get());  // the start's own failure is what the caller reports
  BUFFER* held = nullptr;
  {
    std::lock_guard lock(flowMutex_);
    held = std::exchange(held_, nullptr);
  }
  if (held) GiveBackEmpty(*engine_.Get(), held);
}

LONG AnalogDevice::EventFor(int code) {
  return code == OxaDaq::OXADAQ_ERR_OVERRUN || code == OxaDaq::OXADAQ_ERR_UNDERRUN ? EVENT_OVERRUN : EVENT_ERR;
}

void AnalogDevice::Fail(ListenerCall& call, LONG event, const char* text) {
  std::uint64_t run = 0;
  {
    std::lock_guard lock(flowMutex_);
    if (!flowing_) return;  // Stop is under way, or the run has already been ended
    flowing_ = false;
    run = run_;
  }
  const com::ComPtr<IDaqEngine> engine = engine_;  // the host may release the device in the call
  const LONGLONG scans = scans_.load();
  (void)IntoHost([&] { return engine->ReportEvent(event, 0.0, scans, com::Bstr(text).Get()); });
  if (call.deviceGone) return;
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
  StartStopThread([this, run] { return StopRun(&run); });
}

void AnalogDevice::ReportTrigger() {
  double now = 0;
  (void)IntoHost([&] { return engine_->GetEngineTime(&now); });
  // Whole seconds of the scans counted, as the rate rounded to a whole number divides them.
  double rate = 0;
  com::Variant v, r8;
  if (sampleRate_.Property() && SUCCEEDED(IntoHost([&] { return sampleRate_.Property()->GetValue(v.Put()); })) &&
      SUCCEEDED(VariantChangeType(&r8, &v, 0, VT_R8)) && std::isfinite(r8.dblVal))
    rate = std::round(r8.dblVal);
  const LONGLONG scans = scans_.load();
  const LONGLONG seconds = rate >= 1 && rate < 9.0e18 ? scans / static_cast<LONGLONG>(rate) : 0;
  const com::ComPtr<IDaqEngine> engine = engine_;
  (void)IntoHost([&] { return engine->ReportEvent(EVENT_TRIGGER, now - static_cast<double>(seconds), 0, nullptr); });
}

void AnalogDevice::OnBlockDone(ListenerCall& call) {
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
  const com::ComPtr<IDaqEngine> engine = engine_;
  (void)IntoHost([&] { return engine->ReturnBuffer(done); });
  if (call.deviceGone) return;
  if (triggerPending_.exchange(false)) {
    ReportTrigger();
    if (call.deviceGone) return;
  }
  if (last) {
    EndRun();
    return;
  }
  QueueNext(call);
}

void AnalogDevice::QueueNext(ListenerCall& call) {
  {
    std::lock_guard lock(flowMutex_);
    if (!flowing_) return;  // stopped from inside the engine's calls
  }
  const com::ComPtr<IDaqEngine> engine = engine_;
  BUFFER* next = nullptr;
  const HRESULT took = IntoHost([&] { return engine->TakeBuffer(0, &next); });
  if (call.deviceGone) {
    if (SUCCEEDED(took) && next) GiveBackEmpty(*engine.Get(), next);
    return;
  }
  std::int32_t scans = 0;
  if (HRESULT hr = Usable(took, next, scans); FAILED(hr)) {
    if (hr == E_INVALIDARG) {
      GiveBackEmpty(*engine.Get(), next);
      if (call.deviceGone) return;
    }
    // No buffer while the run goes on: every scan from here on would be lost.
    Fail(call, hr == E_INVALIDARG ? EVENT_ERR : EVENT_OVERRUN, hr == E_INVALIDARG ? kUnusableBufferText : kOverrunText);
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
    GiveBackEmpty(*engine.Get(), next);
    return;
  }
  try {
    QueueBlock(next, scans);
  } catch (const COxaException& e) {
    Fail(call, EventFor(e.GetError()), e.GetErrorMessage());
  } catch (const std::bad_alloc&) {
    Fail(call, EVENT_ERR, COxaException::TranslateError(OxaDaq::OXADAQ_ERR_OUT_OF_MEMORY));
  }
}

void AnalogDevice::OnWorkerFailed(ListenerCall& call, int code) {
  Fail(call, EventFor(code), COxaException::TranslateError(static_cast<OxaDaq::_oxaError>(code)));
}

// ---- the end of a run ----

AnalogDevice::RunEnd AnalogDevice::TakeRun() {
  RunEnd end;
  end.session = std::move(session_);
  end.transfer = TakeTransfer();
  end.engine = engine_;
  std::lock_guard flow(flowMutex_);
  end.held = std::exchange(held_, nullptr);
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

void AnalogDevice::RunEnd::Report(LONGLONG scans) {
  if (held) GiveBackEmpty(*engine.Get(), std::exchange(held, nullptr));  // its block never completed
  (void)IntoHost([&] { return engine->ReportEvent(EVENT_STOP, -1.0, scans, nullptr); });
}

HRESULT AnalogDevice::Stop() {
  if (InsideCallback()) return StopAfterListener();
  return StopRun(nullptr);
}

HRESULT AnalogDevice::StopRun(const std::uint64_t* run) {
  OxaDaq::COxaSession* session = nullptr;
  {
    std::lock_guard lock(lock_);
    // A run another Stop is ending is no longer running: its session is that Stop's.
    if (!running_.load() || !session_) return OxaDaq::OXADAQ_ERR_INVALID_STATE;
    {
      std::lock_guard flow(flowMutex_);
      if (run && *run != run_) return OxaDaq::OXADAQ_ERR_INVALID_STATE;
      flowing_ = false;
    }
    running_.store(false);
    ending_.store(true);
    session = session_.get();
  }
  // The framework session stops first: once it has, no block completes and no listener runs,
  // so the transfer and the held buffer are free to go.
  const int stopped = StopSession(session);
  RunEnd end;
  {
    std::lock_guard lock(lock_);
    end = TakeRun();
  }
  end.failure = stopped;
  end.CleanUp();
  {
    std::lock_guard lock(endMutex_);
    ending_.store(false);
  }
  ended_.notify_all();
  // Once the subsystem is free: a host that starts again on the stop event finds it so.
  end.Report(scans_.load());
  return end.failure;
}

HRESULT AnalogDevice::StopAfterListener() {
  std::uint64_t run = 0;
  {
    std::lock_guard flow(flowMutex_);
    if (!running_.load()) return OxaDaq::OXADAQ_ERR_INVALID_STATE;
    if (!flowing_) return S_OK;  // the run is ending already: its stop thread comes
    flowing_ = false;
    run = run_;
  }
  StopRunLater(run);
  return S_OK;
}

void AnalogDevice::EndWithoutDevice(ListenerCall& call) {
  call.deviceGone = true;
  call.device = nullptr;  // a device made later at this address is not the one in this call
  running_.store(false);
  {
    std::lock_guard flow(flowMutex_);
    flowing_ = false;
  }
  // Nothing of the device's own is left to the listener from here on: the transfer is taken while
  // the listener that could use it is this very call.
  auto end = std::make_shared<RunEnd>(TakeRun());
  end->listener = std::move(listener_);
  end->listener->Orphan();
  const LONGLONG scans = scans_.load();
  RunDetached([end, scans] {
    end->failure = StopSession(end->session.get());
    end->CleanUp();
    end->Report(scans);
  });
}

}  // namespace oxadaqm
