/*
 * Gives C++ callers access to a data-acquisition driver library that is opened at run time instead
 * of being linked, so this code can load on a machine where the library is absent. Most methods
 * pass their arguments to a matching C function through a small template that turns failure into
 * an ECorvane exception, and a normal return is 0. The shared state is one library handle and a
 * cached pointer per bound function, filled on first use and kept even when the look-up failed.
 * Adapter handles are not tracked here: the caller obtains one through CvAdapterOpen and passes it
 * to the later calls.
 */
#include "oxacorvane/CCorvaneAPI.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "win/winevent.h"

namespace OxaCorvane {

// The message is formatted into the object's own fixed buffer, so building the exception allocates
// no string. snprintf cuts a long name to fit and still ends the text with a zero byte. A null
// name is printed as nothing, because passing null to %s is undefined. With name "CvAInReset" and
// error 5 the text is "Error 5  in CvAInReset", with two spaces before "in".
ECorvane::ECorvane(const char* name, int error) noexcept : text{}, code(error) {
  std::snprintf(text, sizeof text, "Error %d  in %s", error, name != nullptr ? name : "");
}

ECorvane::~ECorvane() = default;

namespace {

// A bare file name with no slash makes dlopen use the system's library search; the same name is
// appended to a folder for the later tries.
constexpr const char* kLibrary = "libcorvane32.so";

// The folder of the object this code was linked into (the plug-in), with its slash.
std::string OwnFolder() {
  // dladdr finds the loaded object that contains the given address. The address of this very
  // function is used because it has internal linkage, so it cannot resolve to a copy in another
  // module.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  const std::string path = info.dli_fname;
  const std::size_t slash = path.rfind('/');
  // The slash is kept so that a file name can be appended directly: "/opt/suite/plugins/x.so"
  // gives "/opt/suite/plugins/". A path without a slash gives an empty string, which Library()
  // takes as a folder that is not known.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The library search first; then beside the plug-in and in the library folder next to its own,
// where the suite installs it.
void* Library() {
  // A function-local static is initialised once even when several threads arrive together. A null
  // result is kept too, so a library installed after the first call is not noticed until this code
  // is loaded again. The handle is never closed, which keeps the function pointers taken from it
  // valid.
  static void* const handle = [] {
    // RTLD_NOW resolves the library's own dependencies here, so a missing one fails the open
    // rather than a later call in the middle of an acquisition. RTLD_LOCAL keeps its symbols from
    // satisfying references in objects loaded afterwards.
    void* h = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    const std::string folder = OwnFolder();
    // With the folder "/opt/suite/plugins/" the candidates are
    // "/opt/suite/plugins/libcorvane32.so" and then "/opt/suite/plugins/../lib/libcorvane32.so".
    for (const std::string& candidate : {folder + kLibrary, folder + "../lib/" + kLibrary}) {
      // The null test keeps the first library that opened, so a later candidate cannot replace it.
      // Without the test for an empty folder, the second candidate would become
      // "../lib/libcorvane32.so", relative to whatever the working directory happens to be.
      if (h == nullptr && !folder.empty()) h = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    return h;
  }();
  return handle;
}

// The library's function `symbol`; a library or function that is not there fails the call that
// needed it as the library would with a bad argument.
template <typename Fn>
Fn Bind(const char* symbol) {
  // dlsym returns an untyped address and the cast is not checked, so the signature in Fn must
  // match the installed library exactly. A wrong declaration in the header would still compile and
  // only go wrong when the function is called.
  void* library = Library();
  return library != nullptr ? reinterpret_cast<Fn>(dlsym(library, symbol)) : nullptr;
}

// Bound once, on the slot's first call.
#define CV32_BOUND(symbol)                                        \
  [] {                                                            \
    static const auto bound = Bind<decltype(&::symbol)>(#symbol); \
    return bound;                                                 \
  }()

// A DSP address look-up: these slots never throw, so a function that is not there gives -1.
template <typename Fn>
int Address(Fn fn, DWORD counter, std::int32_t* address) {
  // A null address skips the look-up altogether and still reports success. The answer travels
  // through the pointer, so a caller has to test *address for -1; the return value of 0 tells
  // nothing.
  if (address != nullptr) *address = fn != nullptr ? fn(counter) : -1;
  return 0;
}

// A call with the error pointer second: the first argument, the local error code, the rest.
template <typename Fn, typename First, typename... Rest>
int Standard(Fn fn, const char* name, First first, Rest... rest) {
  // The code starts at zero, so a function that fails without setting it produces an exception
  // with code 0 rather than a random number.
  DWORD error = 0;
  // This test must come before the call, since the pointer is null when either the library or the
  // symbol could not be found. The exception then looks like one raised for a bad argument, and
  // only LibraryLoads can tell the caller beforehand that the library is absent.
  if (fn == nullptr) throw ECorvane(name, CvBadArgument);
  // The error pointer is inserted after the first argument, so Standard(fn, name, adapter, a, b)
  // calls fn(adapter, &error, a, b). The exception carries the library's own code, converted to
  // int.
  if (!fn(first, &error, rest...)) throw ECorvane(name, static_cast<int>(error));
  return 0;
}

// A call without an error pointer: FALSE throws with code 0.
template <typename Fn, typename... Args>
int WithoutError(Fn fn, const char* name, Args... args) {
  // The null test short-circuits, so a missing function is never called. Here it gives code 0, the
  // same as a refused call, whereas Standard reports CvBadArgument for it.
  if (fn == nullptr || !fn(args...)) throw ECorvane(name, 0);
  return 0;
}

constexpr DWORD kPinsEnabled = 47;
// The order matters: entries 0 to 2 belong to the first port and 3 to 5 to the second, each 0x10
// below its counterpart. The pin-enable methods pick entries 0 and 3 by index, so an insertion or
// a new order would redirect them without a compile error.
constexpr DWORD kPortRegisters[] = {0xFFFFBF, 0xFFFFBE, 0xFFFFBD, 0xFFFFAF, 0xFFFFAE, 0xFFFFAD};
// The two status registers keep the same 0x10 distance as the port registers: 0xFFFFB8 for the
// first port and 0xFFFFA8 for the second.
constexpr DWORD kEssi0Status = 0xFFFFB8, kEssi1Status = 0xFFFFA8;

}  // namespace

// Answers with a bool and does not throw, so it can be asked before any other method. It opens the
// library if that has not been tried yet, but runs none of the functions it looks for. A true
// result does not cover every symbol, so a later call can still fail because its own function is
// missing.
bool CCorvaneWinAPI::LibraryLoads() {
  void* library = Library();
  // A few of the functions stand for all: a library that has them is ours.
  return library != nullptr && dlsym(library, "CvDriverOpen") != nullptr &&
         dlsym(library, "_CvAdapterOpen") != nullptr && dlsym(library, "_CvGetAdapterInfo") != nullptr;
}

// This wait does not involve the driver library: it uses WaitForSingleObject on the event handle
// directly. The middle parameter is ignored. A timeout leaves as an exception with code -1, so a
// caller that polls with short timeouts has to catch it as a normal outcome.
int CCorvaneWinAPI::CvWaitForEvent(HANDLE event, DWORD, DWORD timeout_ms) {
  if (WaitForSingleObject(event, timeout_ms) == WAIT_TIMEOUT) throw ECorvane("CvWaitForEvent", -1);
  return 0;
}

// The three reserved entries accept any arguments and return 0 without using the library, so
// calling one looks like success and has no effect.
int CCorvaneWinAPI::Reserved158(HANDLE, DWORD) { return 0; }
int CCorvaneWinAPI::Reserved159(HANDLE, DWORD) { return 0; }
int CCorvaneWinAPI::Reserved160(HANDLE, DWORD) { return 0; }

// Built from the register methods below, so an exception names CvDspRegWrite or CvDspRegRead, not
// this method. The first failure ends the sequence: if the third write throws, two registers have
// been written, the other three are untouched and neither status register is read.
int CCorvaneWinAPI::CvEssiReset(HANDLE adapter) {
  for (DWORD address : kPortRegisters) CvDspRegWrite(adapter, address, kPinsEnabled);
  // The reads need somewhere to put their value, which is then dropped. They still go to the
  // adapter, and a failing read still throws.
  DWORD discarded = 0;
  CvEssiRegRead(adapter, kEssi0Status, &discarded);
  CvEssiRegRead(adapter, kEssi1Status, &discarded);
  return 0;
}

// ESSI registers take the same route as other DSP registers; the address is passed on without a
// check that it belongs to an ESSI port.
int CCorvaneWinAPI::CvEssiRegWrite(HANDLE adapter, DWORD address, DWORD value) {
  return CvDspRegWrite(adapter, address, value);
}

int CCorvaneWinAPI::CvEssiRegRead(HANDLE adapter, DWORD address, DWORD* value) {
  return CvDspRegRead(adapter, address, value);
}

int CCorvaneWinAPI::CvEssi0PinsEnable(HANDLE adapter) {
  // Writes just the first port's entry 0, where CvEssiReset writes the same value to all six
  // registers.
  return CvDspRegWrite(adapter, kPortRegisters[0], kPinsEnabled);
}
int CCorvaneWinAPI::CvEssi1PinsEnable(HANDLE adapter) {
  // Entry 3 is the first register of the second port, 0xFFFFAF.
  return CvDspRegWrite(adapter, kPortRegisters[3], kPinsEnabled);
}

int CCorvaneWinAPI::CvDriverOpen(HANDLE* driver, DWORD* adapters) {
  // The macro names the function in two ways: as a string for dlsym and inside decltype for its
  // type. decltype does not evaluate its operand, so no link-time reference to the library arises.
  // The leading :: is needed because this method has the same name as the C function and would
  // otherwise be found first. The library receives CvDriverOpen(driver, &error, adapters).
  return Standard(CV32_BOUND(CvDriverOpen), "CvDriverOpen", driver, adapters);
}

int CCorvaneWinAPI::CvDriverClose(HANDLE driver) {
  // With no further arguments the parameter pack is empty and the call is just
  // CvDriverClose(driver, &error).
  return Standard(CV32_BOUND(CvDriverClose), "CvDriverClose", driver);
}

int CCorvaneWinAPI::CvAdapterOpen(DWORD adapter_number, HANDLE* adapter) {
  // The first argument is a number, since no handle exists yet; the handle comes back through the
  // last one. The exported symbol begins with an underscore while the name given to the exception
  // does not, a pattern that most calls below follow.
  return Standard(CV32_BOUND(_CvAdapterOpen), "CvAdapterOpen", adapter_number, adapter);
}

int CCorvaneWinAPI::CvAdapterClose(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAdapterClose), "CvAdapterClose", adapter);
}

int CCorvaneWinAPI::CvGetVersion(HANDLE driver, CvVersionInfo* info) {
  // Takes the driver handle from CvDriverOpen, not an adapter handle.
  return Standard(CV32_BOUND(CvGetVersion), "CvGetVersion", driver, info);
}

int CCorvaneWinAPI::CvGetPciConfiguration(HANDLE adapter, CvPciConfig24* config) {
  return Standard(CV32_BOUND(CvGetPciConfiguration), "CvGetPciConfiguration", adapter, config);
}

int CCorvaneWinAPI::CvAdapterAcquireSubsystem(HANDLE* adapter, DWORD, DWORD kind, DWORD acquire) {
  // The method receives a pointer to the handle, but the library wants the handle itself. A null
  // pointer is turned into a null handle instead of being dereferenced, and the library decides
  // what to do with it. The unnamed second parameter is dropped, so kind and acquire follow the
  // error pointer directly.
  return Standard(CV32_BOUND(CvAdapterAcquireSubsystem), "CvAdapterAcquireSubsystem",
                  adapter != nullptr ? *adapter : nullptr, kind, acquire);
}

int CCorvaneWinAPI::CvSetPrivateEvent(HANDLE adapter, HANDLE* event) {
  // This function has no error pointer, so it must go through WithoutError. Using Standard would
  // insert &error between adapter and event. The same holds for the other private-event pairs.
  return WithoutError(CV32_BOUND(_CvSetPrivateEvent), "CvSetPrivateEvent", adapter, event);
}

int CCorvaneWinAPI::CvClearPrivateEvent(HANDLE adapter, HANDLE* event) {
  return WithoutError(CV32_BOUND(_CvClearPrivateEvent), "CvClearPrivateEvent", adapter, event);
}

// A plain pass-through: kind and mask are not checked or remembered here, so a caller that must
// later clear the same events has to keep the mask itself.
int CCorvaneWinAPI::CvSetUserEvents(HANDLE adapter, DWORD kind, DWORD mask) {
  return Standard(CV32_BOUND(_CvSetUserEvents), "CvSetUserEvents", adapter, kind, mask);
}

int CCorvaneWinAPI::CvClearUserEvents(HANDLE adapter, DWORD kind, DWORD mask) {
  return Standard(CV32_BOUND(_CvClearUserEvents), "CvClearUserEvents", adapter, kind, mask);
}

int CCorvaneWinAPI::CvGetUserEvents(HANDLE adapter, DWORD kind, DWORD* events) {
  return Standard(CV32_BOUND(_CvGetUserEvents), "CvGetUserEvents", adapter, kind, events);
}

int CCorvaneWinAPI::CvImmediateUpdate(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvImmediateUpdate), "CvImmediateUpdate", adapter);
}

