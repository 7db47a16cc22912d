// The tests' own in-process server: one class with a dual interface and an event interface,
// exporting only the four entry points.
#include <string>

#include "com/com.h"
#include "sample_description.h"

// Implements the in-process server that the tests load as a shared library. DllGetClassObject
// looks a class up in kClassTable, where both identities lead to Sample, and callers then reach
// its methods through the virtual functions or through the dispatch that kSampleDesc describes.
// Registering and unregistering pass the same description and module path, so what one writes the
// other can find and remove.
COM_DEFINE_MODULE()

namespace {

// ISample derives from IDispatch, so the interface list need not name IDispatch. The class adds no
// fields of its own, and its methods share no state between threads beyond what the bases hold.
class Sample : public com::Dual<ISample, kSampleDesc>,
               public com::SupportErrorInfo<ISample>,
               public com::ConnectionPointContainer {
 public:
  using Interfaces = com::Interfaces<ISample, ISupportErrorInfo, IConnectionPointContainer>;

  Sample() : ConnectionPointContainer(_ISampleEvents::iid) {}

  // The sum is formed in 64 bits, where two LONGs cannot overflow, and then narrowed: 2147483647 +
  // 1 wraps to -2147483648.
  HRESULT Add(LONG a, LONG b, LONG* sum) override {
    if (!sum) return E_POINTER;
    *sum = static_cast<LONG>(static_cast<std::int64_t>(a) + b);
    return S_OK;
  }
  HRESULT Scale(double value, VARIANT* factor, double* result) override {
    if (!factor || !result) return E_POINTER;
    // Automation passes a left-out optional argument as VT_ERROR with this code. The factor is
    // then 2, so 3.5 gives 7.
    if (factor->vt == VT_ERROR && factor->scode == DISP_E_PARAMNOTFOUND) {
      *result = value * 2;
      return S_OK;
    }
    com::Variant f;
    // The conversion writes to a local variant, so the caller's factor stays as it was. A string
    // such as "3" is accepted as a number.
    if (FAILED(VariantChangeType(&f, factor, 0, VT_R8)))
      return com::ReportError(E_INVALIDARG, "The factor is not a number", "ComTest.Sample");
    *result = value * f.dblVal;
    return S_OK;
  }
  HRESULT Greet(BSTR name, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = com::AllocBstr("Hello, " + com::ToUtf8(name) + "!");
    return *text ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT Fail(LONG code) override {
    // A success code goes back as it is, with no error information recorded.
    if (SUCCEEDED(code)) return code;
    return com::ReportError(code, "Sample failure " + std::to_string(code), "ComTest.Sample");
  }
  HRESULT MakeMatrix(LONG rows, LONG columns, SAFEARRAY** matrix) override {
    if (!matrix) return E_POINTER;
    *matrix = nullptr;
    // This also protects the casts below, where a negative LONG would become a huge ULONG.
    if (rows <= 0 || columns <= 0) return com::ReportError(E_INVALIDARG, "Rows and columns must be positive");
    com::SafeArray a(VT_I2, {static_cast<ULONG>(rows), static_cast<ULONG>(columns)});
    if (!a) return E_OUTOFMEMORY;
    for (LONG c = 0; c < columns; ++c)
      for (LONG r = 0; r < rows; ++r) {
        const LONG at[] = {r, c};
        // Row 1, column 2 holds 102. The index list has the row first, matching the order of the
        // bounds.
        SHORT v = static_cast<SHORT>(r * 100 + c);
        // The local wrapper still owns the array here, so a failure frees it and the caller keeps
        // the null set above.
        if (HRESULT hr = SafeArrayPutElement(a.Get(), at, &v); FAILED(hr)) return hr;
      }
    *matrix = a.Detach();
    return S_OK;
  }
  HRESULT Sum(SAFEARRAY** values, double* total) override {
    if (!values || !*values || !total) return E_POINTER;
    SAFEARRAY* psa = *values;
    VARTYPE vt = VT_EMPTY;
    (void)SafeArrayGetVartype(psa, &vt);
    // The count covers all dimensions together, so a matrix is summed as one flat run.
    const std::size_t n = com::ElementCount(psa);
    com::SafeArrayData<char> data(psa);
    if (!data.data()) return data.status();
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      switch (vt) {
        case VT_I2: sum += reinterpret_cast<SHORT*>(data.data())[i]; break;
        case VT_I4: sum += reinterpret_cast<LONG*>(data.data())[i]; break;
        case VT_R8: sum += reinterpret_cast<double*>(data.data())[i]; break;
        // The type is looked at per element, so this is reached only when there is at least one.
        default: return com::ReportError(DISP_E_BADVARTYPE, "Only short, long and double arrays add up");
      }
    }
    *total = sum;
    return S_OK;
  }
  // Fire(3) sends OnTick with 3, then OnData with the array 0, 3, 6. Listeners get the tick before
  // the array is made.
  HRESULT Fire(LONG count) override {
    if (count < 0) return E_INVALIDARG;
    com::Variant tick = com::Variant::I4(count);
    Point().Fire(DISPID_OnTick, tick);
    com::SafeArray a(VT_I2, {static_cast<ULONG>(count)});
    if (!a) return E_OUTOFMEMORY;
    {
      // The inner scope ends the data access before the array is handed over to the variant.
      com::SafeArrayData<SHORT> data(a.Get());
      for (LONG i = 0; i < count; ++i) data[static_cast<std::size_t>(i)] = static_cast<SHORT>(i * 3);
    }
    com::Variant buffer = com::Variant::Array(a.Detach(), VT_I2);
    Point().Fire(DISPID_OnData, buffer);
    return S_OK;
  }
  // The pointer handed out carries its own reference, which the caller has to release.
  HRESULT Self(ISample** self) override {
    if (!self) return E_POINTER;
    *self = this;
    (*self)->AddRef();
    return S_OK;
  }
  HRESULT Negate(VARIANT_BOOL flag, VARIANT_BOOL* negated) override {
    // Any nonzero flag counts as true, not just VARIANT_TRUE, which is -1.
    if (!negated) return E_POINTER;
    *negated = flag ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  HRESULT Mode(SampleMode mode, LONG* code) override {
    if (!code) return E_POINTER;
    // A caller can pass any integer as the mode, so the range is checked first. SampleModeFast, 2,
    // gives 20.
    if (mode < SampleModeOff || mode > SampleModeFast) return com::ReportError(E_INVALIDARG, "Unknown mode");
    *code = mode * 10;
    return S_OK;
  }
  HRESULT Divide(LONG a, LONG b, LONG* remainder, LONG* quotient) override {
    if (!remainder || !quotient) return E_POINTER;
    // The smallest LONG divided by -1 would be 2147483648, which does not fit. Both cases are
    // refused before an output is written. Otherwise division rounds toward zero: -7 by 2 gives -3
    // with remainder -1.
    if (b == 0 || (a == INT32_MIN && b == -1)) return com::ReportError(E_INVALIDARG, "Cannot divide", "ComTest.Sample");
    *quotient = a / b;
    *remainder = a % b;
    return S_OK;
  }
  HRESULT Twice(ISample* other, LONG a, LONG* result) override {
    if (!other) return com::ReportError(E_POINTER, "No other object");
    // The call goes through the interface, so the other object may be of another class. Checking
    // result is left to its Add.
    return other->Add(a, a, result);
  }
};

const com::ClassEntry kClassTable[] = {
    {&CLSID_Sample, &com::CreatorOf<Sample>},
    {&CLSID_SampleHelper, &com::CreatorOf<Sample>},
};

// The function's own address lies inside this library, which is how the path is found whatever
// name the library was loaded by.
std::string ThisPath() { return com::ModulePath(reinterpret_cast<const void*>(&ThisPath)); }

}  // namespace

COM_SERVER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
  return com::GetClassObject(kSampleLibrary, kClassTable, clsid, iid, out);
}

COM_SERVER_EXPORT HRESULT DllCanUnloadNow() { return com::ThisModule().CanUnloadNow(); }

COM_SERVER_EXPORT HRESULT DllRegisterServer() { return com::RegisterServer(kSampleLibrary, ThisPath()); }

COM_SERVER_EXPORT HRESULT DllUnregisterServer() { return com::UnregisterServer(kSampleLibrary, ThisPath()); }
