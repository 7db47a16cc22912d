// The device-control protocol of the boards' driver: the context a channel is opened on, the
// request codes, and the argument records, one typed struct per request. It is the driver's contract,
// so it lives with the driver-access interface (cv_lvrt.h); both calling forms of the board API
// and the emulated driver include this one header. Its C part (the context, subsystems, events and
// records) is usable from C; the rest is C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <type_traits>
// The enumerations of the C part keep a fixed 32-bit type in C++; C gives them int, which holds
// every value.
#define CV_ENUM_U32 : std::uint32_t
extern "C" {
#else
#define CV_ENUM_U32
#endif

// The context of one opened channel: which subsystem of which board. The driver takes the board
// and subsystem from here, never from a request record.
typedef struct CvIoContext {
  uint32_t kind;   // CvSubsystem
  uint32_t board;  // 0-based board index
} CvIoContext;

typedef enum CvSubsystem CV_ENUM_U32 {
  BoardLevel = 0,
  AnalogIn = 1,
  AnalogOut = 2,
  DigitalIn = 3,
  DigitalOut = 4,
  CounterTimer = 5,
  CalDiag = 6,
  DSPCounter = 7,
} CvSubsystem;

#ifdef __cplusplus
}  // extern "C"

namespace cv {

inline constexpr std::uint32_t kLastSubsystem = DSPCounter;
inline constexpr int kSubsystemCount = 8;

// Request codes, grouped by hundreds per family. A code is never reused for another meaning. The
// comment names the record a request travels in: its typed struct (Record<code>, below) or a
// record of another size.
enum class Request : std::int32_t {
  // Board and transfers.
  PciConfiguration = 514,  // 80-byte record: the PCI configuration header
  WaitForEvents = 516,     // WaitRecord
  AdapterCount = 521,      // 4-byte record: the number of boards
  RegisterBuffer = 523,    // RegisterBufferRecord
  UnregisterBuffer = 524,  // KindRecord
  SerialNumber = 529,      // TextRecord
  ManufactureDate = 530,   // TextRecord
  CalibrationDate = 531,   // TextRecord
  SetUserEvents = 532,     // UserEventsRecord
  ClearUserEvents = 533,   // UserEventsRecord
  GetUserEvents = 534,     // UserEventsRecord
  ImmediateUpdate = 535,   // no record
  InputAsyncInit = 542,    // AsyncInitRecord
  InputAsyncTerm = 543,    // no record
  InputAsyncStart = 544,   // no record
  InputAsyncStop = 545,    // no record
  OutputAsyncInit = 546,   // AsyncInitRecord
  OutputAsyncTerm = 547,   // no record
  OutputAsyncStart = 548,  // no record
  OutputAsyncStop = 549,   // no record
  BufferState = 553,       // 20-byte CvBufState

  // Board level, EEPROM, DSP registers.
  EepromRead = 613,       // EepromRecord
  EnableInterrupt = 615,  // EnableRecord
  BoardStatus = 617,      // StatusRecord
  SetBoardEvents1 = 618,  // MaskRecord
  SetBoardEvents2 = 619,  // MaskRecord
  DspRegWrite = 622,      // RegisterRecord
  DspRegRead = 623,       // RegisterRecord
  AInDataCount = 635,     // CountRecord

  // Analog input.
  AInSetCfg = 712,       // AnalogInConfigRecord
  AInSetCvClk = 713,     // DivisorRecord
  AInSetClClk = 714,     // DivisorRecord
  AInSetChList = 715,    // ChannelListRecord
  AInSetEvents = 716,    // MaskRecord
  AInGetStatus = 717,    // StatusRecord
  AInEnableConv = 718,   // EnableRecord
  AInSwStartTrig = 719,  // no record
  AInSwStopTrig = 720,   // no record
  AInSwCvStart = 721,    // no record
  AInSwClStart = 722,    // no record
  AInResetCl = 723,      // no record
  AInClearData = 724,    // no record
  AInReset = 725,        // no record
  AInGetValue = 726,     // InputRecord
  AInGetSamples = 727,   // SamplesRecord
  AInSetXferSize = 730,  // TransferSizeRecord

