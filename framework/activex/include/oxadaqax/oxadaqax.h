// What a client of the framework's ActiveX server (liboxadaqax.so) compiles against: the
// identities of its classes, interfaces and type library, its enumerations (the same names and
// values as the framework core's), the thirteen dual interfaces and the eight event interfaces.
//
// Every method returns an HRESULT; a failure of the framework is 0x8004xxxx (the low 16 bits
// of the framework's code) with an error object whose description is the framework's message.
// Texts are BSTRs; a returned BSTR or SAFEARRAY belongs to the caller.
#pragma once

#include "com/interfaces.h"

// Enumerations.

enum _tOxaAIChannelInputMode : LONG { OxaAIChannelInputModeDifferential = 0, OxaAIChannelInputModeSingleEnded = 1 };
// The values are written out because they cross a binary boundary as plain 32-bit numbers, so
// renumbering would change what compiled clients ask for. The output of counter n is 3 + n:
// counter 2 is 5.
enum _tOxaCounterSource : LONG {
  OxaCounterSourceClock = 0,
  OxaCounterSourceClockDiv2 = 1,
  OxaCounterSourceInput = 2,
  OxaCounterSourceCounter0Out = 3,
  OxaCounterSourceCounter1Out = 4,
  OxaCounterSourceCounter2Out = 5,
};
// CreateCIChannel and CreateCOChannel both take this type, so the compiler accepts a generating
// mode for an input channel and a measuring mode for an output channel.
enum _tOxaCounterMode : LONG {
  OxaCounterModeCountEvents = 0,
  OxaCounterModeMeasurePulseWidth = 1,
  OxaCounterModeMeasurePeriod = 2,
  OxaCounterModeGeneratePulse = 3,
  OxaCounterModeGeneratePulseTrain = 4,
};
enum _tOxaCounterGate : LONG { OxaCounterGateInternal = 0, OxaCounterGateExternal = 1 };
// The order is not alphabetical: B and N come after T, as 6 and 7. Sorting the list would shift
// the numbers under existing clients.
enum _tOxaThermocoupleType : LONG {
  OxaThermocoupleTypeE = 0,
  OxaThermocoupleTypeJ = 1,
  OxaThermocoupleTypeK = 2,
  OxaThermocoupleTypeR = 3,
  OxaThermocoupleTypeS = 4,
  OxaThermocoupleTypeT = 5,
  OxaThermocoupleTypeB = 6,
  OxaThermocoupleTypeN = 7,
};
enum _tOxaTemperatureScale : LONG {
  OxaTemperatureScaleCelsius = 0,
  OxaTemperatureScaleFahrenheit = 1,
  OxaTemperatureScaleKelvin = 2,
  OxaTemperatureScaleRankine = 3,
};
// The enumerators start with OxaCJCType, not with the name of the enumeration as in the other
// types here.
enum _tOxaColdJunctionCompensationType : LONG { OxaCJCTypeBuiltIn = 0, OxaCJCTypeConstant = 1, OxaCJCTypeChannel = 2 };
// One set of values serves the buffered timing call of the session and both the convert and the
// scan clock of IOxaTiming.
enum _tOxaTimingClockSource : LONG {
  OxaTimingClockSourceInternal = 0,
  OxaTimingClockSourceExternal = 1,
  OxaTimingClockSourceContinuous = 2,
  OxaTimingClockSourceSoftware = 3,
  OxaTimingClockSourceSlave = 4,
};
enum _tOxaDigitalEdge : LONG { OxaDigitalEdgeRising = 0, OxaDigitalEdgeFalling = 1, OxaDigitalEdgeBoth = 2 };
// Zero means continuous, so a variable that was merely zeroed asks for a continuous run, not for a
// single shot.
enum _tOxaTimingDuration : LONG { OxaTimingDurationContinuous = 0, OxaTimingDurationSingleShot = 1 };
enum _tOxaTriggerSource : LONG { OxaTriggerSourceImmediate = 0, OxaTriggerSourceSoftware = 1, OxaTriggerSourceExternal = 2 };
enum _tOxaTimingMode : LONG {
  OxaTimingModeSimpleIO = 0,
  OxaTimingModeBufferedIO = 1,
  OxaTimingModeChangeDetection = 2,
  OxaTimingModeTimeSequencing = 3,
};

