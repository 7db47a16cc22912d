// The board API as the Corvane plug-in calls it: one object whose every operation either
// succeeds (0) or throws ECorvane with the Windows form's error code and the operation's name.
// CCorvaneAPI is the interface (the plug-in's test seam); CCorvaneWinAPI calls libcorvane32.so,
// bound when first needed.
#pragma once

#include <cstdint>

#include "corvane/corvane32.h"

namespace OxaCorvane {

// Thrown and caught by value.
class ECorvane {
 public:
  // Size of the message buffer with its terminating zero, so 256 chars hold the 255 characters the
  // constructor may write. Changing it alters the object's layout: code that throws ECorvane and
  // code that catches it must be rebuilt together, or they disagree on where code lies.
  static constexpr int kTextChars = 256;

  // text: "Error <code> " + " in " + name, cut to 255 characters.
  ECorvane(const char* name, int code) noexcept;
  // Copying must not throw, because the object is passed by value from the throw to its handler,
  // and an exception escaping from that copy would end in std::terminate. The members are a char
  // array and an int, so the default copy duplicates both in full and allocates nothing.
  ECorvane(const ECorvane&) noexcept = default;
  // Spelled out because the destructor declared below would otherwise leave the copy operations to
  // a deprecated implicit default. These declarations also mean no move operations are generated,
  // so moving an ECorvane falls back to a copy.
  ECorvane& operator=(const ECorvane&) noexcept = default;
  // Defined outside the class on purpose of linkage: it is the only virtual member, so under the
  // Itanium C++ ABI that Linux compilers use, the object file holding its body also holds the
  // vtable and type information. An inline body would emit them in each user of the header. The
  // class has no base, so a handler for std::exception does not catch it; callers need a handler
  // that names ECorvane.
  virtual ~ECorvane();

