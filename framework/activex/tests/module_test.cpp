// The module: registration writes exactly its keys and removes them again, all thirteen classes
// are created through activation with their interfaces, the descriptions match the virtual
// functions, and the server exports its four entry points only.
#include <set>
#include <sstream>

#include "OxaAxLibrary.h"
#include "ax_fixture.h"
#include "registry/registry.h"
#include "server_exports.h"

// Checks the built server against tables written out here: its registry entries, its exported
// functions, and its classes with their interfaces and event connections. kClasses drives the
// registry, creation and connection point checks, so a new class has to be added there. The
// registration test loads the library itself, the tests on AxTest create objects through
// activation, and the description test reads kOxadaqaxLibrary directly without loading the server.
COM_DEFINE_MODULE()

namespace oxadaqax_test {
namespace {

using namespace corvane::registry;

// The name is also the stem of the registered texts: "OxaTiming" gives the program identifiers
// "oxadaqax.OxaTiming" and "oxadaqax.OxaTiming.1" and the description "OxaTiming Class".
struct ClassRow {
  const char* name;
  const CLSID* clsid;
  const IID* iid;
};
// The order does not matter, as rows are matched by class identifier. A class left out here makes
// the registration test fail, because its keys then count as unexpected.
constexpr ClassRow kClasses[] = {
    {"OxaSession", &CLSID_OxaSession, &IOxaSession::iid},
    {"OxaDevice", &CLSID_OxaDevice, &IOxaDevice::iid},
    {"OxaTiming", &CLSID_OxaTiming, &IOxaTiming::iid},
    {"OxaTrigger", &CLSID_OxaTrigger, &IOxaTrigger::iid},
    {"OxaDataStream", &CLSID_OxaDataStream, &IOxaDataStream::iid},
    {"OxaAnalogRawReader", &CLSID_OxaAnalogRawReader, &IOxaAnalogRawReader::iid},
    {"OxaAnalogScaledReader", &CLSID_OxaAnalogScaledReader, &IOxaAnalogScaledReader::iid},
    {"OxaDigitalReader", &CLSID_OxaDigitalReader, &IOxaDigitalReader::iid},
    {"OxaCounterReader", &CLSID_OxaCounterReader, &IOxaCounterReader::iid},
    {"OxaAnalogRawWriter", &CLSID_OxaAnalogRawWriter, &IOxaAnalogRawWriter::iid},
    {"OxaAnalogScaledWriter", &CLSID_OxaAnalogScaledWriter, &IOxaAnalogScaledWriter::iid},
    {"OxaDigitalWriter", &CLSID_OxaDigitalWriter, &IOxaDigitalWriter::iid},
    {"OxaCounterWriter", &CLSID_OxaCounterWriter, &IOxaCounterWriter::iid},
};

// Returns a set, so later comparisons do not depend on the order of the dump. A newline at the end
// adds no empty element.
std::set<std::string> Lines(const std::string& dump) {
  std::set<std::string> out;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) out.insert(line);
  return out;
}

// The keys of the class and application scripts, as DumpTree lists them.
std::set<std::string> ScriptKeys(const std::string& module) {
  const std::string app = com::FormatGuid(APPID_oxadaqax);
  const std::string lib = com::FormatGuid(LIBID_oxadaqaxLib);
  // A key stands on a line of its own, its default value follows " []=", and a named value has its
  // name in the brackets.
  std::set<std::string> keys = {"\\AppID\\" + app, "\\AppID\\" + app + " []=oxadaqax", "\\AppID\\oxadaqax.DLL",
                                "\\AppID\\oxadaqax.DLL [AppID]=" + app};
  // Each class adds 23 lines: 4 for the versioned program identifier, 6 for the independent one
  // and 13 under its CLSID key. Thirteen classes and the 4 application lines make 303.
  for (const ClassRow& c : kClasses) {
    const std::string name = c.name, text = name + " Class", id = com::FormatGuid(*c.clsid);
    // The two identifiers refer to each other: the independent one names the versioned one in
    // CurVer, and the class key names both.
    const std::string versioned = "oxadaqax." + name + ".1", independent = "oxadaqax." + name;
    const std::string key = "\\CLSID\\" + id;
    keys.insert({"\\" + versioned, "\\" + versioned + " []=" + text, "\\" + versioned + "\\CLSID",
                 "\\" + versioned + "\\CLSID []=" + id, "\\" + independent, "\\" + independent + " []=" + text,
                 "\\" + independent + "\\CLSID", "\\" + independent + "\\CLSID []=" + id, "\\" + independent + "\\CurVer",
                 "\\" + independent + "\\CurVer []=" + versioned, key, key + " []=" + text, key + " [AppID]=" + app,
                 key + "\\ProgID", key + "\\ProgID []=" + versioned, key + "\\VersionIndependentProgID",
                 key + "\\VersionIndependentProgID []=" + independent, key + "\\Programmable", key + "\\InprocServer32",
                 key + "\\InprocServer32 []=" + module, key + "\\InprocServer32 [ThreadingModel]=Free", key + "\\TypeLib",
                 key + "\\TypeLib []=" + lib});
  }
  return keys;
}

// compare cuts the range at the end of `s`, so a text shorter than the prefix gives false and no
// out-of-range error: "\TypeLib" does not start with "\TypeLib\".
bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Registration runs outside the fixture: this test registers and unregisters itself.
TEST(Module, RegistrationWritesExactlyItsKeysAndRemovesThem) {
  // Created before the snapshot: otherwise registration would have to add these roots itself, and
  // they would turn up in `added`, where ScriptKeys does not list them.
  for (const char* root : {"CLSID", "AppID", "TypeLib", "Interface"}) {
    Key key;
    ASSERT_EQ(Store().CreateKey(Root::ClassesRoot, root, key), Status::Ok);
  }
  // A class that belongs to someone else. It is part of the snapshot, so unregistering must leave
  // it in place.
  ASSERT_EQ(WriteString(Root::ClassesRoot, "CLSID\\{00000000-1111-2222-3333-444444444444}", "", "Other"), Status::Ok);
  const std::string before = DumpTree(Root::ClassesRoot);

  // RTLD_NOW resolves every function while loading, so a missing symbol fails here and not in the
  // middle of a registration.
  void* server = dlopen(OXADAQAX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(server) << dlerror();
  auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(server, "DllRegisterServer"));
  auto unreg = reinterpret_cast<DllUnregisterServerFn>(dlsym(server, "DllUnregisterServer"));
  ASSERT_TRUE(reg && unreg);
  // Found from an address inside the loaded library, so it is the path of the very module whose
  // registration is tested.
  const std::string module = com::ModulePath(reinterpret_cast<const void*>(reg));
  const std::set<std::string> old = Lines(before);

  // The second round shows that unregistering leaves nothing behind that would hinder a new
  // registration.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(reg(), S_OK);
    std::set<std::string> added, typeLibrary;
    // Sorts the new lines into two groups: the type library and interface entries are checked one
    // by one below, while the rest must match exactly.
    for (const std::string& line : Lines(DumpTree(Root::ClassesRoot)))
      if (!old.count(line)) (StartsWith(line, "\\TypeLib\\") || StartsWith(line, "\\Interface\\") ? typeLibrary : added).insert(line);
    // Comparing whole sets catches a surplus key as well as a missing one.
    EXPECT_EQ(added, ScriptKeys(module));
    // The type library and the interfaces it describes (13 dual, 8 event interfaces).
    const std::string lib = "\\TypeLib\\" + com::FormatGuid(LIBID_oxadaqaxLib) + "\\1.0";
    EXPECT_TRUE(typeLibrary.count(lib + " []=oxadaqax 1.0 Type Library"));
    EXPECT_TRUE(typeLibrary.count(lib + "\\409\\linux64 []=" + module));
    for (const com::InterfaceDesc* i : oxadaqax::kOxadaqaxLibrary.interfaces)
      EXPECT_TRUE(typeLibrary.count("\\Interface\\" + com::FormatGuid(i->iid) + " []=" + i->name)) << i->name;
    EXPECT_EQ(oxadaqax::kOxadaqaxLibrary.interfaces.size(), 21u);

    ASSERT_EQ(unreg(), S_OK);
    // Compares the complete dump, so a single key left behind or removed too many fails.
    EXPECT_EQ(DumpTree(Root::ClassesRoot), before);
  }
  // Comes after the loop because `reg` and `unreg` point into the library.
  dlclose(server);
}