// Nine arguments reach the library as ten, with &error in second place. Several neighbours are
// plain DWORDs, so exchanging pre_scans and post_scans, or the two divisors, would compile
// unnoticed. count and list are passed on untouched; keeping them consistent is the caller's part.
int CCorvaneWinAPI::CvAInAsyncInit(HANDLE adapter, DWORD config, DWORD pre_scans, DWORD post_scans, DWORD cv_divisor,
                                   DWORD cl_divisor, DWORD events, DWORD count, const DWORD* list) {
  return Standard(CV32_BOUND(_CvAInAsyncInit), "CvAInAsyncInit", adapter, config, pre_scans, post_scans, cv_divisor,
                  cl_divisor, events, count, list);
}

int CCorvaneWinAPI::CvAInAsyncTerm(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAInAsyncTerm), "CvAInAsyncTerm", adapter);
}

int CCorvaneWinAPI::CvAInAsyncStart(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAInAsyncStart), "CvAInAsyncStart", adapter);
}

int CCorvaneWinAPI::CvAInAsyncStop(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAInAsyncStop), "CvAInAsyncStop", adapter);
}

int CCorvaneWinAPI::CvGetDaqBufStatus(HANDLE adapter, CvDaqBufStatus* status) {
  return Standard(CV32_BOUND(_CvGetDaqBufStatus), "CvGetDaqBufStatus", adapter, status);
}

