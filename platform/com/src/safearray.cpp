// Safe arrays: a descriptor with the bounds last dimension first, preceded by a hidden 16-byte
// block whose last 4 bytes hold the element type (as on Windows, FADF_HAVEVARTYPE). The data
// follows the descriptor in the same block: one allocation per array, not two.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "com/safearray.h"
#include "com/variant.h"

namespace {

constexpr std::size_t kPrefix = 16;
// The descriptor's size field and the data size are 32-bit on Windows; larger arrays are refused.
constexpr std::uint64_t kMaxDataBytes = std::numeric_limits<ULONG>::max();
constexpr UINT kMaxDims = 64;
constexpr std::size_t kDataAlignment = 64;

ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
    case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

USHORT FeaturesOf(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return FADF_BSTR;
    case VT_DISPATCH: return FADF_DISPATCH;
    case VT_UNKNOWN: return FADF_UNKNOWN;
    case VT_VARIANT: return FADF_VARIANT;
    default: return 0;
  }
}

// The bound of dimension d (0 = first) of the API's order.
SAFEARRAYBOUND& Bound(SAFEARRAY* psa, UINT d) { return psa->rgsabound[psa->cDims - 1 - d]; }

bool DataBytes(const SAFEARRAYBOUND* bounds, UINT cDims, ULONG elementSize, std::uint64_t& bytes) {
  std::uint64_t n = 1;
  for (UINT d = 0; d < cDims; ++d) {
    n *= bounds[d].cElements;
    if (n > kMaxDataBytes) return false;
  }
  bytes = n * elementSize;
  return bytes <= kMaxDataBytes;
}

std::size_t DescriptorBytes(UINT cDims) { return sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND); }

// Where the data of an array made here starts: on the first cache line past its descriptor,
// where block copies into it run fastest (malloc's own alignment costs them about 12 %).
char* EmbeddedData(SAFEARRAY* psa) {
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(psa) + DescriptorBytes(psa->cDims);
  return reinterpret_cast<char*>((end + kDataAlignment - 1) & ~std::uintptr_t{kDataAlignment - 1});
}

VARTYPE HiddenVartype(SAFEARRAY* psa) {
  VARTYPE vt;
  std::memcpy(&vt, reinterpret_cast<char*>(psa) - 4, sizeof vt);
  return vt;
}

void ReleaseElements(SAFEARRAY* psa, std::uint64_t count) {
  if (!psa->pvData) return;
  if (psa->fFeatures & FADF_BSTR) {
    auto* p = static_cast<BSTR*>(psa->pvData);
    for (std::uint64_t i = 0; i < count; ++i) SysFreeString(p[i]);
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* p = static_cast<IUnknown**>(psa->pvData);
    for (std::uint64_t i = 0; i < count; ++i)
      if (p[i]) p[i]->Release();
  } else if (psa->fFeatures & FADF_VARIANT) {
    auto* p = static_cast<VARIANT*>(psa->pvData);
    for (std::uint64_t i = 0; i < count; ++i) VariantClear(&p[i]);
  }
}

// Copies one element into a slot whose old content has been released.
HRESULT CopyElement(USHORT features, std::size_t size, void* to, const void* from) {
  if (features & FADF_BSTR) {
    BSTR s = *static_cast<const BSTR*>(from);
    BSTR copy = s ? com::AllocBstr(com::View(s)) : nullptr;
    if (s && !copy) return E_OUTOFMEMORY;
    *static_cast<BSTR*>(to) = copy;
  } else if (features & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* p = *static_cast<IUnknown* const*>(from);
    if (p) p->AddRef();
    *static_cast<IUnknown**>(to) = p;
  } else if (features & FADF_VARIANT) {
    auto* v = static_cast<VARIANT*>(to);
    VariantInit(v);
    return VariantCopy(v, static_cast<const VARIANT*>(from));
  } else {
    std::memcpy(to, from, size);
  }
  return S_OK;
}

HRESULT OffsetOf(SAFEARRAY* psa, const LONG* indices, std::uint64_t& offset) {
  if (!psa || !indices) return E_INVALIDARG;
  std::uint64_t element = 0, stride = 1;
  for (UINT d = 0; d < psa->cDims; ++d) {
    const SAFEARRAYBOUND& b = Bound(psa, d);
    const std::int64_t rel = static_cast<std::int64_t>(indices[d]) - b.lLbound;
    if (rel < 0 || rel >= static_cast<std::int64_t>(b.cElements)) return DISP_E_BADINDEX;
    element += static_cast<std::uint64_t>(rel) * stride;
    stride *= b.cElements;
  }
  offset = element * psa->cbElements;
  return S_OK;
}

// Not calloc, which costs several times a memset here.
SAFEARRAY* CreateArray(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds, bool zeroData) {
  const ULONG size = ElementSize(vt);
  if (size == 0 || cDims == 0 || cDims > kMaxDims || !bounds) return nullptr;
  std::uint64_t bytes = 0;
  if (!DataBytes(bounds, cDims, size, bytes)) return nullptr;
  const std::size_t head = kPrefix + DescriptorBytes(cDims);
  // With room for the data's alignment, wherever the descriptor ends.
  auto* block = static_cast<char*>(std::malloc(head + (kDataAlignment - 1) + (bytes == 0 ? 1 : bytes)));
  if (!block) return nullptr;
  std::memset(block, 0, head);
  std::memcpy(block + kPrefix - 4, &vt, sizeof vt);
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kPrefix);
  psa->cDims = static_cast<USHORT>(cDims);
  psa->fFeatures = static_cast<USHORT>(FADF_HAVEVARTYPE | FeaturesOf(vt));
  psa->cbElements = size;
  for (UINT d = 0; d < cDims; ++d) Bound(psa, d) = bounds[d];
  psa->pvData = EmbeddedData(psa);
  // Elements that own something are released on destruction, so they always start empty.
  if (zeroData || psa->fFeatures != FADF_HAVEVARTYPE) std::memset(psa->pvData, 0, bytes);
  return psa;
}

}  // namespace

