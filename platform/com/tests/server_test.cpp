// Objects and activation through the sample server: registration, creation by class and
// program identity, identity and aggregation rules, unloading, the Global Interface Table.
#include <atomic>
#include <set>
#include <thread>

#include "sample_description.h"
#include "sample_fixture.h"
#include "server_exports.h"

// Drives the sample server from outside, as a client would. The registration test loads the
// library by hand and compares dumps of the classes root, while the Activation tests rely on the
// fixture, which registers the server once per suite and frees unused libraries after each test.
// Objects then come from CoCreateInstance or the fixture's Create. Keys a test adds for itself
// must be deleted by it, since the suite shares one registry, and a test that counts loaded
// servers needs earlier objects released first.
COM_DEFINE_MODULE()

namespace {

using sample::ReadClassesRoot;


// Takes a dump of the registry, registers and unregisters twice, and expects the same dump each
// time. The second round shows that the server can be registered again after a removal.
TEST(Registration, RoundTripLeavesNothingBehind) {
  using namespace corvane::registry;
  // Roots that exist before (and an unrelated class) must survive unregistration.
  ASSERT_EQ(WriteString(Root::ClassesRoot, "CLSID\\{00000000-1111-2222-3333-444444444444}", "", "Other"), Status::Ok);
  // Each parent key gets a neighbour of the server's own entries, so a removal that deleted the
  // whole parent would show in the dump.
  ASSERT_EQ(WriteString(Root::ClassesRoot, "AppID\\other.so", "AppID", "{x}"), Status::Ok);
  ASSERT_EQ(WriteString(Root::ClassesRoot, "Interface\\{00000000-1111-2222-3333-555555555555}", "", "IOther"), Status::Ok);
  Key typeLibRoot;
  // TypeLib is left without an entry of this test's making, so unregistering must not remove the
  // parent merely because its own library is gone.
  ASSERT_EQ(Store().CreateKey(Root::ClassesRoot, "TypeLib", typeLibRoot), Status::Ok);
  const std::string before = sample::DumpClassesRoot();

  // The library has to stay open for as long as reg and unreg are called, because both point into
  // it.
  void* host = dlopen(SAMPLE_SERVER_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(host) << dlerror();
  auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(host, "DllRegisterServer"));
  auto unreg = reinterpret_cast<DllUnregisterServerFn>(dlsym(host, "DllUnregisterServer"));
  ASSERT_TRUE(reg && unreg);
  // The path is derived from an address inside the library, the same way the server finds the path
  // it registers, so the two can be compared as text.
  const std::string module = com::ModulePath(reinterpret_cast<const void*>(reg));
  const std::string clsid = "CLSID\\" + com::FormatGuid(CLSID_Sample);
  const std::string helper = "CLSID\\" + com::FormatGuid(CLSID_SampleHelper);

  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(reg(), S_OK);
    ASSERT_EQ(reg(), S_OK) << "registering twice is the same as once";
    EXPECT_EQ(ReadClassesRoot("ComTest.Sample.1"), "Sample Class");
    EXPECT_EQ(ReadClassesRoot("ComTest.Sample.1\\CLSID"), com::FormatGuid(CLSID_Sample));
    EXPECT_EQ(ReadClassesRoot("ComTest.Sample"), "Sample Class");
    EXPECT_EQ(ReadClassesRoot("ComTest.Sample\\CurVer"), "ComTest.Sample.1");
    EXPECT_EQ(ReadClassesRoot(clsid), "Sample Class");
    EXPECT_EQ(ReadClassesRoot(clsid, "AppID"), com::FormatGuid(APPID_Sample));
    EXPECT_EQ(ReadClassesRoot(clsid + "\\ProgID"), "ComTest.Sample.1");
    EXPECT_EQ(ReadClassesRoot(clsid + "\\VersionIndependentProgID"), "ComTest.Sample");
    EXPECT_EQ(ReadClassesRoot(clsid + "\\InprocServer32"), module);
    EXPECT_EQ(ReadClassesRoot(clsid + "\\InprocServer32", "ThreadingModel"), "Free");
    EXPECT_EQ(ReadClassesRoot(clsid + "\\TypeLib"), com::FormatGuid(LIBID_SampleLib));
    // The key is opened, not read, because its presence alone is the mark and it need not have a
    // value.
    Key programmable;
    EXPECT_EQ(Store().OpenKey(Root::ClassesRoot, clsid + "\\Programmable", programmable), Status::Ok);
    EXPECT_EQ(ReadClassesRoot(helper + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(ReadClassesRoot(helper + "\\AuxUserType\\2"), "Sample");
    EXPECT_EQ(ReadClassesRoot(helper + "\\AuxUserType\\3"), "Sample helper class");
    // The helper's description leaves this key out. ReadClassesRoot turns a failed read into the
    // text "<missing>".
    EXPECT_EQ(ReadClassesRoot(helper + "\\Programmable"), "<missing>");
    // The last part is the major and minor version, 1 and 0. Below it the language 0x409 appears
    // as 409.
    const std::string typelib = "TypeLib\\" + com::FormatGuid(LIBID_SampleLib) + "\\1.0";
    EXPECT_EQ(ReadClassesRoot(typelib), "ComTest 1.0 Type Library");
    EXPECT_EQ(ReadClassesRoot(typelib + "\\409\\linux64"), module);
    const std::string iface = "Interface\\" + com::FormatGuid(ISample::iid);
    EXPECT_EQ(ReadClassesRoot(iface), "ISample");
    EXPECT_EQ(ReadClassesRoot(iface + "\\TypeLib"), com::FormatGuid(LIBID_SampleLib));
    EXPECT_EQ(ReadClassesRoot(iface + "\\TypeLib", "Version"), "1.0");
    EXPECT_EQ(ReadClassesRoot("Interface\\" + com::FormatGuid(_ISampleEvents::iid)), "_ISampleEvents");
    EXPECT_EQ(ReadClassesRoot("AppID\\" + com::FormatGuid(APPID_Sample)), "ComTest");
    EXPECT_EQ(ReadClassesRoot("AppID\\ComTest.DLL", "AppID"), com::FormatGuid(APPID_Sample));

    ASSERT_EQ(unreg(), S_OK);
    EXPECT_EQ(sample::DumpClassesRoot(), before) << "round " << round;
    EXPECT_EQ(unreg(), S_OK) << "unregistering what is gone succeeds";
  }

  // A program identifier taken over by another class stays with it.
  ASSERT_EQ(reg(), S_OK);
  // Points the version-independent name at a different class, as a later installation could.
  // Unregistering must then compare the stored class with its own before deleting.
  ASSERT_EQ(WriteString(Root::ClassesRoot, "ComTest.Sample\\CLSID", "", "{00000000-1111-2222-3333-444444444444}"),
            Status::Ok);
  ASSERT_EQ(unreg(), S_OK);
  EXPECT_EQ(ReadClassesRoot("ComTest.Sample\\CLSID"), "{00000000-1111-2222-3333-444444444444}");
  // The key that was rightly kept is removed by hand, so that the dump can match the first one
  // again.
  EXPECT_EQ(Store().DeleteTree(Root::ClassesRoot, "ComTest.Sample"), Status::Ok);
  EXPECT_EQ(sample::DumpClassesRoot(), before);
  dlclose(host);
}

// The sets must be equal, so an additional exported function fails the test just as a missing one
// does.
TEST(Server, ExportsOnlyTheFourEntryPoints) {
  EXPECT_EQ(com_test::ExportedFunctions(SAMPLE_SERVER_PATH),
            (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"}));
}

// Expects -1 from the check of both descriptions, then pins the numbering. The dual interface
// starts at 0x60020000, while events count from 1, so position 1 has identifier 2, DISPID_OnData.
TEST(Description, MatchesTheVirtualFunctions) {
  EXPECT_EQ(com::CheckDescription(kSampleDesc), -1);
  EXPECT_EQ(com::CheckDescription(kSampleEventsDesc), -1);
  EXPECT_EQ(kSampleDesc.DispidOf(0), 0x60020000);
  EXPECT_EQ(kSampleEventsDesc.DispidOf(1), DISPID_OnData);
}

using Activation = sample::ServerTest;

TEST_F(Activation, CreatesByClassAndByProgramIdentifier) {
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"ComTest.Sample.1", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Sample);
  // Cleared so that the answer to the previous lookup cannot pass for this one.
  clsid = {};
  EXPECT_EQ(CLSIDFromProgID(u"comtest.sample", &clsid), S_OK);  // names without regard to case
  EXPECT_EQ(clsid, CLSID_Sample);
  // A name that only says which version is current.
  ASSERT_EQ(corvane::registry::WriteString(corvane::registry::Root::ClassesRoot, "ComTest.Alias\\CurVer", "",
                                           "ComTest.Sample.1"),
            corvane::registry::Status::Ok);
  clsid = {};
  // The alias has no CLSID key of its own. The lookup has to follow CurVer to ComTest.Sample.1 and
  // take the class from there.
  EXPECT_EQ(CLSIDFromProgID(u"ComTest.Alias", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Sample);
  EXPECT_EQ(corvane::registry::Store().DeleteTree(corvane::registry::Root::ClassesRoot, "ComTest.Alias"),
            corvane::registry::Status::Ok);
  EXPECT_EQ(CLSIDFromProgID(u"ComTest.Nothing", &clsid), CO_E_CLASSSTRING);

  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_Sample, &progId), S_OK);
  EXPECT_EQ(std::u16string_view(progId), u"ComTest.Sample.1");
  // The string was allocated for the caller, who has to free it with the task allocator.
  CoTaskMemFree(progId);
  EXPECT_EQ(ProgIDFromCLSID(GUID_NULL, &progId), REGDB_E_CLASSNOTREG);

  // Both identities are served by the same implementation, so the same call must work on either.
  for (const CLSID& c : {CLSID_Sample, CLSID_SampleHelper}) {
    com::ComPtr<ISample> s;
    ASSERT_EQ(CoCreateInstance(c, nullptr, CLSCTX_ALL, ISample::iid, s.PutVoid()), S_OK);
    LONG sum = 0;
    EXPECT_EQ(s->Add(2, 3, &sum), S_OK);
    EXPECT_EQ(sum, 5);
  }
  // Starts as a non-null value, so the check below proves that a failed creation clears the
  // pointer.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(GUID_NULL, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(out, nullptr);
  // The class is registered with an in-process server alone, so asking for a local server finds
  // nothing.
  EXPECT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
  // IClassFactory belongs to the class object, not to the objects it makes. The class is found,
  // but the interface is not.
  EXPECT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &out), E_NOINTERFACE);
}

