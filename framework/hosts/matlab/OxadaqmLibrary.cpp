/*
 * Describes the adaptor's type library in constant tables: its interfaces, one enumeration, two
 * records and four classes. The tables are layered: method lists feed the interface descriptions,
 * and the class list and the library object point to those, so each table must be defined before
 * its user. A change to an interface or record in the engine's headers has to be matched here by
 * hand wherever a name, a direction or a type code is written out.
 */
#include "OxadaqmLibrary.h"

#include <cstddef>

namespace oxadaqm {
namespace {

// The engine's interfaces derive from IUnknown and have no dispatch: each method is bound to its
// virtual function for its slot and the types of its parameters, and described with its name,
// help string and parameter names.
#define OXADAQM_METHOD(I, name, ...) com::VirtualMethod<&I::name>(#name, "method " #name, {__VA_ARGS__})
using com::In;
using com::Out;

// Each parameter gets one name, in the order of the declaration. The types come from the function
// itself, but a pointer's type does not show whether data goes in or comes out, so In and Out have
// to be stated.
constexpr com::MethodDesc kAdaptorMethods[] = {
    OXADAQM_METHOD(ImwAdaptor, AdaptorInfo, In("info")),
    OXADAQM_METHOD(ImwAdaptor, OpenDevice, In("deviceIid"), In("nParams"), In("params"), In("engineIid"), In("engine"),
                   Out("device")),
    OXADAQM_METHOD(ImwAdaptor, TranslateError, In("code"), Out("text"))};
// EnumMembers follows the four calls of the engine's contract; the engine declares it and does
// not implement it, so there is no function to bind: its slot is the next one, 7.
constexpr com::MethodDesc kContainerMethods[] = {
    OXADAQM_METHOD(IPropContainer, get_MemberValue, In("name"), Out("value")),
    OXADAQM_METHOD(IPropContainer, put_MemberValue, In("name"), In("value")),
    OXADAQM_METHOD(IPropContainer, GetMemberInterface, In("name"), In("iid"), Out("out")),
    OXADAQM_METHOD(IPropContainer, CreateProperty, In("name"), In("initial"), In("iid"), Out("out")),
    {"EnumMembers", "method EnumMembers not currently implemented", {}, 0, nullptr, nullptr}};
constexpr com::MethodDesc kEnumUnknownMethods[] = {
    OXADAQM_METHOD(IEnumUnknown, Next, In("count"), Out("objects"), Out("fetched")),
    OXADAQM_METHOD(IEnumUnknown, Skip, In("count")), OXADAQM_METHOD(IEnumUnknown, Reset),
    OXADAQM_METHOD(IEnumUnknown, Clone, Out("out"))};
constexpr com::MethodDesc kDeviceMethods[] = {
    OXADAQM_METHOD(ImwDevice, AllocBufferData, In("buffer")),
    OXADAQM_METHOD(ImwDevice, FreeBufferData, In("buffer")),
    OXADAQM_METHOD(ImwDevice, SetChannelProperty, In("user"), In("channel"), In("value")),
    OXADAQM_METHOD(ImwDevice, SetProperty, In("user"), In("value")),
    OXADAQM_METHOD(ImwDevice, Start),
    OXADAQM_METHOD(ImwDevice, Stop),
    OXADAQM_METHOD(ImwDevice, GetStatus, Out("samples"), Out("running")),
    OXADAQM_METHOD(ImwDevice, ChildChange, In("change"), In("channel"))};
constexpr com::MethodDesc kInputMethods[] = {OXADAQM_METHOD(ImwInput, GetSingleValues, Out("values")),
                                             OXADAQM_METHOD(ImwInput, PeekData, In("buffer")),
                                             OXADAQM_METHOD(ImwInput, Trigger)};
// Trigger is described for input and for output, because each interface declares its own and a
// binding belongs to one interface.
constexpr com::MethodDesc kOutputMethods[] = {OXADAQM_METHOD(ImwOutput, PutSingleValues, In("values")),
                                              OXADAQM_METHOD(ImwOutput, Trigger)};
// The data parameter is a ULONG pointer in both calls; only the marker tells that ReadValues fills
// it and WriteValues takes it as input.
constexpr com::MethodDesc kDioMethods[] = {
    OXADAQM_METHOD(ImwDIO, ReadValues, In("count"), In("ports"), Out("data")),
    OXADAQM_METHOD(ImwDIO, WriteValues, In("count"), In("ports"), In("data"), In("mask")),
    OXADAQM_METHOD(ImwDIO, SetPortDirection, In("port"), In("direction"))};
#undef OXADAQM_METHOD

constexpr com::InterfaceDesc kAdaptorDesc =
    com::CustomInterface("ImwAdaptor", ImwAdaptor::iid, "ImwAdaptor Interface", kAdaptorMethods);
// IUnknown holds slots 0 to 2 and the four bound calls 3 to 6, which is how EnumMembers comes to
// 7. Its entry has to stay last in the method list.
constexpr com::InterfaceDesc kContainerDesc =
    com::CustomInterface("IPropContainer", IPropContainer::iid, "IPropContainer Interface", kContainerMethods);
constexpr com::InterfaceDesc kEnumUnknownDesc =
    com::CustomInterface("IEnumUnknown", IEnumUnknown::iid, "IEnumUnknown Interface", kEnumUnknownMethods);
constexpr com::InterfaceDesc kDeviceDesc = com::CustomInterface("ImwDevice", ImwDevice::iid, "IDevice Interface", kDeviceMethods);
constexpr com::InterfaceDesc kInputDesc = com::CustomInterface("ImwInput", ImwInput::iid, "ImwInput Interface", kInputMethods);
constexpr com::InterfaceDesc kOutputDesc =
    com::CustomInterface("ImwOutput", ImwOutput::iid, "ImwOutput Interface", kOutputMethods);
constexpr com::InterfaceDesc kDioDesc = com::CustomInterface("ImwDIO", ImwDIO::iid, "Matlab DIO Adaptor Interface", kDioMethods);

// Holds every interface that a class below points to. IPropContainer and IEnumUnknown are listed
// as well, though no class names them.
constexpr const com::InterfaceDesc* kInterfaces[] = {&kAdaptorDesc, &kContainerDesc, &kEnumUnknownDesc, &kDeviceDesc,
                                                      &kInputDesc,   &kOutputDesc,    &kDioDesc};
// The analog-input class lists its input interface after the device one.
constexpr const com::InterfaceDesc* kAinOthers[] = {&kInputDesc};

// The engine's records as this adaptor sees them (toolbox/interfaces.h); its channel record has a
// sixth field, a byte pointer after the name.
constexpr com::EnumValue kNestablePropTypes[] = {{"NPAICHANNEL", NPAICHANNEL}, {"NPAOCHANNEL", NPAOCHANNEL},
                                                 {"NPDIGITALLINE", NPDIGITALLINE}};
// The enumerators take their values from the engine's constants, so only the names are repeated
// here.
constexpr com::EnumDesc kEnums[] = {{"tagNESTABLEPROPTYPES", kNestablePropTypes}};

// The offsets come from the struct itself and so follow its layout on 32-bit and 64-bit builds.
// The type codes are written by hand and must agree with the members: VT_I8 is an 8-byte integer,
// VT_R8 a double, and VT_PTR with VT_UI1 a pointer to bytes.
constexpr com::FieldDesc kBufferFields[] = {
    {"Size", VT_I4, offsetof(BUFFER, Size)},
    {"ValidPoints", VT_I4, offsetof(BUFFER, ValidPoints)},
    {"ptr", VT_PTR, offsetof(BUFFER, ptr), VT_UI1},
    {"dwAdaptorData", VT_UI4, offsetof(BUFFER, dwAdaptorData)},
    {"Flags", VT_UI4, offsetof(BUFFER, Flags)},
    {"Reserved", VT_UI4, offsetof(BUFFER, Reserved)},
    {"StartPoint", VT_I8, offsetof(BUFFER, StartPoint)},
    {"StartTime", VT_R8, offsetof(BUFFER, StartTime)},
    {"EndTime", VT_R8, offsetof(BUFFER, EndTime)},
};
// The extra field lies just past the C++ struct, so its offset is the struct's size. Four 4-byte
// fields and one pointer make that 24 on a 64-bit build and 20 on a 32-bit one.
constexpr com::FieldDesc kNestablePropFields[] = {
    {"StructSize", VT_I4, offsetof(NESTABLEPROP, StructSize)},
    {"Index", VT_I4, offsetof(NESTABLEPROP, Index)},
    {"Type", VT_I4, offsetof(NESTABLEPROP, Type)},
    {"HwChan", VT_I4, offsetof(NESTABLEPROP, HwChan)},
    {"Name", VT_BSTR, offsetof(NESTABLEPROP, Name)},
    {"extra", VT_PTR, sizeof(NESTABLEPROP), VT_UI1},
};
// The second record is longer than its struct by the extra pointer: 24 + 8 = 32 bytes on a 64-bit
// build, 20 + 4 = 24 on a 32-bit one. The struct's alignment still fits, since Name is already a
// pointer.
constexpr com::RecordDesc kRecords[] = {
    {"tagBUFFER", sizeof(BUFFER), alignof(BUFFER), kBufferFields},
    {"tagNESTABLEPROP", sizeof(NESTABLEPROP) + sizeof(BYTE*), alignof(NESTABLEPROP), kNestablePropFields},
};

// OxadaqmAin points to the device interface and adds its input interface through kAinOthers, while
// OxadaqmAout and OxadaqmDIO point straight to their own. A class's Interfaces list is separate
// and must be kept in step by hand; that of OxadaqmDIO also holds ImwDevice. "Both" is the COM
// threading model that lets an object be created in either kind of apartment. The values are
// positional, so an entry can leave out only trailing ones.
constexpr com::ClassDesc kClasses[] = {
    {"OxadaqmAdapt", CLSID_OxadaqmAdapt, "Oxadaqm Adaptor Class", "Oxadaqm.Adaptor.1", kAdaptorProgId, &kAdaptorDesc,
     nullptr, true, "Both", false, "Oxadaq", "MATLAB Oxadaq DAQ Toolbox Adaptor class"},
    {"OxadaqmAin", CLSID_OxadaqmAin, "OxadaqmAIn Class", "Oxadaqm.OxadaqmAIn.1", "Oxadaqm.OxadaqmAIn", &kDeviceDesc,
     nullptr, true, "Both", false, nullptr, nullptr, kAinOthers},
    {"OxadaqmAout", CLSID_OxadaqmAout, "OxadaqmAOut Class", "Oxadaqm.OxadaqmAOut.1", "Oxadaqm.OxadaqmAOut",
     &kOutputDesc, nullptr, true, "Both"},
    {"OxadaqmDIO", CLSID_OxadaqmDIO, "OxadaqmDIO Class", "Oxadaqm.OxadaqmDIO.1", "Oxadaqm.OxadaqmDIO", &kDioDesc,
     nullptr, true, "Both"},
};

}  // namespace

// Ties the tables together for the rest of the adaptor. AdaptorInfo also uses this object's
// address to find the library's path, so it must stay defined in this module.
const com::LibraryDesc kOxadaqmLibrary{"OxadaqmLib", LIBID_OxadaqmLib, 1, 0, 0, "oxadaqm 1.0 Type Library",
                                       kInterfaces, kEnums, kClasses, nullptr, nullptr, nullptr, kRecords};

}  // namespace oxadaqm
