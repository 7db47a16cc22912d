/*
 * Plays the engine's side towards one adaptor device and gives the host a handle on it.
 * DeviceEngine and the EngineObject handed to the adaptor share one EngineState: the host's calls
 * go through DeviceEngine to the device, and the device's calls come back through EngineObject, on
 * whatever thread it uses. A run goes from Open through adding channels to Start, which sizes and
 * allocates the buffer pool; buffers then circulate by TakeBuffer and ReturnBuffer until Stop and
 * Close. The state's mutex is not recursive, so the device's methods and the host's seam acts are
 * called with it let go.
 */
#include "toolbox/engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include <unistd.h>

#include "properties.h"
#include "vcl/Messages.h"

COM_DEFINE_MODULE()

namespace toolbox {

using detail::Container;

// One channel of the list. Either the analog or the line record is set, and the channel owns it
// together with its texts; the record has its own heap block, so pointers to it stay good when the
// channel list grows.
struct Channel {
  std::unique_ptr<ANALOGCHANNELPROP> analog;  // the record for analog channels
  std::unique_ptr<DIGITALLINEPROP> line;      // or for digital lines
  com::ComPtr<IPropContainer> container;
  // Needs one of the two records to be set: with no analog record it goes to the line without
  // looking.
  NESTABLEPROP* Record() const { return analog ? &analog->head : &line->head; }
  std::size_t RecordSize() const { return analog ? sizeof(ANALOGCHANNELPROP) : sizeof(DIGITALLINEPROP); }
  ~Channel() {
    if (analog) SysFreeString(analog->Units);
    // A channel dropped before it got a record, as when AddChannel refuses the type, has neither
    // one, so Record() may not be called unasked here.
    if (analog || line) SysFreeString(Record()->Name);
  }
};

// What the host's side and the adaptor's side share. The mutex guards the fields that change
// during a run; the two atomics are used without it, and the three containers are set once in
// DeviceEngine's constructor and then read without it.
struct EngineState {
  mutable std::mutex mutex;
  com::ComPtr<IPropContainer> device, hwinfo, channelProperties;
  std::vector<std::unique_ptr<Channel>> channels;
  double time = 0;
  std::vector<Event> events;
  std::vector<std::string> warnings;
  // Used when the device has no usable BufferingConfig property. Start overwrites bufferCount with
  // the count it read, for AllocateBuffers.
  LONG scansPerBuffer = 1024, bufferCount = 2;
  // The pool owns the buffer records; `free` below holds plain pointers into it, so the two are
  // filled and emptied together.
  std::vector<std::unique_ptr<BUFFER>> pool;
  std::deque<BUFFER*> free;
  std::vector<ReturnedBuffer> returned;
  DeviceEngine::BufferReader reader;  // when set, takes the points in place of `returned`
  bool recycle = true;
  std::uint64_t order = 0;           // of the last event or returned buffer
  bool output = false;
  // Bytes of one sample, 2 or 4, set by Start from the hardware info.
  std::size_t pointBytes = 2;
  LONG pointsPerBuffer = 0;  // what an input buffer is handed out with; 0: its size
  LONG lastBuffer = 0;       // the taken buffer that ends the input; 0: none
  // Input buffers handed out since Start, counted just while lastBuffer is above 0.
  LONG taken = 0;
  std::map<LONG, ULONG> portOutputs;  // by port: the line values the engine last put out
  std::deque<std::uint16_t> outputData;
  std::vector<LONG> takeWaits;  // the wait of every TakeBuffer, in order
  std::atomic<bool> stopped{false};  // Stop has returned
  std::atomic<int> lateCalls{0};
  DeviceEngine::HostAct act;  // the host's, at the engine's seams

  // Runs the host's act (if any) with the engine's lock let go.
  void Act(DeviceEngine::Seam seam) {
    // The act is copied under the lock and run after it, so it may call the engine's locking
    // methods, or replace itself through ActAtSeams, without a deadlock.
    DeviceEngine::HostAct host;
    {
      std::lock_guard lock(mutex);
      host = act;
    }
    if (host) host(seam);
  }

  // Read as a call comes in, before it waits for the lock: a call already in the engine when Stop
  // returned (waiting for the lock, or held by the host's act) had begun before it.
  void CountLate() {
    if (stopped) ++lateCalls;
  }
};

namespace {

// BufferingConfig [scans buffers] as the device's property holds it, else what was set.
void ReadBufferingConfig(EngineState& s, LONG& scans, LONG& buffers) {
  {
    // The stored numbers go in first, so each early return below leaves the caller with a valid
    // pair.
    std::lock_guard lock(s.mutex);
    scans = s.scansPerBuffer;
    buffers = s.bufferCount;
  }
  com::ComPtr<IEngineProperty> p = detail::AsContainer(s.device.Get())->FindProperty("BufferingConfig");
  com::Variant v;
  // Anything but an array of at least two doubles is passed over and the stored pair stands.
  if (!p || FAILED(p->GetValue(v.Put())) || v.vt != (VT_ARRAY | VT_R8) || com::ElementCount(v.parray) < 2) return;
  com::SafeArrayData<double> d(v.parray);
  if (!d.data()) return;
  // Converting a double outside LONG's range is undefined, so the value is brought into range
  // first: -5, NaN and infinity give 0, 1e10 gives 2147483647, and 1023.9 is cut to 1023.
  const auto clamp = [](double x) { return static_cast<LONG>(std::clamp(std::isfinite(x) ? x : 0.0, 0.0, 2147483647.0)); };
  scans = clamp(d[0]);
  buffers = clamp(d[1]);
}

// The engine object of one device: IDaqEngine and the channel list. It answers no
// IPropContainer of its own, so an adaptor reaches the device's container through the channel
// list's empty name.
class EngineObject : public IDaqEngine, public IChannelList {
 public:
  using Interfaces = com::Interfaces<IDaqEngine, IChannelList>;
  explicit EngineObject(std::shared_ptr<EngineState> state) : s_(std::move(state)) {}