// The int returned here is only the success value 0; the scan position and the number of scans
// come back through the two pointers.
int CCorvaneWinAPI::CvAInGetScans(HANDLE adapter, DWORD maximum, DWORD* scan_index, DWORD* valid_scans) {
  return Standard(CV32_BOUND(_CvAInGetScans), "CvAInGetScans", adapter, maximum, scan_index, valid_scans);
}

int CCorvaneWinAPI::CvClearDaqBuf(HANDLE adapter, DWORD kind) {
  return Standard(CV32_BOUND(_CvClearDaqBuf), "CvClearDaqBuf", adapter, kind);
}

// Unlike the AO, DI, DO and CT variants, this one has no count parameter.
int CCorvaneWinAPI::CvAOutAsyncInit(HANDLE adapter, DWORD config, DWORD divisor, DWORD events) {
  return Standard(CV32_BOUND(_CvAOutAsyncInit), "CvAOutAsyncInit", adapter, config, divisor, events);
}

int CCorvaneWinAPI::CvAOutAsyncTerm(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAOutAsyncTerm), "CvAOutAsyncTerm", adapter);
}

int CCorvaneWinAPI::CvAOutAsyncStart(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAOutAsyncStart), "CvAOutAsyncStart", adapter);
}

int CCorvaneWinAPI::CvAOutAsyncStop(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAOutAsyncStop), "CvAOutAsyncStop", adapter);
}

int CCorvaneWinAPI::CvAOutGetBufState(HANDLE adapter, DWORD maximum, DWORD* scan_index, DWORD* valid_scans) {
  return Standard(CV32_BOUND(_CvAOutGetBufState), "CvAOutGetBufState", adapter, maximum, scan_index, valid_scans);
}

// Adds a count and a list to the CvAOutAsyncInit arguments. The AO and AOut families bind
// different library functions, so the calls of one are not interchangeable with those of the
// other.
int CCorvaneWinAPI::CvAOAsyncInit(HANDLE adapter, DWORD config, DWORD divisor, DWORD events, DWORD count,
                                  const DWORD* list) {
  return Standard(CV32_BOUND(_CvAOAsyncInit), "CvAOAsyncInit", adapter, config, divisor, events, count, list);
}

int CCorvaneWinAPI::CvAOAsyncTerm(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAOAsyncTerm), "CvAOAsyncTerm", adapter);
}

int CCorvaneWinAPI::CvAOAsyncStart(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAOAsyncStart), "CvAOAsyncStart", adapter);
}

int CCorvaneWinAPI::CvAOAsyncStop(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAOAsyncStop), "CvAOAsyncStop", adapter);
}

int CCorvaneWinAPI::CvAOGetBufState(HANDLE adapter, DWORD maximum, DWORD* scan_index, DWORD* valid_scans) {
  return Standard(CV32_BOUND(_CvAOGetBufState), "CvAOGetBufState", adapter, maximum, scan_index, valid_scans);
}

int CCorvaneWinAPI::CvAOSetPrivateEvent(HANDLE adapter, HANDLE* event) {
  return WithoutError(CV32_BOUND(_CvAOSetPrivateEvent), "CvAOSetPrivateEvent", adapter, event);
}

int CCorvaneWinAPI::CvAOClearPrivateEvent(HANDLE adapter, HANDLE* event) {
  return WithoutError(CV32_BOUND(_CvAOClearPrivateEvent), "CvAOClearPrivateEvent", adapter, event);
}

