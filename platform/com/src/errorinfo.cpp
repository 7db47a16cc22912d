// Error objects and the per-thread error information.
#include <mutex>

#include "com/bstr.h"
#include "com/object.h"
#include "errorinfo.h"

COM_DEFINE_MODULE()

namespace {

// Keeps one error's fields behind one mutex, filled through ICreateErrorInfo and read through
// IErrorInfo, with the three texts going through the shared Read and Write. Each call locks for
// one field only, so a reader on another thread may see a new source beside an old description.
class ErrorObject : public ICreateErrorInfo, public IErrorInfo {
 public:
  using Interfaces = com::Interfaces<IErrorInfo, ICreateErrorInfo>;

  HRESULT GetGUID(GUID* out) override {
    if (!out) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    *out = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* out) override { return Read(source_, out); }
  HRESULT GetDescription(BSTR* out) override { return Read(description_, out); }
  HRESULT GetHelpFile(BSTR* out) override { return Read(helpFile_, out); }
  HRESULT GetHelpContext(DWORD* out) override {
    if (!out) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    *out = helpContext_;
    return S_OK;
  }

  HRESULT SetGUID(REFGUID guid) override {
    std::lock_guard lock(mutex_);
    guid_ = guid;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR text) override { return Write(source_, text); }
  HRESULT SetDescription(LPOLESTR text) override { return Write(description_, text); }
  HRESULT SetHelpFile(LPOLESTR text) override { return Write(helpFile_, text); }
  HRESULT SetHelpContext(DWORD context) override {
    std::lock_guard lock(mutex_);
    helpContext_ = context;
    return S_OK;
  }

 private:
  // Allocates the caller's own BSTR under the lock, so a later Write cannot change a text already
  // handed out. A failed allocation leaves *out null.
  HRESULT Read(const std::u16string& field, BSTR* out) {
    if (!out) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    *out = com::AllocBstr(std::u16string_view(field));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  // Null clears the field; other text must be zero-terminated, since it is copied up to its
  // terminator.
  HRESULT Write(std::u16string& field, LPOLESTR text) {
    std::lock_guard lock(mutex_);
    field = text ? std::u16string(text) : std::u16string();
    return S_OK;
  }

  std::mutex mutex_;
  GUID guid_{};
  std::u16string source_, description_, helpFile_;
  DWORD helpContext_ = 0;
};

// Released at thread exit: the error objects are the layer's own, so their code stays loaded.
thread_local com::ComPtr<IErrorInfo> tThreadError;

}  // namespace

namespace com {

void ClearThreadErrorInfo() {
  if (tThreadError) tThreadError.Reset();
}

}  // namespace com

extern "C" {

HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
  return com::ComObject<ErrorObject>::Create(nullptr, IID_ICreateErrorInfo, reinterpret_cast<void**>(out));
}

// Replaces the calling thread's error; a null info leaves the thread without one.
HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
  tThreadError = com::ComPtr<IErrorInfo>(info);
  return S_OK;
}

// Reading consumes: Detach passes the slot's reference to the caller and empties the slot, so a
// second call with no SetErrorInfo between them gives null and S_FALSE.
HRESULT GetErrorInfo(ULONG, IErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = tThreadError.Detach();
  return *out ? S_OK : S_FALSE;
}

}  // extern "C"

namespace com {

// Returns hr on every path, so a failure to build the error object never hides the error being
// reported; the thread then keeps its previous error information.
HRESULT ReportError(HRESULT hr, std::string_view description, std::string_view source, const GUID& iid) {
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.Put()))) return hr;
  std::u16string text = Utf8ToUtf16(description);
  create->SetDescription(text.data());
  std::u16string from = Utf8ToUtf16(source);
  create->SetSource(from.data());
  create->SetGUID(iid);
  ComPtr<IErrorInfo> info;
  if (SUCCEEDED(create.As(info))) SetErrorInfo(0, info.Get());
  return hr;
}

// Takes the error off the thread even when its description cannot be read; that case and a thread
// without an error both give an empty string.
std::string TakeErrorDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Put()) != S_OK || !info) return {};
  Bstr text;
  if (FAILED(info->GetDescription(text.Put()))) return {};
  return text.Utf8();
}

}  // namespace com