// Sends one unknown class through three different server paths and expects a distinct error for
// each, so a caller can tell a missing file, a library without the entry point and a server
// without the class apart.
TEST_F(Activation, ReportsServersThatCannotBeLoaded) {
  using namespace corvane::registry;
  const CLSID missing{0x5A3E0C20, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
  const std::string key = "CLSID\\" + com::FormatGuid(missing) + "\\InprocServer32";
  ASSERT_EQ(WriteString(Root::ClassesRoot, key, "", "/nonexistent/libnothing.so"), Status::Ok);
  void* out = nullptr;
  EXPECT_EQ(CoCreateInstance(missing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CO_E_DLLNOTFOUND);
  // A library that is no server (it lacks DllGetClassObject).
  ASSERT_EQ(WriteString(Root::ClassesRoot, key, "", com::ModulePath(reinterpret_cast<const void*>(&SysAllocString))),
            Status::Ok);
  EXPECT_EQ(CoCreateInstance(missing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CO_E_ERRORINDLL);
  // A class the server does not know.
  ASSERT_EQ(WriteString(Root::ClassesRoot, key, "", SAMPLE_SERVER_PATH), Status::Ok);
  EXPECT_EQ(CoCreateInstance(missing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CLASS_E_CLASSNOTAVAILABLE);
  // Deletes the whole class key, not just InprocServer32, so nothing of it remains for later
  // tests.
  EXPECT_EQ(Store().DeleteTree(Root::ClassesRoot, "CLSID\\" + com::FormatGuid(missing)), Status::Ok);
}

TEST_F(Activation, FollowsTheIdentityRules) {
  com::ComPtr<ISample> s = Create();
  ASSERT_TRUE(s);
  com::ComPtr<IUnknown> u1, u2;
  com::ComPtr<IDispatch> d;
  com::ComPtr<ISupportErrorInfo> e;
  com::ComPtr<IConnectionPointContainer> cpc;
  // The two IUnknown pointers are fetched by different routes, u1 from ISample and u2 from the
  // connection point container. Those are separate bases at different addresses, so equality is
  // not given by the layout.
  ASSERT_EQ(s.As(u1), S_OK);
  ASSERT_EQ(s.As(d), S_OK);
  ASSERT_EQ(s.As(e), S_OK);
  ASSERT_EQ(s.As(cpc), S_OK);
  ASSERT_EQ(cpc.As(u2), S_OK);
  EXPECT_EQ(u1.Get(), u2.Get()) << "one IUnknown from every interface";
  EXPECT_EQ(static_cast<void*>(d.Get()), static_cast<void*>(s.Get())) << "the dual interface is the IDispatch";
  // Symmetric, reflexive and transitive.
  com::ComPtr<ISample> back;
  // Goes back from ISupportErrorInfo to ISample, which must lead to the pointer the test began
  // with.
  EXPECT_EQ(e.As(back), S_OK);
  EXPECT_EQ(back.Get(), s.Get());
  com::ComPtr<IClassFactory> none;
  EXPECT_EQ(s.As(none), E_NOINTERFACE);
  EXPECT_FALSE(none);
  EXPECT_EQ(s->QueryInterface(ISample::iid, nullptr), E_POINTER);

  // Error information is promised for ISample, the interface named in the class, and not for its
  // base IDispatch.
  EXPECT_EQ(e->InterfaceSupportsErrorInfo(ISample::iid), S_OK);
  EXPECT_EQ(e->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);

  // Reference counts are the object's, whichever interface counts.
  const ULONG afterAdd = d->AddRef();
  EXPECT_EQ(s->Release(), afterAdd - 1);
}

// An outer object that aggregates a sample and exposes its ISample as its own.
class Outer final : public IUnknown {
 public:
  // Answers IUnknown itself, passes ISample and IDispatch on to the inner object, and refuses the
  // rest. This short list decides what a client of the aggregate can reach.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    if (iid == ISample::iid || iid == IID_IDispatch) return inner->QueryInterface(iid, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++count; }
  ULONG Release() override { return --count; }  // lives on the test's stack
  // Starts at 1 for the test itself, so the count reads 1 whenever no client holds an interface.
  std::atomic<ULONG> count{1};
  // Holds the inner object's own IUnknown, the one pointer whose queries do not come back to the
  // outer object.
  com::ComPtr<IUnknown> inner;
};

TEST_F(Activation, AggregatesUnderAnOuterObject) {
  Outer outer;
  void* refused = nullptr;
  // With an outer object, IUnknown is the one interface that may be asked for at creation. The
  // outer needs the inner's own unknown to control its lifetime.
  EXPECT_EQ(CoCreateInstance(CLSID_Sample, &outer, CLSCTX_INPROC_SERVER, ISample::iid, &refused),
            CLASS_E_NOAGGREGATION);
  ASSERT_EQ(CoCreateInstance(CLSID_Sample, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, outer.inner.PutVoid()), S_OK);
  EXPECT_EQ(outer.count, 1u) << "making the inner object holds no reference on the outer";

  com::ComPtr<ISample> s;
  ASSERT_EQ(outer.QueryInterface(ISample::iid, s.PutVoid()), S_OK);
  EXPECT_EQ(outer.count, 2u) << "the inner's interfaces count on the outer";
  com::ComPtr<IUnknown> identity;
  ASSERT_EQ(s.As(identity), S_OK);
  EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(&outer)) << "the outer owns the identity";
  // The identity is the outer object itself, so this drops a reference on the outer and lets the
  // count return to 1 at the end.
  identity.Reset();
  // What the outer does not expose is not reachable through the inner's interfaces either.
  com::ComPtr<IConnectionPointContainer> cpc;
  // The query on the inner's ISample is delegated to the outer, whose QueryInterface does not know
  // this interface, although the inner object has it.
  EXPECT_EQ(s.As(cpc), E_NOINTERFACE);
  // The inner unknown answers for itself.
  com::ComPtr<IUnknown> innerSelf;
  ASSERT_EQ(outer.inner->QueryInterface(IID_IUnknown, innerSelf.PutVoid()), S_OK);
  EXPECT_EQ(innerSelf.Get(), outer.inner.Get());
  innerSelf.Reset();
  LONG sum = 0;
  EXPECT_EQ(s->Add(20, 22, &sum), S_OK);
  EXPECT_EQ(sum, 42);
  s.Reset();
  EXPECT_EQ(outer.count, 1u);
  // Releases the inner object while the outer one is still intact, as the inner refers back to it.
  outer.inner.Reset();
}

TEST_F(Activation, UnloadsTheServerWhenUnused) {
  // Clears what earlier tests left loaded. The count can reach 0 although the fixture holds the
  // library through dlopen, so it covers servers loaded by activation and not that handle.
  CoFreeUnusedLibraries();
  EXPECT_EQ(com::LoadedServerCount(), 0u);
  com::ComPtr<ISample> s = Create();
  ASSERT_TRUE(s);
  EXPECT_EQ(com::LoadedServerCount(), 1u);
  CoFreeUnusedLibraries();
  EXPECT_EQ(com::LoadedServerCount(), 1u) << "an object is alive";
  com::ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_Sample, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.PutVoid()), S_OK);
  // The lock is a hold separate from the factory pointer. Both have to be given up before the
  // server can go.
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  s.Reset();
  CoFreeUnusedLibraries();
  EXPECT_EQ(com::LoadedServerCount(), 1u) << "the factory and its lock keep it";
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();
  CoFreeUnusedLibraries();
  EXPECT_EQ(com::LoadedServerCount(), 0u);
  // And it loads again when asked.
  com::ComPtr<ISample> again = Create();
  ASSERT_TRUE(again);
  LONG sum = 0;
  EXPECT_EQ(again->Add(1, 1, &sum), S_OK);
  EXPECT_EQ(sum, 2);
}

// Four threads make 50 objects each, 200 in all, and have them call one shared object while
// unloading is attempted in between. No call may fail or give a wrong sum.
TEST_F(Activation, ObjectsAreFreeThreaded) {
  com::ComPtr<ISample> shared = Create();
  ASSERT_TRUE(shared);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        com::ComPtr<ISample> own = Create();
        // Takes a reference of its own on the shared object, so the count is also changed from
        // several threads at once.
        com::ComPtr<ISample> copy(shared.Get());
        LONG sum = 0;
        // Twice runs on the thread's own object and calls Add on the shared one. For t = 3 and i =
        // 49 the result must be 104.
        if (!own || FAILED(own->Twice(copy.Get(), t + i, &sum)) || sum != 2 * (t + i)) ++failures;
        // Asks for unloading while other threads may be creating objects or calling them. The
        // shared object lives throughout, so the server must stay loaded.
        if (i % 10 == 0) CoFreeUnusedLibraries();
      }
    });
  // The threads use shared and failures by reference, so they must finish before the result is
  // read and the locals go away.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures, 0);
}