// The last argument is a single line number passed by value, where the AO and DO variants pass a
// pointer to a list.
int CCorvaneWinAPI::CvDIAsyncInit(HANDLE adapter, DWORD config, DWORD divisor, DWORD events, DWORD count,
                                  DWORD first_line) {
  return Standard(CV32_BOUND(_CvDIAsyncInit), "CvDIAsyncInit", adapter, config, divisor, events, count, first_line);
}

int CCorvaneWinAPI::CvDIAsyncTerm(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvDIAsyncTerm), "CvDIAsyncTerm", adapter);
}

int CCorvaneWinAPI::CvDIAsyncStart(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvDIAsyncStart), "CvDIAsyncStart", adapter);
}

int CCorvaneWinAPI::CvDIAsyncStop(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvDIAsyncStop), "CvDIAsyncStop", adapter);
}

int CCorvaneWinAPI::CvDIGetBufState(HANDLE adapter, DWORD maximum, DWORD* scan_index, DWORD* valid_scans) {
  return Standard(CV32_BOUND(_CvDIGetBufState), "CvDIGetBufState", adapter, maximum, scan_index, valid_scans);
}

int CCorvaneWinAPI::CvDISetPrivateEvent(HANDLE adapter, HANDLE* event) {
  return WithoutError(CV32_BOUND(_CvDISetPrivateEvent), "CvDISetPrivateEvent", adapter, event);
}

int CCorvaneWinAPI::CvDIClearPrivateEvent(HANDLE adapter, HANDLE* event) {
  return WithoutError(CV32_BOUND(_CvDIClearPrivateEvent), "CvDIClearPrivateEvent", adapter, event);
}

int CCorvaneWinAPI::CvDOAsyncInit(HANDLE adapter, DWORD config, DWORD divisor, DWORD events, DWORD count,
                                  const DWORD* list) {
  return Standard(CV32_BOUND(_CvDOAsyncInit), "CvDOAsyncInit", adapter, config, divisor, events, count, list);
}

int CCorvaneWinAPI::CvDOAsyncTerm(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvDOAsyncTerm), "CvDOAsyncTerm", adapter);
}

int CCorvaneWinAPI::CvDOAsyncStart(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvDOAsyncStart), "CvDOAsyncStart", adapter);
}

int CCorvaneWinAPI::CvDOAsyncStop(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvDOAsyncStop), "CvDOAsyncStop", adapter);
}

int CCorvaneWinAPI::CvDOGetBufState(HANDLE adapter, DWORD maximum, DWORD* scan_index, DWORD* valid_scans) {
  return Standard(CV32_BOUND(_CvDOGetBufState), "CvDOGetBufState", adapter, maximum, scan_index, valid_scans);
}

int CCorvaneWinAPI::CvDOSetPrivateEvent(HANDLE adapter, HANDLE* event) {
  return WithoutError(CV32_BOUND(_CvDOSetPrivateEvent), "CvDOSetPrivateEvent", adapter, event);
}

int CCorvaneWinAPI::CvDOClearPrivateEvent(HANDLE adapter, HANDLE* event) {
  return WithoutError(CV32_BOUND(_CvDOClearPrivateEvent), "CvDOClearPrivateEvent", adapter, event);
}

// Ends at count: this variant has neither a list nor a first line.
int CCorvaneWinAPI::CvCTAsyncInit(HANDLE adapter, DWORD config, DWORD divisor, DWORD events, DWORD count) {
  return Standard(CV32_BOUND(_CvCTAsyncInit), "CvCTAsyncInit", adapter, config, divisor, events, count);
}

int CCorvaneWinAPI::CvCTAsyncTerm(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvCTAsyncTerm), "CvCTAsyncTerm", adapter);
}

int CCorvaneWinAPI::CvCTAsyncStart(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvCTAsyncStart), "CvCTAsyncStart", adapter);
}

int CCorvaneWinAPI::CvCTAsyncStop(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvCTAsyncStop), "CvCTAsyncStop", adapter);
}

int CCorvaneWinAPI::CvCTGetBufState(HANDLE adapter, DWORD maximum, DWORD* scan_index, DWORD* valid_scans) {
  return Standard(CV32_BOUND(_CvCTGetBufState), "CvCTGetBufState", adapter, maximum, scan_index, valid_scans);
}

int CCorvaneWinAPI::CvCTSetPrivateEvent(HANDLE adapter, HANDLE* event) {
  return WithoutError(CV32_BOUND(_CvCTSetPrivateEvent), "CvCTSetPrivateEvent", adapter, event);
}

int CCorvaneWinAPI::CvCTClearPrivateEvent(HANDLE adapter, HANDLE* event) {
  return WithoutError(CV32_BOUND(_CvCTClearPrivateEvent), "CvCTClearPrivateEvent", adapter, event);
}

// From here to CvDspPSGetCount the name given to the exception keeps the leading underscore, so
// code that searches error texts must look for "_CvDspCtLoad". The five DWORDs after counter have
// one type and must stay in the library's order: load, compare, mode_bits, reload, invert, with
// prescaled last making six in all.
int CCorvaneWinAPI::CvDspCtLoad(HANDLE adapter, DWORD counter, DWORD load, DWORD compare, DWORD mode_bits, DWORD reload,
                                DWORD invert, DWORD prescaled) {
  return Standard(CV32_BOUND(_CvDspCtLoad), "_CvDspCtLoad", adapter, counter, load, compare, mode_bits, reload, invert,
                  prescaled);
}

int CCorvaneWinAPI::CvDspCtEnableCounter(HANDLE adapter, DWORD counter, DWORD enable) {
  return Standard(CV32_BOUND(_CvDspCtEnableCounter), "_CvDspCtEnableCounter", adapter, counter, enable);
}

int CCorvaneWinAPI::CvDspCtEnableInterrupts(HANDLE adapter, DWORD counter, DWORD first, DWORD second) {
  return Standard(CV32_BOUND(_CvDspCtEnableInterrupts), "_CvDspCtEnableInterrupts", adapter, counter, first, second);
}

int CCorvaneWinAPI::CvDspCtGetCount(HANDLE adapter, DWORD counter, DWORD* value) {
  return Standard(CV32_BOUND(_CvDspCtGetCount), "_CvDspCtGetCount", adapter, counter, value);
}