  // Analog output.
  AOutSetCfg = 812,       // AnalogOutConfigRecord
  AOutSetCvClk = 813,     // DivisorRecord
  AOutSetEvents = 814,    // MaskRecord
  AOutGetStatus = 815,    // StatusRecord
  AOutEnableConv = 816,   // EnableRecord
  AOutSwStartTrig = 817,  // no record
  AOutSwStopTrig = 818,   // no record
  AOutSwCvStart = 819,    // no record
  AOutClearData = 820,    // no record
  AOutReset = 821,        // no record
  AOutPutValue = 822,     // ValueRecord
  AOutPutBlock = 823,     // BlockRecord

  // Digital input.
  DInSetCfg = 912,     // ConfigRecord
  DInGetStatus = 913,  // StatusRecord
  DInRead = 914,       // InputRecord
  DInClearData = 915,  // no record
  DInReset = 916,      // no record

  // Digital output and the DIO command interface.
  DOutWrite = 1012,       // ValueRecord
  DOutReset = 1013,       // no record
  DioCmdWrite = 1014,     // RegisterRecord
  DioCmdRead = 1015,      // RegisterRecord
  DioSetIntrMask = 1016,  // InterruptMaskRecord
  DioGetIntrData = 1017,  // InterruptDataRecord
  DioIntrEnable = 1018,   // EnableRecord
  DioDmaSet = 1019,       // DmaRecord

  // 82C54 counter-timers.
  UctSetCfg = 1112,       // ConfigRecord
  UctGetStatus = 1113,    // StatusRecord
  UctWrite = 1114,        // ValueRecord
  UctRead = 1115,         // CounterReadRecord
  UctSwSetGate = 1116,    // GateRecord
  UctSwClkStrobe = 1117,  // no record
  UctReset = 1118,        // no record

  CalDacWrite = 1213,       // ValueRecord
  EepromWrite = 1314,       // EepromRecord
  AcquireSubsystem = 1415,  // ReservationRecord
  ReleaseSubsystem = 1416,  // ReservationRecord

  // Private requests of the Windows form, for what only it offers.
  AdapterClaim = 1450,          // ClaimRecord
  AttachNotifier = 1451,        // NotifierRecord
  DetachNotifier = 1452,        // NotifierRecord
  RegisterClientBuffer = 1453,  // RegisterBufferRecord
  DiagParameters = 1454,        // DiagRecord
  DriverVersion = 1455,         // VersionRecord
  EepromReadFrom = 1456,        // EepromRecord
};

// Record sizes that the driver accepts for each request.
inline constexpr std::size_t kRecordWords = 130;
inline constexpr std::size_t kRecordBytes = kRecordWords * 4;  // the standard record
inline constexpr std::size_t kPciConfigBytes = 80;
inline constexpr std::size_t kBufStateBytes = 20;
inline constexpr std::size_t kCountBytes = 4;

// The standard request record. Callers zero it before filling the words a request names.
struct IoRecord {
  std::uint32_t w[kRecordWords];
};
static_assert(sizeof(IoRecord) == 520);

// On x86-64 a caller's buffer address does not fit one word: it travels as a 64-bit value in two
// consecutive words, low word first (RecordAddress). Requests 727 and 823 carry it at words 2-3
// (so 823 returns the values taken in w1); request 523 returns the driver buffer's address at
// words 6-7.
inline constexpr std::size_t kAddressWords = 2;  // requests 727, 823

// EEPROM words travel from byte 8 of the record (after w0 and w1).
inline constexpr std::size_t kEepromDataByte = 8;
inline constexpr std::size_t kEepromWordsPerRecord = (kRecordBytes - kEepromDataByte) / 2;  // 256

// ---------------------------------------------------------------------------------------------
// Typed records: each request that carries fields has one struct over the standard 520-byte
// record, its fields at the words the driver reads, the rest of the record after them. The board
// API fills them and the emulated driver reads them through these names, so a field in the wrong
// word stops the build; Record<code> is a request's struct. A record starts zeroed (`{}`).

// A caller's address in two words, low word first.
struct RecordAddress {
  std::uint32_t low{};
  std::uint32_t high{};

  void set(const void* p) {
    const auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
    low = static_cast<std::uint32_t>(v);
    high = static_cast<std::uint32_t>(v >> 32);
  }
  [[nodiscard]] void* get() const {
    const std::uint64_t v = static_cast<std::uint64_t>(low) | (static_cast<std::uint64_t>(high) << 32);
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(v));
  }
};

