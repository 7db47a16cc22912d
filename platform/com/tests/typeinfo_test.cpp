// Type information served from the sample library's description: what its interfaces, event
// interface, enumeration and classes say through ITypeLib and ITypeInfo, and the refusals.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/bstr.h"
#include "com/ptr.h"
#include "com/typeinfo.h"
#include "sample_description.h"
#include "type_browsing.h"

namespace {

using com::Bstr;
using com::ComPtr;

// Builds the sample library in memory from its description and reads it back as a type library
// client would. Each test gets a fresh fixture, so one test may drop library_ without affecting
// the next. Of turns a GUID into a type info; the tests then read descriptors from it and hand
// each back to the same object through the matching Release call. Everything the library gives out
// keeps owner_ locked, which the last test uses to show that releasing the final reference frees
// the module.
class TypeInfo : public ::testing::Test {
 protected:
  // ASSERT in SetUp keeps the test body from running, so no test reaches a null library_.
  void SetUp() override { ASSERT_EQ(com::CreateTypeLib(kSampleLibrary, owner_, library_.Put()), S_OK); }

  // A failed lookup is recorded but does not stop the test: the caller then gets an empty pointer.
  ComPtr<ITypeInfo> Of(const GUID& guid) {
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(library_->GetTypeInfoOfGuid(guid, info.Put()), S_OK);
    return info;
  }

  // Declared before library_ because members are destroyed in reverse order: the library goes
  // first and can still unlock its owner.
  com::Module owner_;
  ComPtr<ITypeLib> library_;
};

TEST_F(TypeInfo, InterfaceMethodsCarryTheirSlotsIdentitiesParametersAndHelp) {
  ComPtr<ITypeInfo> sample = Of(ISample::iid);
  ASSERT_TRUE(sample);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(sample->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  EXPECT_EQ(attr->cFuncs, std::size(kSampleMethods));
  // The three IUnknown and four IDispatch slots come before the interface's own, each an 8-byte
  // pointer.
  EXPECT_EQ(attr->cbSizeVft, (7 + std::size(kSampleMethods)) * 8);
  EXPECT_NE(attr->wTypeFlags & TYPEFLAG_FDUAL, 0);
  sample->ReleaseTypeAttr(attr);

  FUNCDESC* divide = nullptr;
  ASSERT_EQ(sample->GetFuncDesc(10, &divide), S_OK);  // Divide(a, b, [out] remainder, [retval] quotient)
  EXPECT_EQ(divide->memid, com::kFirstDualDispid + 10);
  // Method 10 therefore sits in slot 17, at byte offset 136.
  EXPECT_EQ(divide->oVft, (7 + 10) * 8);
  EXPECT_EQ(divide->funckind, FUNC_PUREVIRTUAL);
  EXPECT_EQ(divide->elemdescFunc.tdesc.vt, VT_HRESULT);
  ASSERT_EQ(divide->cParams, 4);
  EXPECT_EQ(divide->lprgelemdescParam[0].paramdesc.wParamFlags, PARAMFLAG_FIN);
  EXPECT_EQ(divide->lprgelemdescParam[2].paramdesc.wParamFlags, PARAMFLAG_FOUT);
  // A return value is also an out parameter, so it carries both flags, while remainder carries
  // FOUT alone.
  EXPECT_EQ(divide->lprgelemdescParam[3].paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
  BSTR names[6] = {};
  UINT count = 0;
  // The method has five names, its own and four parameters, but the call allows three. The array
  // is larger than that limit, so count shows whether the limit was kept. The strings belong to
  // the caller and are freed below.
  ASSERT_EQ(sample->GetNames(divide->memid, names, 3, &count), S_OK);
  ASSERT_EQ(count, 3u);  // no more than asked for
  EXPECT_EQ(com::ToUtf8(names[0]) + " " + com::ToUtf8(names[1]) + " " + com::ToUtf8(names[2]), "Divide a b");
  for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);
  // The first name picks the method and the others are looked up among its parameters, ignoring
  // case. A parameter's id is its zero-based position, so remainder gives 2. The unknown c makes
  // the whole call fail, yet the names that were found still get their ids.
  LPOLESTR asked[] = {const_cast<LPOLESTR>(u"divide"), const_cast<LPOLESTR>(u"REMAINDER"), const_cast<LPOLESTR>(u"c")};
  MEMBERID ids[3] = {};
  EXPECT_EQ(sample->GetIDsOfNames(asked, 3, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], divide->memid);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], MEMBERID_NIL);
  Bstr name, help;
  ASSERT_EQ(sample->GetDocumentation(divide->memid, name.Put(), help.Put(), nullptr, nullptr), S_OK);
  EXPECT_EQ(help.Utf8(), "Quotient, with the remainder through an out argument");
  sample->ReleaseFuncDesc(divide);