int CCorvaneWinAPI::CvDspCtGetCompare(HANDLE adapter, DWORD counter, DWORD* value) {
  return Standard(CV32_BOUND(_CvDspCtGetCompare), "_CvDspCtGetCompare", adapter, counter, value);
}

int CCorvaneWinAPI::CvDspCtGetStatus(HANDLE adapter, DWORD counter, DWORD* value) {
  return Standard(CV32_BOUND(_CvDspCtGetStatus), "_CvDspCtGetStatus", adapter, counter, value);
}

int CCorvaneWinAPI::CvDspCtSetCompare(HANDLE adapter, DWORD counter, DWORD value) {
  return Standard(CV32_BOUND(_CvDspCtSetCompare), "_CvDspCtSetCompare", adapter, counter, value);
}

int CCorvaneWinAPI::CvDspCtSetLoad(HANDLE adapter, DWORD counter, DWORD value) {
  return Standard(CV32_BOUND(_CvDspCtSetLoad), "_CvDspCtSetLoad", adapter, counter, value);
}

int CCorvaneWinAPI::CvDspCtSetStatus(HANDLE adapter, DWORD counter, DWORD value) {
  return Standard(CV32_BOUND(_CvDspCtSetStatus), "_CvDspCtSetStatus", adapter, counter, value);
}

int CCorvaneWinAPI::CvDspPSLoad(HANDLE adapter, DWORD value, DWORD source_bits) {
  return Standard(CV32_BOUND(_CvDspPSLoad), "_CvDspPSLoad", adapter, value, source_bits);
}

int CCorvaneWinAPI::CvDspPSGetCount(HANDLE adapter, DWORD* value) {
  return Standard(CV32_BOUND(_CvDspPSGetCount), "_CvDspPSGetCount", adapter, value);
}

// The address look-ups take no adapter handle, so they can be used before one is open. If the
// library lacks the function, *address becomes -1 and the method still returns 0.
int CCorvaneWinAPI::CvDspCtGetCountAddr(DWORD counter, std::int32_t* address) {
  return Address(CV32_BOUND(_CvDspCtGetCountAddr), counter, address);
}

int CCorvaneWinAPI::CvDspCtGetLoadAddr(DWORD counter, std::int32_t* address) {
  return Address(CV32_BOUND(_CvDspCtGetLoadAddr), counter, address);
}

int CCorvaneWinAPI::CvDspCtGetStatusAddr(DWORD counter, std::int32_t* address) {
  return Address(CV32_BOUND(_CvDspCtGetStatusAddr), counter, address);
}

int CCorvaneWinAPI::CvDspCtGetCompareAddr(DWORD counter, std::int32_t* address) {
  return Address(CV32_BOUND(_CvDspCtGetCompareAddr), counter, address);
}

// The limit comes before the buffer and the number read is returned through the last pointer.
// CvAdapterEepromWrite takes its buffer first and its count after it.
int CCorvaneWinAPI::CvAdapterEepromRead(HANDLE adapter, DWORD maximum, WORD* words, DWORD* read) {
  return Standard(CV32_BOUND(_CvAdapterEepromRead), "CvAdapterEepromRead", adapter, maximum, words, read);
}

int CCorvaneWinAPI::CvAdapterEnableInterrupt(HANDLE adapter, DWORD enable) {
  return Standard(CV32_BOUND(_CvAdapterEnableInterrupt), "CvAdapterEnableInterrupt", adapter, enable);
}

// Sets the configuration and scan counts alone; CvAInAsyncInit takes these together with the
// divisors and the list in one call.
int CCorvaneWinAPI::CvAInSetCfg(HANDLE adapter, DWORD config, DWORD pre_scans, DWORD post_scans) {
  return Standard(CV32_BOUND(_CvAInSetCfg), "CvAInSetCfg", adapter, config, pre_scans, post_scans);
}

int CCorvaneWinAPI::CvAInSetCvClk(HANDLE adapter, DWORD divisor) {
  return Standard(CV32_BOUND(_CvAInSetCvClk), "CvAInSetCvClk", adapter, divisor);
}

int CCorvaneWinAPI::CvAInSetClClk(HANDLE adapter, DWORD divisor) {
  return Standard(CV32_BOUND(_CvAInSetClClk), "CvAInSetClClk", adapter, divisor);
}

int CCorvaneWinAPI::CvAInSetChList(HANDLE adapter, DWORD count, const DWORD* entries) {
  return Standard(CV32_BOUND(_CvAInSetChList), "CvAInSetChList", adapter, count, entries);
}

int CCorvaneWinAPI::CvAInGetStatus(HANDLE adapter, DWORD* status) {
  return Standard(CV32_BOUND(_CvAInGetStatus), "CvdAInGetStatus", adapter, status);
}

int CCorvaneWinAPI::CvAInEnableConv(HANDLE adapter, DWORD enable) {
  return Standard(CV32_BOUND(_CvAInEnableConv), "CvdAInEnableConv", adapter, enable);
}

int CCorvaneWinAPI::CvAInSwStartTrig(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAInSwStartTrig), "CvAInSwStartTrig", adapter);
}

int CCorvaneWinAPI::CvAInSwStopTrig(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAInSwStopTrig), "CvAInSwStopTrig", adapter);
}

int CCorvaneWinAPI::CvAInSwCvStart(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAInSwCvStart), "CvAInSwCvStart", adapter);
}

int CCorvaneWinAPI::CvAInSwClStart(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAInSwClStart), "CvAInSwClStart", adapter);
}

int CCorvaneWinAPI::CvAInResetCl(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAInResetCl), "CvAInResetCl", adapter);
}

int CCorvaneWinAPI::CvAInClearData(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAInClearData), "CvAInClearData", adapter);
}

int CCorvaneWinAPI::CvAInReset(HANDLE adapter) { return Standard(CV32_BOUND(_CvAInReset), "CvAInReset", adapter); }

// Delivers one value through a WORD pointer, while the analog output calls take their values as
// DWORD.
int CCorvaneWinAPI::CvAInGetValue(HANDLE adapter, WORD* value) {
  return Standard(CV32_BOUND(_CvAInGetValue), "CvAInGetValue", adapter, value);
}