// The records of one word, in or out: its name says what the word holds.
struct MaskRecord {  // 618, 619, 716, 814
  std::uint32_t mask{};
  std::uint32_t unused[kRecordWords - 1]{};
};
struct EnableRecord {  // 615, 718, 816, 1018: non-zero enables
  std::uint32_t enable{};
  std::uint32_t unused[kRecordWords - 1]{};
};
struct DivisorRecord {  // 713, 714, 813
  std::uint32_t divisor{};
  std::uint32_t unused[kRecordWords - 1]{};
};
struct ConfigRecord {  // 912, 1112
  std::uint32_t config{};
  std::uint32_t unused[kRecordWords - 1]{};
};
struct ValueRecord {  // 822, 1012, 1114 (value << 8 | control byte), 1213 (chip << 13 | 0x1000 | dac << 8 | value)
  std::uint32_t value{};
  std::uint32_t unused[kRecordWords - 1]{};
};
struct StatusRecord {  // out: 617, 717, 815, 913, 1113
  std::uint32_t status{};
  std::uint32_t unused[kRecordWords - 1]{};
};
struct InputRecord {  // out: 914 the port's value, 726 a sample in the low 16 bits
  std::uint32_t value{};
  std::uint32_t unused[kRecordWords - 1]{};
};
struct CountRecord {  // out: 635 the samples held
  std::uint32_t count{};
  std::uint32_t unused[kRecordWords - 1]{};
};
struct TransferSizeRecord {  // 730
  std::uint32_t size{};
  std::uint32_t unused[kRecordWords - 1]{};
};
struct GateRecord {  // 1116
  std::uint32_t gates{};
  std::uint32_t unused[kRecordWords - 1]{};
};
struct KindRecord {      // 524
  std::uint32_t kind{};  // CvSubsystem
  std::uint32_t unused[kRecordWords - 1]{};
};
struct ClaimRecord {      // 1450
  std::uint32_t claim{};  // 1 claims the board for this process, 0 gives it back
  std::uint32_t unused[kRecordWords - 1]{};
};

// An address or selector in, a value in or out.
struct RegisterRecord {  // 622 and 623 (address: 24 bits), 1014 and 1015 (address: the 24-bit command)
  std::uint32_t address{};
  std::uint32_t value{};  // in for the writes, out for the reads
  std::uint32_t unused[kRecordWords - 2]{};
};
struct CounterReadRecord {  // 1115
  std::uint32_t selector{};
  std::uint32_t value{};  // out
  std::uint32_t unused[kRecordWords - 2]{};
};

struct WaitRecord {  // 516
  std::uint32_t mask{};
  std::uint32_t timeout_ms{};  // events::kInfinite: none
  std::uint32_t events{};      // out
  std::uint32_t unused[kRecordWords - 3]{};
};

// 523, and 1453 with the client's memory.
struct RegisterBufferRecord {
  std::uint32_t scan_size{};  // samples per scan
  std::uint32_t scans_per_frame{};
  std::uint32_t frames{};
  std::uint32_t client_bytes{};  // 1453: bytes the client's memory holds; 0 for 523
  std::uint32_t mode{};          // bufmode bits
  std::uint32_t kind{};          // CvSubsystem
  RecordAddress buffer{};        // 523: the driver buffer's, out; 1453: the client's memory, in
  std::uint32_t unused[kRecordWords - 8]{};
};

struct UserEventsRecord {  // 532, 533, 534
  std::uint32_t kind{};    // CvSubsystem, perhaps with events::kKindSourceFlag
  std::uint32_t events{};  // 532, 533: the mask to set or clear; 534: the events, out
  std::uint32_t unused[kRecordWords - 2]{};
};

// 542 and 546.
struct AsyncInitRecord {
  static constexpr std::size_t kListCapacity = kRecordWords - 8;  // 122
  std::uint32_t selector{};                                       // 1 AI, 2 AO, 3 DI and counters, 4 DO
  std::uint32_t config{};
  std::uint32_t events{};
  std::uint32_t pre{};
  std::uint32_t post{};
  std::uint32_t cv_divisor{};
  std::uint32_t cl_divisor{};
  std::uint32_t count{};
  std::uint32_t list[kListCapacity]{};
};

