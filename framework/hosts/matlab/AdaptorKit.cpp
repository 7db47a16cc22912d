/*
 * Connects a device object to the engine: it fetches the engine's interfaces, ties property
 * handles to user codes, writes hardware information and runs stops on separate threads.
 * BindEngine has to succeed first, because attaching and creating properties need the container it
 * obtains. Values from the engine are converted through a handle's Load, which fills the cache, or
 * its Check, which leaves the cache alone. Failures travel back as HRESULTs, and the first one
 * ends the operation.
 */
#include "AdaptorKit.h"

#include <memory>

namespace oxadaqm {
namespace {

HRESULT ToType(const VARIANT& in, VARTYPE vt, com::Variant& out) { return VariantChangeType(&out, &in, 0, vt); }

// T must be the C++ type of vt's elements, as the values are written straight into the array's
// memory: double for VT_R8, LONG for VT_I4, SHORT for VT_I2.
template <class T>
HRESULT PutVector(IPropContainer* container, std::string_view name, std::span<const T> values, VARTYPE vt) {
  com::SafeArray a(vt, {static_cast<ULONG>(values.size())});
  if (!a) return E_OUTOFMEMORY;
  // An empty span skips the element access and still writes an array, of length 0.
  if (!values.empty()) {
    com::SafeArrayData<T> data(a.Get());
    if (!data.data()) return data.status();
    for (std::size_t i = 0; i < values.size(); ++i) data[i] = values[i];
  }
  com::Variant v = com::Variant::Array(a.Detach(), vt);
  return HwInfoWriter(container).Put(name, v);
}

}  // namespace

// The conversion goes into a temporary, so a value that does not convert leaves the cached one
// untouched. Fractions are rounded by VariantChangeType: 1.6 is cached as 2.
HRESULT LongProperty::Load(const VARIANT& v) {
  com::Variant x;
  if (HRESULT hr = ToType(v, VT_I4, x); FAILED(hr)) return hr;
  value = x.lVal;
  return S_OK;
}

HRESULT LongProperty::Check(const VARIANT& v) const {
  com::Variant x;
  return ToType(v, VT_I4, x);
}

HRESULT DoubleProperty::Load(const VARIANT& v) {
  com::Variant x;
  if (HRESULT hr = ToType(v, VT_R8, x); FAILED(hr)) return hr;
  value = x.dblVal;
  return S_OK;
}

HRESULT DoubleProperty::Check(const VARIANT& v) const {
  com::Variant x;
  return ToType(v, VT_R8, x);
}

// Accepts a scalar of any kind that converts to double, but an array only if its elements are
// already doubles. A VT_I4 scalar 5 becomes the single element 5.0, while an array of VT_I4 is a
// type mismatch.
HRESULT ArrayProperty::Load(const VARIANT& v) {
  if (!(v.vt & VT_ARRAY)) {
    com::Variant x;
    if (HRESULT hr = ToType(v, VT_R8, x); FAILED(hr)) return hr;
    values.assign(1, x.dblVal);
    return S_OK;
  }
  if ((v.vt & VT_TYPEMASK) != VT_R8 || !v.parray) return DISP_E_TYPEMISMATCH;
  const std::size_t n = com::ElementCount(v.parray);
  com::SafeArrayData<double> data(v.parray);
  // An empty array may have no data pointer; it is accepted and clears the cached values.
  if (n && !data.data()) return data.status();
  values.assign(data.data(), data.data() + n);
  return S_OK;
}

// Loads into a temporary handle, so Check accepts exactly what Load accepts.
HRESULT ArrayProperty::Check(const VARIANT& v) const { return ArrayProperty().Load(v); }

// ---- hardware information ----

HRESULT HwInfoWriter::Put(std::string_view name, const VARIANT& value) const {
  if (!container_) return E_POINTER;
  com::Bstr member(name);
  if (!member.Get()) return E_OUTOFMEMORY;
  return container_->put_MemberValue(member.Get(), value);
}
HRESULT HwInfoWriter::Put(std::string_view name, std::string_view text) const {
  com::Variant v = com::Variant::Str(text);
  // A null string pointer means the text could not be allocated. The cast selects the overload
  // that takes a VARIANT.
  return v.bstrVal ? Put(name, static_cast<const VARIANT&>(v)) : E_OUTOFMEMORY;
}
HRESULT HwInfoWriter::Put(std::string_view name, double value) const { return Put(name, com::Variant::R8(value)); }
HRESULT HwInfoWriter::Put(std::string_view name, LONG value) const { return Put(name, com::Variant::I4(value)); }
HRESULT HwInfoWriter::Put(std::string_view name, std::span<const double> values) const {
  return PutVector(container_, name, values, VT_R8);
}
HRESULT HwInfoWriter::Put(std::string_view name, std::span<const LONG> values) const {
  return PutVector(container_, name, values, VT_I4);
}
HRESULT HwInfoWriter::Put(std::string_view name, std::span<const SHORT> values) const {
  return PutVector(container_, name, values, VT_I2);
}
HRESULT HwInfoWriter::Put(std::string_view name, std::span<const std::string> values) const {
  return PutTable(name, values.size(), 0, values);
}

HRESULT HwInfoWriter::PutTable(std::string_view name, std::size_t rows, std::size_t columns,
                               std::span<const std::string> cells) const {
  // columns 0: a vector.
  const std::size_t width = columns ? columns : 1;
  // The cells must fill the table exactly; with columns 0 the width is 1, so one cell per row is
  // expected.
  if (cells.size() != rows * width) return E_INVALIDARG;
  com::SafeArray a = columns ? com::SafeArray(VT_BSTR, {static_cast<ULONG>(rows), static_cast<ULONG>(columns)})
                             : com::SafeArray(VT_BSTR, {static_cast<ULONG>(rows)});
  if (!a) return E_OUTOFMEMORY;
  {
    // The first index runs fastest: all rows of the first column come first.
    com::SafeArrayData<BSTR> data(a.Get());
    if (rows && !data.data()) return data.status();
    for (std::size_t c = 0; c < width; ++c)
      for (std::size_t r = 0; r < rows; ++r) {
        // Cells come row by row and are stored column by column. In a table of 2 rows and 3
        // columns, row 0, column 2 is read from cells[2] and stored at data[4]. The array owns
        // each string once it is stored.
        BSTR text = com::AllocBstr(cells[r * width + c]);
        if (!text) return E_OUTOFMEMORY;
        data[c * rows + r] = text;
      }
  }
  com::Variant v = com::Variant::Array(a.Detach(), VT_BSTR);
  return Put(name, static_cast<const VARIANT&>(v));
}

HRESULT HwInfoWriter::PutTable(std::string_view name, std::size_t rows, std::size_t columns,
                               std::span<const double> cells) const {
  // Unlike the text table, this one has no vector form, so 0 columns are refused. Zero rows are
  // allowed and give an empty two-dimensional array.
  if (cells.size() != rows * columns || columns == 0) return E_INVALIDARG;
  com::SafeArray a(VT_R8, {static_cast<ULONG>(rows), static_cast<ULONG>(columns)});
  if (!a) return E_OUTOFMEMORY;
  if (rows) {
    com::SafeArrayData<double> data(a.Get());
    if (!data.data()) return data.status();
    for (std::size_t c = 0; c < columns; ++c)
      for (std::size_t r = 0; r < rows; ++r) data[c * rows + r] = cells[r * columns + c];
  }
  com::Variant v = com::Variant::Array(a.Detach(), VT_R8);
  return Put(name, static_cast<const VARIANT&>(v));
}

// ---- device ----

AdaptorDevice::AdaptorDevice() = default;

// A stop thread of the kit's.
class AdaptorDevice::KitThread final : public vcl::TThread {
 public:
  explicit KitThread(std::function<void()> work) : work_(std::move(work)) {}
  // Joins here, in the most derived destructor, because Execute uses work_ and that member must
  // outlive the run.
  ~KitThread() override {
    Terminate();
    (void)WaitFor();
  }