TEST(Module, DescriptionsMatchTheVirtualFunctions) {
  // The flag is part of the description and does not block activation:
  // EveryClassIsCreatedWithItsInterfaces creates the four children as well.
  std::size_t creatable = 0;
  for (const com::ClassDesc& c : oxadaqax::kOxadaqaxLibrary.classes) creatable += c.creatable ? 1 : 0;
  EXPECT_EQ(creatable, 9u) << "the four children are not creatable";
  EXPECT_EQ(oxadaqax::kOxadaqaxLibrary.enums.size(), 12u);
  // The counts for device, timing and trigger (29, 18 and 4) are the same as those given to
  // RunCases in the children tests, so a new method changes both places.
  const std::pair<const com::InterfaceDesc*, std::size_t> methods[] = {
      {&oxadaqax::kOxaSessionDesc, 24},          {&oxadaqax::kOxaDeviceDesc, 29},
      {&oxadaqax::kOxaTimingDesc, 18},           {&oxadaqax::kOxaTriggerDesc, 4},
      {&oxadaqax::kOxaDataStreamDesc, 29},       {&oxadaqax::kOxaAnalogRawReaderDesc, 9},
      {&oxadaqax::kOxaAnalogScaledReaderDesc, 5}, {&oxadaqax::kOxaDigitalReaderDesc, 9},
      {&oxadaqax::kOxaCounterReaderDesc, 9},     {&oxadaqax::kOxaAnalogRawWriterDesc, 5},
      {&oxadaqax::kOxaAnalogScaledWriterDesc, 3}, {&oxadaqax::kOxaDigitalWriterDesc, 5},
      {&oxadaqax::kOxaCounterWriterDesc, 5},
  };
  for (const auto& [desc, count] : methods) {
    EXPECT_EQ(com::CheckDescription(*desc), -1) << desc->name;
    EXPECT_EQ(desc->methods.size(), count) << desc->name;
    EXPECT_EQ(std::string(desc->help), std::string(desc->name) + " Interface");
  }
  for (const com::InterfaceDesc* i : oxadaqax::kOxadaqaxLibrary.interfaces) {
    // Event interfaces number their members from 1, so the one at index 1 has identifier 2. The
    // dual IOxaSession counts from 0x60020000 instead.
    if (i->kind == com::InterfaceKind::Dispinterface) {
      EXPECT_EQ(i->DispidOf(1), 2) << i->name;
    }
  }
}