  FUNCDESC* missing = nullptr;
  VARDESC* none = nullptr;
  // The count itself is the first index out of range. An interface has no variables, so even
  // variable 0 is refused. Both pointers stay null, leaving nothing to release.
  EXPECT_EQ(sample->GetFuncDesc(static_cast<UINT>(std::size(kSampleMethods)), &missing), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(sample->GetVarDesc(0, &none), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(sample->GetDocumentation(12345, name.Put(), nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);

  ComPtr<ITypeInfo> events = Of(_ISampleEvents::iid);
  FUNCDESC* tick = nullptr;
  ASSERT_EQ(events->GetFuncDesc(0, &tick), S_OK);
  EXPECT_EQ(tick->memid, 1);
  EXPECT_EQ(tick->funckind, FUNC_DISPATCH);
  EXPECT_EQ(tick->lprgelemdescParam[0].tdesc.vt, VT_I4);
  events->ReleaseFuncDesc(tick);
}

// Each parameter is described as automation declares its C++ type, naming the library's
// enumerations and interfaces; an enumeration the library lacks is a 32-bit integer.
TEST_F(TypeInfo, ParametersCarryTheirAutomationTypes) {
  // The position of each text is the function index passed to GetFuncDesc, so the lists must
  // follow the order of the methods in the description.
  const std::pair<ComPtr<ITypeInfo>, std::vector<std::string>> interfaces[] = {
      {Of(ISample::iid),
       {"[in] long a, [in] long b, [out, retval] long* sum",
        "[in] double value, [in, optional] VARIANT* factor, [out, retval] double* result",
        "[in] BSTR name, [out, retval] BSTR* text", "[in] long code",
        "[in] long rows, [in] long columns, [out, retval] SAFEARRAY(short)* matrix",
        "[in] SAFEARRAY(VARIANT)* values, [out, retval] double* total", "[in] long count",
        "[out, retval] ISample** self", "[in] VARIANT_BOOL flag, [out, retval] VARIANT_BOOL* negated",
        "[in] SampleMode mode, [out, retval] long* code",
        "[in] long a, [in] long b, [out] long* remainder, [out, retval] long* quotient",
        "[in] ISample* other, [in] long a, [out, retval] long* result"}},
      {Of(_ISampleEvents::iid), {"[in] long value", "[out] SAFEARRAY(short)* buffer"}},
  };
  for (const auto& [info, expected] : interfaces) {
    ASSERT_TRUE(info);
    for (UINT i = 0; i < expected.size(); ++i) {
      FUNCDESC* f = nullptr;
      ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
      EXPECT_EQ(com_test::ParametersOf(info.Get(), *f), expected[i]) << com_test::NameOf(info.Get(), f->memid);
      // Only ISample's function 1 has an optional parameter, factor. The event interface also has
      // a function 1, so the funckind test keeps it at 0.
      EXPECT_EQ(f->cParamsOpt, i == 1 && f->funckind != FUNC_DISPATCH ? 1 : 0);
      info->ReleaseFuncDesc(f);
    }
  }

  // The same interfaces in a library without enumerations: function 9 took a SampleMode above and
  // must now show a long.
  const com::LibraryDesc withoutEnums{"NoEnums", LIBID_SampleLib, 1, 0, 0x409, "", kSampleInterfaces, {}, {}};
  ComPtr<ITypeLib> library;
  ASSERT_EQ(com::CreateTypeLib(withoutEnums, owner_, library.Put()), S_OK);
  ComPtr<ITypeInfo> sample;
  ASSERT_EQ(library->GetTypeInfoOfGuid(ISample::iid, sample.Put()), S_OK);
  FUNCDESC* mode = nullptr;
  ASSERT_EQ(sample->GetFuncDesc(9, &mode), S_OK);
  EXPECT_EQ(com_test::ParametersOf(sample.Get(), *mode), "[in] long mode, [out, retval] long* code");
  sample->ReleaseFuncDesc(mode);
}

TEST_F(TypeInfo, TheLibraryListsItsTypesAndFindsThemByName) {
  std::vector<std::pair<std::string, TYPEKIND>> types;
  for (UINT i = 0; i < library_->GetTypeInfoCount(); ++i) {
    Bstr name;
    TYPEKIND kind{};
    // At library level the index selects a type, so names and kinds come back in the order that
    // type references use below.
    ASSERT_EQ(library_->GetDocumentation(static_cast<INT>(i), name.Put(), nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(library_->GetTypeInfoType(i, &kind), S_OK);
    types.emplace_back(name.Utf8(), kind);
  }
  EXPECT_EQ(types, (std::vector<std::pair<std::string, TYPEKIND>>{{"SampleMode", TKIND_ENUM},
                                                                  {"ISample", TKIND_INTERFACE},
                                                                  {"_ISampleEvents", TKIND_DISPATCH},
                                                                  {"Sample", TKIND_COCLASS},
                                                                  {"SampleHelper", TKIND_COCLASS}}));
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library_->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, LIBID_SampleLib);
  EXPECT_EQ(attr->lcid, 0x409u);
  library_->ReleaseTLibAttr(attr);

  // The class lists its default interface and its event source.
  ComPtr<ITypeInfo> sample = Of(CLSID_Sample);
  // Entry 0 is the default interface and entry 1 the event source, which is why 2 is already past
  // the end.
  INT flags = 0;
  HREFTYPE ref = 0;
  ASSERT_EQ(sample->GetImplTypeFlags(1, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
  ASSERT_EQ(sample->GetRefTypeOfImplType(1, &ref), S_OK);
  // The reference is the type's index in the library: _ISampleEvents stands third in the list
  // above, so 2.
  EXPECT_EQ(ref, 2u);
  EXPECT_EQ(sample->GetRefTypeOfImplType(2, &ref), TYPE_E_ELEMENTNOTFOUND);

  ITypeInfo* found[4] = {};
  MEMBERID ids[4] = {};
  // Goes in as the capacity of both arrays and comes back as the number of matches.
  USHORT count = 4;
  ASSERT_EQ(library_->FindName(const_cast<LPOLESTR>(u"samplemodefast"), 0, found, ids, &count), S_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(ids[0], 0x40000002);
  VARDESC* fast = nullptr;
  // found[0] is the enumeration that holds the matched member, here its variable 2. It is a raw
  // reference that the caller owns, so it is released by hand; a leak would keep the owner locked
  // at the end of the test.
  ASSERT_EQ(found[0]->GetVarDesc(2, &fast), S_OK);
  EXPECT_EQ(fast->lpvarValue->lVal, SampleModeFast);
  found[0]->ReleaseVarDesc(fast);
  found[0]->Release();
  // Starts as TRUE so that FALSE can only have been written by the call.
  BOOL is = TRUE;
  ASSERT_EQ(library_->IsName(const_cast<LPOLESTR>(u"Nothing"), 0, &is), S_OK);
  EXPECT_EQ(is, FALSE);
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(library_->GetTypeInfo(library_->GetTypeInfoCount(), info.Put()), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(library_->GetTypeInfoOfGuid(GUID_NULL, info.Put()), TYPE_E_ELEMENTNOTFOUND);

  // The owner stays locked while anything of the library lives.
  ComPtr<ITypeLib> containing;
  UINT index = 0;
  ASSERT_EQ(sample->GetContainingTypeLib(containing.Put(), &index), S_OK);
  EXPECT_EQ(index, 3u);
  // After these two resets the class's type info is the last reference, and it alone must hold the
  // lock. Only its release lets the owner report S_OK.
  library_.Reset();
  containing.Reset();
  EXPECT_EQ(owner_.CanUnloadNow(), S_FALSE);
  sample.Reset();
  EXPECT_EQ(owner_.CanUnloadNow(), S_OK);
}

}  // namespace
