// The adaptor object through the engine: creation, hardware information, opening devices,
// error texts and registration.
#include <cstdint>
#include <cstring>

#include <oxadaq/OxaDeviceEnumerator.h>
#include <oxadaq/OxaError.h>

#include "OxadaqmLibrary.h"
#include "adaptor_fixture.h"
#include "registry/registry.h"
#include "type_browsing.h"

namespace {

using com::Bstr;
using com::ComPtr;
using com::FormatGuid;
using com::Variant;
using oxadaqm::CLSID_OxadaqmAdapt;
using oxadaqm_test::AdaptorTest;

// The framework's own error number serves unchanged as the HRESULT: OpenDevice is expected to
// return it as it is, and TranslateError to turn it back into text.
constexpr HRESULT kNoDevice = OxaDaq::OXADAQ_ERR_DEVICE_NOT_FOUND;

// Flattens a text array in storage order. In a two-dimensional array the leftmost index runs
// fastest, so a rows-by-columns table comes out one whole column after another. A value of another
// type gives an empty list, which shows up as a failed comparison instead of a read through the
// wrong union member.
std::vector<std::string> Texts(const VARIANT& v) {
  std::vector<std::string> out;
  if (v.vt != (VT_ARRAY | VT_BSTR)) return out;
  com::SafeArrayData<BSTR> data(v.parray);
  for (std::size_t i = 0; i < com::ElementCount(v.parray); ++i) out.push_back(com::ToUtf8(data[i]));
  return out;
}

// The placeholder keeps a value of the wrong type from being read as a string pointer, and makes
// the mismatch visible in the failure message.
std::string Text(const VARIANT& v) { return v.vt == VT_BSTR ? com::ToUtf8(v.bstrVal) : "<not a text>"; }

// Any status but Ok reads as "<missing>", so an absent key and an absent value look the same to
// the tests. That is enough for them, as they ask only whether a text is there and what it says.
std::string ReadClassesRoot(const std::string& path, const std::string& name = "") {
  std::string text;
  if (corvane::registry::ReadString(corvane::registry::Root::ClassesRoot, path, name, text) !=
      corvane::registry::Status::Ok)
    return "<missing>";
  return text;
}

TEST_F(AdaptorTest, CreatedByProgramIdentifierAndByClassIdentity) {
  ComPtr<ImwAdaptor> byClass, byVersion;
  ASSERT_EQ(toolbox::CreateAdaptor(CLSID_OxadaqmAdapt, byClass), S_OK);
  // Written in lower case on purpose of the check: the identifier is registered as
  // "Oxadaqm.Adaptor.1", and the lookup must not depend on case.
  ASSERT_EQ(toolbox::CreateAdaptor("oxadaqm.adaptor.1", byVersion), S_OK);
  ComPtr<ImwAdaptor> none;
  // An unknown program identifier fails while the name is being resolved to a class, before any
  // object is asked for.
  EXPECT_EQ(toolbox::CreateAdaptor("Oxadaqm.NoSuch", none), CO_E_CLASSSTRING);
  // Device classes are not adaptors.
  EXPECT_EQ(toolbox::CreateAdaptor(oxadaqm::CLSID_OxadaqmAin, none), E_NOINTERFACE);
  Bstr text;
  // A call through the object made from the class identity shows that it works, beyond merely
  // having been created.
  EXPECT_EQ(byClass->TranslateError(kNoDevice, text.Put()), S_OK);
}

// Every board of the simulated driver, then every Corvane board, as the framework lists them.
TEST_F(AdaptorTest, HardwareInformationListsEveryFrameworkDeviceFieldByField) {
  std::vector<toolbox::Member> info;
  ASSERT_EQ(toolbox::ReadAdaptorInfo(adaptor.Get(), info), S_OK);
  std::vector<std::string> order;
  for (const auto& m : info) order.push_back(m.name);
  // Asserted, not just expected, because the checks below pick members by position, info[0] to
  // info[4].
  ASSERT_EQ(order, (std::vector<std::string>{"adaptorname", "adaptordllname", "boardnames", "objectconstructorname",
                                             "installedboardids"}));
  EXPECT_EQ(Text(info[0].value), "OxaDaq");
  EXPECT_EQ(Text(info[1].value), OXADAQM_LIBRARY);

  // One column each for analog input, analog output and digital I/O. A board without a subsystem
  // still adds an empty text to that column, so row i of every column belongs to ids[i].
  std::vector<std::string> names, ids, table[3];
  // The order of the drivers is part of the expectation: the lists are compared element by
  // element, so the adaptor must report the simulated boards before the Corvane ones.
  for (const char* driver : {"simu", "corvane"}) {
    const OxaDaq::COxaDeviceEnumerator e(driver, "");
    for (int i = 0; i < e.GetNumberOfDevices(); ++i) {
      const OxaDaq::COxaDevice* d = e.GetDevice(i);
      const std::string r = d->GetResourceName();
      names.push_back(d->GetDeviceName());
      ids.push_back(r);
      table[0].push_back(d->GetNumberOfAIChannels() ? "analoginput('OxaDaq'," + r + ")" : "");
      table[1].push_back(d->GetNumberOfAOChannels() ? "analogoutput('OxaDaq'," + r + ")" : "");
      // The sum is taken before the condition, so lines in either direction are enough for a
      // digital constructor.
      table[2].push_back(d->GetNumberOfDIChannels() + d->GetNumberOfDOChannels() ? "digitalio('OxaDaq'," + r + ")" : "");
    }
  }
  // Guards the fixed checks at the end, which use the first entry of each list, and keeps two
  // empty lists from passing as equal.
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(Texts(info[2].value), names);
  EXPECT_EQ(Texts(info[4].value), ids);
  // n rows by 3 columns, filled column by column.
  const VARIANT& constructors = info[3].value;
  ASSERT_EQ(constructors.vt, VT_ARRAY | VT_BSTR);
  ASSERT_EQ(SafeArrayGetDim(constructors.parray), 2u);
  // SafeArrayGetUBound counts dimensions from 1 and returns the last index, not the number of
  // elements. With indices starting at 0, three columns give 2, hence the + 1 below.
  LONG rows = 0, columns = 0;
  ASSERT_EQ(SafeArrayGetUBound(constructors.parray, 1, &rows), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(constructors.parray, 2, &columns), S_OK);
  EXPECT_EQ(rows + 1, static_cast<LONG>(ids.size()));
  EXPECT_EQ(columns + 1, 3);
  // For two boards A and B the expected sequence is input A, input B, output A, output B, digital
  // A, digital B, which is the order in which Texts walks the array.
  std::vector<std::string> byColumn;
  for (const auto& column : table) byColumn.insert(byColumn.end(), column.begin(), column.end());
  EXPECT_EQ(Texts(constructors), byColumn);

  // The boards every test machine has: simulated devices first, then Corvane ones.
  EXPECT_EQ(ids.front(), "simu://Dev0");
  EXPECT_EQ(table[0][0], "analoginput('OxaDaq',simu://Dev0)");
  EXPECT_EQ(table[1][0], "analogoutput('OxaDaq',simu://Dev0)");
  const auto corvane = std::find(ids.begin(), ids.end(), "corvane://Dev0");
  ASSERT_NE(corvane, ids.end());
  EXPECT_GT(corvane - ids.begin(), 0);
}

// The engine's container refuses a member: AdaptorInfo stops there with its result.
TEST_F(AdaptorTest, HardwareInformationStopsAtTheFirstRefusedMember) {
  toolbox::DeviceEngine engine;
  // The container holds "adaptordllname" as an enumerated property, which refuses the path.
  ASSERT_EQ(engine.DefineProperty("adaptordllname", Variant::I4(0)), S_OK);
  ComPtr<IEngineProperty> p;
  ASSERT_EQ(engine.Device()->GetMemberInterface(Bstr("adaptordllname").Get(), IEngineProperty::iid, p.PutVoid()), S_OK);
  ASSERT_EQ(p->AddEnumValue(0, Bstr("none").Get()), S_OK);
  // E_INVALIDARG is the property's own refusal, handed on by AdaptorInfo rather than swallowed or
  // replaced.
  EXPECT_EQ(adaptor->AdaptorInfo(engine.Device()), E_INVALIDARG);
  std::vector<toolbox::Member> members;
  ASSERT_EQ(toolbox::ReadMembers(engine.Device(), members), S_OK);
  ASSERT_EQ(members.size(), 1u);  // adaptorname only
  EXPECT_EQ(members[0].name, "adaptorname");
  EXPECT_EQ(adaptor->AdaptorInfo(nullptr), E_POINTER);
}

TEST_F(AdaptorTest, OpenDeviceRefusals) {
  // 7 characters of prefix and 200 of name, 207 in all. The expected result is an error of its
  // own, since a shortened name could mean a different device.
  const std::string longName = "simu://" + std::string(200, 'x');
  // One refused call: the parameters given to OpenDevice, the interface asked for and the exact
  // result. Where the interface is at fault the parameter names an existing device, so that only
  // one thing is wrong.
  struct Case {
    const char* what;
    std::vector<Variant> params;
    IID iid;
    HRESULT expected;
  } cases[] = {
      {"punctuation first", {Variant::Str("#1")}, ImwInput::iid, kNoDevice},
      {"a simulated device that does not exist", {Variant::R8(9)}, ImwInput::iid, kNoDevice},
      {"no parameter names no device", {}, ImwInput::iid, kNoDevice},
      {"not a resource", {Variant::Str("Dev0")}, ImwInput::iid, kNoDevice},
      {"an unknown driver", {Variant::Str("nodriver://Dev0")}, ImwInput::iid, OxaDaq::OXADAQ_ERR_DRIVER_NOT_FOUND},
      {"a resource string that would have to be cut", {Variant::Str(longName)}, ImwInput::iid, OxaDaq::OXADAQ_ERR_BAD_RESOURCE},
      {"no device interface", {Variant::R8(0)}, ImwAdaptor::iid, E_FAIL},
      {"an array", {Variant::Array(SafeArrayCreateVector(VT_R8, 0, 2), VT_R8)}, ImwInput::iid, DISP_E_TYPEMISMATCH},
  };
  for (Case& c : cases) {
    // A new engine for each case, so that an opened device found afterwards can only come from
    // this call.
    toolbox::DeviceEngine engine;
    EXPECT_EQ(engine.Open(adaptor.Get(), c.iid, c.params), c.expected) << c.what;
    EXPECT_FALSE(engine.OpenedDevice()) << c.what;
  }
  toolbox::DeviceEngine engine;
  void** none = nullptr;
  // The place for the result is itself null here. The call also passes no parameters, which alone
  // would give kNoDevice, so E_POINTER shows that the missing result pointer takes precedence.
  EXPECT_EQ(adaptor->OpenDevice(ImwInput::iid, 0, nullptr, IDaqEngine::iid, engine.Object(), none), E_POINTER);
  // No object is left behind by a refusal: only the adaptor keeps the module.
  adaptor.Reset();
  EXPECT_EQ(Entry<DllCanUnloadNowFn>("DllCanUnloadNow")(), S_OK);
}

TEST_F(AdaptorTest, OpenDeviceWithTwoParametersReportsTheConstructorError) {
  toolbox::DeviceEngine engine;
  // DISP_E_EXCEPTION says only that details are in the thread's error object, so the text and
  // source are checked there.
  EXPECT_EQ(engine.Open(adaptor.Get(), ImwInput::iid, {Variant::R8(0), Variant::R8(1)}), DISP_E_EXCEPTION);
  ComPtr<IErrorInfo> error;
  // GetErrorInfo hands over the calling thread's error object and clears it. It must therefore
  // follow the failing call on the same thread, and a second call would find nothing.
  ASSERT_EQ(GetErrorInfo(0, error.Put()), S_OK);
  Bstr description, source;
  ASSERT_EQ(error->GetDescription(description.Put()), S_OK);
  ASSERT_EQ(error->GetSource(source.Put()), S_OK);
  EXPECT_EQ(description.Utf8(), "Too many input arguments to OXADAQ constructor.");
  EXPECT_EQ(source.Utf8(), "Oxadaqm.Adaptor.1");
}

TEST_F(AdaptorTest, OpenDeviceBindsEachSubsystemToTheEngine) {
  // The parameter forms a device can be named by: a number or a text of digits picks a simulated
  // board by its index, while a full resource string is taken as it stands.
  struct Case {
    Variant param;
    IID iid;
  } cases[] = {
      {Variant::R8(0), ImwInput::iid},           // simu://Dev0
      {Variant::Str("0"), ImwOutput::iid},       // simu://Dev0
      {Variant::I4(2), ImwDIO::iid},             // simu://Dev2
      {Variant::Str("corvane://Dev0"), ImwInput::iid},
  };
  for (Case& c : cases) {
    toolbox::DeviceEngine engine;
    // Must come before Open, because the device looks the property up while it binds to the
    // engine; the last case of this test shows the failure without it.
    ASSERT_EQ(engine.DefineProperty("SampleRate", Variant::R8(1000)), S_OK);
    ASSERT_EQ(engine.Open(adaptor.Get(), c.iid, {c.param}), S_OK) << Text(c.param);
    ASSERT_TRUE(engine.OpenedDevice());
    ComPtr<IUnknown> asked;
    EXPECT_EQ(engine.OpenedDevice()->QueryInterface(c.iid, asked.PutVoid()), S_OK);
    // The handle's code is a small index, never an address.
    ComPtr<IEngineProperty> rate;
    ASSERT_EQ(engine.Device()->GetMemberInterface(Bstr("SampleRate").Get(), IEngineProperty::iid, rate.PutVoid()), S_OK);
    LONG code = 0;
    ASSERT_EQ(rate->GetUserCode(&code), S_OK);
    // Were a pointer stored as the code, it would not fit the 32 bits of a LONG on a 64-bit
    // platform.
    EXPECT_EQ(code, 1);
    // Setting the property after the device is bound shows that the new rate is also accepted by
    // the device.
    EXPECT_EQ(engine.Set("SampleRate", Variant::R8(500)), S_OK);
  }
  // Without the engine's SampleRate the device cannot bind, and it goes again.
  toolbox::DeviceEngine bare;
  // The same device opens in the first case above, so the missing property is the only difference.
  EXPECT_EQ(bare.Open(adaptor.Get(), ImwInput::iid, {Variant::R8(0)}), DISP_E_MEMBERNOTFOUND);
  EXPECT_FALSE(bare.OpenedDevice());
}

TEST_F(AdaptorTest, TranslateErrorOfKnownAndUnknownCodes) {
  // The result is not simply S_OK on success: for a system message it is the length of the text,
  // 17 for "Unspecified error". That is positive, so SUCCEEDED still holds while a comparison with
  // S_OK does not. A code without any text gives S_OK and an empty string. In 0x80040066 the low
  // word 0x66 is 102, the number of the module's string.
  struct Case {
    HRESULT code;
    HRESULT result;
    std::string text;
  } cases[] = {
      {kNoDevice, S_OK, "OxaDaq: The specified device doesn't exist"},
      {static_cast<HRESULT>(0x80040066u), S_OK, "Oxadaq"},  // the module's own string 102
      {E_FAIL, 17, "Unspecified error"},                    // the system's message, its length
      {static_cast<HRESULT>(0x802900FFu), S_OK, ""},        // nobody knows it
      {OxaDaq::OXADAQ_ERR_UNKNOWN, S_OK, ""},
  };
  for (const Case& c : cases) {
    Bstr text;
    EXPECT_EQ(adaptor->TranslateError(c.code, text.Put()), c.result) << std::hex << c.code;
    EXPECT_EQ(text.Utf8(), c.text) << std::hex << c.code;
  }
  Bstr text;
  ASSERT_EQ(adaptor->TranslateError(OxaDaq::OXADAQ_ERR_DRIVER_NOT_FOUND, text.Put()), S_OK);
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix.
  EXPECT_EQ(text.Utf8().rfind("OxaDaq: ", 0), 0u);
  // The prefix "OxaDaq: " is 8 characters long, so more than 8 means that a message follows it.
  EXPECT_GT(text.Length(), 8u);
  EXPECT_EQ(adaptor->TranslateError(kNoDevice, nullptr), E_POINTER);
}

// The registered type library as a client browses it: its records, its enumeration and the help
// strings of its methods, from the server the registration names.
TEST_F(AdaptorTest, TheTypeLibraryDescribesTheEnginesRecordsAndEnumeration) {
  ComPtr<ITypeLib> library;
  ASSERT_EQ(LoadRegTypeLib(oxadaqm::LIBID_OxadaqmLib, 1, 0, 0, library.Put()), S_OK);
  ASSERT_TRUE(library);
  Bstr name, doc;
  // Index -1 asks for the documentation of the library itself instead of one of its types.
  ASSERT_EQ(library->GetDocumentation(-1, name.Put(), doc.Put(), nullptr, nullptr), S_OK);
  EXPECT_EQ(name.Utf8(), "OxadaqmLib");
  EXPECT_EQ(doc.Utf8(), "oxadaqm 1.0 Type Library");
  // Looks a type up by name and kind together and stops at the first match. If there is none the
  // returned pointer is empty, which each caller asserts against before using it.
  const auto find = [&](const char* wanted, TYPEKIND kind) {
    ComPtr<ITypeInfo> info;
    for (UINT i = 0; i < library->GetTypeInfoCount() && !info; ++i) {
      Bstr n;
      TYPEKIND k{};
      if (library->GetDocumentation(static_cast<INT>(i), n.Put(), nullptr, nullptr, nullptr) == S_OK && n.Utf8() == wanted &&
          library->GetTypeInfoType(i, &k) == S_OK && k == kind) {
        EXPECT_EQ(library->GetTypeInfo(i, info.Put()), S_OK);
      }
    }
    return info;
  };
  // One member of a record as the library lays it out. The pointee is VT_EMPTY unless the member
  // is a pointer, and the offset is in bytes from the start of the record.
  struct Field {
    std::string name;
    VARTYPE vt;
    VARTYPE pointee;
    ULONG offset;
  };
  // Reads a record's members in declaration order and its total size. On failure it returns early
  // with what it has, because ASSERT macros cannot be used in a function that returns a value.
  // Each description belongs to the type info and has to be given back to it.
  const auto fields = [](ITypeInfo* info, ULONG& size) {
    std::vector<Field> out;
    TYPEATTR* attr = nullptr;
    if (info->GetTypeAttr(&attr) != S_OK) return out;
    size = attr->cbSizeInstance;
    for (UINT i = 0; i < attr->cVars; ++i) {
      VARDESC* var = nullptr;
      if (info->GetVarDesc(i, &var) != S_OK) continue;
      Bstr n;
      UINT got = 0;
      EXPECT_EQ(info->GetNames(var->memid, n.Put(), 1, &got), S_OK);
      EXPECT_EQ(var->varkind, VAR_PERINSTANCE);
      const TYPEDESC& t = var->elemdescVar.tdesc;
      // The pointed-to type shares a union with other data and is valid only for VT_PTR, hence the
      // test first. Everything is copied out before the description is released.
      out.push_back({n.Utf8(), t.vt, t.vt == VT_PTR ? t.lptdesc->vt : VARTYPE{VT_EMPTY}, var->oInst});
      info->ReleaseVarDesc(var);
    }
    info->ReleaseTypeAttr(attr);
    return out;
  };
  // A differing count is reported without ending the comparison, which goes on over the shorter
  // length so that the first wrong member is named as well.
  const auto same = [](const std::vector<Field>& got, const std::vector<Field>& expected) {
    EXPECT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
      EXPECT_EQ(got[i].name, expected[i].name) << i;
      EXPECT_EQ(got[i].vt, expected[i].vt) << expected[i].name;
      EXPECT_EQ(got[i].pointee, expected[i].pointee) << expected[i].name;
      EXPECT_EQ(got[i].offset, expected[i].offset) << expected[i].name;
    }
  };