TEST(Module, ExportsOnlyTheFourEntryPoints) {
  // Compared as a whole set, so an extra exported function fails just as a missing one does.
  EXPECT_EQ(com_test::ExportedFunctions(OXADAQAX_LIBRARY),
            (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"}));
}

using ModuleTest = AxTest;

TEST_F(ModuleTest, EveryClassIsCreatedWithItsInterfaces) {
  for (const ClassRow& c : kClasses) {
    SCOPED_TRACE(c.name);
    com::ComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC_SERVER, *c.iid, object.PutVoid()), S_OK);
    com::ComPtr<IDispatch> dispatch;
    EXPECT_EQ(object.As(dispatch), S_OK);
    com::ComPtr<ISupportErrorInfo> errors;
    ASSERT_EQ(object.As(errors), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(*c.iid), S_OK);
    // S_FALSE is itself a success code, so the exact value is compared; SUCCEEDED would not tell
    // the two answers apart.
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    com::ComPtr<IUnknown> other;
    // Asks for an interface the class must not have: IOxaTrigger, or IOxaTiming when the class is
    // the trigger itself.
    EXPECT_EQ(object.As(IOxaTrigger::iid == *c.iid ? IOxaTiming::iid : IOxaTrigger::iid, other.PutVoid()), E_NOINTERFACE);
    // Both the independent and the versioned identifier must lead to the same class.
    for (const char* suffix : {"", ".1"}) {
      CLSID byName{};
      EXPECT_EQ(CLSIDFromProgID(com::Utf8ToUtf16(std::string("oxadaqax.") + c.name + suffix).c_str(), &byName), S_OK);
      EXPECT_TRUE(byName == *c.clsid);
    }
  }
  // The pointers are declared inside the loop and have been released by now, so an object still
  // counted here was leaked by one of the steps above.
  EXPECT_EQ(Entry<DllCanUnloadNowFn>("DllCanUnloadNow")(), S_OK) << "no object left alive";
}