// Identities.

inline constexpr GUID LIBID_oxadaqaxLib{0x7F55E6AC, 0x4F53, 0x4AFB, {0x80, 0x95, 0xB7, 0xEE, 0xFE, 0x89, 0xB1, 0x0F}};
// Being inline constexpr, these identifiers have one definition however many sources include the
// header, and a client needs no separate library of GUIDs to link against.
inline constexpr GUID APPID_oxadaqax{0xB037E1DA, 0xFBE2, 0x4F64, {0xA1, 0xD8, 0xD5, 0xD5, 0x1B, 0xC6, 0xEF, 0xDE}};

// The last eight bytes are split two and six in the usual text form: this one reads
// {D9C9135A-5EC5-41A1-9836-3C9D665F73DC}. A registration entry or script that spells it out must
// match it digit for digit.
inline constexpr CLSID CLSID_OxaSession{0xD9C9135A, 0x5EC5, 0x41A1, {0x98, 0x36, 0x3C, 0x9D, 0x66, 0x5F, 0x73, 0xDC}};
inline constexpr CLSID CLSID_OxaDevice{0x75B84F59, 0xD48F, 0x4628, {0xB8, 0xB2, 0x1C, 0xEB, 0xD1, 0x42, 0x2A, 0x80}};
inline constexpr CLSID CLSID_OxaTiming{0x23F7993A, 0xA768, 0x4515, {0xBF, 0x92, 0xA4, 0x1B, 0x54, 0x6F, 0xE6, 0xBA}};
inline constexpr CLSID CLSID_OxaTrigger{0x73A68F3A, 0x5FBF, 0x42FE, {0x8F, 0x1D, 0x3B, 0x27, 0x77, 0x1B, 0x51, 0x91}};
inline constexpr CLSID CLSID_OxaDataStream{0x0A2FF559, 0x5BFE, 0x44F3, {0x98, 0x71, 0x45, 0xF0, 0x6A, 0x59, 0x9B, 0xEF}};
// No method in this header hands out a reader or a writer. A client activates one by its class
// identifier and then gives it a stream with SetDataStream.
inline constexpr CLSID CLSID_OxaAnalogRawReader{0xB9A12282, 0xEA64, 0x48D1, {0xA4, 0x79, 0x13, 0x89, 0xC3, 0x3E, 0x20, 0x06}};
inline constexpr CLSID CLSID_OxaAnalogScaledReader{0x92F56432, 0x1AF1, 0x4A29, {0x91, 0xA1, 0xC2, 0x99, 0x8A, 0x06, 0xD0, 0x43}};
inline constexpr CLSID CLSID_OxaDigitalReader{0x83631F38, 0x3240, 0x406D, {0xBC, 0x36, 0xE1, 0x73, 0x47, 0x95, 0x3E, 0xA8}};
inline constexpr CLSID CLSID_OxaCounterReader{0xBC3063E4, 0x5BAD, 0x48CC, {0xA0, 0xA4, 0x59, 0x75, 0x75, 0x70, 0x63, 0xEC}};
inline constexpr CLSID CLSID_OxaAnalogRawWriter{0x272FA43D, 0x3CDB, 0x4857, {0xB5, 0x88, 0x71, 0x98, 0x70, 0x36, 0x49, 0x92}};
inline constexpr CLSID CLSID_OxaAnalogScaledWriter{0x85A4AF34, 0xF366, 0x47A0, {0xBA, 0x79, 0x65, 0x9F, 0xE4, 0x0C, 0x0F, 0x89}};
inline constexpr CLSID CLSID_OxaDigitalWriter{0x03D1CD12, 0x1F31, 0x47BA, {0xA3, 0x40, 0x37, 0x68, 0x2D, 0x0B, 0xFC, 0x27}};
inline constexpr CLSID CLSID_OxaCounterWriter{0xBCB007F7, 0x9470, 0x46DB, {0x83, 0x4E, 0x29, 0x07, 0x97, 0x40, 0xED, 0xDE}};