// maximum is passed ahead of the buffer as its limit, and the number of samples delivered comes
// back in count, separate from the return value.
int CCorvaneWinAPI::CvAInGetSamples(HANDLE adapter, DWORD maximum, WORD* buffer, DWORD* count) {
  return Standard(CV32_BOUND(_CvAInGetSamples), "CvAInGetSamples", adapter, maximum, buffer, count);
}

int CCorvaneWinAPI::CvAInSetPrivateEvent(HANDLE adapter, HANDLE* event) {
  return WithoutError(CV32_BOUND(_CvAInSetPrivateEvent), "CvAInSetPrivateEvent", adapter, event);
}

int CCorvaneWinAPI::CvAInClearPrivateEvent(HANDLE adapter, HANDLE* event) {
  return WithoutError(CV32_BOUND(_CvAInClearPrivateEvent), "CvAInClearPrivateEvent", adapter, event);
}

int CCorvaneWinAPI::CvAOutSetCfg(HANDLE adapter, DWORD config, DWORD post_scans) {
  return Standard(CV32_BOUND(_CvAOutSetCfg), "CvAOutSetCfg", adapter, config, post_scans);
}

int CCorvaneWinAPI::CvAOutSetCvClk(HANDLE adapter, DWORD divisor) {
  return Standard(CV32_BOUND(_CvAOutSetCvClk), "CvAOutSetCvClk", adapter, divisor);
}

int CCorvaneWinAPI::CvAOutGetStatus(HANDLE adapter, DWORD* status) {
  return Standard(CV32_BOUND(_CvAOutGetStatus), "CvAOutGetStatus", adapter, status);
}

int CCorvaneWinAPI::CvAOutEnableConv(HANDLE adapter, DWORD enable) {
  return Standard(CV32_BOUND(_CvAOutEnableConv), "CvAOutEnableConv", adapter, enable);
}

int CCorvaneWinAPI::CvAOutSwStartTrig(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAOutSwStartTrig), "CvAOutSwStartTrig", adapter);
}

int CCorvaneWinAPI::CvAOutSwStopTrig(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAOutSwStopTrig), "CvAOutSwStopTrig", adapter);
}

int CCorvaneWinAPI::CvAOutSwCvStart(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAOutSwCvStart), "CvAOutSwCvStart", adapter);
}

int CCorvaneWinAPI::CvAOutClearData(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAOutClearData), "CvAOutClearData", adapter);
}

int CCorvaneWinAPI::CvAOutReset(HANDLE adapter) { return Standard(CV32_BOUND(_CvAOutReset), "CvAOutReset", adapter); }

int CCorvaneWinAPI::CvAOutPutValue(HANDLE adapter, DWORD value) {
  return Standard(CV32_BOUND(_CvAOutPutValue), "CvAOutPutValue", adapter, value);
}

// The number of values accepted is reported through taken, so a caller should read it after a
// normal return instead of assuming that the whole block went in.
int CCorvaneWinAPI::CvAOutPutBlock(HANDLE adapter, DWORD count, const DWORD* values, DWORD* taken) {
  return Standard(CV32_BOUND(_CvAOutPutBlock), "CvAOutPutBlock", adapter, count, values, taken);
}

int CCorvaneWinAPI::CvAOutSetPrivateEvent(HANDLE adapter, HANDLE* event) {
  return WithoutError(CV32_BOUND(_CvAOutSetPrivateEvent), "CvAOutSetPrivateEvent", adapter, event);
}

int CCorvaneWinAPI::CvAOutClearPrivateEvent(HANDLE adapter, HANDLE* event) {
  return WithoutError(CV32_BOUND(_CvAOutClearPrivateEvent), "CvAOutClearPrivateEvent", adapter, event);
}

// The parameter named unused is still forwarded, because the library function has a place for it;
// leaving it out would shift volts, codes and count.
int CCorvaneWinAPI::CvAOutVoltsToRaw(HANDLE adapter, DWORD unused, const double* volts, DWORD* codes, DWORD count) {
  return WithoutError(CV32_BOUND(CvAOutVoltsToRaw), "CvAOutVoltsToRaw", adapter, unused, volts, codes, count);
}

// Here the second parameter really is dropped, as the 16-bit function has no place for it, and
// codes points to WORDs instead of DWORDs. A failure is reported under the name
// CvAOutVoltsToRaw16.
int CCorvaneWinAPI::CvAOVoltsToRaw16(HANDLE adapter, DWORD, const double* volts, WORD* codes, DWORD count) {
  return WithoutError(CV32_BOUND(CvAOVoltsToRaw16), "CvAOutVoltsToRaw16", adapter, volts, codes, count);
}

// Goes through WithoutError, so a failed conversion carries code 0 and the exception gives no
// reason beyond the name.
int CCorvaneWinAPI::CvAInRawToVolts(HANDLE adapter, DWORD mode, const WORD* raw, double* volts, DWORD count) {
  return WithoutError(CV32_BOUND(CvAInRawToVolts), "CvAInRawToVolts", adapter, mode, raw, volts, count);
}

// Differs from CvAInRawToVolts by a channel count and list placed between mode and raw, and by a
// last argument that counts scans instead of single values.
int CCorvaneWinAPI::CvAInScanToVolts(HANDLE adapter, DWORD mode, DWORD channels, const DWORD* channel_list,
                                     const WORD* raw, double* volts, DWORD scans) {
  return WithoutError(CV32_BOUND(CvAInScanToVolts), "CvAInScanToVolts", adapter, mode, channels, channel_list, raw,
                      volts, scans);
}

int CCorvaneWinAPI::CvDInSetCfg(HANDLE adapter, DWORD config) {
  return Standard(CV32_BOUND(_CvDInSetCfg), "CvDInSetCfg", adapter, config);
}

int CCorvaneWinAPI::CvDInGetStatus(HANDLE adapter, DWORD* status) {
  return Standard(CV32_BOUND(_CvDInGetStatus), "CvDInGetStatus", adapter, status);
}

int CCorvaneWinAPI::CvDInRead(HANDLE adapter, DWORD* value) {
  return Standard(CV32_BOUND(_CvDInRead), "CvDInRead", adapter, value);
}

int CCorvaneWinAPI::CvDInClearData(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvDInClearData), "CvDInClearData", adapter);
}

