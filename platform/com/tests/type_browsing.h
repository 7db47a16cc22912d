// What a client reads back while browsing a type library: names and the interfaces a type
// names, each with its flags.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "com/bstr.h"
#include "com/ptr.h"
#include "com/typeinfo.h"

namespace com_test {

inline std::string NameOf(ITypeInfo* info, MEMBERID id = MEMBERID_NIL) {
  com::Bstr name;
  if (info->GetDocumentation(id, name.Put(), nullptr, nullptr, nullptr) != S_OK) return "<none>";
  return name.Utf8();
}

using ImplementedList = std::vector<std::pair<std::string, INT>>;

// A class's interfaces, or an interface's base, by name with their IMPLTYPEFLAGS.
inline ImplementedList Implemented(ITypeInfo* info) {
  ImplementedList out;
  TYPEATTR* attr = nullptr;
  if (info->GetTypeAttr(&attr) != S_OK) return out;
  for (UINT i = 0; i < attr->cImplTypes; ++i) {
    HREFTYPE ref = 0;
    INT flags = -1;
    com::ComPtr<ITypeInfo> other;
    EXPECT_EQ(info->GetRefTypeOfImplType(i, &ref), S_OK);
    EXPECT_EQ(info->GetImplTypeFlags(i, &flags), S_OK);
    EXPECT_EQ(info->GetRefTypeInfo(ref, other.Put()), S_OK);
    out.emplace_back(other ? NameOf(other.Get()) : "<none>", flags);
  }
  info->ReleaseTypeAttr(attr);
  return out;
}

// A type as a wrapper declares it: the library's types by name, pointers with '*'.
inline std::string TypeName(ITypeInfo* info, const TYPEDESC& t) {
  switch (t.vt) {
    case VT_PTR: return TypeName(info, *t.lptdesc) + "*";
    case VT_SAFEARRAY: return "SAFEARRAY(" + TypeName(info, *t.lptdesc) + ")";
    case VT_USERDEFINED: {
      com::ComPtr<ITypeInfo> named;
      if (info->GetRefTypeInfo(t.hreftype, named.Put()) != S_OK) return "<unresolved>";
      return NameOf(named.Get());
    }
    case VT_I2: return "short";
    case VT_I4: return "long";
    case VT_I8: return "hyper";
    case VT_INT: return "int";
    case VT_R8: return "double";
    case VT_BOOL: return "VARIANT_BOOL";
    case VT_BSTR: return "BSTR";
    case VT_VARIANT: return "VARIANT";
    case VT_DISPATCH: return "IDispatch*";
    case VT_UNKNOWN: return "IUnknown*";
    case VT_VOID: return "void";
    default: return "vt" + std::to_string(t.vt);
  }
}

// A function's parameters as a wrapper declares them: "[in] BSTR name, [out, retval] long* n".
inline std::string ParametersOf(ITypeInfo* info, const FUNCDESC& f) {
  std::vector<BSTR> names(1 + f.cParams);
  UINT named = 0;
  EXPECT_EQ(info->GetNames(f.memid, names.data(), static_cast<UINT>(names.size()), &named), S_OK);
  std::string out;
  for (SHORT k = 0; k < f.cParams; ++k) {
    const ELEMDESC& p = f.lprgelemdescParam[k];
    const USHORT flags = p.paramdesc.wParamFlags;
    std::string attributes;
    for (const auto& [flag, word] : {std::pair{PARAMFLAG_FIN, "in"}, std::pair{PARAMFLAG_FOUT, "out"},
                                     std::pair{PARAMFLAG_FRETVAL, "retval"}, std::pair{PARAMFLAG_FOPT, "optional"}})
      if (flags & flag) attributes += (attributes.empty() ? "" : ", ") + std::string(word);
    if (!out.empty()) out += ", ";
    out += "[" + attributes + "] " + TypeName(info, p.tdesc) + " " +
           (static_cast<UINT>(k) + 1 < named ? com::ToUtf8(names[k + 1]) : "<unnamed>");
  }
  for (UINT i = 0; i < named; ++i) SysFreeString(names[i]);
  return out;
}

}  // namespace com_test