// Dual interfaces: the methods in slot order after IDispatch's seven, with the dispatch
// identifiers 0x60020000, 0x60020001, ... in the same order. "int" and "long" are 32 bits.

struct IOxaDevice;
// Declared ahead because IOxaSession returns pointers to these interfaces before their definitions
// appear.
struct IOxaTiming;
struct IOxaTrigger;
struct IOxaDataStream;

// The order of the virtual functions is the binary contract: inserting, removing or moving one
// shifts the slots and dispatch identifiers after it and breaks compiled clients. Start, for
// example, is the fourteenth method, so it has identifier 0x6002000D and sits 13 places after the
// first slot that follows IDispatch's. A virtual destructor would add table entries too, which is
// why none is declared; clients let go through Release.
struct IOxaSession : IDispatch {
  // Kept inside the interface so that templates can reach it as I::iid, and passed to
  // CoCreateInstance or QueryInterface together with the pointer to fill.
  static constexpr IID iid{0x0317375B, 0xC164, 0x4A9A, {0xB7, 0xCE, 0x60, 0x94, 0xD0, 0x17, 0x18, 0x32}};
  virtual HRESULT CreateAIChannel(BSTR resource, double min, double max, _tOxaAIChannelInputMode mode) = 0;
  virtual HRESULT CreateAOChannel(BSTR resource) = 0;
  virtual HRESULT CreateDIChannel(BSTR resource) = 0;
  virtual HRESULT CreateDOChannel(BSTR resource) = 0;
  virtual HRESULT CreateCIChannel(BSTR resource, _tOxaCounterSource src, _tOxaCounterMode mode, _tOxaCounterGate gate,
                                  int inverted) = 0;
  // The two tick counts come before inverted, so the argument that is fifth in CreateCIChannel is
  // seventh here. All three are int, and the compiler will not notice them in the wrong order.
  virtual HRESULT CreateCOChannel(BSTR resource, _tOxaCounterSource src, _tOxaCounterMode mode, _tOxaCounterGate gate,
                                  int tick1, int tick2, int inverted) = 0;
  // The signature is fixed, so a caller passes both cjcConstant and cjcChannel whichever
  // compensation type it picks. In C++ the separate enumeration types catch swapped arguments;
  // through IDispatch they are plain numbers and nothing does.
  virtual HRESULT CreateTCChannel(BSTR resource, double min, double max, _tOxaThermocoupleType tcType,
                                  _tOxaTemperatureScale tempScale, _tOxaColdJunctionCompensationType cjcType,
                                  double cjcConstant, BSTR cjcChannel, _tOxaAIChannelInputMode mode) = 0;
  virtual HRESULT ConfigureTimingForSimpleIO() = 0;
  virtual HRESULT ConfigureTimingForBufferedIO(int samplePerChannel, _tOxaTimingClockSource clkSource, double rate,
                                               _tOxaDigitalEdge edge, _tOxaTimingDuration duration) = 0;
  virtual HRESULT ConfigureTimingForEdgeDetection(_tOxaDigitalEdge edge) = 0;
  virtual HRESULT ConfigureTimingForTimeSequencing(int samplePerChannel, _tOxaTimingDuration duration) = 0;
  virtual HRESULT ConfigureStartDigitalTrigger(_tOxaTriggerSource source, _tOxaDigitalEdge edge) = 0;
  virtual HRESULT ConfigureStopDigitalTrigger(_tOxaTriggerSource source, _tOxaDigitalEdge edge) = 0;
  virtual HRESULT Start() = 0;
  // The answer comes through the pointer, while the return value only tells whether the call
  // worked. Testing the HRESULT as a truth value would mislead, since S_OK is 0. WaitUntilDone
  // likewise reports through done.
  virtual HRESULT IsRunning(int* running) = 0;
  virtual HRESULT WaitUntilDone(int timeout, int* done) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT CleanUp() = 0;
  // By the COM rules an interface pointer returned this way carries a reference, which the caller
  // must release. The same holds for the four getters that follow.
  virtual HRESULT GetDevice(IOxaDevice** device) = 0;
  virtual HRESULT GetTiming(IOxaTiming** Timing) = 0;
  // This is where data access starts: the pointer obtained here is what a client hands, by
  // address, to SetDataStream of a reader or writer.
  virtual HRESULT GetDataStream(IOxaDataStream** DataStream) = 0;
  // Start and stop triggers share one interface type, so after this call only the getter used
  // tells them apart.
  virtual HRESULT GetStartTrigger(IOxaTrigger** StartTrigger) = 0;
  virtual HRESULT GetStopTrigger(IOxaTrigger** StopTrigger) = 0;
  virtual HRESULT GetNumberOfChannels(int* numChannels) = 0;
};

