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

}  // namespace com_test