  // The message is stored in the object itself, so it lives as long as the caught copy and nothing
  // has to be freed. Both pieces of the format carry a space, which gives two before "in": code 5
  // from CvAInReset reads "Error 5  in CvAInReset", 8 + 4 + 10 = 22 characters. Anyone who matches
  // on this text depends on that spacing.
  char text[kTextChars];
  // The value to branch on, rather than parsing text. A 0 here does not mean success: calls that
  // have no error pointer throw with 0, so the arrival of the exception is the failure and the
  // code only adds detail.
  int code;
};

// Slots in the order of the plug-in's table; each is named after the function it calls.
class CCorvaneAPI {
 public:
  // First call of a session, as it fills in the driver handle and the number of adapters. The
  // driver handle is needed again just by CvGetVersion and CvDriverClose; the board operations
  // work on the handle that CvAdapterOpen gives. As with the other calls here, the return value
  // carries no news, so results come through the pointers and should be read only after a normal
  // return.
  virtual int CvDriverOpen(HANDLE* driver, DWORD* adapters) = 0;                                        // 0
  // Close in the reverse order of opening: the adapters first, then the driver. The handle is
  // passed by value, so the caller's variable still holds the old value afterwards and has to be
  // reset by the caller if later code tests it.
  virtual int CvDriverClose(HANDLE driver) = 0;                                                         // 1
  // Chooses the board by number and takes no driver handle, so the signature does not show that
  // CvDriverOpen comes first. Keep the resulting handle for the whole session, since nearly all
  // later slots take it as their first argument.
  virtual int CvAdapterOpen(DWORD adapter_number, HANDLE* adapter) = 0;                                 // 2
  virtual int CvAdapterClose(HANDLE adapter) = 0;                                                       // 3
  virtual int CvGetVersion(HANDLE driver, CvVersionInfo* info) = 0;                                     // 4
  virtual int CvGetPciConfiguration(HANDLE adapter, CvPciConfig24* config) = 0;                         // 5
  // Takes the address of the adapter handle where its neighbours take the handle itself, so pass
  // &adapter and expect that the variable may be written. One slot serves both directions, with
  // acquire choosing between taking and giving back. The three DWORDs in a row are not told apart
  // by the compiler, so their order needs care.
  virtual int CvAdapterAcquireSubsystem(HANDLE* adapter, DWORD unused, DWORD kind, DWORD acquire) = 0;  // 6
  // Set and clear both take the address of the caller's event variable, while CvWaitForEvent takes
  // its value. The variable therefore has to outlive the waiting and reach the clearing call
  // unchanged. Other groups have their own pairs, such as CvAOSetPrivateEvent and
  // CvAOClearPrivateEvent, with the same signatures, so a mixed-up pair compiles; clear an event
  // with the partner of the call that set it.
  virtual int CvSetPrivateEvent(HANDLE adapter, HANDLE* event) = 0;                                     // 7
  virtual int CvClearPrivateEvent(HANDLE adapter, HANDLE* event) = 0;                                   // 8
  // The three user event calls share the kind argument, which must be the same for setting,
  // reading and clearing one group of events. Set and clear take a mask by value, whereas the read
  // returns its bits through a pointer, so a caller can clear just the bits it has seen.
  virtual int CvSetUserEvents(HANDLE adapter, DWORD kind, DWORD mask) = 0;                              // 9
  virtual int CvClearUserEvents(HANDLE adapter, DWORD kind, DWORD mask) = 0;                            // 10
  virtual int CvGetUserEvents(HANDLE adapter, DWORD kind, DWORD* events) = 0;                           // 11
  virtual int CvImmediateUpdate(HANDLE adapter) = 0;                                                    // 12
  // Works on an event handle alone and takes no adapter, so the handle must come from one of the
  // private event calls and still be set. A normal return means that the wait succeeded; running
  // out of time is reported as an exception, not as a return value.
  virtual int CvWaitForEvent(HANDLE event, DWORD mask, DWORD timeout_ms) = 0;                           // 13
  // Nine arguments, six of them neighbouring DWORDs before count, so two swapped values compile
  // without a word. The list travels as a bare pointer and count is its only length: with 4
  // entries pass 4, as a larger count would let the callee read past the array.
  virtual int CvAInAsyncInit(HANDLE adapter, DWORD config, DWORD pre_scans, DWORD post_scans, DWORD cv_divisor,
                             DWORD cl_divisor, DWORD events, DWORD count, const DWORD* list) = 0;           // 14
  // Each asynchronous group has the same four steps: Init, Start, Stop, Term. Init configures,
  // Start and Stop may be seen as the inner pair, and Term undoes Init, so teardown runs Stop and
  // then Term. The steps take only the adapter handle, which means the compiler cannot notice a
  // step taken from another group.
  virtual int CvAInAsyncTerm(HANDLE adapter) = 0;                                                           // 15
  virtual int CvAInAsyncStart(HANDLE adapter) = 0;                                                          // 16
  virtual int CvAInAsyncStop(HANDLE adapter) = 0;                                                           // 17
  virtual int CvGetDaqBufStatus(HANDLE adapter, CvDaqBufStatus* status) = 0;                                // 18
  // The state reads of the buffered groups share this form: maximum is the caller's limit,
  // scan_index tells where the scans begin and valid_scans how many there are. The index is a
  // position in the buffer, not a pointer, and a normal return does not promise any scans, so test
  // valid_scans before touching data.
  virtual int CvAInGetScans(HANDLE adapter, DWORD maximum, DWORD* scan_index, DWORD* valid_scans) = 0;      // 19
  virtual int CvClearDaqBuf(HANDLE adapter, DWORD kind) = 0;                                                // 20
  // This Init has no count and no list, unlike the one of the CvAO group at slot 26. The two
  // groups differ in name by just two letters, and their Term, Start, Stop and GetBufState have
  // identical signatures, so a slip between them shows only at run time.
  virtual int CvAOutAsyncInit(HANDLE adapter, DWORD config, DWORD divisor, DWORD events) = 0;               // 21
  virtual int CvAOutAsyncTerm(HANDLE adapter) = 0;                                                          // 22
  virtual int CvAOutAsyncStart(HANDLE adapter) = 0;                                                         // 23
  virtual int CvAOutAsyncStop(HANDLE adapter) = 0;                                                          // 24
  virtual int CvAOutGetBufState(HANDLE adapter, DWORD maximum, DWORD* scan_index, DWORD* valid_scans) = 0;  // 25
  // Belongs with slots 27 to 32, not with the CvAOut group above. It adds a list and its length to
  // the arguments of CvAOutAsyncInit, and the group has a private event pair of its own.
  virtual int CvAOAsyncInit(HANDLE adapter, DWORD config, DWORD divisor, DWORD events, DWORD count,
                            const DWORD* list) = 0;                                                       // 26
  virtual int CvAOAsyncTerm(HANDLE adapter) = 0;                                                          // 27
  virtual int CvAOAsyncStart(HANDLE adapter) = 0;                                                         // 28
  virtual int CvAOAsyncStop(HANDLE adapter) = 0;                                                          // 29
  virtual int CvAOGetBufState(HANDLE adapter, DWORD maximum, DWORD* scan_index, DWORD* valid_scans) = 0;  // 30
  virtual int CvAOSetPrivateEvent(HANDLE adapter, HANDLE* event) = 0;                                     // 31
  virtual int CvAOClearPrivateEvent(HANDLE adapter, HANDLE* event) = 0;                                   // 32
  virtual int CvDIAsyncInit(HANDLE adapter, DWORD config, DWORD divisor, DWORD events, DWORD count,
                            DWORD first_line) = 0;                                                        // 33
  virtual int CvDIAsyncTerm(HANDLE adapter) = 0;                                                          // 34
  virtual int CvDIAsyncStart(HANDLE adapter) = 0;                                                         // 35
  virtual int CvDIAsyncStop(HANDLE adapter) = 0;                                                          // 36
  virtual int CvDIGetBufState(HANDLE adapter, DWORD maximum, DWORD* scan_index, DWORD* valid_scans) = 0;  // 37
  virtual int CvDISetPrivateEvent(HANDLE adapter, HANDLE* event) = 0;                                     // 38
  virtual int CvDIClearPrivateEvent(HANDLE adapter, HANDLE* event) = 0;                                   // 39
  virtual int CvDOAsyncInit(HANDLE adapter, DWORD config, DWORD divisor, DWORD events, DWORD count,
                            const DWORD* list) = 0;                                                       // 40
  virtual int CvDOAsyncTerm(HANDLE adapter) = 0;                                                          // 41
  virtual int CvDOAsyncStart(HANDLE adapter) = 0;                                                         // 42
  virtual int CvDOAsyncStop(HANDLE adapter) = 0;                                                          // 43
  virtual int CvDOGetBufState(HANDLE adapter, DWORD maximum, DWORD* scan_index, DWORD* valid_scans) = 0;  // 44
  virtual int CvDOSetPrivateEvent(HANDLE adapter, HANDLE* event) = 0;                                     // 45
  virtual int CvDOClearPrivateEvent(HANDLE adapter, HANDLE* event) = 0;                                   // 46
  // The shortest of the Init calls that take a count: there is neither a list nor a first line, so
  // the caller has no way here to say which items the count covers.
  virtual int CvCTAsyncInit(HANDLE adapter, DWORD config, DWORD divisor, DWORD events, DWORD count) = 0;  // 47
  virtual int CvCTAsyncTerm(HANDLE adapter) = 0;                                                          // 48
  virtual int CvCTAsyncStart(HANDLE adapter) = 0;                                                         // 49
  virtual int CvCTAsyncStop(HANDLE adapter) = 0;                                                          // 50
  virtual int CvCTGetBufState(HANDLE adapter, DWORD maximum, DWORD* scan_index, DWORD* valid_scans) = 0;  // 51
  virtual int CvCTSetPrivateEvent(HANDLE adapter, HANDLE* event) = 0;                                     // 52
  virtual int CvCTClearPrivateEvent(HANDLE adapter, HANDLE* event) = 0;                                   // 53
  // Sets up one counter in a single call, with the load and compare values that CvDspCtSetLoad and
  // CvDspCtSetCompare can later change one at a time. All seven values after the handle are
  // DWORDs, flags included, so the position is the only thing that gives each its meaning.
  virtual int CvDspCtLoad(HANDLE adapter, DWORD counter, DWORD load, DWORD compare, DWORD mode_bits, DWORD reload,
                          DWORD invert, DWORD prescaled) = 0;                                         // 54
  virtual int CvDspCtEnableCounter(HANDLE adapter, DWORD counter, DWORD enable) = 0;                  // 55
  virtual int CvDspCtEnableInterrupts(HANDLE adapter, DWORD counter, DWORD first, DWORD second) = 0;  // 56
  virtual int CvDspCtGetCount(HANDLE adapter, DWORD counter, DWORD* value) = 0;                       // 57
  virtual int CvDspCtGetCompare(HANDLE adapter, DWORD counter, DWORD* value) = 0;                     // 58
  virtual int CvDspCtGetStatus(HANDLE adapter, DWORD counter, DWORD* value) = 0;                      // 59
  virtual int CvDspCtSetCompare(HANDLE adapter, DWORD counter, DWORD value) = 0;                      // 60
  virtual int CvDspCtSetLoad(HANDLE adapter, DWORD counter, DWORD value) = 0;                         // 61
  virtual int CvDspCtSetStatus(HANDLE adapter, DWORD counter, DWORD value) = 0;                       // 62
  virtual int CvDspPSLoad(HANDLE adapter, DWORD value, DWORD source_bits) = 0;                        // 63
  virtual int CvDspPSGetCount(HANDLE adapter, DWORD* value) = 0;                                      // 64
  // This and the next three slots take neither a handle nor an open board and do not raise
  // ECorvane, so they can be called outside a try block. The result is a signed std::int32_t,
  // while the register calls take a DWORD address; a DWORD variable cannot be passed by address
  // here, and the value needs a conversion before it goes to such a call.
  virtual int CvDspCtGetCountAddr(DWORD counter, std::int32_t* address) = 0;                       // 65: never throws
  virtual int CvDspCtGetLoadAddr(DWORD counter, std::int32_t* address) = 0;                        // 66: never throws
  virtual int CvDspCtGetStatusAddr(DWORD counter, std::int32_t* address) = 0;                      // 67: never throws
  virtual int CvDspCtGetCompareAddr(DWORD counter, std::int32_t* address) = 0;                     // 68: never throws
  // maximum is the room in words, counted in WORDs and not in bytes: an array of 256 WORDs passes
  // 256, though it occupies 512 bytes. Use only the first *read entries afterwards.
  // CvAdapterEepromWrite puts its pointer before its count, the other way round from here.
  virtual int CvAdapterEepromRead(HANDLE adapter, DWORD maximum, WORD* words, DWORD* read) = 0;    // 69
  virtual int CvAdapterEnableInterrupt(HANDLE adapter, DWORD enable) = 0;                          // 70
  // Slots 71 to 74 take in separate calls what CvAInAsyncInit takes in one: configuration with the
  // scan counts here, then the two divisors, then the channel list. The events argument has no
  // counterpart among these four.
  virtual int CvAInSetCfg(HANDLE adapter, DWORD config, DWORD pre_scans, DWORD post_scans) = 0;    // 71
  virtual int CvAInSetCvClk(HANDLE adapter, DWORD divisor) = 0;                                    // 72
  virtual int CvAInSetClClk(HANDLE adapter, DWORD divisor) = 0;                                    // 73
  // count comes before the pointer and must match the array, which carries no length of its own.
  // The entries are DWORDs, so a channel list kept as WORDs has to be widened first and cannot be
  // cast.
  virtual int CvAInSetChList(HANDLE adapter, DWORD count, const DWORD* entries) = 0;               // 74
  virtual int CvAInGetStatus(HANDLE adapter, DWORD* status) = 0;                                   // 75
  virtual int CvAInEnableConv(HANDLE adapter, DWORD enable) = 0;                                   // 76
  virtual int CvAInSwStartTrig(HANDLE adapter) = 0;                                                // 77
  virtual int CvAInSwStopTrig(HANDLE adapter) = 0;                                                 // 78
  virtual int CvAInSwCvStart(HANDLE adapter) = 0;                                                  // 79
  virtual int CvAInSwClStart(HANDLE adapter) = 0;                                                  // 80
  virtual int CvAInResetCl(HANDLE adapter) = 0;                                                    // 81
  virtual int CvAInClearData(HANDLE adapter) = 0;                                                  // 82
  virtual int CvAInReset(HANDLE adapter) = 0;                                                      // 83
  virtual int CvAInGetValue(HANDLE adapter, WORD* value) = 0;                                      // 84
  // Two different counts: maximum goes in as the number of WORDs that buffer can hold, and *count
  // comes out as the number delivered. Fewer samples than asked for is an ordinary result, so loop
  // over *count and never over maximum.
  virtual int CvAInGetSamples(HANDLE adapter, DWORD maximum, WORD* buffer, DWORD* count) = 0;      // 85
  virtual int CvAInSetPrivateEvent(HANDLE adapter, HANDLE* event) = 0;                             // 86
  virtual int CvAInClearPrivateEvent(HANDLE adapter, HANDLE* event) = 0;                           // 87
  // Has one scan count where CvAInSetCfg has two, so code copied from the input side must drop
  // pre_scans rather than pass it in the remaining place.
  virtual int CvAOutSetCfg(HANDLE adapter, DWORD config, DWORD post_scans) = 0;                    // 88
  virtual int CvAOutSetCvClk(HANDLE adapter, DWORD divisor) = 0;                                   // 89
  virtual int CvAOutGetStatus(HANDLE adapter, DWORD* status) = 0;                                  // 90
  virtual int CvAOutEnableConv(HANDLE adapter, DWORD enable) = 0;                                  // 91
  virtual int CvAOutSwStartTrig(HANDLE adapter) = 0;                                               // 92
  virtual int CvAOutSwStopTrig(HANDLE adapter) = 0;                                                // 93
  virtual int CvAOutSwCvStart(HANDLE adapter) = 0;                                                 // 94
  virtual int CvAOutClearData(HANDLE adapter) = 0;                                                 // 95
  virtual int CvAOutReset(HANDLE adapter) = 0;                                                     // 96
  virtual int CvAOutPutValue(HANDLE adapter, DWORD value) = 0;                                     // 97
  // A normal return does not mean that the whole block went out, which is why taken exists. If
  // count is 100 and *taken comes back as 60, the rest starts at values + 60 and has 40 entries. A
  // loop built on this must also cope with 0 taken, or it spins.
  virtual int CvAOutPutBlock(HANDLE adapter, DWORD count, const DWORD* values, DWORD* taken) = 0;  // 98
  virtual int CvAOutSetPrivateEvent(HANDLE adapter, HANDLE* event) = 0;                            // 99
  virtual int CvAOutClearPrivateEvent(HANDLE adapter, HANDLE* event) = 0;                          // 100
  // Writes one DWORD per voltage, while CvAOVoltsToRaw16 in the next slot writes one WORD. For 100
  // voltages that is 400 bytes of codes here and 200 there, so changing from one call to the other
  // means changing the element type of the array too.
  virtual int CvAOutVoltsToRaw(HANDLE adapter, DWORD unused, const double* volts, DWORD* codes,
                               DWORD count) = 0;                                                                  // 101
  virtual int CvAOVoltsToRaw16(HANDLE adapter, DWORD unused, const double* volts, WORD* codes, DWORD count) = 0;  // 102
  // Input and output elements differ in size, 2 bytes for a WORD against 8 for a double, so the
  // conversion cannot be done in place. Both arrays need count elements.
  virtual int CvAInRawToVolts(HANDLE adapter, DWORD mode, const WORD* raw, double* volts, DWORD count) = 0;       // 103
  // The last argument counts scans and not single values, unlike count in CvAInRawToVolts. A scan
  // covers the listed channels, so 4 channels and 100 scans mean 400 raw values and 400 voltages.
  // channels is also the length of channel_list.
  virtual int CvAInScanToVolts(HANDLE adapter, DWORD mode, DWORD channels, const DWORD* channel_list, const WORD* raw,
                               double* volts, DWORD scans) = 0;                          // 104
  virtual int CvDInSetCfg(HANDLE adapter, DWORD config) = 0;                             // 105
  virtual int CvDInGetStatus(HANDLE adapter, DWORD* status) = 0;                         // 106
  virtual int CvDInRead(HANDLE adapter, DWORD* value) = 0;                               // 107
  virtual int CvDInClearData(HANDLE adapter) = 0;                                        // 108
  virtual int CvDInReset(HANDLE adapter) = 0;                                            // 109
  virtual int CvDInSetPrivateEvent(HANDLE adapter, HANDLE* event) = 0;                   // 110
  virtual int CvDInClearPrivateEvent(HANDLE adapter, HANDLE* event) = 0;                 // 111
  virtual int CvDOutWrite(HANDLE adapter, DWORD value) = 0;                              // 112
  virtual int CvDOutReset(HANDLE adapter) = 0;                                           // 113
  virtual int CvDIOReset(HANDLE adapter) = 0;                                            // 114
  // Takes a mask, as CvDIOPropEnable does, while the read, write and latch calls nearby take a
  // bank number. Both are DWORDs, so the mix-up compiles: bank 2 passed as a mask is binary 10,
  // which sets bit 1 and leaves bit 2 clear.
  virtual int CvDIOEnableOutput(HANDLE adapter, DWORD bank_mask) = 0;                    // 115
  virtual int CvDIOLatchAll(HANDLE adapter, DWORD bank) = 0;                             // 116
  virtual int CvDIOSimpleRead(HANDLE adapter, DWORD bank, DWORD* value) = 0;             // 117
  virtual int CvDIORead(HANDLE adapter, DWORD bank, DWORD* value) = 0;                   // 118
  virtual int CvDIOWrite(HANDLE adapter, DWORD bank, DWORD value) = 0;                   // 119
  virtual int CvDIOPropEnable(HANDLE adapter, DWORD bank_mask) = 0;                      // 120
  virtual int CvDIOExtLatchEnable(HANDLE adapter, DWORD bank, DWORD enable) = 0;         // 121
  virtual int CvDIOExtLatchRead(HANDLE adapter, DWORD bank, DWORD* value) = 0;           // 122
  // The 8 is a note to the reader and not a check: in a parameter list an array becomes a plain
  // pointer, so a shorter array or a null is accepted by the compiler. The caller must supply
  // eight DWORDs.
  virtual int CvDIOSetIntrMask(HANDLE adapter, const DWORD mask[8]) = 0;                 // 123
  // Fills two separate arrays of eight DWORDs, so both must have that room. They have the same
  // type, and passing them in the wrong order would go unnoticed.
  virtual int CvDIOGetIntrData(HANDLE adapter, DWORD first[8], DWORD second[8]) = 0;     // 124
  virtual int CvDIOIntrEnable(HANDLE adapter, DWORD enable) = 0;                         // 125
  virtual int CvDIOSetIntCh(HANDLE adapter) = 0;                                         // 126
  virtual int CvDIODMASet(HANDLE adapter, DWORD w0, DWORD w1, DWORD w2) = 0;             // 127
  virtual int CvDIO256CmdWrite(HANDLE adapter, DWORD command, DWORD value) = 0;          // 128
  virtual int CvDIO256CmdRead(HANDLE adapter, DWORD command, DWORD* value) = 0;          // 129
  // Raw access by address, with the address first and the value second; both are DWORDs and easily
  // swapped. CvEssiRegWrite has the same signature, so the caller must know which group an address
  // belongs to.
  virtual int CvDspRegWrite(HANDLE adapter, DWORD address, DWORD value) = 0;             // 130
  virtual int CvDspRegRead(HANDLE adapter, DWORD address, DWORD* value) = 0;             // 131
  virtual int CvAO32Reset(HANDLE adapter) = 0;                                           // 132
  // The channel comes before the value, and both are DWORDs. This group and the CvAO96 group below
  // have matching signatures slot for slot, so only the caller's knowledge of the board decides
  // which one is right.
  virtual int CvAO32Write(HANDLE adapter, DWORD channel, DWORD value) = 0;               // 133
  virtual int CvAO32WriteHold(HANDLE adapter, DWORD channel, DWORD value) = 0;           // 134
  // Takes no channel, so it cannot be aimed at a single output; CvAO32SetUpdateChannel is the call
  // in this group that pairs a channel with an enable flag.
  virtual int CvAO32Update(HANDLE adapter) = 0;                                          // 135
  virtual int CvAO32SetUpdateChannel(HANDLE adapter, DWORD channel, DWORD enable) = 0;   // 136
  virtual int CvAO96Reset(HANDLE adapter) = 0;                                           // 137
  virtual int CvAO96Write(HANDLE adapter, DWORD channel, DWORD value) = 0;               // 138
  virtual int CvAO96WriteHold(HANDLE adapter, DWORD channel, DWORD value) = 0;           // 139
  virtual int CvAO96Update(HANDLE adapter) = 0;                                          // 140
  virtual int CvAO96SetUpdateChannel(HANDLE adapter, DWORD channel, DWORD enable) = 0;   // 141
  virtual int CvUctSetCfg(HANDLE adapter, DWORD config) = 0;                             // 142
  virtual int CvUctGetStatus(HANDLE adapter, DWORD* status) = 0;                         // 143
  virtual int CvUctWrite(HANDLE adapter, DWORD value) = 0;                               // 144
  virtual int CvUctRead(HANDLE adapter, DWORD selector, DWORD* value) = 0;               // 145
  virtual int CvUctSwSetGate(HANDLE adapter, DWORD gate) = 0;                            // 146
  virtual int CvUctSwClkStrobe(HANDLE adapter) = 0;                                      // 147
  virtual int CvUctReset(HANDLE adapter) = 0;                                            // 148
  virtual int CvUctSetPrivateEvent(HANDLE adapter, HANDLE* event) = 0;                   // 149
  virtual int CvUctClearPrivateEvent(HANDLE adapter, HANDLE* event) = 0;                 // 150
  // Stands apart from the other CvAIn calls because the slot number fixes its place. Moving it up
  // to them would shift each slot between.
  virtual int CvAInGetDataCount(HANDLE adapter, DWORD* count) = 0;                       // 151
  virtual int CvCalSet(HANDLE adapter) = 0;                                              // 152
  virtual int CvCalDACWrite(HANDLE adapter, DWORD value) = 0;                            // 153
  // Pointer first, then the count in WORDs, the reverse of CvAdapterEepromRead. There is no output
  // telling how much was written, so the call either covers the whole count or throws.
  virtual int CvAdapterEepromWrite(HANDLE adapter, const WORD* words, DWORD count) = 0;  // 154
  // The library provides the memory and writes its address to *buffer; the caller must not free it
  // but hands it back through CvReleaseBuffer. The size is built from three factors: 4 frames of
  // 256 scans make 1024 scans, each of scan_size. Keep kind along with the pointer, because the
  // release asks for it again.
  virtual int CvAcquireBuffer(HANDLE adapter, void** buffer, DWORD frames, DWORD scans_per_frame, DWORD scan_size,
                              DWORD kind, DWORD mode) = 0;                      // 155
  // Takes the pointer by value, so the caller's copy still points at the released memory and
  // should be cleared. End the asynchronous operation that uses the buffer first, and pass the
  // adapter and kind it was acquired with.
  virtual int CvReleaseBuffer(HANDLE adapter, void* buffer, DWORD kind) = 0;    // 156
  // Looks a board up by number, as CvAdapterOpen does, and needs no adapter handle, so a caller
  // can examine a board before deciding to open it.
  virtual int CvGetAdapterInfo(DWORD adapter_number, CvAdapterInfo* info) = 0;  // 157
  // The three reserved slots hold places in the table. Without them CvEssiReset would move from
  // 161 to 158, and callers that go by slot would reach the wrong function. The parameters have no
  // names because nothing uses them.
  virtual int Reserved158(HANDLE, DWORD) = 0;                                   // 158: does nothing
  virtual int Reserved159(HANDLE, DWORD) = 0;                                   // 159: does nothing
  virtual int Reserved160(HANDLE, DWORD) = 0;                                   // 160: does nothing
  virtual int CvEssiReset(HANDLE adapter) = 0;                                  // 161
  virtual int CvEssiRegWrite(HANDLE adapter, DWORD address, DWORD value) = 0;   // 162
  virtual int CvEssiRegRead(HANDLE adapter, DWORD address, DWORD* value) = 0;   // 163
  virtual int CvEssi0PinsEnable(HANDLE adapter) = 0;                            // 164
  virtual int CvEssi1PinsEnable(HANDLE adapter) = 0;                            // 165
  // Virtual so that the plug-in can delete an implementation through a CCorvaneAPI pointer. It
  // stands last because the Itanium C++ ABI gives a virtual destructor two table entries, which
  // would push the numbering of anything declared after it. New operations therefore change the
  // table's end, and each implementation, test doubles included, stays abstract until it overrides
  // them.
  virtual ~CCorvaneAPI() = default;                                             // 166
};

// Calls libcorvane32.so with a local error code and throws ECorvane when a call fails: the
// code it wrote (0 for the calls without an error pointer, -1 for a wait that timed out) and
// the function's name without its leading underscore, as the table gives it.
class CCorvaneWinAPI : public CCorvaneAPI {
 public:
  // Whether libcorvane32.so loads and carries every function (the plug-in's driver asks before
  // it makes the wrapper). The library stays loaded for the process.
  [[nodiscard]] static bool LibraryLoads();