// Read-only: there is no setter. After name, serial number and index come four blocks of six in
// the fixed order AI, AO, DI, DO, CI, CO, so a position can be worked out. The rates start at
// method 9, counting from 0, and DO is 3 places into its block, which makes GetMaxDORate method
// 12, identifier 0x6002000C.
struct IOxaDevice : IDispatch {
  static constexpr IID iid{0x3CCC86E8, 0xD0DA, 0x4426, {0x84, 0x1B, 0x66, 0x6F, 0xF3, 0xBC, 0xD9, 0x42}};
  virtual HRESULT GetDeviceName(BSTR* name) = 0;
  virtual HRESULT GetSerialNumber(BSTR* serialnumber) = 0;
  virtual HRESULT GetIndex(int* index) = 0;
  virtual HRESULT GetNumberOfAIChannels(int* numChannels) = 0;
  virtual HRESULT GetNumberOfAOChannels(int* numChannels) = 0;
  virtual HRESULT GetNumberOfDIChannels(int* numChannels) = 0;
  virtual HRESULT GetNumberOfDOChannels(int* numChannels) = 0;
  virtual HRESULT GetNumberOfCIChannels(int* numChannels) = 0;
  virtual HRESULT GetNumberOfCOChannels(int* numChannels) = 0;
  // The maximum rates are whole numbers, whereas IOxaTiming takes its rates as double. Widening a
  // 32-bit int to double is exact, so a maximum can be passed on without rounding.
  virtual HRESULT GetMaxAIRate(int* rate) = 0;
  virtual HRESULT GetMaxAORate(int* rate) = 0;
  virtual HRESULT GetMaxDIRate(int* rate) = 0;
  virtual HRESULT GetMaxDORate(int* rate) = 0;
  virtual HRESULT GetMaxCIRate(int* rate) = 0;
  virtual HRESULT GetMaxCORate(int* rate) = 0;
  virtual HRESULT GetAIResolution(int* resolution) = 0;
  virtual HRESULT GetAOResolution(int* resolution) = 0;
  virtual HRESULT GetDIResolution(int* resolution) = 0;
  virtual HRESULT GetDOResolution(int* resolution) = 0;
  virtual HRESULT GetCIResolution(int* resolution) = 0;
  virtual HRESULT GetCOResolution(int* resolution) = 0;
  // The data sizes use LONG where the other getters use int. Both are 32 bits wide, so the result
  // needs the same storage.
  virtual HRESULT GetAIDataSize(LONG* datasize) = 0;
  virtual HRESULT GetAODataSize(LONG* datasize) = 0;
  virtual HRESULT GetDIDataSize(LONG* datasize) = 0;
  virtual HRESULT GetDODataSize(LONG* datasize) = 0;
  virtual HRESULT GetCIDataSize(LONG* datasize) = 0;
  virtual HRESULT GetCODataSize(LONG* datasize) = 0;
  // The pattern of six stops here, as the interface offers this flag for the two analog subsystems
  // only.
  virtual HRESULT IsAISimultaneous(int* simultaneous) = 0;
  virtual HRESULT IsAOSimultaneous(int* simultaneous) = 0;
};