// EEPROM words from byte 8. 613: first the most words wanted, count out; 1456: first the first
// word, count the most words wanted in and the words read out; 1314: first = count = the words.
struct EepromRecord {
  static constexpr std::size_t kWords = (kRecordBytes - 8) / 2;  // 256
  std::uint32_t first{};
  std::uint32_t count{};
  std::uint16_t words[kWords]{};
};

struct AnalogInConfigRecord {  // 712
  std::uint32_t config{};      // CvAInCfg
  std::uint32_t pre{};         // pre-trigger scans
  std::uint32_t post{};        // post-trigger scans
  std::uint32_t unused[kRecordWords - 3]{};
};
struct AnalogOutConfigRecord {  // 812
  std::uint32_t config{};
  std::uint32_t post{};  // post-trigger scans
  std::uint32_t unused[kRecordWords - 2]{};
};
struct ChannelListRecord {  // 715: the board's list holds at most 64 entries
  std::uint32_t unused_head[2]{};
  std::uint32_t count{};
  std::uint32_t entries[kRecordWords - 3]{};
};
struct SamplesRecord {  // 727
  std::uint32_t maximum{};
  std::uint32_t count{};  // out: the samples written
  RecordAddress buffer{};
  std::uint32_t unused[kRecordWords - 4]{};
};
struct BlockRecord {  // 823
  std::uint32_t count{};
  std::uint32_t taken{};  // out: the values taken
  RecordAddress values{};
  std::uint32_t unused[kRecordWords - 4]{};
};
struct InterruptMaskRecord {  // 1016
  std::uint32_t masks[8]{};
  std::uint32_t unused[kRecordWords - 8]{};
};
struct InterruptDataRecord {  // 1017, out
  std::uint32_t values[8]{};
  std::uint32_t changes[8]{};
  std::uint32_t unused[kRecordWords - 16]{};
};
struct DmaRecord {  // 1019
  std::uint32_t settings[3]{};
  std::uint32_t unused[kRecordWords - 3]{};
};
struct ReservationRecord {  // 1415, 1416
  std::uint32_t handle{};
  std::uint32_t kind{};
  std::uint32_t unused[kRecordWords - 2]{};
};
struct TextRecord {  // out: 529, 530, 531, a NUL-terminated text
  char text[kRecordBytes]{};
};
struct NotifierRecord {  // 1451 (kinds: bit k for kind k), 1452 (the event alone)
  std::uint32_t kinds{};
  std::uint32_t unused_1{};
  RecordAddress event{};
  std::uint32_t unused[kRecordWords - 4]{};
};
struct DiagRecord {  // 1454: in (-1 keeps a field) and out
  std::int32_t fields[6]{};
  std::uint32_t unused[kRecordWords - 6]{};
};
struct VersionRecord {  // 1455, out
  std::uint32_t major{};
  std::uint32_t minor{};
  std::uint32_t build{};            // the build type's letter
  char stamp[kRecordBytes - 12]{};  // the time stamp text
};

// Every record is the standard record, laid out as written (standard layout), and each field lies
// at the word the driver reads it from: a field moved is a change of the wire, refused here.
#define CV_STANDARD_RECORD(T) \
  static_assert(sizeof(T) == kRecordBytes && alignof(T) <= alignof(IoRecord) && std::is_standard_layout_v<T>)
#define CV_FIELD_AT_WORD(T, field, word) static_assert(offsetof(T, field) == (word)*4, #T "::" #field)

static_assert(sizeof(RecordAddress) == 8 && offsetof(RecordAddress, high) == 4);

CV_STANDARD_RECORD(MaskRecord);
CV_STANDARD_RECORD(EnableRecord);
CV_STANDARD_RECORD(DivisorRecord);
CV_STANDARD_RECORD(ConfigRecord);
CV_STANDARD_RECORD(ValueRecord);
CV_STANDARD_RECORD(StatusRecord);
CV_STANDARD_RECORD(InputRecord);
CV_STANDARD_RECORD(CountRecord);
CV_STANDARD_RECORD(TransferSizeRecord);
CV_STANDARD_RECORD(GateRecord);
CV_STANDARD_RECORD(KindRecord);
CV_STANDARD_RECORD(ClaimRecord);
CV_FIELD_AT_WORD(MaskRecord, mask, 0);
CV_FIELD_AT_WORD(EnableRecord, enable, 0);
CV_FIELD_AT_WORD(DivisorRecord, divisor, 0);
CV_FIELD_AT_WORD(ConfigRecord, config, 0);
CV_FIELD_AT_WORD(ValueRecord, value, 0);
CV_FIELD_AT_WORD(StatusRecord, status, 0);
CV_FIELD_AT_WORD(InputRecord, value, 0);
CV_FIELD_AT_WORD(CountRecord, count, 0);
CV_FIELD_AT_WORD(TransferSizeRecord, size, 0);
CV_FIELD_AT_WORD(GateRecord, gates, 0);
CV_FIELD_AT_WORD(KindRecord, kind, 0);
CV_FIELD_AT_WORD(ClaimRecord, claim, 0);

