// IDispatch served from an interface description: `Dual<I, kDesc>` implements the four
// IDispatch methods of the dual interface I, and the implementation class supplies I's own.
#pragma once

#include "com/description.h"

namespace com {

// Names match without regard to case; the first name is the method, the others its
// parameters (answered with their positions).
COM_API HRESULT DispatchGetIDsOfNames(const InterfaceDesc& desc, REFIID riid, LPOLESTR* names,
                                      UINT count, DISPID* ids);
// Calls the method by its dispatch identifier on self (a pointer to the described interface).
// A method that fails gives DISP_E_EXCEPTION with its HRESULT, description and source in the
// EXCEPINFO (the thread's error information is taken for them); without an EXCEPINFO the
// method's HRESULT itself is returned and the error information stays.
COM_API HRESULT DispatchInvoke(const InterfaceDesc& desc, void* self, DISPID id, REFIID riid,
                               WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* excepInfo, UINT* argErr);
// The method of a dispatch identifier, or null.
[[nodiscard]] COM_API const MethodDesc* FindMethod(const InterfaceDesc& desc, DISPID id);

// The type info of a registered interface, from the type library its Interface key names
// (TypeLib and its Version), loaded with LoadRegTypeLib at the locale given. An interface or
// library that is not registered gives TYPE_E_LIBNOTREGISTERED.
COM_API HRESULT RegisteredTypeInfo(REFIID iid, LCID lcid, ITypeInfo** info);

template <class I, const InterfaceDesc& Desc>
class Dual : public I {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  // The calls themselves are served from the description that the library is made from, so
  // the two cannot differ, and dispatch works before registration too.
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return RegisteredTypeInfo(Desc.iid, lcid, info);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return DispatchGetIDsOfNames(Desc, riid, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override {
    return DispatchInvoke(Desc, static_cast<I*>(this), id, riid, flags, params, result,
                          excepInfo, argErr);
  }
};

// A client-side helper: calls a method by name through IDispatch with the arguments in
// declaration order.
COM_API HRESULT InvokeByName(IDispatch* target, std::u16string_view name,
                             std::initializer_list<VARIANT> args, VARIANT* result,
                             EXCEPINFO* excepInfo = nullptr, UINT* argErr = nullptr);
// The same with the arguments in a span (say, a table of calls built at run time).
COM_API HRESULT InvokeByName(IDispatch* target, std::u16string_view name, std::span<const VARIANT> args,
                             VARIANT* result, EXCEPINFO* excepInfo = nullptr, UINT* argErr = nullptr);

}  // namespace com