  HRESULT GetEngineTime(double* time) override {
    if (!time) return E_POINTER;
    s_->CountLate();
    std::lock_guard lock(s_->mutex);
    *time = s_->time;
    return S_OK;
  }
  HRESULT ReportWarning(BSTR text) override {
    s_->CountLate();
    std::lock_guard lock(s_->mutex);
    // The text is copied as UTF-8, so the record does not depend on the adaptor's string after the
    // call.
    s_->warnings.push_back(com::ToUtf8(text));
    return S_OK;
  }
  HRESULT ReportEvent(LONG code, double time, LONGLONG sample, BSTR text) override {
    s_->CountLate();
    {
      std::lock_guard lock(s_->mutex);
      // The order number comes from the counter that returned buffers use too, so a host can tell
      // whether an event came before or after a given buffer.
      s_->events.push_back({code, time, sample, com::ToUtf8(text), ++s_->order});
    }
    // Outside the block above, as Act takes the same lock. The event is already recorded when the
    // host's act runs.
    s_->Act(DeviceEngine::Seam::Event);
    return S_OK;
  }
  HRESULT GetBufferingConfig(LONG* scansPerBuffer, LONG* buffers) override {
    if (!scansPerBuffer || !buffers) return E_POINTER;
    ReadBufferingConfig(*s_, *scansPerBuffer, *buffers);
    return S_OK;
  }
  // The host's act runs just for a buffer that was accepted; TakeBuffer below runs it for refused
  // calls as well.
  HRESULT ReturnBuffer(BUFFER* buffer) override {
    const HRESULT hr = TakeBack(buffer);
    if (SUCCEEDED(hr)) s_->Act(DeviceEngine::Seam::ReturnBuffer);
    return hr;
  }
  HRESULT TakeBuffer(LONG wait, BUFFER** buffer) override {
    const HRESULT hr = HandOut(wait, buffer);
    s_->Act(DeviceEngine::Seam::TakeBuffer);
    return hr;
  }

  // The channel list as a container: channel properties by name, the device for "".
  HRESULT get_MemberValue(BSTR name, VARIANT* value) override { return s_->channelProperties->get_MemberValue(name, value); }
  HRESULT put_MemberValue(BSTR name, VARIANT value) override { return s_->channelProperties->put_MemberValue(name, value); }
  HRESULT GetMemberInterface(BSTR name, REFIID iid, void** out) override {
    // A null BSTR has length 0 too, so it reaches the device's container just as an empty name
    // does.
    if (SysStringLen(name) == 0) {
      if (!out) return E_POINTER;
      return s_->device->QueryInterface(iid, out);
    }
    return s_->channelProperties->GetMemberInterface(name, iid, out);
  }
  HRESULT CreateProperty(BSTR name, VARIANT* initial, REFIID iid, void** out) override {
    return s_->channelProperties->CreateProperty(name, initial, iid, out);
  }
  // The index counts from 0, while the Index field in the channel's record counts from 1: the
  // first channel is 0 here and 1 there.
  HRESULT GetChannelContainer(LONG index, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::lock_guard lock(s_->mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= s_->channels.size()) return E_INVALIDARG;
    return s_->channels[static_cast<std::size_t>(index)]->container->QueryInterface(iid, out);
  }
  // A channel that is not found is no failure: the result is S_OK with index -1. When two channels
  // have the same HwChan, the first in the list is given.
  HRESULT FindChannel(LONG hwChan, LONG* index) override {
    if (!index) return E_POINTER;
    std::lock_guard lock(s_->mutex);
    *index = -1;
    for (std::size_t i = 0; i < s_->channels.size(); ++i)
      if (s_->channels[i]->Record()->HwChan == hwChan) {
        *index = static_cast<LONG>(i);
        break;
      }
    return S_OK;
  }
  // Hands out the engine's own record, not a copy. It lives as long as its channel stays in the
  // list, and the caller must not free it; CopyChannelRecord gives one the caller owns.
  HRESULT GetChannelRecord(LONG index, NESTABLEPROP** record) override {
    if (!record) return E_POINTER;
    std::lock_guard lock(s_->mutex);
    *record = nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= s_->channels.size()) return E_INVALIDARG;
    *record = s_->channels[static_cast<std::size_t>(index)]->Record();
    return S_OK;
  }
  HRESULT CopyChannelRecord(LONG index, NESTABLEPROP** record) override {
    if (!record) return E_POINTER;
    std::lock_guard lock(s_->mutex);
    *record = nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= s_->channels.size()) return E_INVALIDARG;
    const Channel& c = *s_->channels[static_cast<std::size_t>(index)];
    // One block: the record, then the text of its name (and units), all freed together.
    void* block = CoTaskMemAlloc(c.RecordSize());
    if (!block) return E_OUTOFMEMORY;
    // The copy is exactly RecordSize() bytes, with the tail that fits the channel's kind. The text
    // pointers are then cleared, since the channel's destructor frees those strings and a copy
    // could outlive them.
    std::memcpy(block, c.Record(), c.RecordSize());
    *record = static_cast<NESTABLEPROP*>(block);
    (*record)->Name = nullptr;  // the engine's texts stay with the engine
    if (c.analog) reinterpret_cast<ANALOGCHANNELPROP*>(block)->Units = nullptr;
    return S_OK;
  }
  HRESULT GetChannelCount(LONG* count) override {
    if (!count) return E_POINTER;
    std::lock_guard lock(s_->mutex);
    *count = static_cast<LONG>(s_->channels.size());
    return S_OK;
  }

