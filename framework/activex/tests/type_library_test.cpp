// The registered type library as a client browses it (LoadRegTypeLib, ITypeLib, ITypeInfo),
// and each object's IDispatch type information, which must agree with what GetIDsOfNames and
// Invoke answer.
#include <string>
#include <vector>

#include "OxaAxLibrary.h"
#include "ax_fixture.h"
#include "registry/registry.h"
#include "type_browsing.h"

namespace oxadaqax_test {
namespace {

using com::Bstr;
using com::ComPtr;
using com_test::Implemented;
using com_test::ImplementedList;
using com_test::NameOf;
using TypeLibraryTest = AxTest;

TEST_F(TypeLibraryTest, TheRegisteredLibraryDescribesEveryClassWithItsInterfaces) {
  for (LCID lcid : {0x0u, 0x409u, 0x400u}) {
    ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadRegTypeLib(LIBID_oxadaqaxLib, 1, 0, lcid, library.Put()), S_OK) << std::hex << lcid;
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attr), S_OK);
    EXPECT_TRUE(attr->guid == LIBID_oxadaqaxLib);
    EXPECT_EQ(attr->lcid, 0x409u);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    library->ReleaseTLibAttr(attr);
  }
  ComPtr<ITypeLib> none;
  EXPECT_EQ(LoadRegTypeLib(LIBID_oxadaqaxLib, 2, 0, 0x409, none.Put()), TYPE_E_LIBNOTREGISTERED);

  ComPtr<ITypeLib> library;
  ASSERT_EQ(LoadRegTypeLib(LIBID_oxadaqaxLib, 1, 0, 0x409, library.Put()), S_OK);
  Bstr name, doc;
  ASSERT_EQ(library->GetDocumentation(-1, name.Put(), doc.Put(), nullptr, nullptr), S_OK);
  EXPECT_EQ(name.Utf8(), "oxadaqaxLib");
  EXPECT_EQ(doc.Utf8(), "oxadaqax 1.0 Type Library");
  EXPECT_EQ(library->GetTypeInfoCount(), 12u + 21u + 13u);

  for (const com::ClassDesc& c : oxadaqax::kOxadaqaxLibrary.classes) {
    SCOPED_TRACE(c.name);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(library->GetTypeInfoOfGuid(c.clsid, info.Put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    EXPECT_EQ((attr->wTypeFlags & TYPEFLAG_FCANCREATE) != 0, c.creatable);
    info->ReleaseTypeAttr(attr);
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.Put(), doc.Put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(name.Utf8(), c.name);
    EXPECT_EQ(doc.Utf8(), std::string(c.name) + " Class");
    ImplementedList expected = {{c.defaultInterface->name, IMPLTYPEFLAG_FDEFAULT}};
    if (c.sourceInterface) expected.emplace_back(c.sourceInterface->name, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
    EXPECT_EQ(Implemented(info.Get()), expected);
  }

  // An event interface: dispatch only, its methods 1 and 2 with their one parameter.
  ComPtr<ITypeInfo> events;
  ASSERT_EQ(library->GetTypeInfoOfGuid(_IOxaAnalogRawReaderEvents::iid, events.Put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(events->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_EQ(attr->cFuncs, 2);
  events->ReleaseTypeAttr(attr);
  EXPECT_EQ(Implemented(events.Get()), (ImplementedList{{"IDispatch", 0}}));
  for (UINT i = 0; i < 2; ++i) {
    FUNCDESC* f = nullptr;
    ASSERT_EQ(events->GetFuncDesc(i, &f), S_OK);
    EXPECT_EQ(f->memid, static_cast<MEMBERID>(i + 1));
    EXPECT_EQ(f->funckind, FUNC_DISPATCH);
    BSTR names[2] = {};
    UINT count = 0;
    ASSERT_EQ(events->GetNames(f->memid, names, 2, &count), S_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(com::ToUtf8(names[0]), i == 0 ? "OnDataReady16" : "OnDataReady32");
    EXPECT_EQ(com::ToUtf8(names[1]), "buffer");
    for (BSTR n : names) SysFreeString(n);
    events->ReleaseFuncDesc(f);
  }
}

// Every object's IDispatch hands out its dual interface's type info, and every function there
// has the identity, the parameters and the slot that dispatch and the virtual table use.
TEST_F(TypeLibraryTest, EachObjectsTypeInformationAgreesWithItsDispatch) {
  for (const com::ClassDesc& c : oxadaqax::kOxadaqaxLibrary.classes) {
    SCOPED_TRACE(c.name);
    ComPtr<IDispatch> object;
    ASSERT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.PutVoid()), S_OK);
    UINT count = 0;
    ASSERT_EQ(object->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(object->GetTypeInfo(1, 0x409, info.Put()), DISP_E_BADINDEX);
    ASSERT_EQ(object->GetTypeInfo(0, 0x409, info.Put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    const com::InterfaceDesc& desc = *c.defaultInterface;
    EXPECT_TRUE(attr->guid == desc.iid);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
    ASSERT_EQ(attr->cFuncs, desc.methods.size());
    EXPECT_EQ(attr->cbSizeVft, (7 + desc.methods.size()) * sizeof(void*));
    info->ReleaseTypeAttr(attr);
    EXPECT_EQ(NameOf(info.Get()), desc.name);
    EXPECT_EQ(Implemented(info.Get()), (ImplementedList{{"IDispatch", 0}}));

    for (UINT i = 0; i < desc.methods.size(); ++i) {
      FUNCDESC* f = nullptr;
      ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
      std::vector<BSTR> names(1 + f->cParams);
      UINT got = 0;
      ASSERT_EQ(info->GetNames(f->memid, names.data(), static_cast<UINT>(names.size()), &got), S_OK);
      ASSERT_EQ(got, names.size());
      // The object's own dispatch finds the method and its parameters where the type info has them.
      std::vector<DISPID> ids(names.size(), DISPID_UNKNOWN);
      EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names.data(), got, 0x409, ids.data()), S_OK) << com::ToUtf8(names[0]);
      EXPECT_EQ(ids[0], f->memid) << com::ToUtf8(names[0]);
      for (UINT k = 1; k < got; ++k) EXPECT_EQ(ids[k], static_cast<DISPID>(k - 1)) << com::ToUtf8(names[k]);
      EXPECT_EQ(f->oVft, static_cast<SHORT>((7 + i) * sizeof(void*)));
      EXPECT_EQ(f->funckind, FUNC_PUREVIRTUAL);
      EXPECT_EQ(desc.methods[i].slot(), static_cast<std::ptrdiff_t>(7 + i)) << desc.methods[i].name;
      for (BSTR n : names) SysFreeString(n);
      info->ReleaseFuncDesc(f);
    }
  }
}

// The type information comes from the registration: the interface's key names its library,
// and without that key there is none, while dispatch itself, served from the same description,
// still works.
TEST_F(TypeLibraryTest, WithoutItsRegistrationAnInterfaceHasNoTypeInformation) {
  using namespace corvane::registry;
  ComPtr<IOxaSession> session = NewSession();
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(session.As(dispatch), S_OK);
  const std::string key = "Interface\\" + com::FormatGuid(IOxaSession::iid) + "\\TypeLib";
  ASSERT_EQ(Store().DeleteTree(Root::ClassesRoot, key), Status::Ok);
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(dispatch->GetTypeInfo(0, 0, info.Put()), TYPE_E_LIBNOTREGISTERED);
  EXPECT_FALSE(info);
  LPOLESTR start = const_cast<LPOLESTR>(u"Start");
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &start, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 0x6002000D);
  ASSERT_EQ(WriteString(Root::ClassesRoot, key, "", com::FormatGuid(LIBID_oxadaqaxLib)), Status::Ok);
  ASSERT_EQ(WriteString(Root::ClassesRoot, key, "Version", "1.0"), Status::Ok);
  EXPECT_EQ(dispatch->GetTypeInfo(0, 0, info.Put()), S_OK);
  info.Reset();
  dispatch.Reset();
  session.Reset();
  EXPECT_EQ(Entry<DllCanUnloadNowFn>("DllCanUnloadNow")(), S_OK) << "the type infos let the server go";
}

}  // namespace
}  // namespace oxadaqax_test
