#include "toolbox/engine.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "properties.h"

COM_DEFINE_MODULE()

namespace toolbox {

using detail::Container;

struct Channel {
  std::unique_ptr<ANALOGCHANNELPROP> analog;  // the record for analog channels
  std::unique_ptr<DIGITALLINEPROP> line;      // or for digital lines
  com::ComPtr<IPropContainer> container;
  NESTABLEPROP* Record() const { return analog ? &analog->head : &line->head; }
  std::size_t RecordSize() const { return analog ? sizeof(ANALOGCHANNELPROP) : sizeof(DIGITALLINEPROP); }
  ~Channel() {
    if (analog) SysFreeString(analog->Units);
    if (analog || line) SysFreeString(Record()->Name);
  }
};

struct EngineState {
  mutable std::mutex mutex;
  com::ComPtr<IPropContainer> device, hwinfo, channelProperties;
  std::vector<std::unique_ptr<Channel>> channels;
  double time = 0;
  std::vector<Event> events;
  std::vector<std::string> warnings;
  LONG scansPerBuffer = 1024, bufferCount = 2;
  std::vector<std::unique_ptr<BUFFER>> pool;
  std::deque<BUFFER*> free;
  std::vector<ReturnedBuffer> returned;
  bool recycle = true;
};

namespace {

// The engine object of one device: IDaqEngine and the channel list. It answers no
// IPropContainer of its own, so an adaptor reaches the device's container through the channel
// list's empty name.
class EngineObject : public IDaqEngine, public IChannelList {
 public:
  using Interfaces = com::Interfaces<IDaqEngine, IChannelList>;
  explicit EngineObject(std::shared_ptr<EngineState> state) : s_(std::move(state)) {}

  HRESULT GetEngineTime(double* time) override {
    if (!time) return E_POINTER;
    std::lock_guard lock(s_->mutex);
    *time = s_->time;
    return S_OK;
  }
  HRESULT ReportWarning(BSTR text) override {
    std::lock_guard lock(s_->mutex);
    s_->warnings.push_back(com::ToUtf8(text));
    return S_OK;
  }
  HRESULT ReportEvent(LONG code, double time, LONGLONG sample, BSTR text) override {
    std::lock_guard lock(s_->mutex);
    s_->events.push_back({code, time, sample, com::ToUtf8(text)});
    return S_OK;
  }
  HRESULT GetBufferingConfig(LONG* scansPerBuffer, LONG* buffers) override {
    if (!scansPerBuffer || !buffers) return E_POINTER;
    std::lock_guard lock(s_->mutex);
    *scansPerBuffer = s_->scansPerBuffer;
    *buffers = s_->bufferCount;
    return S_OK;
  }
  HRESULT ReturnBuffer(BUFFER* buffer) override {
    if (!buffer) return E_POINTER;
    std::lock_guard lock(s_->mutex);
    const bool ours = std::any_of(s_->pool.begin(), s_->pool.end(), [&](const auto& b) { return b.get() == buffer; });
    if (!ours || std::find(s_->free.begin(), s_->free.end(), buffer) != s_->free.end()) return E_INVALIDARG;
    s_->returned.push_back({buffer->StartPoint, buffer->ValidPoints, buffer->Flags});
    if (s_->recycle) s_->free.push_back(buffer);
    return S_OK;
  }
  HRESULT TakeBuffer(LONG, BUFFER** buffer) override {
    if (!buffer) return E_POINTER;
    std::lock_guard lock(s_->mutex);
    *buffer = nullptr;
    if (s_->free.empty()) return DE_NOT_ENOUGH_BUFFERS;
    *buffer = s_->free.front();
    s_->free.pop_front();
    return S_OK;
  }

  // The channel list as a container: channel properties by name, the device for "".
  HRESULT get_MemberValue(BSTR name, VARIANT* value) override { return s_->channelProperties->get_MemberValue(name, value); }
  HRESULT put_MemberValue(BSTR name, VARIANT value) override { return s_->channelProperties->put_MemberValue(name, value); }
  HRESULT GetMemberInterface(BSTR name, REFIID iid, void** out) override {
    if (SysStringLen(name) == 0) {
      if (!out) return E_POINTER;
      return s_->device->QueryInterface(iid, out);
    }
    return s_->channelProperties->GetMemberInterface(name, iid, out);
  }
  HRESULT CreateProperty(BSTR name, VARIANT* initial, REFIID iid, void** out) override {
    return s_->channelProperties->CreateProperty(name, initial, iid, out);
  }
  HRESULT GetChannelContainer(LONG index, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::lock_guard lock(s_->mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= s_->channels.size()) return E_INVALIDARG;
    return s_->channels[static_cast<std::size_t>(index)]->container->QueryInterface(iid, out);
  }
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

 private:
  std::shared_ptr<EngineState> s_;
};

}  // namespace

HRESULT NewContainer(com::ComPtr<IPropContainer>& out) { return detail::NewContainer(out); }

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
  if (state_->device) (void)detail::AsContainer(state_->device.Get())->AddChild("daqhwinfo", &state_->hwinfo);
  (void)com::ComObject<EngineObject>::Create(nullptr, IID_IUnknown, object_.PutVoid(), state_);
  if (object_) (void)object_.As(channels_);
}

DeviceEngine::~DeviceEngine() { Close(); }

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