  // The engine's part of ReturnBuffer and TakeBuffer, under its lock.
  HRESULT TakeBack(BUFFER* buffer) {
    if (!buffer) return E_POINTER;
    s_->CountLate();
    std::lock_guard lock(s_->mutex);
    // The pointer is compared with the pool before anything is read through it, so a foreign
    // pointer is refused without being touched. A buffer that already waits in the free queue is
    // refused too; otherwise it could be handed out twice.
    const bool ours = std::any_of(s_->pool.begin(), s_->pool.end(), [&](const auto& b) { return b.get() == buffer; });
    if (!ours || std::find(s_->free.begin(), s_->free.end(), buffer) != s_->free.end()) return E_INVALIDARG;
    ReturnedBuffer r{buffer->StartPoint, buffer->ValidPoints,       buffer->Flags, {},
                     ++s_->order,        std::this_thread::get_id()};
    // The bytes taken are the valid points, but no more than the buffer holds: 100 points of 2
    // bytes in a buffer of 128 bytes give 128, not 200. With no memory or no points the span stays
    // empty.
    std::span<const unsigned char> points;
    if (buffer->ptr && buffer->ValidPoints > 0 && buffer->Size > 0)
      points = {buffer->ptr, std::min(static_cast<std::size_t>(buffer->ValidPoints) * s_->pointBytes,
                                      static_cast<std::size_t>(buffer->Size))};
    // The reader runs with the engine's lock held and sees the adaptor's memory directly. It must
    // not call DeviceEngine methods that lock, and the span is not to be kept: the buffer may be
    // handed out again right after.
    if (s_->reader) s_->reader(r, points);
    else r.data.assign(points.begin(), points.end());
    // Recorded in both cases; with a reader set, the entry's data is empty but still counts for
    // WaitForBuffers.
    s_->returned.push_back(std::move(r));
    if (s_->recycle) s_->free.push_back(buffer);
    return S_OK;
  }
  HRESULT HandOut(LONG wait, BUFFER** buffer) {
    if (!buffer) return E_POINTER;
    s_->CountLate();
    std::lock_guard lock(s_->mutex);
    // Refused calls are recorded too. The wait is just noted: this engine answers at once and does
    // not block until a buffer is free.
    s_->takeWaits.push_back(wait);
    *buffer = nullptr;
    // An output device is also refused when no points are queued, even if buffers are free, so it
    // does not get an empty buffer for want of data.
    if (s_->free.empty() || (s_->output && s_->outputData.empty())) return DE_NOT_ENOUGH_BUFFERS;
    BUFFER* b = s_->free.front();
    s_->free.pop_front();
    // A recycled buffer still carries the marks of its last use; a leftover kBufferLast would end
    // the acquisition early.
    b->Flags = 0;
    b->StartPoint = 0;
    // How many points fit in the buffer. A negative Size counts as 0 before it is made unsigned,
    // where it would turn into a huge number.
    const auto room = static_cast<LONG>(static_cast<std::size_t>(std::max<LONG>(b->Size, 0)) / s_->pointBytes);
    if (s_->output) {
      // The queued points in the engine's 16-bit codes, as many as the buffer takes.
      const LONG wanted = s_->pointsPerBuffer > 0 ? std::min(s_->pointsPerBuffer, room) : room;
      const auto n = std::min<std::size_t>(static_cast<std::size_t>(wanted), s_->outputData.size());
      auto* points = reinterpret_cast<std::uint16_t*>(b->ptr);
      for (std::size_t i = 0; i < n; ++i) points[i] = s_->outputData[i];
      // The points leave the queue as they are handed out. With 2500 queued and 1024 per buffer,
      // three calls give 1024, 1024 and 452, and the third buffer carries kBufferLast because the
      // queue is then empty.
      s_->outputData.erase(s_->outputData.begin(), s_->outputData.begin() + static_cast<std::ptrdiff_t>(n));
      b->ValidPoints = static_cast<LONG>(n);
      if (s_->outputData.empty()) b->Flags = kBufferLast;
    } else {
      b->ValidPoints = s_->pointsPerBuffer > 0 ? s_->pointsPerBuffer : room;
      // The count moves just while an end is known. With lastBuffer 4 the fourth buffer taken gets
      // the mark; later ones come without it, since the test is for equality.
      if (s_->lastBuffer > 0 && ++s_->taken == s_->lastBuffer) b->Flags = kBufferLast;
    }
    *buffer = b;
    return S_OK;
  }

 private:
  // Shared with DeviceEngine, so an adaptor that holds on to the engine object after DeviceEngine
  // is gone still calls into living state.
  std::shared_ptr<EngineState> s_;
};

// A pool of `buffers` buffers of `bytes` each fits in half the machine's memory, records
// included: a count beyond that could only end the process (the kernel's out-of-memory killer)
// before the first buffer is handed out.
bool PoolFits(LONG buffers, std::size_t bytes) {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // If the system does not tell its memory, 2 to the 40th bytes (1 TiB) is assumed. The sums are
  // done in double, where a large count times a large size does not overflow: 2 buffers of 4096
  // bytes come to 2 * (4096 + 56) = 8304.
  const double memory = pages > 0 && pageSize > 0 ? static_cast<double>(pages) * static_cast<double>(pageSize) : 0x1p40;
  return static_cast<double>(buffers) * static_cast<double>(bytes + sizeof(BUFFER)) <= memory / 2;
}

}  // namespace

HRESULT NewContainer(com::ComPtr<IPropContainer>& out) { return detail::NewContainer(out); }

int ProcessMessages() { return vcl::ProcessMessages(); }

