// The device-control protocol of the boards' driver: the context a channel is opened on, the
// request codes, and the argument records with their word positions. It is the driver's contract,
// so it lives with the driver-access interface (cv_lvrt.h); both calling forms of the board API
// and the emulated driver include this one header. Its C part (the context, subsystems, events and
// records) is usable from C; the rest is C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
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

// Request codes, grouped by hundreds per family. A code is never reused for another meaning.
enum class Request : std::int32_t {
  // Board and transfers.
  PciConfiguration = 514,     // 80-byte record: the PCI configuration header
  WaitForEvents = 516,        // w0 mask, w1 time-out in ms; w2 events out
  AdapterCount = 521,         // 4-byte record: the number of boards
  RegisterBuffer = 523,       // RegisterBufferWords
  UnregisterBuffer = 524,     // w0 kind
  SerialNumber = 529,         // text out at byte 0
  ManufactureDate = 530,      // text out at byte 0
  CalibrationDate = 531,      // text out at byte 0
  SetUserEvents = 532,        // w0 kind, w1 mask
  ClearUserEvents = 533,      // w0 kind, w1 mask
  GetUserEvents = 534,        // w0 kind; w1 events out
  ImmediateUpdate = 535,      // no record
  InputAsyncInit = 542,       // AsyncInitWords
  InputAsyncTerm = 543,       // no record
  InputAsyncStart = 544,      // no record
  InputAsyncStop = 545,       // no record
  OutputAsyncInit = 546,      // AsyncInitWords
  OutputAsyncTerm = 547,      // no record
  OutputAsyncStart = 548,     // no record
  OutputAsyncStop = 549,      // no record
  BufferState = 553,          // 20-byte CvBufState

  // Board level, EEPROM, DSP registers.
  EepromRead = 613,           // w0 maximum; w1 words read out, the words from byte 8
  EnableInterrupt = 615,      // w0 enable
  BoardStatus = 617,          // w0 status out
  SetBoardEvents1 = 618,      // w0 mask
  SetBoardEvents2 = 619,      // w0 mask
  DspRegWrite = 622,          // w0 24-bit address, w1 value
  DspRegRead = 623,           // w0 24-bit address; w1 value out
  AInDataCount = 635,         // w0 count out

  // Analog input.
  AInSetCfg = 712,            // w0 CvAInCfg, w1 pre-trigger, w2 post-trigger scans
  AInSetCvClk = 713,          // w0 conversion-clock divisor
  AInSetClClk = 714,          // w0 channel-list-clock divisor
  AInSetChList = 715,         // w2 count, w3.. entries (at most 64)
  AInSetEvents = 716,         // w0 mask
  AInGetStatus = 717,         // w0 status out
  AInEnableConv = 718,        // w0 enable
  AInSwStartTrig = 719,       // no record
  AInSwStopTrig = 720,        // no record
  AInSwCvStart = 721,         // no record
  AInSwClStart = 722,         // no record
  AInResetCl = 723,           // no record
  AInClearData = 724,         // no record
  AInReset = 725,             // no record
  AInGetValue = 726,          // low 16 bits of w0 out
  AInGetSamples = 727,        // w0 maximum, w1 count out, buffer address at kAddressWords
  AInSetXferSize = 730,       // w0 transfer size

  // Analog output.
  AOutSetCfg = 812,           // w0 configuration, w1 post-trigger scans
  AOutSetCvClk = 813,         // w0 conversion-clock divisor
  AOutSetEvents = 814,        // w0 mask
  AOutGetStatus = 815,        // w0 status out
  AOutEnableConv = 816,       // w0 enable
  AOutSwStartTrig = 817,      // no record
  AOutSwStopTrig = 818,       // no record
  AOutSwCvStart = 819,        // no record
  AOutClearData = 820,        // no record
  AOutReset = 821,            // no record
  AOutPutValue = 822,         // w0 value
  AOutPutBlock = 823,         // w0 count, w1 values taken out, values address at kAddressWords

  // Digital input.
  DInSetCfg = 912,            // w0 configuration
  DInGetStatus = 913,         // w0 status out
  DInRead = 914,              // w0 value out
  DInClearData = 915,         // no record
  DInReset = 916,             // no record

  // Digital output and the DIO command interface.
  DOutWrite = 1012,           // w0 value
  DOutReset = 1013,           // no record
  DioCmdWrite = 1014,         // w0 24-bit command, w1 value
  DioCmdRead = 1015,          // w0 24-bit command; w1 value out
  DioSetIntrMask = 1016,      // w0..w7 masks
  DioGetIntrData = 1017,      // w0..w7 and w8..w15 out
  DioIntrEnable = 1018,       // w0 enable
  DioDmaSet = 1019,           // w0..w2