  // The overrides repeat the interface in the same order for the reader; their table positions
  // come from the base class, so the order here has no effect. The override keyword makes the
  // compiler reject a signature that drifts from the base, but it does not compare parameter
  // names. The class has no data members, so handles stay with the caller, and destroying the
  // object closes nothing.
  int CvDriverOpen(HANDLE* driver, DWORD* adapters) override;                                        // 0
  int CvDriverClose(HANDLE driver) override;                                                         // 1
  int CvAdapterOpen(DWORD adapter_number, HANDLE* adapter) override;                                 // 2
  // Closing calls throw like the others. A destructor is noexcept by default, so one that calls
  // this, a Term or CvReleaseBuffer must catch ECorvane itself or the process ends. Give each
  // teardown step its own handler, otherwise the first failure skips the remaining steps.
  int CvAdapterClose(HANDLE adapter) override;                                                       // 3
  int CvGetVersion(HANDLE driver, CvVersionInfo* info) override;                                     // 4
  int CvGetPciConfiguration(HANDLE adapter, CvPciConfig24* config) override;                         // 5
  int CvAdapterAcquireSubsystem(HANDLE* adapter, DWORD unused, DWORD kind, DWORD acquire) override;  // 6
  int CvSetPrivateEvent(HANDLE adapter, HANDLE* event) override;                                     // 7
  int CvClearPrivateEvent(HANDLE adapter, HANDLE* event) override;                                   // 8
  int CvSetUserEvents(HANDLE adapter, DWORD kind, DWORD mask) override;                              // 9
  int CvClearUserEvents(HANDLE adapter, DWORD kind, DWORD mask) override;                            // 10
  int CvGetUserEvents(HANDLE adapter, DWORD kind, DWORD* events) override;                           // 11
  int CvImmediateUpdate(HANDLE adapter) override;                                                    // 12
  // A loop that polls with short timeouts needs the try block inside the loop: catch ECorvane, go
  // on when code is -1, and rethrow other codes with a bare throw. Without that test a real
  // failure would look like another quiet interval.
  int CvWaitForEvent(HANDLE event, DWORD mask, DWORD timeout_ms) override;                           // 13
  // Since failure arrives as an exception, Init and Start can follow each other without checks
  // between them. If Start throws, though, Init has already taken effect, and the handler has to
  // call CvAInAsyncTerm.
  int CvAInAsyncInit(HANDLE adapter, DWORD config, DWORD pre_scans, DWORD post_scans, DWORD cv_divisor,
                     DWORD cl_divisor, DWORD events, DWORD count, const DWORD* list) override;           // 14
  int CvAInAsyncTerm(HANDLE adapter) override;                                                           // 15
  int CvAInAsyncStart(HANDLE adapter) override;                                                          // 16
  int CvAInAsyncStop(HANDLE adapter) override;                                                           // 17
  int CvGetDaqBufStatus(HANDLE adapter, CvDaqBufStatus* status) override;                                // 18
  int CvAInGetScans(HANDLE adapter, DWORD maximum, DWORD* scan_index, DWORD* valid_scans) override;      // 19
  int CvClearDaqBuf(HANDLE adapter, DWORD kind) override;                                                // 20
  int CvAOutAsyncInit(HANDLE adapter, DWORD config, DWORD divisor, DWORD events) override;               // 21
  int CvAOutAsyncTerm(HANDLE adapter) override;                                                          // 22
  int CvAOutAsyncStart(HANDLE adapter) override;                                                         // 23
  int CvAOutAsyncStop(HANDLE adapter) override;                                                          // 24
  int CvAOutGetBufState(HANDLE adapter, DWORD maximum, DWORD* scan_index, DWORD* valid_scans) override;  // 25
  int CvAOAsyncInit(HANDLE adapter, DWORD config, DWORD divisor, DWORD events, DWORD count,
                    const DWORD* list) override;                                                       // 26
  int CvAOAsyncTerm(HANDLE adapter) override;                                                          // 27
  int CvAOAsyncStart(HANDLE adapter) override;                                                         // 28
  int CvAOAsyncStop(HANDLE adapter) override;                                                          // 29
  int CvAOGetBufState(HANDLE adapter, DWORD maximum, DWORD* scan_index, DWORD* valid_scans) override;  // 30
  int CvAOSetPrivateEvent(HANDLE adapter, HANDLE* event) override;                                     // 31
  int CvAOClearPrivateEvent(HANDLE adapter, HANDLE* event) override;                                   // 32
  int CvDIAsyncInit(HANDLE adapter, DWORD config, DWORD divisor, DWORD events, DWORD count,
                    DWORD first_line) override;                                                        // 33
  int CvDIAsyncTerm(HANDLE adapter) override;                                                          // 34
  int CvDIAsyncStart(HANDLE adapter) override;                                                         // 35
  int CvDIAsyncStop(HANDLE adapter) override;                                                          // 36
  int CvDIGetBufState(HANDLE adapter, DWORD maximum, DWORD* scan_index, DWORD* valid_scans) override;  // 37
  int CvDISetPrivateEvent(HANDLE adapter, HANDLE* event) override;                                     // 38
  int CvDIClearPrivateEvent(HANDLE adapter, HANDLE* event) override;                                   // 39
  int CvDOAsyncInit(HANDLE adapter, DWORD config, DWORD divisor, DWORD events, DWORD count,
                    const DWORD* list) override;                                                       // 40
  int CvDOAsyncTerm(HANDLE adapter) override;                                                          // 41
  int CvDOAsyncStart(HANDLE adapter) override;                                                         // 42
  int CvDOAsyncStop(HANDLE adapter) override;                                                          // 43
  int CvDOGetBufState(HANDLE adapter, DWORD maximum, DWORD* scan_index, DWORD* valid_scans) override;  // 44
  int CvDOSetPrivateEvent(HANDLE adapter, HANDLE* event) override;                                     // 45
  int CvDOClearPrivateEvent(HANDLE adapter, HANDLE* event) override;                                   // 46
  int CvCTAsyncInit(HANDLE adapter, DWORD config, DWORD divisor, DWORD events, DWORD count) override;  // 47
  int CvCTAsyncTerm(HANDLE adapter) override;                                                          // 48
  int CvCTAsyncStart(HANDLE adapter) override;                                                         // 49
  int CvCTAsyncStop(HANDLE adapter) override;                                                          // 50
  int CvCTGetBufState(HANDLE adapter, DWORD maximum, DWORD* scan_index, DWORD* valid_scans) override;  // 51
  int CvCTSetPrivateEvent(HANDLE adapter, HANDLE* event) override;                                     // 52
  int CvCTClearPrivateEvent(HANDLE adapter, HANDLE* event) override;                                   // 53
  int CvDspCtLoad(HANDLE adapter, DWORD counter, DWORD load, DWORD compare, DWORD mode_bits, DWORD reload, DWORD invert,
                  DWORD prescaled) override;                                                                    // 54
  int CvDspCtEnableCounter(HANDLE adapter, DWORD counter, DWORD enable) override;                               // 55
  int CvDspCtEnableInterrupts(HANDLE adapter, DWORD counter, DWORD first, DWORD second) override;               // 56
  int CvDspCtGetCount(HANDLE adapter, DWORD counter, DWORD* value) override;                                    // 57
  int CvDspCtGetCompare(HANDLE adapter, DWORD counter, DWORD* value) override;                                  // 58
  int CvDspCtGetStatus(HANDLE adapter, DWORD counter, DWORD* value) override;                                   // 59
  int CvDspCtSetCompare(HANDLE adapter, DWORD counter, DWORD value) override;                                   // 60
  int CvDspCtSetLoad(HANDLE adapter, DWORD counter, DWORD value) override;                                      // 61
  int CvDspCtSetStatus(HANDLE adapter, DWORD counter, DWORD value) override;                                    // 62
  int CvDspPSLoad(HANDLE adapter, DWORD value, DWORD source_bits) override;                                     // 63
  int CvDspPSGetCount(HANDLE adapter, DWORD* value) override;                                                   // 64
  // These four are the exception to the class's rule of turning a failed call into ECorvane, so a
  // caller gets no signal from them about a bad counter number and must check the range
  // beforehand.
  int CvDspCtGetCountAddr(DWORD counter, std::int32_t* address) override;                                       // 65
  int CvDspCtGetLoadAddr(DWORD counter, std::int32_t* address) override;                                        // 66
  int CvDspCtGetStatusAddr(DWORD counter, std::int32_t* address) override;                                      // 67
  int CvDspCtGetCompareAddr(DWORD counter, std::int32_t* address) override;                                     // 68
  int CvAdapterEepromRead(HANDLE adapter, DWORD maximum, WORD* words, DWORD* read) override;                    // 69
  int CvAdapterEnableInterrupt(HANDLE adapter, DWORD enable) override;                                          // 70
  int CvAInSetCfg(HANDLE adapter, DWORD config, DWORD pre_scans, DWORD post_scans) override;                    // 71
  int CvAInSetCvClk(HANDLE adapter, DWORD divisor) override;                                                    // 72
  int CvAInSetClClk(HANDLE adapter, DWORD divisor) override;                                                    // 73
  int CvAInSetChList(HANDLE adapter, DWORD count, const DWORD* entries) override;                               // 74
  int CvAInGetStatus(HANDLE adapter, DWORD* status) override;                                                   // 75
  int CvAInEnableConv(HANDLE adapter, DWORD enable) override;                                                   // 76
  int CvAInSwStartTrig(HANDLE adapter) override;                                                                // 77
  int CvAInSwStopTrig(HANDLE adapter) override;                                                                 // 78
  int CvAInSwCvStart(HANDLE adapter) override;                                                                  // 79
  int CvAInSwClStart(HANDLE adapter) override;                                                                  // 80
  int CvAInResetCl(HANDLE adapter) override;                                                                    // 81
  int CvAInClearData(HANDLE adapter) override;                                                                  // 82
  int CvAInReset(HANDLE adapter) override;                                                                      // 83
  int CvAInGetValue(HANDLE adapter, WORD* value) override;                                                      // 84
  int CvAInGetSamples(HANDLE adapter, DWORD maximum, WORD* buffer, DWORD* count) override;                      // 85
  int CvAInSetPrivateEvent(HANDLE adapter, HANDLE* event) override;                                             // 86
  int CvAInClearPrivateEvent(HANDLE adapter, HANDLE* event) override;                                           // 87
  int CvAOutSetCfg(HANDLE adapter, DWORD config, DWORD post_scans) override;                                    // 88
  int CvAOutSetCvClk(HANDLE adapter, DWORD divisor) override;                                                   // 89
  int CvAOutGetStatus(HANDLE adapter, DWORD* status) override;                                                  // 90
  int CvAOutEnableConv(HANDLE adapter, DWORD enable) override;                                                  // 91
  int CvAOutSwStartTrig(HANDLE adapter) override;                                                               // 92
  int CvAOutSwStopTrig(HANDLE adapter) override;                                                                // 93
  int CvAOutSwCvStart(HANDLE adapter) override;                                                                 // 94
  int CvAOutClearData(HANDLE adapter) override;                                                                 // 95
  int CvAOutReset(HANDLE adapter) override;                                                                     // 96
  int CvAOutPutValue(HANDLE adapter, DWORD value) override;                                                     // 97
  // If this throws in the middle of a resubmitting loop, the blocks accepted by earlier rounds
  // have already gone out. Keep the running offset outside the try block if the handler needs to
  // know how far it got.
  int CvAOutPutBlock(HANDLE adapter, DWORD count, const DWORD* values, DWORD* taken) override;                  // 98
  int CvAOutSetPrivateEvent(HANDLE adapter, HANDLE* event) override;                                            // 99
  int CvAOutClearPrivateEvent(HANDLE adapter, HANDLE* event) override;                                          // 100
  int CvAOutVoltsToRaw(HANDLE adapter, DWORD unused, const double* volts, DWORD* codes, DWORD count) override;  // 101
  int CvAOVoltsToRaw16(HANDLE adapter, DWORD unused, const double* volts, WORD* codes, DWORD count) override;   // 102
  int CvAInRawToVolts(HANDLE adapter, DWORD mode, const WORD* raw, double* volts, DWORD count) override;        // 103
  int CvAInScanToVolts(HANDLE adapter, DWORD mode, DWORD channels, const DWORD* channel_list, const WORD* raw,
                       double* volts, DWORD scans) override;                          // 104
  int CvDInSetCfg(HANDLE adapter, DWORD config) override;                             // 105
  int CvDInGetStatus(HANDLE adapter, DWORD* status) override;                         // 106
  int CvDInRead(HANDLE adapter, DWORD* value) override;                               // 107
  int CvDInClearData(HANDLE adapter) override;                                        // 108
  int CvDInReset(HANDLE adapter) override;                                            // 109
  int CvDInSetPrivateEvent(HANDLE adapter, HANDLE* event) override;                   // 110
  int CvDInClearPrivateEvent(HANDLE adapter, HANDLE* event) override;                 // 111
  int CvDOutWrite(HANDLE adapter, DWORD value) override;                              // 112
  int CvDOutReset(HANDLE adapter) override;                                           // 113
  int CvDIOReset(HANDLE adapter) override;                                            // 114
  int CvDIOEnableOutput(HANDLE adapter, DWORD bank_mask) override;                    // 115
  int CvDIOLatchAll(HANDLE adapter, DWORD bank) override;                             // 116
  int CvDIOSimpleRead(HANDLE adapter, DWORD bank, DWORD* value) override;             // 117
  int CvDIORead(HANDLE adapter, DWORD bank, DWORD* value) override;                   // 118
  int CvDIOWrite(HANDLE adapter, DWORD bank, DWORD value) override;                   // 119
  int CvDIOPropEnable(HANDLE adapter, DWORD bank_mask) override;                      // 120
  int CvDIOExtLatchEnable(HANDLE adapter, DWORD bank, DWORD enable) override;         // 121
  int CvDIOExtLatchRead(HANDLE adapter, DWORD bank, DWORD* value) override;           // 122
  // Declared with an array of eight to match the base, although const DWORD* would be the same
  // type and would override just as well.
  int CvDIOSetIntrMask(HANDLE adapter, const DWORD mask[8]) override;                 // 123
  int CvDIOGetIntrData(HANDLE adapter, DWORD first[8], DWORD second[8]) override;     // 124
  int CvDIOIntrEnable(HANDLE adapter, DWORD enable) override;                         // 125
  int CvDIOSetIntCh(HANDLE adapter) override;                                         // 126
  int CvDIODMASet(HANDLE adapter, DWORD w0, DWORD w1, DWORD w2) override;             // 127
  int CvDIO256CmdWrite(HANDLE adapter, DWORD command, DWORD value) override;          // 128
  int CvDIO256CmdRead(HANDLE adapter, DWORD command, DWORD* value) override;          // 129
  int CvDspRegWrite(HANDLE adapter, DWORD address, DWORD value) override;             // 130
  int CvDspRegRead(HANDLE adapter, DWORD address, DWORD* value) override;             // 131
  int CvAO32Reset(HANDLE adapter) override;                                           // 132
  int CvAO32Write(HANDLE adapter, DWORD channel, DWORD value) override;               // 133
  int CvAO32WriteHold(HANDLE adapter, DWORD channel, DWORD value) override;           // 134
  int CvAO32Update(HANDLE adapter) override;                                          // 135
  int CvAO32SetUpdateChannel(HANDLE adapter, DWORD channel, DWORD enable) override;   // 136
  int CvAO96Reset(HANDLE adapter) override;                                           // 137
  int CvAO96Write(HANDLE adapter, DWORD channel, DWORD value) override;               // 138
  int CvAO96WriteHold(HANDLE adapter, DWORD channel, DWORD value) override;           // 139
  int CvAO96Update(HANDLE adapter) override;                                          // 140
  int CvAO96SetUpdateChannel(HANDLE adapter, DWORD channel, DWORD enable) override;   // 141
  int CvUctSetCfg(HANDLE adapter, DWORD config) override;                             // 142
  int CvUctGetStatus(HANDLE adapter, DWORD* status) override;                         // 143
  int CvUctWrite(HANDLE adapter, DWORD value) override;                               // 144
  int CvUctRead(HANDLE adapter, DWORD selector, DWORD* value) override;               // 145
  int CvUctSwSetGate(HANDLE adapter, DWORD gate) override;                            // 146
  int CvUctSwClkStrobe(HANDLE adapter) override;                                      // 147
  int CvUctReset(HANDLE adapter) override;                                            // 148
  int CvUctSetPrivateEvent(HANDLE adapter, HANDLE* event) override;                   // 149
  int CvUctClearPrivateEvent(HANDLE adapter, HANDLE* event) override;                 // 150
  int CvAInGetDataCount(HANDLE adapter, DWORD* count) override;                       // 151
  int CvCalSet(HANDLE adapter) override;                                              // 152
  int CvCalDACWrite(HANDLE adapter, DWORD value) override;                            // 153
  int CvAdapterEepromWrite(HANDLE adapter, const WORD* words, DWORD count) override;  // 154
  // When this throws there is no buffer to give back, so set the caller's pointer to null before
  // the call and let cleanup release only a pointer that is not null.
  int CvAcquireBuffer(HANDLE adapter, void** buffer, DWORD frames, DWORD scans_per_frame, DWORD scan_size, DWORD kind,
                      DWORD mode) override;                                  // 155
  int CvReleaseBuffer(HANDLE adapter, void* buffer, DWORD kind) override;    // 156
  int CvGetAdapterInfo(DWORD adapter_number, CvAdapterInfo* info) override;  // 157
  // Must be overridden even though they do nothing: the base declares them pure, and leaving one
  // out would make this class abstract and impossible to create.
  int Reserved158(HANDLE, DWORD) override;                                   // 158
  int Reserved159(HANDLE, DWORD) override;                                   // 159
  int Reserved160(HANDLE, DWORD) override;                                   // 160
  int CvEssiReset(HANDLE adapter) override;                                  // 161
  int CvEssiRegWrite(HANDLE adapter, DWORD address, DWORD value) override;   // 162
  int CvEssiRegRead(HANDLE adapter, DWORD address, DWORD* value) override;   // 163
  int CvEssi0PinsEnable(HANDLE adapter) override;                            // 164
  // Last of the overrides, at slot 165. No destructor follows, as the implicit one overrides the
  // base's virtual destructor and there are no members to clean up.
  int CvEssi1PinsEnable(HANDLE adapter) override;                            // 165
};

}  // namespace OxaCorvane