HRESULT DeviceEngine::Open(ImwAdaptor* adaptor, REFIID subsystem, std::vector<com::Variant> params) {
  if (!adaptor || !object_) return E_POINTER;
  device_.Reset();
  com::ComPtr<IUnknown> opened;
  const HRESULT hr = adaptor->OpenDevice(subsystem, static_cast<LONG>(params.size()), params.empty() ? nullptr : params.data(),
                                         IDaqEngine::iid, object_.Get(), opened.PutVoid());
  if (FAILED(hr)) return hr;
  if (!opened) return E_POINTER;
  return opened.As(device_);
}

HRESULT DeviceEngine::Set(std::string_view name, const VARIANT& value) {
  com::ComPtr<IEngineProperty> property = detail::AsContainer(state_->device.Get())->FindProperty(name);
  if (!property) return DISP_E_MEMBERNOTFOUND;
  com::Variant v(value);
  if (HRESULT hr = property->CheckValue(&v); FAILED(hr)) return hr;
  // The device hears an enumerated value as its number, whichever way the user named it.
  VARIANT_BOOL enumerated = VARIANT_FALSE;
  if (v.vt == VT_BSTR && SUCCEEDED(property->IsEnumerated(&enumerated)) && enumerated != VARIANT_FALSE) {
    LONG number = 0;
    if (HRESULT hr = property->FindEnumValue(v.bstrVal, &number); FAILED(hr)) return hr;
    v = com::Variant::I4(number);
  }
  LONG user = 0;
  (void)property->GetUserCode(&user);
  if (device_)
    if (HRESULT hr = device_->SetProperty(user, &v); FAILED(hr)) return hr;
  // The device may have rewritten the value; the toolbox keeps what the device left.
  return property->SetValue(v);
}

namespace {

// Puts the channel at the end of the list, then tells the device; a device that refuses it takes
// it off again, as the toolbox refuses the channel.
HRESULT AddToList(EngineState& state, ImwDevice* device, std::unique_ptr<Channel> channel) {
  NESTABLEPROP* head = channel->Record();
  {
    std::lock_guard lock(state.mutex);
    head->Index = static_cast<LONG>(state.channels.size()) + 1;
    state.channels.push_back(std::move(channel));
  }
  if (!device) return S_OK;
  const HRESULT hr = device->ChildChange(ADD_CHILD, head);
  if (FAILED(hr)) {
    std::lock_guard lock(state.mutex);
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

HRESULT MapLines(const EngineState& state, std::span<const LONG> lines, LinePorts& out) {
  if (lines.empty()) return E_INVALIDARG;
  std::lock_guard lock(state.mutex);
  for (LONG index : lines) {
    if (index < 0 || static_cast<std::size_t>(index) >= state.channels.size()) return E_INVALIDARG;
    const Channel& c = *state.channels[static_cast<std::size_t>(index)];
    if (!c.line || c.line->head.HwChan < 0 || c.line->head.HwChan > 31) return E_INVALIDARG;
    const auto it = std::find(out.ports.begin(), out.ports.end(), c.line->Port);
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
    head = &channel->analog->head;
  } else {
    return E_INVALIDARG;
  }
  head->Type = type;
  head->HwChan = hwChan;
  head->Name = com::AllocBstr(name);
  if (HRESULT hr = detail::NewContainer(channel->container); FAILED(hr)) return hr;
  return AddToList(*state_, device_.Get(), std::move(channel));
}

HRESULT DeviceEngine::AddLine(LONG port, LONG hwLine, LONG direction, std::string name) {
  com::ComPtr<ImwDIO> dio;
  if (!device_ || FAILED(device_.As(dio))) return E_NOINTERFACE;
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
  std::vector<ULONG> data(map.ports.size(), 0);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (values[i]) data[map.at[i]] |= map.bits[i];
  return dio->WriteValues(static_cast<LONG>(map.ports.size()), map.ports.data(), data.data(), map.masks.data());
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
  for (std::size_t i = 0; i < lines.size(); ++i) values.push_back((data[map.at[i]] & map.bits[i]) ? 1u : 0u);
  return S_OK;
}

void DeviceEngine::SetBufferingConfig(LONG scansPerBuffer, LONG buffers) {
  std::lock_guard lock(state_->mutex);
  state_->scansPerBuffer = scansPerBuffer;
  state_->bufferCount = buffers;
}

HRESULT DeviceEngine::AllocateBuffers(LONG bytesPerBuffer) {
  if (!device_) return E_POINTER;
  FreeBuffers();
  LONG count = 0;
  {
    std::lock_guard lock(state_->mutex);
    count = state_->bufferCount;
  }
  for (LONG i = 0; i < count; ++i) {
    auto buffer = std::make_unique<BUFFER>();
    buffer->Size = bytesPerBuffer;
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
    pool.swap(state_->pool);
    state_->free.clear();
  }
  for (auto& b : pool)
    if (device_) (void)device_->FreeBufferData(b.get());
}

void DeviceEngine::RecycleReturnedBuffers(bool recycle) {
  std::lock_guard lock(state_->mutex);
  state_->recycle = recycle;
}
std::vector<ReturnedBuffer> DeviceEngine::Returned() const {
  std::lock_guard lock(state_->mutex);
  return state_->returned;
}
void DeviceEngine::SetTime(double seconds) {
  std::lock_guard lock(state_->mutex);
  state_->time = seconds;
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
  FreeBuffers();
  device_.Reset();
}

}  // namespace toolbox