  ComPtr<ITypeInfo> buffer = find("tagBUFFER", TKIND_RECORD);
  ASSERT_TRUE(buffer);
  ULONG size = 0;
  // The offsets follow 8-byte alignment: Reserved takes bytes 24 to 27, and the 64-bit StartPoint
  // moves on to 32 instead of 28. EndTime at 48 ends the record at 56.
  same(fields(buffer.Get(), size), {{"Size", VT_I4, VT_EMPTY, 0},        {"ValidPoints", VT_I4, VT_EMPTY, 4},
                                    {"ptr", VT_PTR, VT_UI1, 8},          {"dwAdaptorData", VT_UI4, VT_EMPTY, 16},
                                    {"Flags", VT_UI4, VT_EMPTY, 20},     {"Reserved", VT_UI4, VT_EMPTY, 24},
                                    {"StartPoint", VT_I8, VT_EMPTY, 32}, {"StartTime", VT_R8, VT_EMPTY, 40},
                                    {"EndTime", VT_R8, VT_EMPTY, 48}});
  // Compared with the C++ structure itself, so the described layout and the one the code is built
  // with cannot drift apart unnoticed.
  EXPECT_EQ(size, sizeof(BUFFER));
  ComPtr<ITypeInfo> channel = find("tagNESTABLEPROP", TKIND_RECORD);
  ASSERT_TRUE(channel);
  same(fields(channel.Get(), size), {{"StructSize", VT_I4, VT_EMPTY, 0}, {"Index", VT_I4, VT_EMPTY, 4},
                                     {"Type", VT_I4, VT_EMPTY, 8},       {"HwChan", VT_I4, VT_EMPTY, 12},
                                     {"Name", VT_BSTR, VT_EMPTY, 16},    {"extra", VT_PTR, VT_UI1, 24}});
  // The last pointer starts at 24 and takes 8 bytes. The four LONGs before Name fill 16 bytes, so
  // there is no padding.
  EXPECT_EQ(size, 32u);

