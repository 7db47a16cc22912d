// The registered type library as a client browses it (LoadRegTypeLib, ITypeLib, ITypeInfo),
// and each object's IDispatch type information, which must agree with what GetIDsOfNames and
// Invoke answer.
#include <regex>
#include <string>
#include <utility>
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
  // The three locale IDs are neutral, US English and the user default. All of them must lead to
  // the same library, whose own locale stays 0x409 whichever one was asked for.
  for (LCID lcid : {0x0u, 0x409u, 0x400u}) {
    ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadRegTypeLib(LIBID_oxadaqaxLib, 1, 0, lcid, library.Put()), S_OK) << std::hex << lcid;
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attr), S_OK);
    EXPECT_TRUE(attr->guid == LIBID_oxadaqaxLib);
    EXPECT_EQ(attr->lcid, 0x409u);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    // The attribute block belongs to the type library and is handed back through its own release
    // call, so the values are compared before this line and the pointer is not used after it.
    library->ReleaseTLibAttr(attr);
  }
  // The major version has to match exactly when a registered library is looked up, so asking for
  // 2.0 fails even though 1.0 is registered.
  ComPtr<ITypeLib> none;
  EXPECT_EQ(LoadRegTypeLib(LIBID_oxadaqaxLib, 2, 0, 0x409, none.Put()), TYPE_E_LIBNOTREGISTERED);

  ComPtr<ITypeLib> library;
  ASSERT_EQ(LoadRegTypeLib(LIBID_oxadaqaxLib, 1, 0, 0x409, library.Put()), S_OK);
  Bstr name, doc;
  // Index -1 asks for the documentation of the library itself; an index from 0 upward would name
  // one of its types.
  ASSERT_EQ(library->GetDocumentation(-1, name.Put(), doc.Put(), nullptr, nullptr), S_OK);
  EXPECT_EQ(name.Utf8(), "oxadaqaxLib");
  EXPECT_EQ(doc.Utf8(), "oxadaqax 1.0 Type Library");
  // The terms add up to 46 type descriptions of all kinds. The total is fixed by hand, so a type
  // added to the library or taken from it has to be counted here as well.
  EXPECT_EQ(library->GetTypeInfoCount(), 12u + 21u + 13u);

  // The expectations come from the server's own class table, so a class added to that table is
  // checked here without a new entry in this test.
  for (const com::ClassDesc& c : oxadaqax::kOxadaqaxLibrary.classes) {
    SCOPED_TRACE(c.name);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(library->GetTypeInfoOfGuid(c.clsid, info.Put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    EXPECT_EQ((attr->wTypeFlags & TYPEFLAG_FCANCREATE) != 0, c.creatable);
    info->ReleaseTypeAttr(attr);
    // MEMBERID_NIL asks for the name and description of the type itself, not of one of its
    // members.
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.Put(), doc.Put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(name.Utf8(), c.name);
    EXPECT_EQ(doc.Utf8(), std::string(c.name) + " Class");
    // The comparison covers order as well as flags: the default interface first, then the event
    // interface if the class has one. Both carry the default flag, because a class has one default
    // among the interfaces it implements and another among those it calls. A class without events
    // must list exactly one entry.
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
  // Only the interface's own two events are counted; what it inherits from IDispatch shows up in
  // the implemented list checked below.
  EXPECT_EQ(attr->cFuncs, 2);
  events->ReleaseTypeAttr(attr);
  EXPECT_EQ(Implemented(events.Get()), (ImplementedList{{"IDispatch", 0}}));
  for (UINT i = 0; i < 2; ++i) {
    FUNCDESC* f = nullptr;
    ASSERT_EQ(events->GetFuncDesc(i, &f), S_OK);
    // Function indexes start at 0 but the event identifiers start at 1, so index 0 is member 1 and
    // index 1 is member 2.
    EXPECT_EQ(f->memid, static_cast<MEMBERID>(i + 1));
    EXPECT_EQ(f->funckind, FUNC_DISPATCH);
    BSTR names[2] = {};
    UINT count = 0;
    ASSERT_EQ(events->GetNames(f->memid, names, 2, &count), S_OK);
    // GetNames puts the method's name first and its parameters after it, so one event with one
    // parameter gives two strings. The caller owns both, which is why they are freed at the end of
    // each pass.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(com::ToUtf8(names[0]), i == 0 ? "OnDataReady16" : "OnDataReady32");
    EXPECT_EQ(com::ToUtf8(names[1]), "buffer");
    for (BSTR n : names) SysFreeString(n);
    events->ReleaseFuncDesc(f);
  }
}

// A parameter list in the short notation of the lists below, as a wrapper declares it: "out T name"
// is the return value, a T* marked so; "optional VARIANT* name" an input that may be left out;
// anything else an input. `int` and `long` are both 32-bit integers (VT_I4, "long").
std::string Declared(const std::string& listed) {
  // The type group is greedy and the name is the last word, so everything between the optional
  // prefix and the final space is the type. "optional VARIANT* transpose" splits into "optional ",
  // "VARIANT*" and "transpose". Without a prefix the first group is empty and the parameter counts
  // as an input.
  static const std::regex kParameter(R"(\s*(out |optional )?(.*) (\w+)\s*)");
  // The word boundaries limit the replacement to a whole "int", so a longer type name that merely
  // contains those letters is kept. It is applied to the type group only, never to the parameter's
  // name.
  static const std::regex kInt(R"(\bint\b)");
  std::string out;
  // An empty list never enters the loop and gives an empty string, which is the expected text for
  // a method without parameters.
  for (std::size_t from = 0; from < listed.size();) {
    // When no comma is left, find returns npos and the minimum turns it into the end of the text.
    // The next start is then one past the size, which ends the loop.
    const std::size_t comma = std::min(listed.find(',', from), listed.size());
    std::smatch m;
    const std::string parameter = listed.substr(from, comma - from);
    from = comma + 1;
    // A malformed entry is returned as text instead of being skipped, so the caller's comparison
    // fails and shows the entry that could not be read.
    if (!std::regex_match(parameter, m, kParameter)) return "<not a parameter: " + parameter + ">";
    const std::string type = std::regex_replace(m[2].str(), kInt, "long");
    if (!out.empty()) out += ", ";
    // Only an "out" entry gains a star here; input arrays are listed with theirs. "int numScans,
    // optional VARIANT* transpose, out SAFEARRAY(short) buffer" becomes "[in] long numScans, [in,
    // optional] VARIANT* transpose, [out, retval] SAFEARRAY(short)* buffer".
    if (m[1] == "out ") out += "[out, retval] " + type + "* ";
    else if (m[1] == "optional ") out += "[in, optional] " + type + " ";
    else out += "[in] " + type + " ";
    out += m[3].str();
  }
  return out;
}

using MethodList = std::vector<std::pair<std::string, std::string>>;  // name, parameters as listed

// Three reader interfaces share this list. The order of entries matters, because the test compares
// entry i with function i of the type description. It must also stay above kDualInterfaces, which
// copies it while the file's constants are initialized in order of definition.
const MethodList kRawReaderMethods = {
    {"SetDataStream", "IOxaDataStream** DataStream"},
    {"ReadSingleScan16", "out SAFEARRAY(short) buffer"},
    {"ReadSingleScan16Async", ""},
    {"ReadSingleScan32", "out SAFEARRAY(long) buffer"},
    {"ReadSingleScan32Async", ""},
    {"ReadMultipleScans16", "int numScans, optional VARIANT* transpose, out SAFEARRAY(short) buffer"},
    {"ReadMultipleScans16Async", "int numScans, optional VARIANT* transpose"},
    {"ReadMultipleScans32", "int numScans, optional VARIANT* transpose, out SAFEARRAY(long) buffer"},
    {"ReadMultipleScans32Async", "int numScans, optional VARIANT* transpose"},
};
// Here transpose comes last, after the array, while in the reader list it comes before it: a
// reader's array is the return value, and a return value has to be the final parameter.
const MethodList kRawWriterMethods = {
    {"SetDataStream", "IOxaDataStream** DataStream"},
    {"WriteSingleScan16", "SAFEARRAY(short)* buffer"},
    {"WriteSingleScan32", "SAFEARRAY(long)* buffer"},
    {"WriteMultipleScans16", "int numScans, SAFEARRAY(short)* buffer, optional VARIANT* transpose"},
    {"WriteMultipleScans32", "int numScans, SAFEARRAY(long)* buffer, optional VARIANT* transpose"},
};
// The device's getters, a group per quantity with one method per kind of subsystem.
MethodList DeviceMethods() {
  // The result has 29 entries in interface order: these three, then four groups of six, then the
  // two at the end.
  MethodList out = {
      {"GetDeviceName", "out BSTR name"}, {"GetSerialNumber", "out BSTR serialnumber"}, {"GetIndex", "out int index"}};
  // The # marks where the subsystem kind goes, so "GetNumberOf#Channels" with "AI" gives
  // "GetNumberOfAIChannels".
  const std::vector<std::pair<std::string, std::string>> groups = {{"GetNumberOf#Channels", "out int numChannels"},
                                                                   {"GetMax#Rate", "out int rate"},
                                                                   {"Get#Resolution", "out int resolution"},
                                                                   {"Get#DataSize", "out long datasize"}};
  // The quantity is the outer loop and the kind the inner one, so all six kinds of one quantity
  // stand together. GetMaxAIRate, for example, is entry 3 + 6 + 0 = 9. Swapping the loops would
  // keep the names but break the match by position.
  for (const auto& [pattern, parameters] : groups)
    for (const char* kind : {"AI", "AO", "DI", "DO", "CI", "CO"})
      out.emplace_back(std::regex_replace(pattern, std::regex("#"), kind), parameters);
  out.insert(out.end(), {{"IsAISimultaneous", "out int simultaneous"}, {"IsAOSimultaneous", "out int simultaneous"}});
  return out;
}

// Each list follows the order of the interface's functions, so a new method belongs at the
// position it has in the interface. The parameters are in the short notation that Declared
// expands.
const std::vector<std::pair<IID, MethodList>> kDualInterfaces = {
    {IOxaSession::iid,
     {{"CreateAIChannel", "BSTR resource, double min, double max, _tOxaAIChannelInputMode mode"},
      {"CreateAOChannel", "BSTR resource"},
      {"CreateDIChannel", "BSTR resource"},
      {"CreateDOChannel", "BSTR resource"},
      {"CreateCIChannel",
       "BSTR resource, _tOxaCounterSource src, _tOxaCounterMode mode, _tOxaCounterGate gate, int inverted"},
      {"CreateCOChannel",
       "BSTR resource, _tOxaCounterSource src, _tOxaCounterMode mode, _tOxaCounterGate gate, "
       "int tick1, int tick2, int inverted"},
      {"CreateTCChannel",
       "BSTR resource, double min, double max, _tOxaThermocoupleType tcType, "
       "_tOxaTemperatureScale tempScale, _tOxaColdJunctionCompensationType cjcType, "
       "double cjcConstant, BSTR cjcChannel, _tOxaAIChannelInputMode mode"},
      {"ConfigureTimingForSimpleIO", ""},
      {"ConfigureTimingForBufferedIO",
       "int samplePerChannel, _tOxaTimingClockSource clkSource, double rate, "
       "_tOxaDigitalEdge edge, _tOxaTimingDuration duration"},
      {"ConfigureTimingForEdgeDetection", "_tOxaDigitalEdge edge"},
      {"ConfigureTimingForTimeSequencing", "int samplePerChannel, _tOxaTimingDuration duration"},
      {"ConfigureStartDigitalTrigger", "_tOxaTriggerSource source, _tOxaDigitalEdge edge"},
      {"ConfigureStopDigitalTrigger", "_tOxaTriggerSource source, _tOxaDigitalEdge edge"},
      {"Start", ""},
      {"IsRunning", "out int running"},
      {"WaitUntilDone", "int timeout, out int done"},
      {"Stop", ""},
      {"CleanUp", ""},
      {"GetDevice", "out IOxaDevice* device"},
      {"GetTiming", "out IOxaTiming* Timing"},
      {"GetDataStream", "out IOxaDataStream* DataStream"},
      {"GetStartTrigger", "out IOxaTrigger* StartTrigger"},
      {"GetStopTrigger", "out IOxaTrigger* StopTrigger"},
      {"GetNumberOfChannels", "out int numChannels"}}},
    {IOxaDevice::iid, DeviceMethods()},
    {IOxaTiming::iid,
     {{"GetMode", "out _tOxaTimingMode mode"},
      {"SetMode", "_tOxaTimingMode mode"},
      {"GetConvertClockSource", "out _tOxaTimingClockSource src"},
      {"SetConvertClockSource", "_tOxaTimingClockSource src"},
      {"GetScanClockSource", "out _tOxaTimingClockSource src"},
      {"SetScanClockSource", "_tOxaTimingClockSource src"},
      {"GetConvertRate", "out double rate"},
      {"SetConvertRate", "double rate"},
      {"GetScanRate", "out double rate"},
      {"SetScanRate", "double rate"},
      {"GetConvertEdge", "out _tOxaDigitalEdge edge"},
      {"SetConvertEdge", "_tOxaDigitalEdge edge"},
      {"GetScanEdge", "out _tOxaDigitalEdge edge"},
      {"SetScanEdge", "_tOxaDigitalEdge edge"},
      {"GetDuration", "out _tOxaTimingDuration duration"},
      {"SetDuration", "_tOxaTimingDuration duration"},
      {"GetTimeout", "out int timeout"},
      {"SetTimeout", "int timeout"}}},
    {IOxaTrigger::iid,
     {{"GetTriggerSource", "out _tOxaTriggerSource src"},
      {"SetTriggerSource", "_tOxaTriggerSource src"},
      {"GetTriggerEdge", "out _tOxaDigitalEdge edge"},
      {"SetTriggerEdge", "_tOxaDigitalEdge edge"}}},
    {IOxaDataStream::iid,
     {{"GetNumberOfScans", "out int numScans"},
      {"SetNumberOfScans", "int numScans"},
      {"GetScanSize", "out int scanSize"},
      {"SetScanSize", "int scanSize"},
      {"GetSampleSize", "out int sampleSize"},
      {"GetNumberOfFrames", "out int numFrames"},
      {"SetNumberOfFrames", "int numFrames"},
      {"GetRegenerate", "out int regenerate"},
      {"SetRegenerate", "int regen"},
      {"GetOverUnderRun", "out int overUnderRun"},
      {"SetOverUnderRun", "int overUnderRun"},
      {"GetCurrentScan", "out int currentScan"},
      {"GetAvailableScans", "out int availScans"},
      {"GetTotalScans", "out int totalScans"},
      {"SetOffset", "int offset"},
      {"GetRelativeTo", "out int relativeto"},
      {"SetRelativeTo", "int relativeto"},
      {"ReadOneRawScan16", "out SAFEARRAY(short) buffer"},
      {"ReadOneRawScan32", "out SAFEARRAY(long) buffer"},
      {"ReadOneScaledScan", "out SAFEARRAY(double) buffer"},
      {"ReadMultipleRawScans16", "int numScans, optional VARIANT* transpose, out SAFEARRAY(short) buffer"},
      {"ReadMultipleRawScans32", "int numScans, optional VARIANT* transpose, out SAFEARRAY(long) buffer"},
      {"ReadMultipleScaledScans", "int numScans, optional VARIANT* transpose, out SAFEARRAY(double) buffer"},
      {"WriteOneRawScan16", "SAFEARRAY(short)* buffer"},
      {"WriteOneRawScan32", "SAFEARRAY(long)* buffer"},
      {"WriteOneScaledScan", "SAFEARRAY(double)* buffer"},
      {"WriteMultipleRawScans16", "int numScans, SAFEARRAY(short)* buffer, optional VARIANT* transpose"},
      {"WriteMultipleRawScans32", "int numScans, SAFEARRAY(long)* buffer, optional VARIANT* transpose"},
      {"WriteMultipleScaledScans", "int numScans, SAFEARRAY(double)* buffer, optional VARIANT* transpose"}}},
    {IOxaAnalogRawReader::iid, kRawReaderMethods},
    {IOxaDigitalReader::iid, kRawReaderMethods},
    {IOxaCounterReader::iid, kRawReaderMethods},
    {IOxaAnalogScaledReader::iid,
     {{"SetDataStream", "IOxaDataStream** DataStream"},
      {"ReadSingleScan", "out SAFEARRAY(double) buffer"},
      {"ReadSingleScanAsync", ""},
      {"ReadMultipleScans", "int numScans, optional VARIANT* transpose, out SAFEARRAY(double) buffer"},
      {"ReadMultipleScansAsync", "int numScans, optional VARIANT* transpose"}}},
    {IOxaAnalogRawWriter::iid, kRawWriterMethods},
    {IOxaDigitalWriter::iid, kRawWriterMethods},
    {IOxaCounterWriter::iid, kRawWriterMethods},
    {IOxaAnalogScaledWriter::iid,
     {{"SetDataStream", "IOxaDataStream** DataStream"},
      {"WriteSingleScan", "SAFEARRAY(double)* buffer"},
      {"WriteMultipleScans", "int numScans, SAFEARRAY(double)* buffer, optional VARIANT* transpose"}}},
};

// Each event takes one output array by pointer, its elements by the event's width.
const MethodList kReadyRaw = {{"OnDataReady16", "[out] SAFEARRAY(short)* buffer"},
                              {"OnDataReady32", "[out] SAFEARRAY(long)* buffer"}};
// Event parameters are written in the final notation and compared as they stand. Declared could
// not produce them, since it marks every "out" entry as a return value and an event's array is a
// plain output.
const MethodList kGeneratedRaw = {{"OnDataGenerated16", "[out] SAFEARRAY(short)* buffer"},
                                  {"OnDataGenerated32", "[out] SAFEARRAY(long)* buffer"}};
const std::vector<std::pair<IID, MethodList>> kEventInterfaces = {
    {_IOxaAnalogRawReaderEvents::iid, kReadyRaw},
    {_IOxaDigitalReaderEvents::iid, kReadyRaw},
    {_IOxaCounterReaderEvents::iid, kReadyRaw},
    {_IOxaAnalogScaledReaderEvents::iid, {{"OnDataReady", "[out] SAFEARRAY(double)* buffer"}}},
    {_IOxaAnalogRawWriterEvents::iid, kGeneratedRaw},
    {_IOxaDigitalWriterEvents::iid, kGeneratedRaw},
    {_IOxaCounterWriterEvents::iid, kGeneratedRaw},
    {_IOxaAnalogScaledWriterEvents::iid, {{"OnDataGenerated", "[out] SAFEARRAY(double)* buffer"}}},
};

// Through the registered library, every method of every interface takes the parameters listed
// for it here: their types (the library's enumerations and interfaces by name), directions,
// return-value and optional marks.
TEST_F(TypeLibraryTest, EveryMethodTakesItsListedParameters) {
  ComPtr<ITypeLib> library;
  ASSERT_EQ(LoadRegTypeLib(LIBID_oxadaqaxLib, 1, 0, 0x409, library.Put()), S_OK);
  // A failed ASSERT inside the lambda leaves only the lambda, so the remaining interfaces are
  // still checked. The dual flag selects both the parameter notation and the expected return type.
  const auto check = [&](const IID& iid, const MethodList& methods, bool dual) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(library->GetTypeInfoOfGuid(iid, info.Put()), S_OK);
    SCOPED_TRACE(NameOf(info.Get()));
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    // The count is copied out because the attribute block must not be read after its release.
    const WORD functions = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    // This has to be fatal: the loop below indexes the list with the library's function count and
    // would run past the end of a shorter list.
    ASSERT_EQ(functions, methods.size());
    for (UINT i = 0; i < functions; ++i) {
      FUNCDESC* f = nullptr;
      ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
      const auto& [name, parameters] = methods[i];
      EXPECT_EQ(NameOf(info.Get(), f->memid), name);
      EXPECT_EQ(com_test::ParametersOf(info.Get(), *f), dual ? Declared(parameters) : parameters) << name;
      // Methods of a dual interface return an HRESULT, with any result in the last parameter;
      // events return nothing.
      EXPECT_EQ(f->elemdescFunc.tdesc.vt, dual ? VT_HRESULT : VT_VOID) << name;
      info->ReleaseFuncDesc(f);
    }
  };
  for (const auto& [iid, methods] : kDualInterfaces) check(iid, methods, true);
  for (const auto& [iid, methods] : kEventInterfaces) check(iid, methods, false);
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
    // There is a single type description, at index 0, so index 1 is the first one out of range.
    EXPECT_EQ(object->GetTypeInfo(1, 0x409, info.Put()), DISP_E_BADINDEX);
    ASSERT_EQ(object->GetTypeInfo(0, 0x409, info.Put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    const com::InterfaceDesc& desc = *c.defaultInterface;
    EXPECT_TRUE(attr->guid == desc.iid);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
    ASSERT_EQ(attr->cFuncs, desc.methods.size());
    // The 7 stands for the three IUnknown and four IDispatch entries ahead of the interface's own
    // methods. IOxaTrigger, with 4 methods, has 11 entries, or 88 bytes with 8-byte pointers.
    EXPECT_EQ(attr->cbSizeVft, (7 + desc.methods.size()) * sizeof(void*));
    info->ReleaseTypeAttr(attr);
    EXPECT_EQ(NameOf(info.Get()), desc.name);
    EXPECT_EQ(Implemented(info.Get()), (ImplementedList{{"IDispatch", 0}}));

    for (UINT i = 0; i < desc.methods.size(); ++i) {
      FUNCDESC* f = nullptr;
      ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
      // One place for the method's name and one for each parameter, the return value included,
      // since it is described as a parameter too.
      std::vector<BSTR> names(1 + f->cParams);
      UINT got = 0;
      ASSERT_EQ(info->GetNames(f->memid, names.data(), static_cast<UINT>(names.size()), &got), S_OK);
      ASSERT_EQ(got, names.size());
      // The object's own dispatch finds the method and its parameters where the type info has them.
      std::vector<DISPID> ids(names.size(), DISPID_UNKNOWN);
      EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names.data(), got, 0x409, ids.data()), S_OK) << com::ToUtf8(names[0]);
      EXPECT_EQ(ids[0], f->memid) << com::ToUtf8(names[0]);
      // Parameter identifiers are positions counted from 0, while names[0] is the method. For
      // WaitUntilDone, "timeout" at k = 1 must get 0 and "done" at k = 2 must get 1.
      for (UINT k = 1; k < got; ++k) EXPECT_EQ(ids[k], static_cast<DISPID>(k - 1)) << com::ToUtf8(names[k]);
      // This offset is in bytes while slot() below counts entries. For the method at index 13 the
      // slot is 20 and the offset 160 with 8-byte pointers.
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
  // Only the TypeLib subkey is removed, which cuts the link from the interface to its library and
  // leaves the library's own registration alone.
  ASSERT_EQ(Store().DeleteTree(Root::ClassesRoot, key), Status::Ok);
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(dispatch->GetTypeInfo(0, 0, info.Put()), TYPE_E_LIBNOTREGISTERED);
  EXPECT_FALSE(info);
  // GetIDsOfNames takes pointers to non-const strings, so the literal's const has to be cast away.
  LPOLESTR start = const_cast<LPOLESTR>(u"Start");
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &start, 1, 0, &id), S_OK);
  // Start is entry 13 of the session's list above, counted from 0, and 13 is the 0xD at the end of
  // this identifier. Inserting a method ahead of it would shift the number.
  EXPECT_EQ(id, 0x6002000D);
  // With the library's identifier and version back in place, the same object has to deliver its
  // type information again, so the earlier failure must not have been remembered.
  ASSERT_EQ(WriteString(Root::ClassesRoot, key, "", com::FormatGuid(LIBID_oxadaqaxLib)), Status::Ok);
  ASSERT_EQ(WriteString(Root::ClassesRoot, key, "Version", "1.0"), Status::Ok);
  EXPECT_EQ(dispatch->GetTypeInfo(0, 0, info.Put()), S_OK);
  // Every reference is dropped before the question below, because an object still held would keep
  // the server from reporting that it can be unloaded.
  info.Reset();
  dispatch.Reset();
  session.Reset();
  EXPECT_EQ(Entry<DllCanUnloadNowFn>("DllCanUnloadNow")(), S_OK) << "the type infos let the server go";
}

}  // namespace
}  // namespace oxadaqax_test