namespace {

// Processes messages until `done` holds (true) or the time has passed, asking `done` again at
// least every `pace`.
bool ProcessMessagesPaced(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                          std::chrono::milliseconds pace) {
  // The end is fixed once on the steady clock, so neither slow messages nor a change of the wall
  // clock stretches the wait.
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    (void)vcl::ProcessMessages();
    // Asked after the messages are processed and before the time is checked, so even a timeout of
    // zero processes messages and asks once.
    if (done()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // The time left is cut to whole milliseconds, so less than one counts as none.
    if (left <= std::chrono::milliseconds::zero()) return false;
    (void)vcl::WaitMessage(std::min(left, pace));
  }
}

}  // namespace

bool ProcessMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // A condition another thread makes true sends no message.
  return ProcessMessagesPaced(done, timeout, std::chrono::milliseconds(5));
}

// The condition does not come true, so there is nothing to poll for and the pace can be the whole
// length; messages are still processed as they arrive.
void ProcessMessagesFor(std::chrono::milliseconds length) {
  (void)ProcessMessagesPaced([] { return false; }, length, length);
}

// Takes the names from IEngineContainer and the values from the container itself, in the order the
// members were first put. On a failure midway, `out` keeps the members read so far.
HRESULT ReadMembers(IPropContainer* container, std::vector<Member>& out) {
  out.clear();
  com::ComPtr<IEngineContainer> list;
  if (HRESULT hr = com::ComPtr<IPropContainer>(container).As(list); FAILED(hr)) return hr;
  LONG count = 0;
  if (HRESULT hr = list->GetMemberCount(&count); FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    com::Bstr name;
    Member m;
    if (HRESULT hr = list->GetMemberName(i, name.Put()); FAILED(hr)) return hr;
    if (HRESULT hr = container->get_MemberValue(name.Get(), m.value.Put()); FAILED(hr)) return hr;
    m.name = name.Utf8();
    out.push_back(std::move(m));
  }
  return S_OK;
}

// Lets the adaptor fill a fresh container and reads that back, so nothing from an earlier call is
// mixed in.
HRESULT ReadAdaptorInfo(ImwAdaptor* adaptor, std::vector<Member>& out) {
  out.clear();
  if (!adaptor) return E_POINTER;
  com::ComPtr<IPropContainer> info;
  if (HRESULT hr = NewContainer(info); FAILED(hr)) return hr;
  if (HRESULT hr = adaptor->AdaptorInfo(info.Get()); FAILED(hr)) return hr;
  return ReadMembers(info.Get(), out);
}

HRESULT CreateAdaptor(REFCLSID clsid, com::ComPtr<ImwAdaptor>& out) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, ImwAdaptor::iid, out.PutVoid());
}

HRESULT CreateAdaptor(std::string_view progId, com::ComPtr<ImwAdaptor>& out) {
  // Cleared first, so a ProgID that is not found does not leave the caller with an earlier
  // adaptor.
  out.Reset();
  CLSID clsid{};
  const std::u16string id = com::Utf8ToUtf16(progId);
  if (HRESULT hr = CLSIDFromProgID(id.c_str(), &clsid); FAILED(hr)) return hr;
  return CreateAdaptor(clsid, out);
}

// ---- DeviceEngine ----

DeviceEngine::DeviceEngine() : state_(std::make_shared<EngineState>()) {
  (void)detail::NewContainer(state_->device);
  (void)detail::NewContainer(state_->channelProperties);
  // The hardware info is a child of the device's container, so an adaptor can reach it from there
  // by the name "daqhwinfo"; the state keeps its own pointer for HwInfo() and Start.
  if (state_->device) (void)detail::AsContainer(state_->device.Get())->AddChild("daqhwinfo", &state_->hwinfo);
  (void)com::ComObject<EngineObject>::Create(nullptr, IID_IUnknown, object_.PutVoid(), state_);
  // A failed creation is not reported here: object_ stays empty, and Open refuses to work without
  // it.
  if (object_) (void)object_.As(channels_);
}

DeviceEngine::~DeviceEngine() { Close(); }

// These four give plain pointers; the references stay with the engine.
IUnknown* DeviceEngine::Object() const { return object_.Get(); }
IPropContainer* DeviceEngine::Device() const { return state_->device.Get(); }
IPropContainer* DeviceEngine::HwInfo() const { return state_->hwinfo.Get(); }
IChannelList* DeviceEngine::Channels() const { return channels_.Get(); }

HRESULT DeviceEngine::DefineProperty(std::string name, const VARIANT& initial) {
  return detail::AsContainer(state_->device.Get())->AddProperty(std::move(name), initial);
}
HRESULT DeviceEngine::DefineChannelProperty(std::string name, const VARIANT& initial) {
  return detail::AsContainer(state_->channelProperties.Get())->AddProperty(std::move(name), initial);
}

namespace {

// A vector of two doubles, the form that BufferingConfig and the ranges are stored in and that
// ReadBufferingConfig and SetChannelProperty test for.
com::Variant Pair(double a, double b) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, 2);
  if (psa) {
    com::SafeArrayData<double> d(psa);
    if (d.data()) {
      d[0] = a;
      d[1] = b;
    }
  }
  return com::Variant::Array(psa, VT_R8);
}

}  // namespace