  ComPtr<ITypeInfo> kinds = find("tagNESTABLEPROPTYPES", TKIND_ENUM);
  ASSERT_TRUE(kinds);
  std::vector<std::pair<std::string, LONG>> constants;
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(kinds->GetTypeAttr(&attr), S_OK);
  for (UINT i = 0; i < attr->cVars; ++i) {
    VARDESC* var = nullptr;
    ASSERT_EQ(kinds->GetVarDesc(i, &var), S_OK);
    Bstr n;
    ASSERT_EQ(kinds->GetDocumentation(var->memid, n.Put(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(var->varkind, VAR_CONST);
    // The value is owned by the variable's description, so it is copied before ReleaseVarDesc.
    constants.emplace_back(n.Utf8(), var->lpvarValue->lVal);
    kinds->ReleaseVarDesc(var);
  }
  kinds->ReleaseTypeAttr(attr);
  EXPECT_EQ(constants, (std::vector<std::pair<std::string, LONG>>{{"NPAICHANNEL", 0}, {"NPAOCHANNEL", 1}, {"NPDIGITALLINE", 2}}));

  // Every method's help string is "method " and its name, except one.
  const auto help = [&](const IID& iid, const char16_t* method) {
    ComPtr<ITypeInfo> info;
    if (library->GetTypeInfoOfGuid(iid, info.Put()) != S_OK) return std::string("<no type>");
    LPOLESTR names[] = {const_cast<LPOLESTR>(method)};
    MEMBERID id = MEMBERID_NIL;
    if (info->GetIDsOfNames(names, 1, &id) != S_OK) return std::string("<no member>");
    Bstr text;
    EXPECT_EQ(info->GetDocumentation(id, nullptr, text.Put(), nullptr, nullptr), S_OK);
    return text.Utf8();
  };
  EXPECT_EQ(help(IPropContainer::iid, u"EnumMembers"), "method EnumMembers not currently implemented");
  EXPECT_EQ(help(IPropContainer::iid, u"CreateProperty"), "method CreateProperty");
  EXPECT_EQ(help(ImwAdaptor::iid, u"OpenDevice"), "method OpenDevice");
  // ImwDIO has no method of this name in any case, so the lookup has to fail there although
  // IPropContainer has one.
  EXPECT_EQ(help(ImwDIO::iid, u"enummembers"), "<no member>");

  // The classes name their default interfaces, and the library keeps the server loaded.
  ComPtr<ITypeInfo> adapt;
  ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_OxadaqmAdapt, adapt.Put()), S_OK);
  HREFTYPE ref = 0;
  // A type reference has meaning only to the type info that gave it out, so the same object must
  // resolve it in the next step.
  ASSERT_EQ(adapt->GetRefTypeOfImplType(0, &ref), S_OK);
  ComPtr<ITypeInfo> implemented;
  ASSERT_EQ(adapt->GetRefTypeInfo(ref, implemented.Put()), S_OK);
  ASSERT_EQ(implemented->GetDocumentation(MEMBERID_NIL, name.Put(), nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(name.Utf8(), "ImwAdaptor");
  // With the adaptor gone, the type library and its type infos are all this test still holds of
  // the server, so S_FALSE below is due to them alone.
  adaptor.Reset();
  EXPECT_EQ(Entry<DllCanUnloadNowFn>("DllCanUnloadNow")(), S_FALSE);
  library.Reset();
  EXPECT_EQ(Entry<DllCanUnloadNowFn>("DllCanUnloadNow")(), S_FALSE);  // its type infos hold it
  // Each of the five type infos has to go before the server may unload; one left in place would
  // keep the last answer at S_FALSE.
  buffer.Reset();
  channel.Reset();
  kinds.Reset();
  adapt.Reset();
  implemented.Reset();
  EXPECT_EQ(Entry<DllCanUnloadNowFn>("DllCanUnloadNow")(), S_OK);

  ComPtr<ITypeLib> none;
  // Only version 1.0 is registered, and another major version must not be satisfied by it.
  EXPECT_EQ(LoadRegTypeLib(oxadaqm::LIBID_OxadaqmLib, 2, 0, 0, none.Put()), TYPE_E_LIBNOTREGISTERED);
}

// A vtable slot as the compiler lays it out: under the x86-64 ABI a pointer to a virtual member
// holds 1 + its byte offset in the table.
template <auto Fn>
SHORT OffsetOf() {
  // Mirrors the two words of a member function pointer: the encoded slot and the adjustment of the
  // object pointer. The size check below stops the build where the representation has another
  // size.
  struct {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  } raw;
  // A template argument has no address to copy from, so it goes into a variable first. The bytes
  // are then copied with memcpy, as reading them through a cast pointer would break the aliasing
  // rules.
  auto fn = Fn;
  static_assert(sizeof raw == sizeof fn);
  std::memcpy(&raw, &fn, sizeof raw);
  // AdaptorInfo is the fourth slot, at byte 3 * 8 = 24. Its pointer holds 25, and taking 1 away
  // gives back the 24 that the library must state.
  return static_cast<SHORT>(raw.ptr - 1);
}

// Only declared, so a function that does not fit the specialization below, such as one with
// another return type, fails to compile instead of giving a wrong count.
template <auto Fn>
struct ArityOf;
template <class I, class... A, HRESULT (I::*Fn)(A...)>
struct ArityOf<Fn> {
  // The object pointer is not part of the pack, which matches cParams in a function description:
  // GetStatus(LONGLONG*, LONG*) counts 2.
  static constexpr SHORT value = sizeof...(A);
};

// What the library is expected to say of one function: its name, its byte offset in the table and
// its number of parameters without the object itself.
struct Declared {
  const char* name;
  SHORT offset;
  SHORT params;
};
// A method as its C++ declaration has it.
template <auto Fn>
Declared Decl(const char* name) {
  return {name, OffsetOf<Fn>(), ArityOf<Fn>::value};
}

// Each interface as the library describes it: IUnknown-derived, no dispatch, and every function
// at the offset its C++ declaration has, so that a client calling through the described table
// lands on the method it names.
TEST_F(AdaptorTest, TheTypeLibraryDescribesEachInterfaceAtItsSlots) {
  // The functions are those an interface adds to IUnknown, in table order, since the loop compares
  // them by index. EnumMembers is written by hand because it has no C++ declaration to measure:
  // three slots of IUnknown and four of its own come before it, so it lies at 7 * 8 = 56.
  struct Interface {
    IID iid;
    const char* name;
    std::vector<Declared> functions;
  };
  const Interface interfaces[] = {
      {ImwAdaptor::iid, "ImwAdaptor",
       {Decl<&ImwAdaptor::AdaptorInfo>("AdaptorInfo"), Decl<&ImwAdaptor::OpenDevice>("OpenDevice"),
        Decl<&ImwAdaptor::TranslateError>("TranslateError")}},
      // EnumMembers: the engine's, after its four calls, and implemented nowhere.
      {IPropContainer::iid, "IPropContainer",
       {Decl<&IPropContainer::get_MemberValue>("get_MemberValue"),
        Decl<&IPropContainer::put_MemberValue>("put_MemberValue"),
        Decl<&IPropContainer::GetMemberInterface>("GetMemberInterface"),
        Decl<&IPropContainer::CreateProperty>("CreateProperty"),
        {"EnumMembers", 7 * 8, 0}}},
      {IEnumUnknown::iid, "IEnumUnknown",
       {Decl<&IEnumUnknown::Next>("Next"), Decl<&IEnumUnknown::Skip>("Skip"),
        Decl<&IEnumUnknown::Reset>("Reset"), Decl<&IEnumUnknown::Clone>("Clone")}},
      {ImwDevice::iid, "ImwDevice",
       {Decl<&ImwDevice::AllocBufferData>("AllocBufferData"),
        Decl<&ImwDevice::FreeBufferData>("FreeBufferData"),
        Decl<&ImwDevice::SetChannelProperty>("SetChannelProperty"),
        Decl<&ImwDevice::SetProperty>("SetProperty"),
        Decl<&ImwDevice::Start>("Start"),
        Decl<&ImwDevice::Stop>("Stop"),
        Decl<&ImwDevice::GetStatus>("GetStatus"),
        Decl<&ImwDevice::ChildChange>("ChildChange")}},
      {ImwInput::iid, "ImwInput",
       {Decl<&ImwInput::GetSingleValues>("GetSingleValues"), Decl<&ImwInput::PeekData>("PeekData"),
        Decl<&ImwInput::Trigger>("Trigger")}},
      {ImwOutput::iid, "ImwOutput",
       {Decl<&ImwOutput::PutSingleValues>("PutSingleValues"), Decl<&ImwOutput::Trigger>("Trigger")}},
      {ImwDIO::iid, "ImwDIO",
       {Decl<&ImwDIO::ReadValues>("ReadValues"), Decl<&ImwDIO::WriteValues>("WriteValues"),
        Decl<&ImwDIO::SetPortDirection>("SetPortDirection")}},
  };
  EXPECT_EQ(OffsetOf<&ImwAdaptor::AdaptorInfo>(), 3 * 8) << "the first slot after IUnknown's three";

  ComPtr<ITypeLib> library;
  // A specific locale here and the neutral one in the test before: the registered library has to
  // be found with either.
  ASSERT_EQ(LoadRegTypeLib(oxadaqm::LIBID_OxadaqmLib, 1, 0, 0x409, library.Put()), S_OK);
  for (const Interface& i : interfaces) {
    SCOPED_TRACE(i.name);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(library->GetTypeInfoOfGuid(i.iid, info.Put()), S_OK);
    EXPECT_EQ(com_test::NameOf(info.Get()), i.name);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    EXPECT_EQ(attr->wTypeFlags, 0) << "neither dual nor dispatchable";
    EXPECT_EQ(attr->cFuncs, i.functions.size());
    // The table size includes the three inherited slots although cFuncs does not. ImwDevice with 8
    // functions gives (3 + 8) * 8 = 88 bytes.
    EXPECT_EQ(attr->cbSizeVft, (3 + i.functions.size()) * 8);
    info->ReleaseTypeAttr(attr);
    // ImwInput, ImwOutput and ImwDIO too derive straight from IUnknown, not from ImwDevice, so
    // their own functions start at slot 3 and the device's calls need a QueryInterface.
    EXPECT_EQ(com_test::Implemented(info.Get()), (com_test::ImplementedList{{"IUnknown", 0}}));
    for (UINT k = 0; k < i.functions.size(); ++k) {
      FUNCDESC* f = nullptr;
      ASSERT_EQ(info->GetFuncDesc(k, &f), S_OK);
      EXPECT_EQ(com_test::NameOf(info.Get(), f->memid), i.functions[k].name);
      EXPECT_EQ(f->oVft, i.functions[k].offset) << i.functions[k].name;
      EXPECT_EQ(f->cParams, i.functions[k].params) << i.functions[k].name;
      EXPECT_EQ(f->funckind, FUNC_PUREVIRTUAL);
      EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_HRESULT);
      info->ReleaseFuncDesc(f);
    }
  }

  // The classes list their interfaces, default first; the analog input has two.
  const std::pair<CLSID, com_test::ImplementedList> classes[] = {
      {CLSID_OxadaqmAdapt, {{"ImwAdaptor", IMPLTYPEFLAG_FDEFAULT}}},
      {oxadaqm::CLSID_OxadaqmAin, {{"ImwDevice", IMPLTYPEFLAG_FDEFAULT}, {"ImwInput", 0}}},
      {oxadaqm::CLSID_OxadaqmAout, {{"ImwOutput", IMPLTYPEFLAG_FDEFAULT}}},
      {oxadaqm::CLSID_OxadaqmDIO, {{"ImwDIO", IMPLTYPEFLAG_FDEFAULT}}},
  };
  for (const auto& [clsid, expected] : classes) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(library->GetTypeInfoOfGuid(clsid, info.Put()), S_OK);
    EXPECT_EQ(com_test::Implemented(info.Get()), expected) << FormatGuid(clsid);
  }
  // The base's own functions come first in the table.
  ComPtr<ITypeInfo> device, base;
  HREFTYPE ref = 0;
  ASSERT_EQ(library->GetTypeInfoOfGuid(ImwDevice::iid, device.Put()), S_OK);
  // Implementation 0 is the base interface. Its functions are described there and not repeated in
  // ImwDevice, which is why Release has to be looked up through the reference.
  ASSERT_EQ(device->GetRefTypeOfImplType(0, &ref), S_OK);
  ASSERT_EQ(device->GetRefTypeInfo(ref, base.Put()), S_OK);
  FUNCDESC* release = nullptr;
  ASSERT_EQ(base->GetFuncDesc(2, &release), S_OK);
  EXPECT_EQ(com_test::NameOf(base.Get(), release->memid), "Release");
  EXPECT_EQ(release->oVft, 2 * 8);
  base->ReleaseFuncDesc(release);

  // Parameters are typed from the declarations, with their directions.
  FUNCDESC* status = nullptr;
  ASSERT_EQ(device->GetFuncDesc(6, &status), S_OK);  // GetStatus(LONGLONG* samples, LONG* running)
  ASSERT_EQ(status->cParams, 2);
  for (int k = 0; k < 2; ++k) {
    const ELEMDESC& p = status->lprgelemdescParam[k];
    EXPECT_EQ(p.tdesc.vt, VT_PTR);
    ASSERT_TRUE(p.tdesc.lptdesc);
    // Both parameters are pointers to a result, so the declared type is one level down: LONGLONG
    // is VT_I8 and LONG is VT_I4.
    EXPECT_EQ(p.tdesc.lptdesc->vt, k == 0 ? VT_I8 : VT_I4);
    EXPECT_EQ(p.paramdesc.wParamFlags, PARAMFLAG_FOUT);
  }
  // Room for the function's own name, which GetNames puts first, and its two parameters.
  BSTR names[3] = {};
  UINT named = 0;
  ASSERT_EQ(device->GetNames(status->memid, names, 3, &named), S_OK);
  ASSERT_EQ(named, 3u);
  EXPECT_EQ(com::ToUtf8(names[1]) + " " + com::ToUtf8(names[2]), "samples running");
  // The strings from GetNames belong to the caller, unlike the function description, which goes
  // back to the type info.
  for (BSTR n : names) SysFreeString(n);
  device->ReleaseFuncDesc(status);

  // A client calling through the described offset reaches the method it names.
  ComPtr<ITypeInfo> adaptorInfo;
  ASSERT_EQ(library->GetTypeInfoOfGuid(ImwAdaptor::iid, adaptorInfo.Put()), S_OK);
  FUNCDESC* translate = nullptr;
  ASSERT_EQ(adaptorInfo->GetFuncDesc(2, &translate), S_OK);
  using TranslateFn = HRESULT (*)(ImwAdaptor*, HRESULT, BSTR*);
  // The first word of an interface pointer's target is the address of its function table, as any
  // COM client relies on.
  void* const* table = *reinterpret_cast<void* const* const*>(adaptor.Get());
  // The described offset is in bytes and the table is indexed by pointers: TranslateError at 5 * 8
  // = 40 is entry 5. The object is passed explicitly as the first argument, as the function type
  // spells out.
  const auto call = reinterpret_cast<TranslateFn>(table[translate->oVft / 8]);
  adaptorInfo->ReleaseFuncDesc(translate);
  Bstr byTable, direct;
  EXPECT_EQ(call(adaptor.Get(), kNoDevice, byTable.Put()), S_OK);
  EXPECT_EQ(adaptor->TranslateError(kNoDevice, direct.Put()), S_OK);
  EXPECT_EQ(byTable.Utf8(), direct.Utf8());
  // Described as no dispatch, and none is served.
  ComPtr<IDispatch> dispatch;
  EXPECT_EQ(adaptor->QueryInterface(IID_IDispatch, dispatch.PutVoid()), E_NOINTERFACE);
}

TEST_F(AdaptorTest, RegistrationRoundTrip) {
  const std::string adapt = "CLSID\\" + FormatGuid(CLSID_OxadaqmAdapt);
  EXPECT_EQ(ReadClassesRoot("Oxadaqm.Adaptor"), "Oxadaqm Adaptor Class");
  EXPECT_EQ(ReadClassesRoot("Oxadaqm.Adaptor\\CurVer"), "Oxadaqm.Adaptor.1");
  EXPECT_EQ(ReadClassesRoot("Oxadaqm.Adaptor.1\\CLSID"), FormatGuid(CLSID_OxadaqmAdapt));
  EXPECT_EQ(ReadClassesRoot(adapt), "Oxadaqm Adaptor Class");
  EXPECT_EQ(ReadClassesRoot(adapt + "\\ProgID"), "Oxadaqm.Adaptor.1");
  EXPECT_EQ(ReadClassesRoot(adapt + "\\VersionIndependentProgID"), "Oxadaqm.Adaptor");
  EXPECT_EQ(ReadClassesRoot(adapt + "\\InprocServer32"), OXADAQM_LIBRARY);
  // Read from a named value of the key, while the server's path above is the text of the key
  // itself.
  EXPECT_EQ(ReadClassesRoot(adapt + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(ReadClassesRoot(adapt + "\\TypeLib"), FormatGuid(oxadaqm::LIBID_OxadaqmLib));
  EXPECT_EQ(ReadClassesRoot(adapt + "\\AuxUserType\\2"), "Oxadaq");
  EXPECT_EQ(ReadClassesRoot(adapt + "\\AuxUserType\\3"), "MATLAB Oxadaq DAQ Toolbox Adaptor class");
  const std::string dio = "CLSID\\" + FormatGuid(oxadaqm::CLSID_OxadaqmDIO);
  EXPECT_EQ(ReadClassesRoot(dio), "OxadaqmDIO Class");
  EXPECT_EQ(ReadClassesRoot("Oxadaqm.OxadaqmDIO\\CurVer"), "Oxadaqm.OxadaqmDIO.1");
  // The digital class is registered without these user-type texts, so they must stay specific to
  // the adaptor class.
  EXPECT_EQ(ReadClassesRoot(dio + "\\AuxUserType\\2"), "<missing>");
  const std::string typelib = "TypeLib\\" + FormatGuid(oxadaqm::LIBID_OxadaqmLib) + "\\1.0";
  EXPECT_EQ(ReadClassesRoot(typelib), "oxadaqm 1.0 Type Library");
  EXPECT_EQ(ReadClassesRoot("Interface\\" + FormatGuid(ImwDIO::iid)), "ImwDIO");

  adaptor.Reset();
  ASSERT_EQ(Entry<DllUnregisterServerFn>("DllUnregisterServer")(), S_OK);
  for (const std::string& gone : {std::string("Oxadaqm.Adaptor"), std::string("Oxadaqm.Adaptor.1"),
                                  std::string("Oxadaqm.OxadaqmAIn"), adapt, dio, typelib})
    EXPECT_EQ(ReadClassesRoot(gone), "<missing>") << gone;
  corvane::registry::Key root;
  // The shared parent key has to survive: unregistering may remove the server's own entries but
  // not the branch that other classes live in.
  EXPECT_EQ(corvane::registry::Store().OpenKey(corvane::registry::Root::ClassesRoot, "CLSID", root),
            corvane::registry::Status::Ok);
  ComPtr<ImwAdaptor> none;
  // The two ways of creating the adaptor fail at different stages: the name no longer resolves to
  // a class, while a known class identity is looked up and found to have no server.
  EXPECT_EQ(toolbox::CreateAdaptor("Oxadaqm.Adaptor", none), CO_E_CLASSSTRING);
  EXPECT_EQ(toolbox::CreateAdaptor(CLSID_OxadaqmAdapt, none), REGDB_E_CLASSNOTREG);

  // Registered again whole, over whatever is left.
  ASSERT_EQ(Entry<DllRegisterServerFn>("DllRegisterServer")(), S_OK);
  // The second call finds every key already there and must succeed all the same.
  ASSERT_EQ(Entry<DllRegisterServerFn>("DllRegisterServer")(), S_OK);
  EXPECT_EQ(ReadClassesRoot(adapt + "\\AuxUserType\\3"), "MATLAB Oxadaq DAQ Toolbox Adaptor class");
  // Leaves the server registered and the fixture holding an adaptor again, as SetUp left them.
  ASSERT_EQ(toolbox::CreateAdaptor("Oxadaqm.Adaptor", adaptor), S_OK);
}

}  // namespace