TEST_F(Activation, GlobalInterfaceTableHandsObjectsToOtherThreads) {
  com::ComPtr<IGlobalInterfaceTable> git;
  ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                             git.PutVoid()),
            S_OK);
  com::ComPtr<IGlobalInterfaceTable> same;
  ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                             same.PutVoid()),
            S_OK);
  EXPECT_EQ(git.Get(), same.Get()) << "one table per process";

  // The cookie is the number that stands for the registered object. It is a plain value, so it can
  // be handed to another thread where the pointer is not.
  DWORD cookie = 0;
  {
    com::ComPtr<ISample> s = Create();
    ASSERT_EQ(git->RegisterInterfaceInGlobal(s.Get(), ISample::iid, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
  }  // the table's reference keeps the object
  LONG sum = 0;
  // A failed ASSERT in here leaves only the lambda. The sum then stays 0 and the check after the
  // join still fails the test.
  std::thread([&] {
    com::ComPtr<ISample> fetched;
    ASSERT_EQ(git->GetInterfaceFromGlobal(cookie, ISample::iid, fetched.PutVoid()), S_OK);
    fetched->Add(4, 5, &sum);
    com::ComPtr<IDispatch> asDispatch;
    // The object was registered as ISample, but the table can hand out another interface that the
    // object supports.
    EXPECT_EQ(git->GetInterfaceFromGlobal(cookie, IID_IDispatch, asDispatch.PutVoid()), S_OK);
  }).join();
  EXPECT_EQ(sum, 9);
  EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), S_OK);
  // A revoked cookie is no longer valid, neither for a second revocation nor for fetching the
  // object.
  EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
  void* out = nullptr;
  EXPECT_EQ(git->GetInterfaceFromGlobal(cookie, ISample::iid, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  CoFreeUnusedLibraries();
  EXPECT_EQ(com::LoadedServerCount(), 0u) << "revoking released the object";
}

}  // namespace