// Defines the properties both subsystems share, then the input's own, then the range as a channel
// property. Another subsystem is refused before anything is defined; if a definition fails, those
// before it stay.
HRESULT DeviceEngine::DefineStandardProperties(REFIID subsystem) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Initial {
    const char* name;
    com::Variant value;
  };
  std::vector<Initial> common = {
      {"ClockSource", com::Variant::I4(0)},       {"SampleRate", com::Variant::R8(1000)},
      {"BufferingConfig", Pair(1024, 2)},        {"TriggerType", com::Variant::I4(1)},
      {"TimeOut", com::Variant::R8(1)},
  };
  std::vector<Initial> own;
  const char* range = nullptr;
  if (subsystem == ImwInput::iid) {
    own = {{"InputType", com::Variant::I4(2)},        {"ChannelSkewMode", com::Variant::I4(0)},
           {"ChannelSkew", com::Variant::R8(0)},      {"SamplesPerTrigger", com::Variant::R8(1024)},
           {"TriggerChannel", com::Variant::I4(0)},   {"TriggerCondition", com::Variant::I4(0)},
           {"TriggerConditionValue", com::Variant::R8(0)}, {"TriggerDelay", com::Variant::R8(0)},
           {"TriggerRepeat", com::Variant::R8(0)},    {"TotalPointsToAcquire", com::Variant::R8(inf)}};
    range = "InputRange";
  } else if (subsystem == ImwOutput::iid) {
    range = "OutputRange";
  } else {
    return E_INVALIDARG;
  }
  for (const auto* list : {&common, &own})
    for (const Initial& p : *list)
      if (HRESULT hr = DefineProperty(p.name, p.value); FAILED(hr)) return hr;
  return DefineChannelProperty(range, Pair(-10, 10));
}

HRESULT DeviceEngine::Open(ImwAdaptor* adaptor, REFIID subsystem, std::vector<com::Variant> params) {
  if (!adaptor || !object_) return E_POINTER;
  // The former device is let go first, so after a failed Open there is no device rather than the
  // old one.
  device_.Reset();
  {
    std::lock_guard lock(state_->mutex);
    // Set before the adaptor is called, since the object it receives can be used at once and
    // HandOut goes by this flag.
    state_->output = subsystem == ImwOutput::iid;
  }
  com::ComPtr<IUnknown> opened;
  const HRESULT hr = adaptor->OpenDevice(subsystem, static_cast<LONG>(params.size()), params.empty() ? nullptr : params.data(),
                                         IDaqEngine::iid, object_.Get(), opened.PutVoid());
  if (FAILED(hr)) return hr;
  if (!opened) return E_POINTER;
  // An object that does not answer ImwDevice makes Open fail, though the adaptor did open it.
  return opened.As(device_);
}

HRESULT DeviceEngine::Set(std::string_view name, const VARIANT& value) {
  com::ComPtr<IEngineProperty> property = detail::AsContainer(state_->device.Get())->FindProperty(name);
  if (!property) return DISP_E_MEMBERNOTFOUND;
  com::Variant v(value);
  // The check comes before the device hears of the value, so one that the property would refuse
  // does not reach the hardware. It works on a copy; the caller's value is left alone.
  if (HRESULT hr = property->CheckValue(&v); FAILED(hr)) return hr;
  // The device hears an enumerated value as its number, whichever way the user named it.
  VARIANT_BOOL enumerated = VARIANT_FALSE;
  if (v.vt == VT_BSTR && SUCCEEDED(property->IsEnumerated(&enumerated)) && enumerated != VARIANT_FALSE) {
    LONG number = 0;
    if (HRESULT hr = property->FindEnumValue(v.bstrVal, &number); FAILED(hr)) return hr;
    // For example, a name that stands for 2 goes to the device, and then into the property, as the
    // I4 number 2.
    v = com::Variant::I4(number);
  }
  LONG user = 0;
  (void)property->GetUserCode(&user);
  // If the device refuses, the property keeps its old value. With no device open, the value goes
  // straight into the property.
  if (device_)
    if (HRESULT hr = device_->SetProperty(user, &v); FAILED(hr)) return hr;
  // The device may have rewritten the value; the toolbox keeps what the device left.
  return property->SetValue(v);
}

namespace {

// Puts the channel at the end of the list, then tells the device; a device that refuses it takes
// it off again, as the toolbox refuses the channel.
HRESULT AddToList(EngineState& state, ImwDevice* device, std::unique_ptr<Channel> channel) {
  // Taken before the channel is moved into the list. The record itself does not move, so the
  // pointer still holds for ChildChange.
  NESTABLEPROP* head = channel->Record();
  {
    std::lock_guard lock(state.mutex);
    head->Index = static_cast<LONG>(state.channels.size()) + 1;
    state.channels.push_back(std::move(channel));
  }
  if (!device) return S_OK;
  // Called without the lock, because a device may ask for the channel count or a record from
  // inside it, and those calls take the same lock.
  const HRESULT hr = device->ChildChange(ADD_CHILD, head);
  if (FAILED(hr)) {
    std::lock_guard lock(state.mutex);
    // Removing the channel also frees its record and texts, so a device that refused must not keep
    // the pointer it was given.
    state.channels.pop_back();
  }
  return hr;
}

// The ports a list of lines is on, in the order first met, each with the bits of its lines; per
// line, its port's position and its bit.
struct LinePorts {
  std::vector<LONG> ports;
  std::vector<ULONG> masks;
  std::vector<std::size_t> at;
  std::vector<ULONG> bits;
};

// Expects `out` to be empty. Lines at port 0 bit 1, port 2 bit 0 and port 0 bit 3 give ports {0,
// 2}, masks {10, 1}, at {0, 1, 0} and bits {2, 1, 8}.
HRESULT MapLines(const EngineState& state, std::span<const LONG> lines, LinePorts& out) {
  if (lines.empty()) return E_INVALIDARG;
  std::lock_guard lock(state.mutex);
  for (LONG index : lines) {
    if (index < 0 || static_cast<std::size_t>(index) >= state.channels.size()) return E_INVALIDARG;
    const Channel& c = *state.channels[static_cast<std::size_t>(index)];
    // The bit must fit a 32-bit word: shifting by a negative count, or by 32 and more, is
    // undefined. Analog channels have no line record and are refused here too.
    if (!c.line || c.line->head.HwChan < 0 || c.line->head.HwChan > 31) return E_INVALIDARG;
    const auto it = std::find(out.ports.begin(), out.ports.end(), c.line->Port);
    // For a port not met before, this is the old size of the list, which is the very place the
    // port gets two lines below.
    const auto position = static_cast<std::size_t>(it - out.ports.begin());
    if (it == out.ports.end()) {
      out.ports.push_back(c.line->Port);
      out.masks.push_back(0);
    }
    const ULONG bit = 1u << c.line->head.HwChan;
    out.masks[position] |= bit;
    out.at.push_back(position);
    out.bits.push_back(bit);
  }
  return S_OK;
}

}  // namespace