 protected:
  void Execute() override { work_(); }

 private:
  std::function<void()> work_;
};

AdaptorDevice::~AdaptorDevice() {
  // Only a stop thread that made the last release can still be running here: freed from its own
  // thread, it ends on its own once its work has returned. Every other one has let go of its
  // reference already, so freeing it waits no longer than its return.
  std::vector<vcl::ThreadPtr<KitThread>> threads;
  {
    // The list is only swapped out under the mutex. The threads are freed when the function ends,
    // after the lock is gone, so no join happens while stopMutex_ is held.
    std::lock_guard lock(stopMutex_);
    threads.swap(stopThreads_);
  }
}

HRESULT AdaptorDevice::BindEngine(IUnknown* engine) {
  if (!engine) return E_POINTER;
  if (HRESULT hr = engine->QueryInterface(IDaqEngine::iid, engine_.PutVoid()); FAILED(hr)) return hr;
  if (HRESULT hr = engine->QueryInterface(IChannelList::iid, channels_.PutVoid()); FAILED(hr)) return hr;
  // The engine object is asked for the device container first; if it has no such interface, the
  // channel list is asked with a null name.
  if (FAILED(engine->QueryInterface(IPropContainer::iid, container_.PutVoid())))
    if (HRESULT hr = channels_->GetMemberInterface(nullptr, IPropContainer::iid, container_.PutVoid()); FAILED(hr))
      return hr;
  if (!container_) return E_POINTER;
  com::Bstr info("daqhwinfo");
  if (HRESULT hr = container_->GetMemberInterface(info.Get(), IPropContainer::iid, hwInfo_.PutVoid()); FAILED(hr))
    return hr;
  // Needs container_, so it comes last. If no handle was registered before, SampleRate gets user
  // code 1.
  return AttachProperty(sampleRate_, "SampleRate");
}

// Gives the handle the next code on its first registration and keeps that code on later ones, so
// codes stay valid while the table grows. The table holds plain pointers: a handle must live as
// long as the device may look it up.
HRESULT AdaptorDevice::Register(PropertyHandle& handle) {
  std::lock_guard lock(tableMutex_);
  if (handle.userCode_ == 0) {
    handles_.push_back(&handle);
    handle.userCode_ = static_cast<LONG>(handles_.size());
  }
  return handle.property_->SetUserCode(handle.userCode_);
}

HRESULT AdaptorDevice::AttachProperty(PropertyHandle& handle, std::string_view name, bool withUserCode) {
  if (!container_) return E_POINTER;
  com::Bstr member(name);
  if (HRESULT hr = container_->GetMemberInterface(member.Get(), IEngineProperty::iid, handle.property_.PutVoid());
      FAILED(hr))
    return hr;
  if (withUserCode)
    if (HRESULT hr = Register(handle); FAILED(hr)) return hr;
  com::Variant value;
  if (HRESULT hr = handle.property_->GetValue(value.Put()); FAILED(hr)) return hr;
  return handle.Load(value);
}

// The handle's current value is the initial one, so it must be set before the call. Without a user
// code, the value passed at creation is all the engine gets; with one, it is also set as default
// and as value, after the code.
HRESULT AdaptorDevice::CreateProperty(LongProperty& handle, std::string_view name, bool withUserCode) {
  if (!container_) return E_POINTER;
  com::Bstr member(name);
  com::Variant initial = com::Variant::I4(handle.value);
  com::ComPtr<IUnknown> created;
  if (HRESULT hr = container_->CreateProperty(member.Get(), &initial, IEnginePropertyAlias::iid, created.PutVoid());
      FAILED(hr))
    return hr;
  if (HRESULT hr = created->QueryInterface(IEngineProperty::iid, handle.property_.PutVoid()); FAILED(hr)) return hr;
  if (!withUserCode) return S_OK;
  if (HRESULT hr = Register(handle); FAILED(hr)) return hr;
  if (HRESULT hr = handle.property_->SetDefaultValue(initial); FAILED(hr)) return hr;
  return handle.property_->SetValue(initial);
}

// This code is the caller's own number and does not enter the handle table, so HandleOf cannot
// resolve it. The property pointer is released on return.
HRESULT AdaptorDevice::AttachChannelProperty(std::string_view name, LONG code) {
  if (!channels_) return E_POINTER;
  com::Bstr member(name);
  com::ComPtr<IEngineProperty> property;
  if (HRESULT hr = channels_->GetMemberInterface(member.Get(), IEngineProperty::iid, property.PutVoid()); FAILED(hr))
    return hr;
  return property->SetUserCode(code);
}

// The cache takes the value first and keeps it even when no property is attached and E_POINTER is
// returned.
HRESULT AdaptorDevice::SetValue(LongProperty& handle, LONG value) {
  handle.value = value;
  return handle.Property() ? handle.Property()->SetValue(com::Variant::I4(value)) : E_POINTER;
}

HRESULT AdaptorDevice::SetValue(DoubleProperty& handle, double value) {
  handle.value = value;
  return handle.Property() ? handle.Property()->SetValue(com::Variant::R8(value)) : E_POINTER;
}

// Code 1 is handles_[0]. With two handles registered, codes 0 and 3 both give null.
PropertyHandle* AdaptorDevice::HandleOf(LONG user) const {
  std::lock_guard lock(tableMutex_);
  if (user <= 0 || static_cast<std::size_t>(user) > handles_.size()) return nullptr;
  return handles_[static_cast<std::size_t>(user) - 1];
}

void AdaptorDevice::StartStopThread(std::function<HRESULT()> stop) {
  std::lock_guard lock(stopMutex_);
  // Threads that have finished are freed at each new start, so the list does not grow with the
  // number of runs.
  std::erase_if(stopThreads_, [](const vcl::ThreadPtr<KitThread>& t) { return t->Finished(); });
  AddRef();  // the thread's reference, so that Stop never runs on a released device
  try {
    // Release comes last in the thread's work, as it may destroy the device; nothing after it may
    // touch this.
    auto thread = vcl::MakeThread<KitThread>([this, stop = std::move(stop)] {
      (void)(stop ? stop() : Stop());
      Release();
    });
    if (thread->Resume()) {
      stopThreads_.push_back(std::move(thread));
      return;
    }
  } catch (const std::bad_alloc&) {
  }
  Release();
}

HRESULT AdaptorDevice::AllocBufferData(BUFFER* buffer) {
  if (!buffer) return E_POINTER;
  if (buffer->Size < 0) return E_INVALIDARG;
  buffer->ptr = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<std::size_t>(buffer->Size)));
  // For size 0 a null pointer from the allocator is still success.
  return buffer->ptr || buffer->Size == 0 ? S_OK : E_OUTOFMEMORY;
}

// Clearing the pointer and size makes a second call harmless, since CoTaskMemFree ignores null.
HRESULT AdaptorDevice::FreeBufferData(BUFFER* buffer) {
  if (!buffer) return E_POINTER;
  CoTaskMemFree(buffer->ptr);
  buffer->ptr = nullptr;
  buffer->Size = 0;
  return S_OK;
}

HRESULT AdaptorDevice::SetChannelProperty(LONG, NESTABLEPROP*, VARIANT*) { return S_OK; }

// Reads two atomics without taking lock_, so a status query does not wait for a start or stop. The
// two values are read one after the other, not as one snapshot.
HRESULT AdaptorDevice::GetStatus(LONGLONG* samples, LONG* running) {
  if (!samples || !running) return E_POINTER;
  *samples = scans_.load();
  *running = running_.load() ? 1 : 0;
  return S_OK;
}

HRESULT AdaptorDevice::ChildChange(ULONG, NESTABLEPROP*) { return S_OK; }

}  // namespace oxadaqm