CV_STANDARD_RECORD(RegisterRecord);
CV_FIELD_AT_WORD(RegisterRecord, address, 0);
CV_FIELD_AT_WORD(RegisterRecord, value, 1);
CV_STANDARD_RECORD(CounterReadRecord);
CV_FIELD_AT_WORD(CounterReadRecord, selector, 0);
CV_FIELD_AT_WORD(CounterReadRecord, value, 1);
CV_STANDARD_RECORD(WaitRecord);
CV_FIELD_AT_WORD(WaitRecord, mask, 0);
CV_FIELD_AT_WORD(WaitRecord, timeout_ms, 1);
CV_FIELD_AT_WORD(WaitRecord, events, 2);
CV_STANDARD_RECORD(RegisterBufferRecord);
CV_FIELD_AT_WORD(RegisterBufferRecord, scan_size, 0);
CV_FIELD_AT_WORD(RegisterBufferRecord, scans_per_frame, 1);
CV_FIELD_AT_WORD(RegisterBufferRecord, frames, 2);
CV_FIELD_AT_WORD(RegisterBufferRecord, client_bytes, 3);
CV_FIELD_AT_WORD(RegisterBufferRecord, mode, 4);
CV_FIELD_AT_WORD(RegisterBufferRecord, kind, 5);
CV_FIELD_AT_WORD(RegisterBufferRecord, buffer, 6);
CV_STANDARD_RECORD(UserEventsRecord);
CV_FIELD_AT_WORD(UserEventsRecord, kind, 0);
CV_FIELD_AT_WORD(UserEventsRecord, events, 1);
CV_STANDARD_RECORD(AsyncInitRecord);
CV_FIELD_AT_WORD(AsyncInitRecord, selector, 0);
CV_FIELD_AT_WORD(AsyncInitRecord, config, 1);
CV_FIELD_AT_WORD(AsyncInitRecord, events, 2);
CV_FIELD_AT_WORD(AsyncInitRecord, pre, 3);
CV_FIELD_AT_WORD(AsyncInitRecord, post, 4);
CV_FIELD_AT_WORD(AsyncInitRecord, cv_divisor, 5);
CV_FIELD_AT_WORD(AsyncInitRecord, cl_divisor, 6);
CV_FIELD_AT_WORD(AsyncInitRecord, count, 7);
CV_FIELD_AT_WORD(AsyncInitRecord, list, 8);
CV_STANDARD_RECORD(EepromRecord);
CV_FIELD_AT_WORD(EepromRecord, first, 0);
CV_FIELD_AT_WORD(EepromRecord, count, 1);
CV_FIELD_AT_WORD(EepromRecord, words, 2);  // byte 8
CV_STANDARD_RECORD(AnalogInConfigRecord);
CV_FIELD_AT_WORD(AnalogInConfigRecord, config, 0);
CV_FIELD_AT_WORD(AnalogInConfigRecord, pre, 1);
CV_FIELD_AT_WORD(AnalogInConfigRecord, post, 2);
CV_STANDARD_RECORD(AnalogOutConfigRecord);
CV_FIELD_AT_WORD(AnalogOutConfigRecord, config, 0);
CV_FIELD_AT_WORD(AnalogOutConfigRecord, post, 1);
CV_STANDARD_RECORD(ChannelListRecord);
CV_FIELD_AT_WORD(ChannelListRecord, count, 2);
CV_FIELD_AT_WORD(ChannelListRecord, entries, 3);
CV_STANDARD_RECORD(SamplesRecord);
CV_FIELD_AT_WORD(SamplesRecord, maximum, 0);
CV_FIELD_AT_WORD(SamplesRecord, count, 1);
CV_FIELD_AT_WORD(SamplesRecord, buffer, 2);
CV_STANDARD_RECORD(BlockRecord);
CV_FIELD_AT_WORD(BlockRecord, count, 0);
CV_FIELD_AT_WORD(BlockRecord, taken, 1);
CV_FIELD_AT_WORD(BlockRecord, values, 2);
CV_STANDARD_RECORD(InterruptMaskRecord);
CV_FIELD_AT_WORD(InterruptMaskRecord, masks, 0);
CV_STANDARD_RECORD(InterruptDataRecord);
CV_FIELD_AT_WORD(InterruptDataRecord, values, 0);
CV_FIELD_AT_WORD(InterruptDataRecord, changes, 8);
CV_STANDARD_RECORD(DmaRecord);
CV_FIELD_AT_WORD(DmaRecord, settings, 0);
CV_STANDARD_RECORD(ReservationRecord);
CV_FIELD_AT_WORD(ReservationRecord, handle, 0);
CV_FIELD_AT_WORD(ReservationRecord, kind, 1);
CV_STANDARD_RECORD(TextRecord);
CV_FIELD_AT_WORD(TextRecord, text, 0);
CV_STANDARD_RECORD(NotifierRecord);
CV_FIELD_AT_WORD(NotifierRecord, kinds, 0);
CV_FIELD_AT_WORD(NotifierRecord, event, 2);
CV_STANDARD_RECORD(DiagRecord);
CV_FIELD_AT_WORD(DiagRecord, fields, 0);
CV_STANDARD_RECORD(VersionRecord);
CV_FIELD_AT_WORD(VersionRecord, major, 0);
CV_FIELD_AT_WORD(VersionRecord, minor, 1);
CV_FIELD_AT_WORD(VersionRecord, build, 2);
CV_FIELD_AT_WORD(VersionRecord, stamp, 3);  // byte 12
#undef CV_FIELD_AT_WORD
#undef CV_STANDARD_RECORD