int CCorvaneWinAPI::CvDInReset(HANDLE adapter) { return Standard(CV32_BOUND(_CvDInReset), "CvDInReset", adapter); }

int CCorvaneWinAPI::CvDInSetPrivateEvent(HANDLE adapter, HANDLE* event) {
  return WithoutError(CV32_BOUND(_CvDInSetPrivateEvent), "CvDInSetPrivateEvent", adapter, event);
}

int CCorvaneWinAPI::CvDInClearPrivateEvent(HANDLE adapter, HANDLE* event) {
  return WithoutError(CV32_BOUND(_CvDInClearPrivateEvent), "CvDInClearPrivateEvent", adapter, event);
}

int CCorvaneWinAPI::CvDOutWrite(HANDLE adapter, DWORD value) {
  return Standard(CV32_BOUND(_CvDOutWrite), "CvDOutWrite", adapter, value);
}

int CCorvaneWinAPI::CvDOutReset(HANDLE adapter) { return Standard(CV32_BOUND(_CvDOutReset), "CvDOutReset", adapter); }

int CCorvaneWinAPI::CvDIOReset(HANDLE adapter) { return Standard(CV32_BOUND(_CvDIOReset), "CvDIOReset", adapter); }

int CCorvaneWinAPI::CvDIOEnableOutput(HANDLE adapter, DWORD bank_mask) {
  return Standard(CV32_BOUND(_CvDIOEnableOutput), "CvDIOEnableOutput", adapter, bank_mask);
}

int CCorvaneWinAPI::CvDIOLatchAll(HANDLE adapter, DWORD bank) {
  return Standard(CV32_BOUND(_CvDIOLatchAll), "CvDIOLatchAll", adapter, bank);
}

int CCorvaneWinAPI::CvDIOSimpleRead(HANDLE adapter, DWORD bank, DWORD* value) {
  return Standard(CV32_BOUND(_CvDIOSimpleRead), "CvDIOSimpleRead", adapter, bank, value);
}

int CCorvaneWinAPI::CvDIORead(HANDLE adapter, DWORD bank, DWORD* value) {
  return Standard(CV32_BOUND(_CvDIORead), "CvDIORead", adapter, bank, value);
}

int CCorvaneWinAPI::CvDIOWrite(HANDLE adapter, DWORD bank, DWORD value) {
  return Standard(CV32_BOUND(_CvDIOWrite), "CvDIOWrite", adapter, bank, value);
}

int CCorvaneWinAPI::CvDIOPropEnable(HANDLE adapter, DWORD bank_mask) {
  return Standard(CV32_BOUND(_CvDIOPropEnable), "CvDIOPropEnable", adapter, bank_mask);
}

int CCorvaneWinAPI::CvDIOExtLatchEnable(HANDLE adapter, DWORD bank, DWORD enable) {
  return Standard(CV32_BOUND(_CvDIOExtLatchEnable), "CvDIOExtLatchEnable", adapter, bank, enable);
}

int CCorvaneWinAPI::CvDIOExtLatchRead(HANDLE adapter, DWORD bank, DWORD* value) {
  return Standard(CV32_BOUND(_CvDIOExtLatchRead), "CvDIOExtLatchRead", adapter, bank, value);
}

// An array parameter is really a pointer, so the 8 documents the expected length and the compiler
// does not enforce it.
int CCorvaneWinAPI::CvDIOSetIntrMask(HANDLE adapter, const DWORD mask[8]) {
  return Standard(CV32_BOUND(_CvDIOSetIntrMask), "CvDIOSetIntrMask", adapter, mask);
}

// Both arrays are filled by the library, so each needs room for the 8 entries that the declaration
// promises.
int CCorvaneWinAPI::CvDIOGetIntrData(HANDLE adapter, DWORD first[8], DWORD second[8]) {
  return Standard(CV32_BOUND(_CvDIOGetIntrData), "CvDIOGetIntrData", adapter, first, second);
}

int CCorvaneWinAPI::CvDIOIntrEnable(HANDLE adapter, DWORD enable) {
  return Standard(CV32_BOUND(_CvDIOIntrEnable), "CvDIOIntrEnable", adapter, enable);
}

int CCorvaneWinAPI::CvDIOSetIntCh(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvDIOSetIntCh), "CvDIOSetIntCh", adapter);
}

// The three words are forwarded in order and without interpretation.
int CCorvaneWinAPI::CvDIODMASet(HANDLE adapter, DWORD w0, DWORD w1, DWORD w2) {
  return Standard(CV32_BOUND(_CvDIODMASet), "CvDIODMASet", adapter, w0, w1, w2);
}

int CCorvaneWinAPI::CvDIO256CmdWrite(HANDLE adapter, DWORD command, DWORD value) {
  return Standard(CV32_BOUND(_CvDIO256CmdWrite), "CvDIO256CmdWrite", adapter, command, value);
}

int CCorvaneWinAPI::CvDIO256CmdRead(HANDLE adapter, DWORD command, DWORD* value) {
  return Standard(CV32_BOUND(_CvDIO256CmdRead), "CvDIO256CmdRead", adapter, command, value);
}

// The ESSI methods above also end here, so a change to this call affects them as well.
int CCorvaneWinAPI::CvDspRegWrite(HANDLE adapter, DWORD address, DWORD value) {
  return Standard(CV32_BOUND(_CvDspRegWrite), "CvDspRegWrite", adapter, address, value);
}

int CCorvaneWinAPI::CvDspRegRead(HANDLE adapter, DWORD address, DWORD* value) {
  return Standard(CV32_BOUND(_CvDspRegRead), "CvDspRegRead", adapter, address, value);
}

int CCorvaneWinAPI::CvAO32Reset(HANDLE adapter) { return Standard(CV32_BOUND(_CvAO32Reset), "CvAO32Reset", adapter); }

// CvAO32Write and CvAO32WriteHold take identical arguments and differ here only in the function
// they bind, so a mix-up between the two would compile. The AO96 pair is built the same way.
int CCorvaneWinAPI::CvAO32Write(HANDLE adapter, DWORD channel, DWORD value) {
  return Standard(CV32_BOUND(_CvAO32Write), "CvAO32Write", adapter, channel, value);
}