// Nine properties, each a getter directly followed by its setter. Counting properties from 0,
// property n has identifiers 0x60020000 + 2n and the next one: Timeout is n = 8, so its getter is
// 0x60020010 and its setter 0x60020011.
struct IOxaTiming : IDispatch {
  static constexpr IID iid{0xE1ACAF53, 0xEFE1, 0x498C, {0x82, 0x52, 0xA6, 0xA0, 0xC2, 0x8E, 0x6D, 0xFA}};
  virtual HRESULT GetMode(_tOxaTimingMode* mode) = 0;
  virtual HRESULT SetMode(_tOxaTimingMode mode) = 0;
  // The convert and scan variants of clock source, rate and edge have identical types, so the
  // compiler cannot tell when one is used in place of the other.
  virtual HRESULT GetConvertClockSource(_tOxaTimingClockSource* src) = 0;
  virtual HRESULT SetConvertClockSource(_tOxaTimingClockSource src) = 0;
  virtual HRESULT GetScanClockSource(_tOxaTimingClockSource* src) = 0;
  virtual HRESULT SetScanClockSource(_tOxaTimingClockSource src) = 0;
  virtual HRESULT GetConvertRate(double* rate) = 0;
  virtual HRESULT SetConvertRate(double rate) = 0;
  virtual HRESULT GetScanRate(double* rate) = 0;
  virtual HRESULT SetScanRate(double rate) = 0;
  virtual HRESULT GetConvertEdge(_tOxaDigitalEdge* edge) = 0;
  virtual HRESULT SetConvertEdge(_tOxaDigitalEdge edge) = 0;
  virtual HRESULT GetScanEdge(_tOxaDigitalEdge* edge) = 0;
  virtual HRESULT SetScanEdge(_tOxaDigitalEdge edge) = 0;
  virtual HRESULT GetDuration(_tOxaTimingDuration* duration) = 0;
  virtual HRESULT SetDuration(_tOxaTimingDuration duration) = 0;
  virtual HRESULT GetTimeout(int* timeout) = 0;
  virtual HRESULT SetTimeout(int timeout) = 0;
};

// One object covers one trigger. Source and edge are set here in two calls, while the session's
// ConfigureStartDigitalTrigger and ConfigureStopDigitalTrigger take both in one.
struct IOxaTrigger : IDispatch {
  static constexpr IID iid{0x147D8513, 0xE5BC, 0x4D7E, {0x98, 0x8E, 0xC8, 0xCD, 0xBF, 0x95, 0x10, 0xF9}};
  virtual HRESULT GetTriggerSource(_tOxaTriggerSource* src) = 0;
  virtual HRESULT SetTriggerSource(_tOxaTriggerSource src) = 0;
  virtual HRESULT GetTriggerEdge(_tOxaDigitalEdge* edge) = 0;
  virtual HRESULT SetTriggerEdge(_tOxaDigitalEdge edge) = 0;
};

