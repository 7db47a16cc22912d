// The flat functions of COM and OLE automation that servers and clients call, under their
// Windows names and with their Windows results. All of them may be called from any thread.
#pragma once

#include "com/interfaces.h"

extern "C" {

// Task memory (what a callee allocates and its caller frees).
COM_API void* CoTaskMemAlloc(std::size_t cb);
COM_API void* CoTaskMemRealloc(void* pv, std::size_t cb);
COM_API void CoTaskMemFree(void* pv);

// Strings: UTF-16 text preceded by its length in bytes (uint32) and followed by a NUL.
COM_API BSTR SysAllocString(const OLECHAR* psz);
COM_API BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);  // null text: uninitialised
COM_API BSTR SysAllocStringByteLen(const char* psz, UINT len);
COM_API INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
COM_API void SysFreeString(BSTR bstrString);
COM_API UINT SysStringLen(BSTR pbstr);
COM_API UINT SysStringByteLen(BSTR bstr);

// Variants.
COM_API void VariantInit(VARIANTARG* pvarg);
COM_API HRESULT VariantClear(VARIANTARG* pvarg);
COM_API HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
COM_API HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
// Number and text conversions are locale-independent whatever the locale given.
COM_API HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc,
                                  USHORT wFlags, VARTYPE vt);
COM_API HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid,
                                    USHORT wFlags, VARTYPE vt);

// Safe arrays of I1, UI1, I2, UI2, I4, UI4, INT, UINT, I8, UI8, R4, R8, BOOL, ERROR, BSTR,
// VARIANT, UNKNOWN and DISPATCH elements. Bounds are given first dimension first.
COM_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound);
COM_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
COM_API HRESULT SafeArrayDestroy(SAFEARRAY* psa);
COM_API HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
COM_API UINT SafeArrayGetDim(SAFEARRAY* psa);
COM_API UINT SafeArrayGetElemsize(SAFEARRAY* psa);
COM_API HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
COM_API HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
COM_API HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
COM_API HRESULT SafeArrayLock(SAFEARRAY* psa);
COM_API HRESULT SafeArrayUnlock(SAFEARRAY* psa);
COM_API HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
COM_API HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// rgIndices: one index per dimension, first dimension first.
COM_API HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* rgIndices, void** ppvData);
COM_API HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv);
COM_API HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv);

// Error information of the calling thread.
COM_API HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);
COM_API HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);
// Hands the thread's error object to the caller and clears it; S_FALSE when there is none.
COM_API HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);

// Identities in text form.
COM_API HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid);
COM_API HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid);
COM_API INT StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, INT cchMax);
COM_API HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);  // CoTaskMemFree the text
COM_API HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid);
COM_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);  // CoTaskMemFree it

// Per-thread counters; no apartments exist, so every thread may call COM without them.
COM_API HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
COM_API HRESULT CoInitialize(LPVOID pvReserved);
COM_API void CoUninitialize();

// Activation of in-process servers registered under the classes root.
COM_API HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved,
                                 REFIID riid, LPVOID* ppv);
COM_API HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext,
                                 REFIID riid, LPVOID* ppv);
// Closes every loaded server whose DllCanUnloadNow answers S_OK. The caller sees to it that no
// thread is still running code of such a server (as on Windows).
COM_API void CoFreeUnusedLibraries();

}  // extern "C"

// The signatures of the four entry points that every server exports.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

namespace com {
// How many servers the activation table holds open now (for tests of unloading).
[[nodiscard]] COM_API std::size_t LoadedServerCount();
}  // namespace com