// The struct each request that carries fields travels in.
template <Request>
struct RecordFor;  // none: the request has no record, or one of another size
#define CV_RECORD_OF(code, T)       \
  template <>                       \
  struct RecordFor<Request::code> { \
    using type = T;                 \
  }
CV_RECORD_OF(WaitForEvents, WaitRecord);
CV_RECORD_OF(RegisterBuffer, RegisterBufferRecord);
CV_RECORD_OF(UnregisterBuffer, KindRecord);
CV_RECORD_OF(SerialNumber, TextRecord);
CV_RECORD_OF(ManufactureDate, TextRecord);
CV_RECORD_OF(CalibrationDate, TextRecord);
CV_RECORD_OF(SetUserEvents, UserEventsRecord);
CV_RECORD_OF(ClearUserEvents, UserEventsRecord);
CV_RECORD_OF(GetUserEvents, UserEventsRecord);
CV_RECORD_OF(InputAsyncInit, AsyncInitRecord);
CV_RECORD_OF(OutputAsyncInit, AsyncInitRecord);
CV_RECORD_OF(EepromRead, EepromRecord);
CV_RECORD_OF(EnableInterrupt, EnableRecord);
CV_RECORD_OF(BoardStatus, StatusRecord);
CV_RECORD_OF(SetBoardEvents1, MaskRecord);
CV_RECORD_OF(SetBoardEvents2, MaskRecord);
CV_RECORD_OF(DspRegWrite, RegisterRecord);
CV_RECORD_OF(DspRegRead, RegisterRecord);
CV_RECORD_OF(AInDataCount, CountRecord);
CV_RECORD_OF(AInSetCfg, AnalogInConfigRecord);
CV_RECORD_OF(AInSetCvClk, DivisorRecord);
CV_RECORD_OF(AInSetClClk, DivisorRecord);
CV_RECORD_OF(AInSetChList, ChannelListRecord);
CV_RECORD_OF(AInSetEvents, MaskRecord);
CV_RECORD_OF(AInGetStatus, StatusRecord);
CV_RECORD_OF(AInEnableConv, EnableRecord);
CV_RECORD_OF(AInGetValue, InputRecord);
CV_RECORD_OF(AInGetSamples, SamplesRecord);
CV_RECORD_OF(AInSetXferSize, TransferSizeRecord);
CV_RECORD_OF(AOutSetCfg, AnalogOutConfigRecord);
CV_RECORD_OF(AOutSetCvClk, DivisorRecord);
CV_RECORD_OF(AOutSetEvents, MaskRecord);
CV_RECORD_OF(AOutGetStatus, StatusRecord);
CV_RECORD_OF(AOutEnableConv, EnableRecord);
CV_RECORD_OF(AOutPutValue, ValueRecord);
CV_RECORD_OF(AOutPutBlock, BlockRecord);
CV_RECORD_OF(DInSetCfg, ConfigRecord);
CV_RECORD_OF(DInGetStatus, StatusRecord);
CV_RECORD_OF(DInRead, InputRecord);
CV_RECORD_OF(DOutWrite, ValueRecord);
CV_RECORD_OF(DioCmdWrite, RegisterRecord);
CV_RECORD_OF(DioCmdRead, RegisterRecord);
CV_RECORD_OF(DioSetIntrMask, InterruptMaskRecord);
CV_RECORD_OF(DioGetIntrData, InterruptDataRecord);
CV_RECORD_OF(DioIntrEnable, EnableRecord);
CV_RECORD_OF(DioDmaSet, DmaRecord);
CV_RECORD_OF(UctSetCfg, ConfigRecord);
CV_RECORD_OF(UctGetStatus, StatusRecord);
CV_RECORD_OF(UctWrite, ValueRecord);
CV_RECORD_OF(UctRead, CounterReadRecord);
CV_RECORD_OF(UctSwSetGate, GateRecord);
CV_RECORD_OF(CalDacWrite, ValueRecord);
CV_RECORD_OF(EepromWrite, EepromRecord);
CV_RECORD_OF(AcquireSubsystem, ReservationRecord);
CV_RECORD_OF(ReleaseSubsystem, ReservationRecord);
CV_RECORD_OF(AdapterClaim, ClaimRecord);
CV_RECORD_OF(AttachNotifier, NotifierRecord);
CV_RECORD_OF(DetachNotifier, NotifierRecord);
CV_RECORD_OF(RegisterClientBuffer, RegisterBufferRecord);
CV_RECORD_OF(DiagParameters, DiagRecord);
CV_RECORD_OF(DriverVersion, VersionRecord);
CV_RECORD_OF(EepromReadFrom, EepromRecord);
#undef CV_RECORD_OF