// Arrays: 16-bit raw samples as VT_I2 (the unsigned codes bit for bit), 32-bit raw as VT_I4,
// scaled values as VT_R8. `transpose` may be left out.
struct IOxaDataStream : IDispatch {
  // The readers and writers reach the stream through this interface alone, so a signature changed
  // here must be changed in COxaDataStreamCom and in the writers' forwarding calls as well.
  static constexpr IID iid{0x281471DE, 0x566F, 0x4AB0, {0xA6, 0xC0, 0xBC, 0x46, 0x29, 0xC2, 0x61, 0xF1}};
  virtual HRESULT GetNumberOfScans(int* numScans) = 0;
  virtual HRESULT SetNumberOfScans(int numScans) = 0;
  virtual HRESULT GetScanSize(int* scanSize) = 0;
  virtual HRESULT SetScanSize(int scanSize) = 0;
  // Unlike the number of scans and the scan size, the sample size has no setter.
  virtual HRESULT GetSampleSize(int* sampleSize) = 0;
  virtual HRESULT GetNumberOfFrames(int* numFrames) = 0;
  virtual HRESULT SetNumberOfFrames(int numFrames) = 0;
  virtual HRESULT GetRegenerate(int* regenerate) = 0;
  virtual HRESULT SetRegenerate(int regen) = 0;
  virtual HRESULT GetOverUnderRun(int* overUnderRun) = 0;
  virtual HRESULT SetOverUnderRun(int overUnderRun) = 0;
  // The scan counters are signed 32-bit values and cannot express more than 2,147,483,647. At
  // 100,000 scans per second a running total reaches that in just under six hours.
  virtual HRESULT GetCurrentScan(int* currentScan) = 0;
  virtual HRESULT GetAvailableScans(int* availScans) = 0;
  virtual HRESULT GetTotalScans(int* totalScans) = 0;
  // There is no getter for the offset, so the getter and setter pairs do not run on evenly through
  // this interface and identifiers cannot be counted in twos.
  virtual HRESULT SetOffset(int offset) = 0;
  virtual HRESULT GetRelativeTo(int* relativeto) = 0;
  virtual HRESULT SetRelativeTo(int relativeto) = 0;
  // The pointer receives a new array that the caller must destroy. The suffix chooses the element
  // type, and samples above 32767 appear negative in a VT_I2 array: code 65535 reads as -1 and has
  // to be taken as unsigned again.
  virtual HRESULT ReadOneRawScan16(SAFEARRAY** buffer) = 0;
  virtual HRESULT ReadOneRawScan32(SAFEARRAY** buffer) = 0;
  virtual HRESULT ReadOneScaledScan(SAFEARRAY** buffer) = 0;
  // Only a 16-bit value above 0 in transpose puts the scans along the first dimension. For 100
  // scans of 4 samples, 1 gives 100 by 4 and 0 gives 4 by 100. An omitted argument holds the error
  // code 0x80020004, whose low bits are 4, so it acts like 1. VARIANT_TRUE is stored as -1 and
  // therefore acts like 0.
  virtual HRESULT ReadMultipleRawScans16(int numScans, VARIANT* transpose, SAFEARRAY** buffer) = 0;
  virtual HRESULT ReadMultipleRawScans32(int numScans, VARIANT* transpose, SAFEARRAY** buffer) = 0;
  virtual HRESULT ReadMultipleScaledScans(int numScans, VARIANT* transpose, SAFEARRAY** buffer) = 0;
  // Here the array is input despite the double pointer: the caller creates it, passes its address
  // and still owns it after the call.
  virtual HRESULT WriteOneRawScan16(SAFEARRAY** buffer) = 0;
  virtual HRESULT WriteOneRawScan32(SAFEARRAY** buffer) = 0;
  virtual HRESULT WriteOneScaledScan(SAFEARRAY** buffer) = 0;
  // In the writes transpose comes last, after the buffer; in the reads the buffer is the result
  // and takes the last place.
  virtual HRESULT WriteMultipleRawScans16(int numScans, SAFEARRAY** buffer, VARIANT* transpose) = 0;
  virtual HRESULT WriteMultipleRawScans32(int numScans, SAFEARRAY** buffer, VARIANT* transpose) = 0;
  virtual HRESULT WriteMultipleScaledScans(int numScans, SAFEARRAY** buffer, VARIANT* transpose) = 0;
};

// The raw readers (analog, digital, counter) share one shape.
#define OXADAQAX_RAW_READER(Name, ...)                                                         \
  struct Name : IDispatch {                                                                     \
    static constexpr IID iid __VA_ARGS__;                                                       \
    virtual HRESULT SetDataStream(IOxaDataStream** DataStream) = 0;                             \
    virtual HRESULT ReadSingleScan16(SAFEARRAY** buffer) = 0;                                   \
    virtual HRESULT ReadSingleScan16Async() = 0;                                                \
    virtual HRESULT ReadSingleScan32(SAFEARRAY** buffer) = 0;                                   \
    virtual HRESULT ReadSingleScan32Async() = 0;                                                \
    virtual HRESULT ReadMultipleScans16(int numScans, VARIANT* transpose, SAFEARRAY** buffer) = 0; \
    virtual HRESULT ReadMultipleScans16Async(int numScans, VARIANT* transpose) = 0;             \
    virtual HRESULT ReadMultipleScans32(int numScans, VARIANT* transpose, SAFEARRAY** buffer) = 0; \
    virtual HRESULT ReadMultipleScans32Async(int numScans, VARIANT* transpose) = 0;             \
  }