TEST_F(ModuleTest, DispatchIdentifiersFollowTheDeclarationOrder) {
  com::ComPtr<IOxaSession> session = NewSession();
  com::ComPtr<IDispatch> dispatch;
  ASSERT_EQ(session.As(dispatch), S_OK);
  // An identifier is 0x60020000 plus the position counted from zero: 0x60020017 is position 23,
  // the last of the 24 session methods. Inserting a method in the middle would shift the later
  // ones and break clients that stored the numbers. The lower-case entry shows that the lookup
  // ignores case.
  const std::pair<const char16_t*, DISPID> names[] = {
      {u"CreateAIChannel", 0x60020000}, {u"createtcchannel", 0x60020006}, {u"Start", 0x6002000D}, {u"CleanUp", 0x60020011},
      {u"GetNumberOfChannels", 0x60020017}};
  for (const auto& [name, id] : names) {
    LPOLESTR text = const_cast<LPOLESTR>(name);
    DISPID found = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &text, 1, 0x409, &found), S_OK);
    EXPECT_EQ(found, id);
  }
}

// Readers and writers offer one connection point, for their event interface; the other classes
// none.
TEST_F(ModuleTest, ReadersAndWritersOfferTheirEventInterface) {
  // The session and its four kinds of child are left out on purpose; a class not found here is
  // expected to have no connection points.
  const std::pair<const CLSID*, const IID*> events[] = {
      {&CLSID_OxaAnalogRawReader, &_IOxaAnalogRawReaderEvents::iid},
      {&CLSID_OxaAnalogScaledReader, &_IOxaAnalogScaledReaderEvents::iid},
      {&CLSID_OxaDigitalReader, &_IOxaDigitalReaderEvents::iid},
      {&CLSID_OxaCounterReader, &_IOxaCounterReaderEvents::iid},
      {&CLSID_OxaAnalogRawWriter, &_IOxaAnalogRawWriterEvents::iid},
      {&CLSID_OxaAnalogScaledWriter, &_IOxaAnalogScaledWriterEvents::iid},
      {&CLSID_OxaDigitalWriter, &_IOxaDigitalWriterEvents::iid},
      {&CLSID_OxaCounterWriter, &_IOxaCounterWriterEvents::iid},
  };
  for (const ClassRow& c : kClasses) {
    SCOPED_TRACE(c.name);
    com::ComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()), S_OK);
    // Stays null for a class without events, which selects the E_NOINTERFACE branch below.
    const IID* expected = nullptr;
    for (const auto& [clsid, iid] : events)
      if (*clsid == *c.clsid) expected = iid;
    com::ComPtr<IConnectionPointContainer> container;
    if (!expected) {
      // Such a class must not offer the container at all, not even an empty one.
      EXPECT_EQ(object->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()), E_NOINTERFACE);
      continue;
    }
    ASSERT_EQ(object->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()), S_OK);
    com::ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(*expected, point.Put()), S_OK);
    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(iid == *expected);
    // An interface that is not the event interface must be refused, so a container that returned
    // its single point for any identifier would fail here.
    EXPECT_EQ(container->FindConnectionPoint(IOxaSession::iid, point.Put()), CONNECT_E_NOCONNECTION);
  }
}

}  // namespace
}  // namespace oxadaqax_test