template <Request code>
using Record = typename RecordFor<code>::type;

// Event bits the driver raises besides the named CvUserEvents.
namespace events {
inline constexpr std::uint32_t kTriggered = 0x1;      // the external start trigger came
inline constexpr std::uint32_t kEndOfTransfer = 0x2;  // a one-pass transfer reached its end
inline constexpr std::uint32_t kBufferCycle = 0x100;  // the transfer passed the ring's end
// A kind word of requests 532-534 may carry this flag (0x8003: digital input with the DIO
// port interrupts as source); the kind is the word without it.
inline constexpr std::uint32_t kKindSourceFlag = 0x8000;
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;  // the wait's time-out: none
}  // namespace events

// Status words that the driver reports (requests 617, 717, 815, 1113).
namespace status {
// Board status (617).
inline constexpr std::uint32_t kBoardInterrupts = 0x1;   // interrupts enabled (615)
inline constexpr std::uint32_t kBoardAInRunning = 0x2;   // analog input converting on its clock
inline constexpr std::uint32_t kBoardAOutRunning = 0x4;  // analog output updating on its clock
// Analog-input status (717).
inline constexpr std::uint32_t kAInNotEmpty = 0x1;
inline constexpr std::uint32_t kAInHalfFull = 0x2;   // at least half of the FIFO filled
inline constexpr std::uint32_t kAInFull = 0x4;
inline constexpr std::uint32_t kAInOverflow = 0x8;   // samples lost since the last clear or reset
inline constexpr std::uint32_t kAInRunning = 0x10;   // started and converting on its clock
inline constexpr std::uint32_t kAInEnabled = 0x20;   // conversions enabled (718)
inline constexpr std::uint32_t kAInArmed = 0x40;     // started, waiting for the external trigger
// Analog-output status (815).
inline constexpr std::uint32_t kAOutNotEmpty = 0x1;
inline constexpr std::uint32_t kAOutHalfFull = 0x2;  // at least half of the FIFO filled
inline constexpr std::uint32_t kAOutFull = 0x4;
inline constexpr std::uint32_t kAOutUnderrun = 0x8;  // an update found the FIFO empty
inline constexpr std::uint32_t kAOutRunning = 0x10;
inline constexpr std::uint32_t kAOutEnabled = 0x20;
// 82C54 status (1113): bit n the output of counter n; 0x40 << n its frequency measurement busy.
inline constexpr std::uint32_t kUctOutput0 = 0x1;
inline constexpr std::uint32_t kUctMeasuring0 = 0x40;
inline constexpr std::uint32_t kUctMeasuringAll = 0x1C0;
}  // namespace status

