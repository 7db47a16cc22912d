#include "OxadaqmLibrary.h"

namespace oxadaqm {
namespace {

// The engine's interfaces are plain (no dispatch): their methods are listed for their names and
// help strings only.
#define OXADAQM_METHOD(name) com::EventMethod(name, "method " name)

constexpr com::MethodDesc kAdaptorMethods[] = {OXADAQM_METHOD("AdaptorInfo"), OXADAQM_METHOD("OpenDevice"),
                                               OXADAQM_METHOD("TranslateError")};
constexpr com::MethodDesc kContainerMethods[] = {OXADAQM_METHOD("get_MemberValue"), OXADAQM_METHOD("put_MemberValue"),
                                                 OXADAQM_METHOD("GetMemberInterface"), OXADAQM_METHOD("CreateProperty")};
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
                                       kInterfaces, {}, kClasses};

}  // namespace oxadaqm