// And the raw writers likewise.
#define OXADAQAX_RAW_WRITER(Name, ...)                                                           \
  struct Name : IDispatch {                                                                       \
    static constexpr IID iid __VA_ARGS__;                                                         \
    virtual HRESULT SetDataStream(IOxaDataStream** DataStream) = 0;                               \
    virtual HRESULT WriteSingleScan16(SAFEARRAY** buffer) = 0;                                    \
    virtual HRESULT WriteSingleScan32(SAFEARRAY** buffer) = 0;                                    \
    virtual HRESULT WriteMultipleScans16(int numScans, SAFEARRAY** buffer, VARIANT* transpose) = 0; \
    virtual HRESULT WriteMultipleScans32(int numScans, SAFEARRAY** buffer, VARIANT* transpose) = 0; \
  }

// The macro takes the identifier as variadic arguments because braces do not shield commas from
// the preprocessor. It sees this initializer as eleven arguments, and __VA_ARGS__ puts them back
// together with their commas.
OXADAQAX_RAW_READER(IOxaAnalogRawReader, {0xD34D49A7, 0xFA81, 0x491C, {0x8C, 0x3C, 0x91, 0x39, 0x78, 0x86, 0xA6, 0x3A}});
OXADAQAX_RAW_READER(IOxaDigitalReader, {0xEF838F93, 0xBA1E, 0x4F1C, {0xBE, 0x97, 0xA6, 0x1A, 0xA3, 0x50, 0x4E, 0xF1}});
// The Async methods have no buffer parameter. Their data arrives through the event interface, so a
// client has to connect its sink before calling them or it has nowhere to receive the result.
OXADAQAX_RAW_READER(IOxaCounterReader, {0xFE38DDF8, 0x4909, 0x47B7, {0xA4, 0x82, 0xD1, 0xBE, 0x13, 0x6B, 0x4C, 0xC1}});
// A method added to the writer macro also needs an override in CRawWriterCom, which would
// otherwise stay abstract, and an entry in the table built by RawWriterMethods, whose array size
// is fixed at five.
OXADAQAX_RAW_WRITER(IOxaAnalogRawWriter, {0xF9DA769E, 0x41C4, 0x4C98, {0xB0, 0xE0, 0x41, 0xB2, 0x34, 0x83, 0xAB, 0x73}});
OXADAQAX_RAW_WRITER(IOxaDigitalWriter, {0xC67E896C, 0x038D, 0x448C, {0xB8, 0xD5, 0xCB, 0x6F, 0x89, 0x7A, 0xF0, 0x77}});
OXADAQAX_RAW_WRITER(IOxaCounterWriter, {0x354673B4, 0x083E, 0x4170, {0xB7, 0x56, 0xB2, 0x58, 0x92, 0x30, 0x63, 0xD4}});
#undef OXADAQAX_RAW_READER
#undef OXADAQAX_RAW_WRITER

struct IOxaAnalogScaledReader : IDispatch {
  static constexpr IID iid{0x791454C0, 0x43B6, 0x458D, {0xAB, 0x36, 0x14, 0xDA, 0x20, 0x47, 0x5C, 0xAC}};
  // The stream is an input although it is passed as a pointer to a pointer: the caller gives the
  // address of its own interface pointer.
  virtual HRESULT SetDataStream(IOxaDataStream** DataStream) = 0;
  virtual HRESULT ReadSingleScan(SAFEARRAY** buffer) = 0;
  virtual HRESULT ReadSingleScanAsync() = 0;
  virtual HRESULT ReadMultipleScans(int numScans, VARIANT* transpose, SAFEARRAY** buffer) = 0;
  virtual HRESULT ReadMultipleScansAsync(int numScans, VARIANT* transpose) = 0;
};