// Builds the record for the type and adds the channel. A digital line made this way gets Port and
// Direction 0 and no container members; AddLine sets those and tells the device the direction.
HRESULT DeviceEngine::AddChannel(LONG type, LONG hwChan, std::string name) {
  auto channel = std::make_unique<Channel>();
  NESTABLEPROP* head = nullptr;
  if (type == NPDIGITALLINE) {
    channel->line = std::make_unique<DIGITALLINEPROP>();
    channel->line->head.StructSize = sizeof(DIGITALLINEPROP);
    head = &channel->line->head;
  } else if (type == NPAICHANNEL || type == NPAOCHANNEL) {
    channel->analog = std::make_unique<ANALOGCHANNELPROP>();
    channel->analog->head.StructSize = sizeof(ANALOGCHANNELPROP);
    channel->analog->Units = com::AllocBstr("Volts");
    channel->analog->VoltRange[0] = -10;
    channel->analog->VoltRange[1] = 10;
    head = &channel->analog->head;
  } else {
    return E_INVALIDARG;
  }
  head->Type = type;
  head->HwChan = hwChan;
  head->Name = com::AllocBstr(name);
  // On a failure here the channel goes out of scope and its destructor frees the texts allocated
  // above.
  if (HRESULT hr = detail::NewContainer(channel->container); FAILED(hr)) return hr;
  return AddToList(*state_, device_.Get(), std::move(channel));
}

HRESULT DeviceEngine::AddLine(LONG port, LONG hwLine, LONG direction, std::string name) {
  com::ComPtr<ImwDIO> dio;
  if (!device_ || FAILED(device_.As(dio))) return E_NOINTERFACE;
  // The device is asked first: if it cannot drive the port in this direction, no line is created.
  if (HRESULT hr = dio->SetPortDirection(port, static_cast<ULONG>(direction)); FAILED(hr)) return hr;
  auto channel = std::make_unique<Channel>();
  channel->line = std::make_unique<DIGITALLINEPROP>();
  DIGITALLINEPROP& line = *channel->line;
  line.head.StructSize = sizeof(DIGITALLINEPROP);
  line.head.Type = NPDIGITALLINE;
  line.head.HwChan = hwLine;
  line.head.Name = com::AllocBstr(name);
  line.Direction = direction;
  line.Port = port;
  if (HRESULT hr = detail::NewContainer(channel->container); FAILED(hr)) return hr;
  IPropContainer* c = channel->container.Get();
  // Put in before AddToList, so that the device can already read them through GetChannelContainer
  // while it handles ADD_CHILD.
  const std::pair<const char*, com::Variant> members[] = {
      {"Port", com::Variant::I4(port)},
      {"HwLine", com::Variant::I4(hwLine)},
      {"Direction", com::Variant::Str(direction ? "Out" : "In")},
      {"LineName", com::Variant::Str(name)},
  };
  for (const auto& [member, value] : members)
    if (HRESULT hr = c->put_MemberValue(com::Bstr(member).Get(), value); FAILED(hr)) return hr;
  return AddToList(*state_, device_.Get(), std::move(channel));
}

HRESULT DeviceEngine::PutLineValues(std::span<const LONG> lines, std::span<const ULONG> values) {
  if (lines.size() != values.size()) return E_INVALIDARG;
  com::ComPtr<ImwDIO> dio;
  if (!device_ || FAILED(device_.As(dio))) return E_NOINTERFACE;
  LinePorts map;
  if (HRESULT hr = MapLines(*state_, lines, map); FAILED(hr)) return hr;
  // Whole port words, as the engine knows every output line's value: the lines not listed keep
  // what was last put out; the mask says which lines the call names.
  std::vector<ULONG> data(map.ports.size(), 0);
  {
    std::lock_guard lock(state_->mutex);
    for (std::size_t p = 0; p < map.ports.size(); ++p) data[p] = state_->portOutputs[map.ports[p]] & ~map.masks[p];
  }
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (values[i]) data[map.at[i]] |= map.bits[i];
  const HRESULT hr = dio->WriteValues(static_cast<LONG>(map.ports.size()), map.ports.data(), data.data(), map.masks.data());
  // Remembered after the device took it, so a failed write does not change what the next call
  // builds on.
  if (SUCCEEDED(hr)) {
    std::lock_guard lock(state_->mutex);
    for (std::size_t p = 0; p < map.ports.size(); ++p) state_->portOutputs[map.ports[p]] = data[p];
  }
  return hr;
}

HRESULT DeviceEngine::GetLineValues(std::span<const LONG> lines, std::vector<ULONG>& values) {
  values.clear();
  com::ComPtr<ImwDIO> dio;
  if (!device_ || FAILED(device_.As(dio))) return E_NOINTERFACE;
  LinePorts map;
  if (HRESULT hr = MapLines(*state_, lines, map); FAILED(hr)) return hr;
  std::vector<ULONG> data(map.ports.size(), 0);
  if (HRESULT hr = dio->ReadValues(static_cast<LONG>(map.ports.size()), map.ports.data(), data.data()); FAILED(hr))
    return hr;
  // One entry per line asked for, in the caller's order, each brought to 0 or 1 whatever the
  // line's bit is. On a failure `values` is left empty.
  for (std::size_t i = 0; i < lines.size(); ++i) values.push_back((data[map.at[i]] & map.bits[i]) ? 1u : 0u);
  return S_OK;
}