// The Windows form's private requests.
namespace winreq {
inline constexpr std::size_t kDiagFields = 6;          // request 1454
inline constexpr std::int32_t kDiagKeep = -1;
inline constexpr std::int32_t kTransferModes = 4;      // diag field 0: transfer mode 0..3
inline constexpr std::size_t kVersionTextChars = 40;   // request 1455: the stamp's text
}  // namespace winreq

// Bits of the buffer mode word (request 523).
namespace bufmode {
inline constexpr std::uint32_t kContinuous = 0x1;  // a ring, lap after lap; else one pass, then stop
inline constexpr std::uint32_t kTolerant = 0x2;    // overrun overwrites, underrun replays: no error
inline constexpr std::uint32_t kWide = 0x10;       // 32-bit elements; else 16-bit
}  // namespace bufmode

// Words of the asynchronous init record (requests 542 and 546) that tests read.
namespace init {
inline constexpr std::size_t kSelector = 0;  // 1 AI, 2 AO, 3 DI and counters, 4 DO
inline constexpr std::size_t kConfig = 1;
inline constexpr std::size_t kEvents = 2;
}  // namespace init

// The word positions above are the typed records' fields.
static_assert(kAddressWords * 4 == offsetof(SamplesRecord, buffer) &&
              kAddressWords * 4 == offsetof(BlockRecord, values) &&
              kAddressWords * 4 == offsetof(NotifierRecord, event));
static_assert(kEepromDataByte == offsetof(EepromRecord, words) && kEepromWordsPerRecord == EepromRecord::kWords);
static_assert(init::kSelector * 4 == offsetof(AsyncInitRecord, selector) &&
              init::kConfig * 4 == offsetof(AsyncInitRecord, config) &&
              init::kEvents * 4 == offsetof(AsyncInitRecord, events));

}  // namespace cv

extern "C" {
#endif

// The event word of one subsystem (requests 516, 532, 533, 534 and the init records).
typedef enum CvUserEvents CV_ENUM_U32 {
  eDataReady = 0x20,      // a frame of new data is ready (input) or free to refill (output)
  eConvError = 0x800,
  eDataError = 0x2000,    // data out of range
  eBufferError = 0x4000,  // the ring overran (input) or ran dry (output)
  eAcqStopped = 0x10000,  // the driver stopped the transfer
  eTimeout = 0x20000,
  eAllEvents = 0xFFFFF,
} CvUserEvents;

// The 20-byte buffer-state record of request 553.
typedef struct CvBufState {
  uint32_t selector;  // 1 input, 2 output
  uint32_t maximum;   // scans wanted at most
  uint32_t index;     // out: first ready scan in the driver buffer
  uint32_t valid;     // out: number of ready scans
  uint32_t mode;
} CvBufState;

// The 80 bytes of a board's PCI configuration header, as the driver returns them.
typedef struct CvPciConfig {
  uint8_t bytes[80];
} CvPciConfig;

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(CvBufState) == cv::kBufStateBytes);
static_assert(sizeof(CvPciConfig) == cv::kPciConfigBytes);

namespace cv {
// Byte offsets in the PCI configuration header.
inline constexpr std::size_t kPciVendorId = 0;
inline constexpr std::size_t kPciDeviceId = 2;
inline constexpr std::size_t kPciRevision = 8;
inline constexpr std::size_t kPciBar0 = 16;
inline constexpr std::size_t kPciSubsystemVendor = 44;
inline constexpr std::size_t kPciSubsystemId = 46;  // low 12 bits: the model id
inline constexpr std::size_t kPciInterruptLine = 60;
inline constexpr std::uint32_t kModelIdMask = 0xFFF;
inline constexpr std::uint32_t kPxiModelBit = 0x200;
}  // namespace cv
#endif