// Its three methods have identifiers 0x60020000 to 0x60020002, so WriteMultipleScans is 0x60020002
// here, while in the raw writers that number belongs to WriteSingleScan32.
struct IOxaAnalogScaledWriter : IDispatch {
  static constexpr IID iid{0x1A4E8DFA, 0x6758, 0x422E, {0x94, 0xE0, 0x25, 0xA3, 0xA5, 0x1E, 0xF1, 0x43}};
  virtual HRESULT SetDataStream(IOxaDataStream** DataStream) = 0;
  virtual HRESULT WriteSingleScan(SAFEARRAY** buffer) = 0;
  virtual HRESULT WriteMultipleScans(int numScans, SAFEARRAY** buffer, VARIANT* transpose) = 0;
};

// Event interfaces: dispatch only, each method takes one array named `buffer`. The readers
// fire theirs; the writers accept connections and never fire.
struct _IOxaAnalogRawReaderEvents : IDispatch { static constexpr IID iid{0x376619EE, 0x60EB, 0x4B3C, {0xB1, 0x93, 0xFA, 0x63, 0xF9, 0x54, 0x35, 0x89}}; };
// The event interfaces add no virtual functions of their own. A sink therefore implements
// IDispatch::Invoke and tells events apart by the identifiers below.
struct _IOxaAnalogScaledReaderEvents : IDispatch { static constexpr IID iid{0xCAD2E3AC, 0xED74, 0x4BEB, {0x8F, 0x00, 0x0C, 0x2C, 0x3B, 0x05, 0xD5, 0x34}}; };
struct _IOxaDigitalReaderEvents : IDispatch { static constexpr IID iid{0x41E682C1, 0x3EE8, 0x4F0B, {0x86, 0x20, 0xE3, 0xEA, 0xC7, 0xD4, 0x9F, 0xF6}}; };
struct _IOxaCounterReaderEvents : IDispatch { static constexpr IID iid{0xADD1A0B3, 0xB0D4, 0x4ECE, {0xAA, 0x00, 0xD1, 0xBC, 0x96, 0xB8, 0xD7, 0x89}}; };
// The writer event types are still needed, because the writer classes create their connection
// points from these identifiers.
struct _IOxaAnalogRawWriterEvents : IDispatch { static constexpr IID iid{0x51AC0529, 0x60D7, 0x4098, {0xBE, 0xFD, 0xFC, 0x66, 0x51, 0x99, 0x20, 0x80}}; };
struct _IOxaAnalogScaledWriterEvents : IDispatch { static constexpr IID iid{0x6E12997C, 0xCB4D, 0x430D, {0x9A, 0xBF, 0xDB, 0x8A, 0x21, 0x65, 0x0C, 0xF5}}; };
struct _IOxaDigitalWriterEvents : IDispatch { static constexpr IID iid{0xB1DD6C32, 0x49FF, 0x4ABD, {0xB2, 0xA3, 0xB5, 0xBC, 0xA5, 0x04, 0xC0, 0xF4}}; };
struct _IOxaCounterWriterEvents : IDispatch { static constexpr IID iid{0xE8444041, 0x5BA0, 0x4C22, {0xA4, 0xF9, 0xC9, 0x80, 0x46, 0x8B, 0x52, 0xC9}}; };

// Dispatch identifiers of the events: OnDataReady16 / OnDataReady (doubles) and
// OnDataGenerated16 / OnDataGenerated are 1, OnDataReady32 and OnDataGenerated32 are 2.
inline constexpr DISPID DISPID_OxaOnData16 = 1;
inline constexpr DISPID DISPID_OxaOnData32 = 2;
// Sharing the value 1 with the 16-bit event causes no clash, since dispatch identifiers count
// within one interface. A sink that serves several sources with one Invoke must know which
// interface it was called for: 1 brings a VT_I2 array from a raw reader and a VT_R8 array from the
// scaled one.
inline constexpr DISPID DISPID_OxaOnDataScaled = 1;