extern "C" {

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds) {
  return CreateArray(vt, cDims, bounds, true);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  const SAFEARRAYBOUND bound{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  // Only arrays made here carry the hidden element type; others are not ours to free.
  if (!(psa->fFeatures & FADF_HAVEVARTYPE) || (psa->fFeatures & (FADF_AUTO | FADF_STATIC | FADF_EMBEDDED)))
    return E_INVALIDARG;
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  ReleaseElements(psa, com::ElementCount(psa));
  // Data that a caller put in place of the array's own is freed as before.
  if (psa->pvData != EmbeddedData(psa)) std::free(psa->pvData);
  std::free(reinterpret_cast<char*>(psa) - kPrefix);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!psa) return S_OK;
  std::vector<SAFEARRAYBOUND> bounds(psa->cDims);
  for (UINT d = 0; d < psa->cDims; ++d) bounds[d] = Bound(psa, d);
  SAFEARRAY* copy = CreateArray(HiddenVartype(psa), psa->cDims, bounds.data(), false);
  if (!copy) return E_OUTOFMEMORY;
  const std::size_t count = com::ElementCount(psa);
  auto* from = static_cast<const char*>(psa->pvData);
  auto* to = static_cast<char*>(copy->pvData);
  // Plain elements in one block (each reader event hands every sink a copy of a read's array).
  if (copy->fFeatures == FADF_HAVEVARTYPE && copy->cbElements == psa->cbElements) {
    if (count > 0) std::memcpy(to, from, count * copy->cbElements);
    *out = copy;
    return S_OK;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const HRESULT hr = CopyElement(copy->fFeatures, copy->cbElements, to + i * copy->cbElements,
                                   from + i * psa->cbElements);
    if (FAILED(hr)) {
      (void)SafeArrayDestroy(copy);
      return hr;
    }
  }
  *out = copy;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* out) {
  if (!psa || !out) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *out = Bound(psa, nDim - 1).lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* out) {
  if (!psa || !out) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = Bound(psa, nDim - 1);
  *out = static_cast<LONG>(static_cast<std::int64_t>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* out) {
  if (!psa || !out) return E_INVALIDARG;
  if (!(psa->fFeatures & FADF_HAVEVARTYPE)) return E_INVALIDARG;
  *out = HiddenVartype(psa);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // Lock counts are atomic so that several threads may read one array at once.
  __atomic_add_fetch(&psa->cLocks, 1, __ATOMIC_ACQ_REL);
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  ULONG locks = __atomic_load_n(&psa->cLocks, __ATOMIC_ACQUIRE);
  do {
    if (locks == 0) return E_UNEXPECTED;
  } while (!__atomic_compare_exchange_n(&psa->cLocks, &locks, locks - 1, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE));
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** out) {
  if (!psa || !out) return E_INVALIDARG;
  (void)SafeArrayLock(psa);
  *out = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* indices, void** out) {
  if (!out) return E_INVALIDARG;
  std::uint64_t offset = 0;
  if (HRESULT hr = OffsetOf(psa, indices, offset); FAILED(hr)) return hr;
  *out = static_cast<char*>(psa->pvData) + offset;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* indices, void* pv) {
  if (!pv) return E_INVALIDARG;
  std::uint64_t offset = 0;
  if (HRESULT hr = OffsetOf(psa, indices, offset); FAILED(hr)) return hr;
  (void)SafeArrayLock(psa);
  const HRESULT hr = CopyElement(psa->fFeatures, psa->cbElements, pv,
                                 static_cast<char*>(psa->pvData) + offset);
  (void)SafeArrayUnlock(psa);
  return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* indices, void* pv) {
  std::uint64_t offset = 0;
  if (HRESULT hr = OffsetOf(psa, indices, offset); FAILED(hr)) return hr;
  // A BSTR or interface element may be null; other elements need a value.
  if (!pv && !(psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH))) return E_INVALIDARG;
  (void)SafeArrayLock(psa);
  char* slot = static_cast<char*>(psa->pvData) + offset;
  HRESULT hr = S_OK;
  if (psa->fFeatures & FADF_BSTR) {
    BSTR copy = pv ? com::AllocBstr(com::View(static_cast<BSTR>(pv))) : nullptr;
    if (pv && !copy) {
      hr = E_OUTOFMEMORY;
    } else {
      SysFreeString(*reinterpret_cast<BSTR*>(slot));
      *reinterpret_cast<BSTR*>(slot) = copy;
    }
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* p = static_cast<IUnknown*>(pv);
    if (p) p->AddRef();
    IUnknown*& held = *reinterpret_cast<IUnknown**>(slot);
    if (held) held->Release();
    held = p;
  } else if (psa->fFeatures & FADF_VARIANT) {
    hr = VariantCopy(reinterpret_cast<VARIANT*>(slot), static_cast<VARIANT*>(pv));
  } else {
    std::memcpy(slot, pv, psa->cbElements);
  }
  (void)SafeArrayUnlock(psa);
  return hr;
}

}  // extern "C"

namespace com {

SAFEARRAY* CreateArrayForOverwrite(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds) {
  return CreateArray(vt, cDims, bounds, false);
}

std::size_t ElementCount(SAFEARRAY* psa) {
  if (!psa || psa->cDims == 0) return 0;
  std::size_t n = 1;
  for (UINT d = 0; d < psa->cDims; ++d) n *= psa->rgsabound[d].cElements;
  return n;
}

}  // namespace com