HRESULT DeviceEngine::SetChannelProperty(LONG index, std::string_view name, const VARIANT& value) {
  // The property gives the name's existence and its user code. It is shared by all channels, so
  // the value for this one is not stored in it.
  com::ComPtr<IEngineProperty> property = detail::AsContainer(state_->channelProperties.Get())->FindProperty(name);
  if (!property) return DISP_E_MEMBERNOTFOUND;
  ANALOGCHANNELPROP* analog = nullptr;
  NESTABLEPROP* record = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= state_->channels.size()) return E_INVALIDARG;
    analog = state_->channels[static_cast<std::size_t>(index)]->analog.get();
    record = state_->channels[static_cast<std::size_t>(index)]->Record();
  }
  com::Variant v(value);
  LONG user = 0;
  (void)property->GetUserCode(&user);
  if (device_)
    if (HRESULT hr = device_->SetChannelProperty(user, record, &v); FAILED(hr)) return hr;
  // Read after the device has seen the value, so the record gets the range the device settled on.
  // If the user asks for -3 to 3 and the device rewrites it to -5 to 5, ChannelRange gives -5 and
  // 5.
  const bool range = detail::SameName(name, "InputRange") || detail::SameName(name, "OutputRange");
  if (range && analog && v.vt == (VT_ARRAY | VT_R8) && com::ElementCount(v.parray) >= 2) {
    com::SafeArrayData<double> d(v.parray);
    std::lock_guard lock(state_->mutex);
    if (d.data()) {
      analog->VoltRange[0] = d[0];
      analog->VoltRange[1] = d[1];
    }
  }
  return S_OK;
}

// A bad index and a digital line both give {0, 0}.
std::pair<double, double> DeviceEngine::ChannelRange(LONG index) const {
  std::lock_guard lock(state_->mutex);
  if (index < 0 || static_cast<std::size_t>(index) >= state_->channels.size()) return {0, 0};
  const ANALOGCHANNELPROP* analog = state_->channels[static_cast<std::size_t>(index)]->analog.get();
  return analog ? std::pair{analog->VoltRange[0], analog->VoltRange[1]} : std::pair{0.0, 0.0};
}

void DeviceEngine::SetBufferingConfig(LONG scansPerBuffer, LONG buffers) {
  {
    std::lock_guard lock(state_->mutex);
    state_->scansPerBuffer = scansPerBuffer;
    state_->bufferCount = buffers;
  }
  // The property wins when Start reads the configuration, so it has to be set along with the
  // fields.
  if (com::ComPtr<IEngineProperty> p = detail::AsContainer(state_->device.Get())->FindProperty("BufferingConfig"))
    (void)p->SetValue(Pair(scansPerBuffer, buffers));
}

// Fixes the sizes for this run, allocates a new pool and then starts the device. A failure before
// the last step means that the device was not started.
HRESULT DeviceEngine::Start() {
  if (!device_) return E_POINTER;
  LONG scans = 0, buffers = 0;
  ReadBufferingConfig(*state_, scans, buffers);
  com::Variant native, perTrigger;
  (void)state_->hwinfo->get_MemberValue(com::Bstr("nativedatatype").Get(), native.Put());
  // An I4 of 3 gives 4 bytes per point; any other value, or none, gives 2.
  const std::size_t pointBytes = native.vt == VT_I4 && native.lVal == 3 ? 4 : 2;
  double samplesPerTrigger = std::numeric_limits<double>::infinity();
  if (com::ComPtr<IEngineProperty> p = detail::AsContainer(state_->device.Get())->FindProperty("SamplesPerTrigger"))
    if (SUCCEEDED(p->GetValue(perTrigger.Put())) && perTrigger.vt == VT_R8) samplesPerTrigger = perTrigger.dblVal;
  std::size_t channels = 0;
  {
    std::lock_guard lock(state_->mutex);
    channels = state_->channels.size();
    state_->bufferCount = buffers;
    state_->pointBytes = pointBytes;
    // Computed in double so that the product is tested before it is cut to a LONG. 1024 scans of
    // 16 channels are 16384 points, or 32768 bytes at 2 bytes each.
    const double points = static_cast<double>(scans) * static_cast<double>(channels);
    if (points * static_cast<double>(pointBytes) > 2147483647.0) return E_OUTOFMEMORY;
    state_->pointsPerBuffer = static_cast<LONG>(points);
    state_->lastBuffer = 0;
    // For input with a finite trigger length the last buffer is known ahead: 1000 samples at 256
    // scans per buffer need 3.9 buffers, so the 4th is marked. A length of infinity, the default,
    // leaves 0 and no buffer is marked.
    if (!state_->output && std::isfinite(samplesPerTrigger) && samplesPerTrigger > 0 && scans > 0)
      state_->lastBuffer = static_cast<LONG>(std::min(std::ceil(samplesPerTrigger / scans), 2147483647.0));
    state_->taken = 0;
    // Cleared before the device starts, so calls it makes from its own Start are not counted as
    // late.
    state_->stopped = false;
  }
  const std::size_t bytesPerBuffer = static_cast<std::size_t>(scans) * channels * pointBytes;
  // Tested before AllocateBuffers, which frees the old pool and then asks the device for memory
  // buffer by buffer.
  if (!PoolFits(buffers, bytesPerBuffer)) return E_OUTOFMEMORY;
  if (HRESULT hr = AllocateBuffers(static_cast<LONG>(bytesPerBuffer)); FAILED(hr)) return hr;
  const com::ComPtr<ImwDevice> device = device_;
  return device->Start();
}

