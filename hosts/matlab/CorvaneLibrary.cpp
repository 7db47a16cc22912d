/*
 * Describes the library to COM as constant tables: method names feed the interface descriptions,
 * and these feed both the interface list and the class entries. The module's DllRegisterServer and
 * DllUnregisterServer pass the finished description on, so what is registered and what is removed
 * come from one source. Nothing here creates objects. That is the job of the module's own class
 * table, so a new class needs an entry in both places.
 */
#include "CorvaneLibrary.h"

namespace corvane {
namespace {

// The engine's interfaces are plain (no dispatch): their methods are listed for their names only.
#define CORVANE_METHOD(name) com::EventMethod(name, "method " name)

// The macro relies on adjacent string literals joining: CORVANE_METHOD("OpenDevice") becomes the
// name "OpenDevice" with the text "method OpenDevice", so its argument must be a literal.
constexpr com::MethodDesc kAdaptorMethods[] = {CORVANE_METHOD("AdaptorInfo"), CORVANE_METHOD("OpenDevice"),
                                               CORVANE_METHOD("TranslateError")};
constexpr com::MethodDesc kDeviceMethods[] = {
    CORVANE_METHOD("AllocBufferData"), CORVANE_METHOD("FreeBufferData"), CORVANE_METHOD("SetChannelProperty"),
    CORVANE_METHOD("SetProperty"),     CORVANE_METHOD("Start"),          CORVANE_METHOD("Stop"),
    CORVANE_METHOD("GetStatus"),       CORVANE_METHOD("ChildChange")};
constexpr com::MethodDesc kInputMethods[] = {CORVANE_METHOD("GetSingleValues"), CORVANE_METHOD("PeekData"),
                                             CORVANE_METHOD("Trigger")};
constexpr com::MethodDesc kOutputMethods[] = {CORVANE_METHOD("PutSingleValues"), CORVANE_METHOD("Trigger")};
constexpr com::MethodDesc kDioMethods[] = {CORVANE_METHOD("ReadValues"), CORVANE_METHOD("WriteValues"),
                                           CORVANE_METHOD("SetPortDirection")};
#undef CORVANE_METHOD

// IChannel, which the library declares and nothing implements.
constexpr IID IID_IChannel{0xC9D2D10B, 0xBB19, 0x11D4, {0xB8, 0x0E, 0x00, 0xC0, 0x26, 0x28, 0xDD, 0xD8}};

// The id comes from the interface class itself, the same iid that callers hand to QueryInterface,
// so the two cannot drift apart.
constexpr com::InterfaceDesc kAdaptorDesc = com::DualInterface("ImwAdaptor", ImwAdaptor::iid, "ImwAdaptor Interface", kAdaptorMethods);
constexpr com::InterfaceDesc kDeviceDesc = com::DualInterface("ImwDevice", ImwDevice::iid, "ImwDevice Interface", kDeviceMethods);
constexpr com::InterfaceDesc kInputDesc = com::DualInterface("ImwInput", ImwInput::iid, "ImwInput Interface", kInputMethods);
constexpr com::InterfaceDesc kOutputDesc = com::DualInterface("ImwOutput", ImwOutput::iid, "ImwOutput Interface", kOutputMethods);
constexpr com::InterfaceDesc kDioDesc = com::DualInterface("ImwDIO", ImwDIO::iid, "ImwDIO Interface", kDioMethods);
// With no interface class to take an id from, this one uses the constant above and an empty method
// list.
constexpr com::InterfaceDesc kChannelDesc = com::DualInterface("IChannel", IID_IChannel, "IChannel Interface", {});

// A new description has to be added here as well, since the library reaches its interfaces through
// this list.
constexpr const com::InterfaceDesc* kInterfaces[] = {&kAdaptorDesc, &kDeviceDesc, &kInputDesc,
                                                      &kOutputDesc,  &kDioDesc,    &kChannelDesc};

// The adaptor and the three device objects.
constexpr com::ClassDesc kClasses[] = {
    {"CoImwAdaptor", CLSID_CoImwAdaptor, "CoImwAdaptor Object", "Corvane.CoImwAdaptor.1", "Corvane.CoImwAdaptor",
     &kAdaptorDesc, nullptr, true, "Both"},
    {"CoImwInput", CLSID_CoImwInput, "CoImwInput Object", "Corvane.CoImwInput.1", "Corvane.CoImwInput", &kInputDesc,
     nullptr, true, "Both"},
    {"CoImwOutput", CLSID_CoImwOutput, "CoImwOutput Object", "Corvane.CoImwOutput.1", "Corvane.CoImwOutput",
     &kOutputDesc, nullptr, true, "Both"},
    {"CoImwDIO", CLSID_CoImwDIO, "CoImwDIO Object", "Corvane.CoImwDIO.1", "Corvane.CoImwDIO", &kDioDesc, nullptr, true,
     "Both"},
};

}  // namespace

const com::LibraryDesc kCorvaneLibrary{"Corvane", LIBID_Corvane, 1, 0, 0, "Corvane Library", kInterfaces, {}, kClasses};

}  // namespace corvane
