/*
 * Builds the constant tables that describe the server to COM: event interfaces, enumerations,
 * classes and, on top, one library record. The tables are built bottom up: event methods go into
 * event interface descriptions, those into the class entries and the interface list, and
 * everything into kOxadaqaxLibrary. That record is what the module's exported functions pass on
 * for class lookup, registration and unregistration. The descriptions of the dual interfaces are
 * referred to only by address. A new class therefore touches several tables here, which have to
 * stay in step.
 */
#include "OxaAxLibrary.h"

namespace oxadaqax {
namespace {

// Every event takes its array as `buffer`, declared as an output safe array passed by pointer.
constexpr com::ParamDesc Buffer(VARTYPE element) {
  // VT_ARRAY is a flag added to the element type, so VT_I2 (2) gives 0x2002 and VT_R8 (5) gives
  // 0x2005. The OR is computed in int, hence the cast back to VARTYPE.
  return com::Out("buffer", static_cast<VARTYPE>(VT_ARRAY | element));
}

// The entries carry no number of their own. Serve in the raw readers fires 1 for 16-bit and 2 for
// 32-bit data, which is the order here, so a change of order has to be matched there. The analog
// raw, digital and counter readers share this table.
constexpr com::MethodDesc kReadyRawEvents[] = {
    com::EventMethod("OnDataReady16", "", {Buffer(VT_I2)}),
    com::EventMethod("OnDataReady32", "", {Buffer(VT_I4)}),
};
// A scaled reader has one sample type, so one event is enough; COxaAnalogScaledReaderCom fires it
// as 1.
constexpr com::MethodDesc kReadyScaledEvents[] = {com::EventMethod("OnDataReady", "", {Buffer(VT_R8)})};
// Same shape as the raw reader events, shared by the three raw writer interfaces.
constexpr com::MethodDesc kGeneratedRawEvents[] = {
    com::EventMethod("OnDataGenerated16", "", {Buffer(VT_I2)}),
    com::EventMethod("OnDataGenerated32", "", {Buffer(VT_I4)}),
};
constexpr com::MethodDesc kGeneratedScaledEvents[] = {com::EventMethod("OnDataGenerated", "", {Buffer(VT_R8)})};

// The description is named after the interface with its underscore kept: _IOxaDigitalReaderEvents
// gives k_IOxaDigitalReaderEventsDesc, the spelling used in the class entries and the interface
// list. Name, identifier and help string come from the one argument, so they cannot drift apart.
#define OXADAQAX_EVENTS(Name, methods) \
  constexpr com::InterfaceDesc k##Name##Desc = com::Dispinterface(#Name, Name::iid, #Name " Interface", methods)
OXADAQAX_EVENTS(_IOxaAnalogRawReaderEvents, kReadyRawEvents);
OXADAQAX_EVENTS(_IOxaAnalogScaledReaderEvents, kReadyScaledEvents);
OXADAQAX_EVENTS(_IOxaDigitalReaderEvents, kReadyRawEvents);
OXADAQAX_EVENTS(_IOxaCounterReaderEvents, kReadyRawEvents);
OXADAQAX_EVENTS(_IOxaAnalogRawWriterEvents, kGeneratedRawEvents);
OXADAQAX_EVENTS(_IOxaAnalogScaledWriterEvents, kGeneratedScaledEvents);
OXADAQAX_EVENTS(_IOxaDigitalWriterEvents, kGeneratedRawEvents);
OXADAQAX_EVENTS(_IOxaCounterWriterEvents, kGeneratedRawEvents);
#undef OXADAQAX_EVENTS

// The numbers in these enumeration tables are what a client passes. COxaSessionCom casts the
// received values straight to the framework's enumerations without translating them, so a number
// changed here alone would make a name stand for another setting.
constexpr com::EnumValue kInputModes[] = {{"OxaAIChannelInputModeDifferential", 0}, {"OxaAIChannelInputModeSingleEnded", 1}};
constexpr com::EnumValue kCounterSources[] = {
    {"OxaCounterSourceClock", 0},       {"OxaCounterSourceClockDiv2", 1},   {"OxaCounterSourceInput", 2},
    {"OxaCounterSourceCounter0Out", 3}, {"OxaCounterSourceCounter1Out", 4}, {"OxaCounterSourceCounter2Out", 5}};
constexpr com::EnumValue kCounterModes[] = {{"OxaCounterModeCountEvents", 0},
                                            {"OxaCounterModeMeasurePulseWidth", 1},
                                            {"OxaCounterModeMeasurePeriod", 2},
                                            {"OxaCounterModeGeneratePulse", 3},
                                            {"OxaCounterModeGeneratePulseTrain", 4}};
constexpr com::EnumValue kCounterGates[] = {{"OxaCounterGateInternal", 0}, {"OxaCounterGateExternal", 1}};
constexpr com::EnumValue kThermocoupleTypes[] = {
    {"OxaThermocoupleTypeE", 0}, {"OxaThermocoupleTypeJ", 1}, {"OxaThermocoupleTypeK", 2}, {"OxaThermocoupleTypeR", 3},
    {"OxaThermocoupleTypeS", 4}, {"OxaThermocoupleTypeT", 5}, {"OxaThermocoupleTypeB", 6}, {"OxaThermocoupleTypeN", 7}};
constexpr com::EnumValue kTemperatureScales[] = {{"OxaTemperatureScaleCelsius", 0},
                                                 {"OxaTemperatureScaleFahrenheit", 1},
                                                 {"OxaTemperatureScaleKelvin", 2},
                                                 {"OxaTemperatureScaleRankine", 3}};
constexpr com::EnumValue kCjcTypes[] = {{"OxaCJCTypeBuiltIn", 0}, {"OxaCJCTypeConstant", 1}, {"OxaCJCTypeChannel", 2}};
constexpr com::EnumValue kClockSources[] = {{"OxaTimingClockSourceInternal", 0},
                                            {"OxaTimingClockSourceExternal", 1},
                                            {"OxaTimingClockSourceContinuous", 2},
                                            {"OxaTimingClockSourceSoftware", 3},
                                            {"OxaTimingClockSourceSlave", 4}};
constexpr com::EnumValue kEdges[] = {{"OxaDigitalEdgeRising", 0}, {"OxaDigitalEdgeFalling", 1}, {"OxaDigitalEdgeBoth", 2}};
constexpr com::EnumValue kDurations[] = {{"OxaTimingDurationContinuous", 0}, {"OxaTimingDurationSingleShot", 1}};
constexpr com::EnumValue kTriggerSources[] = {
    {"OxaTriggerSourceImmediate", 0}, {"OxaTriggerSourceSoftware", 1}, {"OxaTriggerSourceExternal", 2}};
constexpr com::EnumValue kTimingModes[] = {{"OxaTimingModeSimpleIO", 0},
                                           {"OxaTimingModeBufferedIO", 1},
                                           {"OxaTimingModeChangeDetection", 2},
                                           {"OxaTimingModeTimeSequencing", 3}};

// Each names its C++ enumeration, which the methods' parameters take.
#define OXADAQAX_ENUM(Name, values) com::Enumeration<Name>(#Name, values)
// A table of values becomes part of the library only through its entry here, so a new enumeration
// needs both.
constexpr com::EnumDesc kEnums[] = {
    OXADAQAX_ENUM(_tOxaAIChannelInputMode, kInputModes),
    OXADAQAX_ENUM(_tOxaCounterSource, kCounterSources),
    OXADAQAX_ENUM(_tOxaCounterMode, kCounterModes),
    OXADAQAX_ENUM(_tOxaCounterGate, kCounterGates),
    OXADAQAX_ENUM(_tOxaThermocoupleType, kThermocoupleTypes),
    OXADAQAX_ENUM(_tOxaTemperatureScale, kTemperatureScales),
    OXADAQAX_ENUM(_tOxaColdJunctionCompensationType, kCjcTypes),
    OXADAQAX_ENUM(_tOxaTimingClockSource, kClockSources),
    OXADAQAX_ENUM(_tOxaDigitalEdge, kEdges),
    OXADAQAX_ENUM(_tOxaTimingDuration, kDurations),
    OXADAQAX_ENUM(_tOxaTriggerSource, kTriggerSources),
    OXADAQAX_ENUM(_tOxaTimingMode, kTimingModes),
};
#undef OXADAQAX_ENUM

// Every class: "<name> Class" as help string and registry text, the program identifiers
// oxadaqax.<name>.1 and oxadaqax.<name>, threading model "Free", the empty Programmable key.
#define OXADAQAX_CLASS(Name, events, creatable)                                                           \
  com::ClassDesc {                                                                                         \
    #Name, CLSID_##Name, #Name " Class", "oxadaqax." #Name ".1", "oxadaqax." #Name, &k##Name##Desc, events, \
        creatable, "Free", true                                                                            \
  }
// The event pointer is null for the five classes that have no event interface. The creatable flag
// is false for device, timing, trigger and data stream, which get their core objects only when the
// session binds them in MakeChild. Each class here has its creator in the module's class table
// under the same CLSID, and the two lists have to grow together.
constexpr com::ClassDesc kClasses[] = {
    OXADAQAX_CLASS(OxaSession, nullptr, true),
    OXADAQAX_CLASS(OxaDevice, nullptr, false),
    OXADAQAX_CLASS(OxaTiming, nullptr, false),
    OXADAQAX_CLASS(OxaTrigger, nullptr, false),
    OXADAQAX_CLASS(OxaDataStream, nullptr, false),
    OXADAQAX_CLASS(OxaAnalogRawReader, &k_IOxaAnalogRawReaderEventsDesc, true),
    OXADAQAX_CLASS(OxaAnalogScaledReader, &k_IOxaAnalogScaledReaderEventsDesc, true),
    OXADAQAX_CLASS(OxaDigitalReader, &k_IOxaDigitalReaderEventsDesc, true),
    OXADAQAX_CLASS(OxaCounterReader, &k_IOxaCounterReaderEventsDesc, true),
    OXADAQAX_CLASS(OxaAnalogRawWriter, &k_IOxaAnalogRawWriterEventsDesc, true),
    OXADAQAX_CLASS(OxaAnalogScaledWriter, &k_IOxaAnalogScaledWriterEventsDesc, true),
    OXADAQAX_CLASS(OxaDigitalWriter, &k_IOxaDigitalWriterEventsDesc, true),
    OXADAQAX_CLASS(OxaCounterWriter, &k_IOxaCounterWriterEventsDesc, true),
};
#undef OXADAQAX_CLASS

// This list can be constexpr although the dual descriptions are defined in other source files,
// because the address of a global is a constant even before the object is initialised. The 13 dual
// interfaces come first, then the 8 event interfaces. A class entry that points to an interface
// does not put it in this list.
constexpr const com::InterfaceDesc* kInterfaces[] = {
    &kOxaSessionDesc,
    &kOxaDeviceDesc,
    &kOxaTimingDesc,
    &kOxaTriggerDesc,
    &kOxaDataStreamDesc,
    &kOxaAnalogRawReaderDesc,
    &kOxaAnalogScaledReaderDesc,
    &kOxaDigitalReaderDesc,
    &kOxaCounterReaderDesc,
    &kOxaAnalogRawWriterDesc,
    &kOxaAnalogScaledWriterDesc,
    &kOxaDigitalWriterDesc,
    &kOxaCounterWriterDesc,
    &k_IOxaAnalogRawReaderEventsDesc,
    &k_IOxaAnalogScaledReaderEventsDesc,
    &k_IOxaDigitalReaderEventsDesc,
    &k_IOxaCounterReaderEventsDesc,
    &k_IOxaAnalogRawWriterEventsDesc,
    &k_IOxaAnalogScaledWriterEventsDesc,
    &k_IOxaDigitalWriterEventsDesc,
    &k_IOxaCounterWriterEventsDesc,
};

}  // namespace

// The extern declaration in the header gives this const object external linkage; without it the
// name would be local to this source file and the module could not link to it. The version pair 1,
// 0 is repeated by hand in the help string, so both change together.
const com::LibraryDesc kOxadaqaxLibrary{"oxadaqaxLib", LIBID_oxadaqaxLib, 1, 0, 0x409, "oxadaqax 1.0 Type Library",
                                        kInterfaces, kEnums, kClasses, &APPID_oxadaqax, "oxadaqax", "oxadaqax.DLL"};

}  // namespace oxadaqax