HRESULT DeviceEngine::Trigger() {
  if (!device_) return E_POINTER;
  com::ComPtr<ImwInput> input;
  // Input is tried first; a device that answers neither interface gives the error of the second
  // query.
  if (SUCCEEDED(device_.As(input))) return input->Trigger();
  com::ComPtr<ImwOutput> output;
  if (HRESULT hr = device_.As(output); FAILED(hr)) return hr;
  return output->Trigger();
}

HRESULT DeviceEngine::Stop() {
  const com::ComPtr<ImwDevice> device = device_;  // a host may let go of it inside the call
  if (!device) return E_POINTER;
  const HRESULT hr = device->Stop();
  // Set after the device's Stop has returned, and also when it failed: what the device reports
  // while stopping is not late, what it reports afterwards is.
  state_->stopped = true;
  return hr;
}

// Sets by hand the flag that Stop raises and Start clears; the count itself is not reset.
void DeviceEngine::CountLateCalls(bool late) { state_->stopped = late; }

int DeviceEngine::LateCalls() const { return state_->lateCalls; }

// Adds to what is still queued. Points put in before the queue runs dry continue the same output
// without a buffer marked as last in between.
void DeviceEngine::PutData(std::span<const std::uint16_t> points) {
  std::lock_guard lock(state_->mutex);
  state_->outputData.insert(state_->outputData.end(), points.begin(), points.end());
}

// Looks at all events recorded so far, so one that came before the call ends the wait at once. The
// lock is held for the test alone, and the device can report while messages are processed.
bool DeviceEngine::WaitForEvent(LONG code, std::chrono::milliseconds timeout) const {
  return ProcessMessagesUntil(
      [&] {
        std::lock_guard lock(state_->mutex);
        return std::any_of(state_->events.begin(), state_->events.end(), [&](const Event& e) { return e.code == code; });
      },
      timeout);
}

bool DeviceEngine::WaitForBuffers(std::size_t count, std::chrono::milliseconds timeout) const {
  return ProcessMessagesUntil(
      [&] {
        std::lock_guard lock(state_->mutex);
        return state_->returned.size() >= count;
      },
      timeout);
}

HRESULT DeviceEngine::AllocateBuffers(LONG bytesPerBuffer) {
  if (!device_) return E_POINTER;
  // Needs to come before the new buffers are made, as it empties the whole pool.
  FreeBuffers();
  LONG count = 0;
  {
    std::lock_guard lock(state_->mutex);
    count = state_->bufferCount;
  }
  for (LONG i = 0; i < count; ++i) {
    auto buffer = std::make_unique<BUFFER>();
    buffer->Size = bytesPerBuffer;
    // The device allocates the memory without the engine's lock. A buffer joins the pool after
    // that has worked; if one fails, those before it stay in the pool until the next FreeBuffers.
    if (HRESULT hr = device_->AllocBufferData(buffer.get()); FAILED(hr)) return hr;
    std::lock_guard lock(state_->mutex);
    state_->free.push_back(buffer.get());
    state_->pool.push_back(std::move(buffer));
  }
  return S_OK;
}

void DeviceEngine::FreeBuffers() {
  std::vector<std::unique_ptr<BUFFER>> pool;
  {
    std::lock_guard lock(state_->mutex);
    // The pool is moved out under the lock and freed after it, since FreeBufferData is a call into
    // the device. The free queue is cleared in the same step because it points into the pool; from
    // then on ReturnBuffer refuses the old buffers.
    pool.swap(state_->pool);
    state_->free.clear();
  }
  // Those of a device the host let go of before they came back are the task allocator's, as
  // every adaptor's AllocBufferData makes them.
  for (auto& b : pool)
    if (device_) (void)device_->FreeBufferData(b.get());
    else CoTaskMemFree(std::exchange(b->ptr, nullptr));
}

// With false, returned buffers are recorded but not queued again, so the pool runs out: with 2
// buffers the third TakeBuffer gets DE_NOT_ENOUGH_BUFFERS.
void DeviceEngine::RecycleReturnedBuffers(bool recycle) {
  std::lock_guard lock(state_->mutex);
  state_->recycle = recycle;
}
void DeviceEngine::ActAtSeams(HostAct act) {
  std::lock_guard lock(state_->mutex);
  state_->act = std::move(act);
}
void DeviceEngine::ReadReturnedBuffers(BufferReader read) {
  std::lock_guard lock(state_->mutex);
  state_->reader = std::move(read);
}
// Gives a copy, as do TakeWaits, Events and Warnings, so the host can go through it while the
// device goes on adding.
std::vector<ReturnedBuffer> DeviceEngine::Returned() const {
  std::lock_guard lock(state_->mutex);
  return state_->returned;
}
void DeviceEngine::SetTime(double seconds) {
  std::lock_guard lock(state_->mutex);
  state_->time = seconds;
}
std::vector<LONG> DeviceEngine::TakeWaits() const {
  std::lock_guard lock(state_->mutex);
  return state_->takeWaits;
}
std::vector<Event> DeviceEngine::Events() const {
  std::lock_guard lock(state_->mutex);
  return state_->events;
}
std::vector<std::string> DeviceEngine::Warnings() const {
  std::lock_guard lock(state_->mutex);
  return state_->warnings;
}

void DeviceEngine::Close() {
  // A call the device makes after its close is as late as one after a stop.
  if (device_) (void)Stop();
  // Must come before the device is let go: with device_ set, each buffer goes back through its
  // FreeBufferData. A second Close, as from the destructor, finds no device and an empty pool.
  FreeBuffers();
  device_.Reset();
}

}  // namespace toolbox