int CCorvaneWinAPI::CvAO32WriteHold(HANDLE adapter, DWORD channel, DWORD value) {
  return Standard(CV32_BOUND(_CvAO32WriteHold), "CvAO32WriteHold", adapter, channel, value);
}

int CCorvaneWinAPI::CvAO32Update(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAO32Update), "CvAO32Update", adapter);
}

int CCorvaneWinAPI::CvAO32SetUpdateChannel(HANDLE adapter, DWORD channel, DWORD enable) {
  return Standard(CV32_BOUND(_CvAO32SetUpdateChannel), "CvAO32SetUpdateChannel", adapter, channel, enable);
}

int CCorvaneWinAPI::CvAO96Reset(HANDLE adapter) { return Standard(CV32_BOUND(_CvAO96Reset), "CvAO96Reset", adapter); }

int CCorvaneWinAPI::CvAO96Write(HANDLE adapter, DWORD channel, DWORD value) {
  return Standard(CV32_BOUND(_CvAO96Write), "CvAO96Write", adapter, channel, value);
}

int CCorvaneWinAPI::CvAO96WriteHold(HANDLE adapter, DWORD channel, DWORD value) {
  return Standard(CV32_BOUND(_CvAO96WriteHold), "CvAO96WriteHold", adapter, channel, value);
}

int CCorvaneWinAPI::CvAO96Update(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvAO96Update), "CvAO96Update", adapter);
}

int CCorvaneWinAPI::CvAO96SetUpdateChannel(HANDLE adapter, DWORD channel, DWORD enable) {
  return Standard(CV32_BOUND(_CvAO96SetUpdateChannel), "CvAO96SetUpdateChannel", adapter, channel, enable);
}

int CCorvaneWinAPI::CvUctSetCfg(HANDLE adapter, DWORD config) {
  return Standard(CV32_BOUND(_CvUctSetCfg), "CvUctSetCfg", adapter, config);
}

int CCorvaneWinAPI::CvUctGetStatus(HANDLE adapter, DWORD* status) {
  return Standard(CV32_BOUND(_CvUctGetStatus), "CvUctGetStatus", adapter, status);
}

int CCorvaneWinAPI::CvUctWrite(HANDLE adapter, DWORD value) {
  return Standard(CV32_BOUND(_CvUctWrite), "CvUctWrite", adapter, value);
}

// selector is an input that goes ahead of the result pointer; CvUctWrite has no such argument.
int CCorvaneWinAPI::CvUctRead(HANDLE adapter, DWORD selector, DWORD* value) {
  return Standard(CV32_BOUND(_CvUctRead), "CvUctRead", adapter, selector, value);
}

int CCorvaneWinAPI::CvUctSwSetGate(HANDLE adapter, DWORD gate) {
  return Standard(CV32_BOUND(_CvUctSwSetGate), "CvUctSwSetGate", adapter, gate);
}

int CCorvaneWinAPI::CvUctSwClkStrobe(HANDLE adapter) {
  return Standard(CV32_BOUND(_CvUctSwClkStrobe), "CvUctSwClkStrobe", adapter);
}

int CCorvaneWinAPI::CvUctReset(HANDLE adapter) { return Standard(CV32_BOUND(_CvUctReset), "CvUctReset", adapter); }

int CCorvaneWinAPI::CvUctSetPrivateEvent(HANDLE adapter, HANDLE* event) {
  return WithoutError(CV32_BOUND(_CvUctSetPrivateEvent), "CvUctSetPrivateEvent", adapter, event);
}

int CCorvaneWinAPI::CvUctClearPrivateEvent(HANDLE adapter, HANDLE* event) {
  return WithoutError(CV32_BOUND(_CvUctClearPrivateEvent), "CvUctClearPrivateEvent", adapter, event);
}

int CCorvaneWinAPI::CvAInGetDataCount(HANDLE adapter, DWORD* count) {
  return Standard(CV32_BOUND(_CvAInGetDataCount), "CvAInGetDataCount", adapter, count);
}

int CCorvaneWinAPI::CvCalSet(HANDLE adapter) { return Standard(CV32_BOUND(_CvCalSet), "CvCalSet", adapter); }

int CCorvaneWinAPI::CvCalDACWrite(HANDLE adapter, DWORD value) {
  return Standard(CV32_BOUND(_CvCalDACWrite), "CvCalDACWrite", adapter, value);
}

// The words are const and are only passed on; count follows the buffer, the reverse of the order
// in CvAdapterEepromRead.
int CCorvaneWinAPI::CvAdapterEepromWrite(HANDLE adapter, const WORD* words, DWORD count) {
  return Standard(CV32_BOUND(_CvAdapterEepromWrite), "CvAdapterEepromWrite", adapter, words, count);
}

// The buffer's address is returned through the pointer to a pointer, and CvReleaseBuffer takes
// that address itself, not a pointer to it. The three sizes share one type and must keep the order
// frames, scans_per_frame, scan_size. A failure is reported under the name CvAllocateBuffer.
int CCorvaneWinAPI::CvAcquireBuffer(HANDLE adapter, void** buffer, DWORD frames, DWORD scans_per_frame, DWORD scan_size,
                                    DWORD kind, DWORD mode) {
  return Standard(CV32_BOUND(_CvAcquireBuffer), "CvAllocateBuffer", adapter, buffer, frames, scans_per_frame, scan_size,
                  kind, mode);
}

int CCorvaneWinAPI::CvReleaseBuffer(HANDLE adapter, void* buffer, DWORD kind) {
  // The order changes on the way: the caller gives buffer and then kind, while the library is
  // called with (adapter, &error, kind, buffer).
  return Standard(CV32_BOUND(_CvReleaseBuffer), "_CvReleaseBuffer", adapter, kind, buffer);
}

// Addressed by adapter number, like CvAdapterOpen, so it needs no open handle. LibraryLoads checks
// for this symbol among others.
int CCorvaneWinAPI::CvGetAdapterInfo(DWORD adapter_number, CvAdapterInfo* info) {
  return Standard(CV32_BOUND(_CvGetAdapterInfo), "CvGetAdapterInfo", adapter_number, info);
}

}  // namespace OxaCorvane