  // 82C54 counter-timers.
  UctSetCfg = 1112,           // w0 configuration
  UctGetStatus = 1113,        // w0 status out
  UctWrite = 1114,            // w0 = value << 8 | control byte
  UctRead = 1115,             // w0 selector; w1 value out
  UctSwSetGate = 1116,        // w0 gate word
  UctSwClkStrobe = 1117,      // no record
  UctReset = 1118,            // no record

  CalDacWrite = 1213,         // w0 = chip << 13 | 0x1000 | dac << 8 | value
  EepromWrite = 1314,         // w0 = w1 = count, the words from byte 8
  AcquireSubsystem = 1415,    // w0 handle, w1 kind
  ReleaseSubsystem = 1416,    // w0 handle, w1 kind

  // Private requests of the Windows form, for what only it offers (words in namespace winreq).
  AdapterClaim = 1450,          // w0 1 claim, 0 give back the board for this process
  AttachNotifier = 1451,        // w0 kinds (bit k: kind k), the event handle at kAddressWords
  DetachNotifier = 1452,        // the event handle at kAddressWords
  RegisterClientBuffer = 1453,  // RegisterBufferWords with w3 the memory's bytes, its address at
                                // kBufferAddressWords
  DiagParameters = 1454,        // w0..w5 in (-1: keep) and out
  DriverVersion = 1455,         // w0 major, w1 minor, w2 build type, the time stamp text from byte 12
  EepromReadFrom = 1456,        // w0 first word, w1 most words wanted; w1 words read out, the
                                // words from byte 8 (as 613, from any word of the image)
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
// consecutive words, low word first. Requests 727 and 823 carry it at words 2-3 (so 823 returns
// the values taken in w1); request 523 returns the driver buffer's address at words 6-7.
inline constexpr std::size_t kAddressWords = 2;          // requests 727, 823
inline constexpr std::size_t kBufferAddressWords = 6;    // request 523

inline void put_address(IoRecord& r, std::size_t word, const void* p) {
  auto v = reinterpret_cast<std::uintptr_t>(p);
  r.w[word] = static_cast<std::uint32_t>(v);
  r.w[word + 1] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32);
}
inline void* get_address(const IoRecord& r, std::size_t word) {
  auto v = static_cast<std::uint64_t>(r.w[word]) | (static_cast<std::uint64_t>(r.w[word + 1]) << 32);
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(v));
}

// EEPROM words travel from byte 8 of the record (after w0 and w1).
inline constexpr std::size_t kEepromDataByte = 8;
inline constexpr std::size_t kEepromWordsPerRecord = (kRecordBytes - kEepromDataByte) / 2;  // 256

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

// Words of the buffer registration record (request 523).
namespace reg {
inline constexpr std::size_t kScanSize = 0;      // samples per scan
inline constexpr std::size_t kScansPerFrame = 1;
inline constexpr std::size_t kFrames = 2;
inline constexpr std::size_t kAddressLow = 3;    // 0; the address returns at kBufferAddressWords
inline constexpr std::size_t kMode = 4;          // buffer mode, see bufmode
inline constexpr std::size_t kKind = 5;          // CvSubsystem
}  // namespace reg

// Words of the Windows form's private requests.
namespace winreq {
inline constexpr std::size_t kClientBytes = 3;         // request 1453: bytes the client's memory holds
inline constexpr std::size_t kDiagFields = 6;          // request 1454
inline constexpr std::int32_t kDiagKeep = -1;
inline constexpr std::int32_t kTransferModes = 4;      // diag field 0: transfer mode 0..3
inline constexpr std::size_t kVersionTextByte = 12;    // request 1455
inline constexpr std::size_t kVersionTextChars = 40;
inline constexpr std::size_t kEepromFrom = 0;          // request 1456: the first word
inline constexpr std::size_t kEepromCount = 1;         // request 1456: words wanted in, read out
}  // namespace winreq

// Bits of the buffer mode word (request 523).
namespace bufmode {
inline constexpr std::uint32_t kContinuous = 0x1;  // a ring, lap after lap; else one pass, then stop
inline constexpr std::uint32_t kTolerant = 0x2;    // overrun overwrites, underrun replays: no error
inline constexpr std::uint32_t kWide = 0x10;       // 32-bit elements; else 16-bit
}  // namespace bufmode

// Words of the asynchronous init record (requests 542 and 546).
namespace init {
inline constexpr std::size_t kSelector = 0;  // 1 AI, 2 AO, 3 DI and counters, 4 DO
inline constexpr std::size_t kConfig = 1;
inline constexpr std::size_t kEvents = 2;
inline constexpr std::size_t kPre = 3;
inline constexpr std::size_t kPost = 4;
inline constexpr std::size_t kCvDivisor = 5;
inline constexpr std::size_t kClDivisor = 6;
inline constexpr std::size_t kCount = 7;
inline constexpr std::size_t kList = 8;
inline constexpr std::size_t kListCapacity = kRecordWords - kList;  // 122
}  // namespace init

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
