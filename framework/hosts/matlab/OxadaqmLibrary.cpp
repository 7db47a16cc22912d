#include "OxadaqmLibrary.h"

#include <cstddef>

namespace oxadaqm {
namespace {

// The engine's interfaces are plain (no dispatch): their methods are listed for their names and
// help strings only.
#define OXADAQM_METHOD(name) com::EventMethod(name, "method " name)

constexpr com::MethodDesc kAdaptorMethods[] = {OXADAQM_METHOD("AdaptorInfo"), OXADAQM_METHOD("OpenDevice"),
                                               OXADAQM_METHOD("TranslateError")};
constexpr com::MethodDesc kContainerMethods[] = {
    OXADAQM_METHOD("get_MemberValue"), OXADAQM_METHOD("put_MemberValue"), OXADAQM_METHOD("GetMemberInterface"),
    OXADAQM_METHOD("CreateProperty"), com::EventMethod("EnumMembers", "method EnumMembers not currently implemented")};
constexpr com::MethodDesc kDeviceMethods[] = {
    OXADAQM_METHOD("AllocBufferData"), OXADAQM_METHOD("FreeBufferData"), OXADAQM_METHOD("SetChannelProperty"),
    OXADAQM_METHOD("SetProperty"),     OXADAQM_METHOD("Start"),          OXADAQM_METHOD("Stop"),
    OXADAQM_METHOD("GetStatus"),       OXADAQM_METHOD("ChildChange")};
constexpr com::MethodDesc kInputMethods[] = {OXADAQM_METHOD("GetSingleValues"), OXADAQM_METHOD("PeekData"),
                                             OXADAQM_METHOD("Trigger")};
constexpr com::MethodDesc kOutputMethods[] = {OXADAQM_METHOD("PutSingleValues"), OXADAQM_METHOD("Trigger")};
constexpr com::MethodDesc kDioMethods[] = {OXADAQM_METHOD("ReadValues"), OXADAQM_METHOD("WriteValues"),
                                           OXADAQM_METHOD("SetPortDirection")};
#undef OXADAQM_METHOD

constexpr com::InterfaceDesc kAdaptorDesc = com::DualInterface("ImwAdaptor", ImwAdaptor::iid, "ImwAdaptor Interface", kAdaptorMethods);
constexpr com::InterfaceDesc kContainerDesc =
    com::DualInterface("IPropContainer", IPropContainer::iid, "IPropContainer Interface", kContainerMethods);
// The standard enumerator of unknowns, which the library names and nothing here implements.
constexpr IID IID_IEnumUnknown{0x00000100, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr com::InterfaceDesc kEnumUnknownDesc = com::DualInterface("IEnumUnknown", IID_IEnumUnknown, "IEnumUnknown Interface", {});
constexpr com::InterfaceDesc kDeviceDesc = com::DualInterface("ImwDevice", ImwDevice::iid, "IDevice Interface", kDeviceMethods);
constexpr com::InterfaceDesc kInputDesc = com::DualInterface("ImwInput", ImwInput::iid, "ImwInput Interface", kInputMethods);
constexpr com::InterfaceDesc kOutputDesc = com::DualInterface("ImwOutput", ImwOutput::iid, "ImwOutput Interface", kOutputMethods);
constexpr com::InterfaceDesc kDioDesc = com::DualInterface("ImwDIO", ImwDIO::iid, "Matlab DIO Adaptor Interface", kDioMethods);

constexpr const com::InterfaceDesc* kInterfaces[] = {&kAdaptorDesc, &kContainerDesc, &kEnumUnknownDesc, &kDeviceDesc,
                                                      &kInputDesc,   &kOutputDesc,    &kDioDesc};

// The engine's records as this adaptor sees them (toolbox/interfaces.h); its channel record has a
// sixth field, a byte pointer after the name.
constexpr com::EnumValue kNestablePropTypes[] = {{"NPAICHANNEL", NPAICHANNEL}, {"NPAOCHANNEL", NPAOCHANNEL},
                                                 {"NPDIGITALLINE", NPDIGITALLINE}};
constexpr com::EnumDesc kEnums[] = {{"tagNESTABLEPROPTYPES", kNestablePropTypes}};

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
constexpr com::FieldDesc kNestablePropFields[] = {
    {"StructSize", VT_I4, offsetof(NESTABLEPROP, StructSize)},
    {"Index", VT_I4, offsetof(NESTABLEPROP, Index)},
    {"Type", VT_I4, offsetof(NESTABLEPROP, Type)},
    {"HwChan", VT_I4, offsetof(NESTABLEPROP, HwChan)},
    {"Name", VT_BSTR, offsetof(NESTABLEPROP, Name)},
    {"extra", VT_PTR, sizeof(NESTABLEPROP), VT_UI1},
};
constexpr com::RecordDesc kRecords[] = {
    {"tagBUFFER", sizeof(BUFFER), alignof(BUFFER), kBufferFields},
    {"tagNESTABLEPROP", sizeof(NESTABLEPROP) + sizeof(BYTE*), alignof(NESTABLEPROP), kNestablePropFields},
};

constexpr com::ClassDesc kClasses[] = {
    {"OxadaqmAdapt", CLSID_OxadaqmAdapt, "Oxadaqm Adaptor Class", "Oxadaqm.Adaptor.1", "Oxadaqm.Adaptor", &kAdaptorDesc,
     nullptr, true, "Both", false, "Oxadaq", "MATLAB Oxadaq DAQ Toolbox Adaptor class"},
    {"OxadaqmAin", CLSID_OxadaqmAin, "OxadaqmAIn Class", "Oxadaqm.OxadaqmAIn.1", "Oxadaqm.OxadaqmAIn", &kDeviceDesc,
     nullptr, true, "Both"},
    {"OxadaqmAout", CLSID_OxadaqmAout, "OxadaqmAOut Class", "Oxadaqm.OxadaqmAOut.1", "Oxadaqm.OxadaqmAOut",
     &kOutputDesc, nullptr, true, "Both"},
    {"OxadaqmDIO", CLSID_OxadaqmDIO, "OxadaqmDIO Class", "Oxadaqm.OxadaqmDIO.1", "Oxadaqm.OxadaqmDIO", &kDioDesc,
     nullptr, true, "Both"},
};

}  // namespace

const com::LibraryDesc kOxadaqmLibrary{"OxadaqmLib", LIBID_OxadaqmLib, 1, 0, 0, "oxadaqm 1.0 Type Library",
                                       kInterfaces, kEnums, kClasses, nullptr, nullptr, nullptr, kRecords};

}  // namespace oxadaqm
