// The sample server's type library: the one description that its dispatch and its
// registration are served from.
#pragma once

#include "com/description.h"
#include "sample_interfaces.h"

// Builds the constant tables that describe the sample server to the com layer. Method tables feed
// the interface descriptions, the class entries point to those, and the library entry gathers
// interfaces, enumerations and classes. The parts are linked by pointer and have static storage,
// so the links stay valid for the life of the module. Order matters in the method tables, because
// a dispatch identifier is derived from a method's position.
inline constexpr com::MethodDesc kSampleMethods[] = {
    com::Method<&ISample::Add>("Add", "Adds two numbers", {com::In("a"), com::In("b"), com::RetVal("sum")}),
    com::Method<&ISample::Scale>("Scale", "Multiplies by factor (2 when left out)",
                                 {com::In("value"), com::Optional("factor"), com::RetVal("result")}),
    com::Method<&ISample::Greet>("Greet", "Greets by name", {com::In("name"), com::RetVal("text")}),
    com::Method<&ISample::Fail>("Fail", "Fails with the code given", {com::In("code")}),
    com::Method<&ISample::MakeMatrix>("MakeMatrix", "A rows x columns array of r*100+c",
                                      {com::In("rows"), com::In("columns"), com::RetVal("matrix", VT_I2)}),
    com::Method<&ISample::Sum>("Sum", "Sums an array of 2-, 4- or 8-byte numbers",
                               {com::In("values"), com::RetVal("total")}),
    com::Method<&ISample::Fire>("Fire", "Fires OnTick and OnData", {com::In("count")}),
    com::Method<&ISample::Self>("Self", "The object itself", {com::RetVal("self")}),
    com::Method<&ISample::Negate>("Negate", "The other Boolean",
                                  {com::In("flag", VT_BOOL), com::RetVal("negated", VT_BOOL)}),
    com::Method<&ISample::Mode>("Mode", "Ten times the mode", {com::In("mode"), com::RetVal("code")}),
    com::Method<&ISample::Divide>("Divide", "Quotient, with the remainder through an out argument",
                                  {com::In("a"), com::In("b"), com::Out("remainder"), com::RetVal("quotient")}),
    com::Method<&ISample::Twice>("Twice", "Asks another sample object for a + a",
                                 {com::In("other"), com::In("a"), com::RetVal("result")}),
};

// Where the C++ type does not tell the automation type, the method table names it: a SAFEARRAY**
// says nothing about its elements, so the matrix is marked VT_I2.
inline constexpr com::InterfaceDesc kSampleDesc =
    com::DualInterface("ISample", ISample::iid, "ISample Interface", kSampleMethods);

// The positions must agree with DISPID_OnTick = 1 and DISPID_OnData = 2, which the server passes
// when it fires. Swapping the rows would deliver events under the wrong identifier.
inline constexpr com::MethodDesc kSampleEventMethods[] = {
    com::EventMethod("OnTick", "A tick", {com::In("value", VT_I4)}),
    com::EventMethod("OnData", "Data", {com::Out("buffer", VT_ARRAY | VT_I2)}),
};

inline constexpr com::InterfaceDesc kSampleEventsDesc =
    com::Dispinterface("_ISampleEvents", _ISampleEvents::iid, "_ISampleEvents Interface", kSampleEventMethods);

inline constexpr com::EnumValue kSampleModeValues[] = {
    {"SampleModeOff", SampleModeOff}, {"SampleModeSlow", SampleModeSlow}, {"SampleModeFast", SampleModeFast}};
inline constexpr com::EnumDesc kSampleEnums[] = {com::Enumeration<SampleMode>("SampleMode", kSampleModeValues)};

// Both classes share the ISample description, but the helper has no event interface, hence its
// null pointer. Its two extra strings are registered as AuxUserType 2 and 3.
inline constexpr com::ClassDesc kSampleClasses[] = {
    {"Sample", CLSID_Sample, "Sample Class", "ComTest.Sample.1", "ComTest.Sample", &kSampleDesc,
     &kSampleEventsDesc, true, "Free", true},
    {"SampleHelper", CLSID_SampleHelper, "SampleHelper Class", "ComTest.SampleHelper.1", "ComTest.SampleHelper",
     &kSampleDesc, nullptr, false, "Both", false, "Sample", "Sample helper class"},
};

inline constexpr const com::InterfaceDesc* kSampleInterfaces[] = {&kSampleDesc, &kSampleEventsDesc};

// The numbers 1, 0 and 0x409 end up in registry paths: the library is registered under its
// identity followed by 1.0, then 409, the language in hexadecimal without its prefix.
inline constexpr com::LibraryDesc kSampleLibrary{
    "ComTestLib", LIBID_SampleLib, 1, 0, 0x409, "ComTest 1.0 Type Library", kSampleInterfaces, kSampleEnums,
    kSampleClasses, &APPID_Sample, "ComTest", "ComTest.DLL"};
