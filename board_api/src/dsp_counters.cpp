// The DSP's three timers with their prescaler, and its two ESSI ports: short series of DSP
// register accesses (requests 622, 623) at the DSP56301's X addresses.
#include <cstdio>

#include "corvane/cv_lib.h"
#include "ops.h"
#include "request.h"

using namespace cv::lib;

namespace {

constexpr std::uint32_t kCounters = 3;
// Counter n's registers lie 4 n below counter 0's.
constexpr std::uint32_t kStatus0 = 0xFFFF8F, kLoad0 = 0xFFFF8E, kCompare0 = 0xFFFF8D, kCount0 = 0xFFFF8C;
// One prescaler serves all three counters, so these two take no counter offset. They lie just
// below counter 2's count register at 0xFFFF84.
constexpr std::uint32_t kPrescalerLoad = 0xFFFF83, kPrescalerCount = 0xFFFF82;
constexpr std::uint32_t kKeptStatusBits = 0x7;  // enable and the two interrupt enables

// Port C (ESSI0) then port D (ESSI1): control, direction, data.
constexpr std::uint32_t kPortRegisters[] = {0xFFFFBF, 0xFFFFBE, 0xFFFFBD, 0xFFFFAF, 0xFFFFAE, 0xFFFFAD};
// The indexes rely on the order of the array above: each port's control register comes first in
// its group of three.
constexpr std::uint32_t kPortC = kPortRegisters[0], kPortD = kPortRegisters[3];
constexpr std::uint32_t kPinsEnabled = 47;  // 0x2F: pins 0 to 3 and 5 to the port

// The result is signed so that one value can carry either an address or a negative error; the
// 24-bit addresses stay positive in 32 bits. The status register of counter 2 is 0xFFFF8F - 8 =
// 0xFFFF87, while counter 3 gives CvBadArgument.
constexpr std::int32_t address_of(std::uint32_t base, std::uint32_t counter) {
  return counter < kCounters ? static_cast<std::int32_t>(base - 4 * counter) : CvBadArgument;
}
static_assert(address_of(kStatus0, 1) == 0xFFFF8B && address_of(kCount0, 2) == 0xFFFF84);

// One access of a counter operation; a failure is announced where callers have always looked.
int reg_write(int handle, std::uint32_t address, std::uint32_t value) noexcept {
  const int rc = cv::ops::_CvDspRegWrite(handle, address, value);
  // The message is extra: the code is still returned unchanged. It goes to stdout, not stderr, and
  // the ESSI functions, which call the register requests directly, print nothing.
  if (rc < 0) std::fputs("_CvDspRegWrite error\n", stdout);
  return rc;
}

int reg_read(int handle, std::uint32_t address, std::uint32_t* value) noexcept {
  const int rc = cv::ops::_CvDspRegRead(handle, address, value);
  if (rc < 0) std::fputs("_CvDspRegRead error\n", stdout);
  return rc;
}

// A counter above 2 is refused before any request is sent, and without the printed message.
int counter_write(int handle, std::uint32_t base, std::uint32_t counter, std::uint32_t value) noexcept {
  const std::int32_t address = address_of(base, counter);
  if (address < 0) return CvBadArgument;
  return reg_write(handle, static_cast<std::uint32_t>(address), value);
}

int counter_read(int handle, std::uint32_t base, std::uint32_t counter, std::uint32_t* value) noexcept {
  const std::int32_t address = address_of(base, counter);
  if (address < 0 || value == nullptr) return CvBadArgument;
  return reg_read(handle, static_cast<std::uint32_t>(address), value);
}

// Reads the status, lets `change` make the new one, writes it. A failed read writes nothing:
// the record's word would be no status at all.
template <class Change>
int rewrite_status(int handle, std::uint32_t counter, Change change) noexcept {
  std::uint32_t status = 0;
  const int rc = counter_read(handle, kStatus0, counter, &status);
  // A bad counter also ends here, as counter_read refuses it. The read and the write are separate
  // requests with no lock around them, so callers must not change one counter's status from two
  // threads at once.
  if (rc < 0) return rc;
  return counter_write(handle, kStatus0, counter, change(status));
}

}  // namespace

namespace cv::ops {

// The status is read first, so a failed read leaves the counter untouched. Load and compare are
// written next and the status last, so the new mode is set only once both values are in place. A
// failure on the way returns at once and does not undo the earlier writes.
CvApiResult _CvDspCtLoad(int handle, std::uint32_t counter, std::uint32_t load, std::uint32_t compare,
                         std::uint32_t mode_bits, std::uint32_t reload, std::uint32_t invert,
                         std::uint32_t prescaled) {
  if (counter >= kCounters) return CvBadArgument;
  std::uint32_t status = 0;
  int rc = counter_read(handle, kStatus0, counter, &status);
  if (rc < 0) return rc;
  if ((rc = counter_write(handle, kLoad0, counter, load)) < 0) return rc;
  if ((rc = counter_write(handle, kCompare0, counter, compare)) < 0) return rc;
  // Only the low three bits of the old status survive, so a running counter stays enabled while
  // its old mode is dropped. An old 0x245 with mode_bits 0x10 gives 0x5 | 0x10 = 0x15. mode_bits
  // is not masked and could set the low bits too.
  status = (status & kKeptStatusBits) | mode_bits;
  // A zero argument needs no clearing step, because the mask above has already removed these flags
  // from the old status.
  if (reload != 0) status |= CvDspCtReload;
  if (invert != 0) status |= CvDspCtInvert;
  if (prescaled != 0) status |= CvDspCtPrescaled;
  return counter_write(handle, kStatus0, counter, status);
}

CvApiResult _CvDspCtEnableCounter(int handle, std::uint32_t counter, std::uint32_t enable) {
  return rewrite_status(handle, counter, [enable](std::uint32_t s) {
    // The braces make the constant a 32-bit unsigned value before the complement, so every other
    // status bit is kept.
    return enable != 0 ? s | CvDspCtEnable : s & ~std::uint32_t{CvDspCtEnable};
  });
}

CvApiResult _CvDspCtEnableInterrupts(int handle, std::uint32_t counter, std::uint32_t first,
                                     std::uint32_t second) {
  // At most one of the two may be asked for in a call. With both zero the status is written back
  // as it was read.
  if (counter >= kCounters || (first != 0 && second != 0)) return CvBadArgument;
  return rewrite_status(handle, counter, [first, second](std::uint32_t s) {
    // Bits are only added here, so an interrupt enabled by an earlier call stays enabled.
    if (first != 0) s |= CvDspCtCompareIntr;
    if (second != 0) s |= CvDspCtOverflowIntr;
    return s;
  });
}

CvApiResult _CvDspCtGetCount(int handle, std::uint32_t counter, std::uint32_t* value) {
  return counter_read(handle, kCount0, counter, value);
}
CvApiResult _CvDspCtGetCompare(int handle, std::uint32_t counter, std::uint32_t* value) {
  return counter_read(handle, kCompare0, counter, value);
}
CvApiResult _CvDspCtGetStatus(int handle, std::uint32_t counter, std::uint32_t* value) {
  return counter_read(handle, kStatus0, counter, value);
}
CvApiResult _CvDspCtSetCompare(int handle, std::uint32_t counter, std::uint32_t value) {
  return counter_write(handle, kCompare0, counter, value);
}
CvApiResult _CvDspCtSetLoad(int handle, std::uint32_t counter, std::uint32_t value) {
  return counter_write(handle, kLoad0, counter, value);
}
// Replaces the whole word, including the enable and interrupt bits that _CvDspCtLoad keeps; read
// the status first to preserve them.
CvApiResult _CvDspCtSetStatus(int handle, std::uint32_t counter, std::uint32_t value) {
  return counter_write(handle, kStatus0, counter, value);
}

// The two arguments are merged with OR, so the count must not reach into the bits used for the
// source.
CvApiResult _CvDspPSLoad(int handle, std::uint32_t value, std::uint32_t source_bits) {
  return reg_write(handle, kPrescalerLoad, value | source_bits);
}
CvApiResult _CvDspPSGetCount(int handle, std::uint32_t* value) {
  return reg_read(handle, kPrescalerCount, value);
}

// These lookups send nothing and need no handle; they give the address for use with the DSP
// register requests, such as 0xFFFF88 for counter 1's count.
std::int32_t _CvDspCtGetCountAddr(std::uint32_t counter) { return address_of(kCount0, counter); }
std::int32_t _CvDspCtGetLoadAddr(std::uint32_t counter) { return address_of(kLoad0, counter); }
std::int32_t _CvDspCtGetCompareAddr(std::uint32_t counter) { return address_of(kCompare0, counter); }
// The status lookup answers 0, not -1, for a counter above 2: callers have always met it so.
std::int32_t _CvDspCtGetStatusAddr(std::uint32_t counter) {
  // The range is tested before the call, since address_of would answer CvBadArgument instead of 0.
  return counter < kCounters ? address_of(kStatus0, counter) : 0;
}

// Writes the same word to control, direction and data of port C, then of port D. The first failure
// ends the series, and registers already written keep the new value.
CvApiResult _CvEssiReset(int handle) {
  for (std::uint32_t address : kPortRegisters) {
    const int rc = _CvDspRegWrite(handle, address, kPinsEnabled);
    if (rc < 0) return rc;
  }
  // Success is a fixed 1 rather than the last write's code, so test the result for a negative
  // value, not for 0.
  return 1;
}

// Touches the control register alone, unlike _CvEssiReset, which also writes direction and data.
CvApiResult _CvEssi0PinsEnable(int handle) { return _CvDspRegWrite(handle, kPortC, kPinsEnabled); }
CvApiResult _CvEssi1PinsEnable(int handle) { return _CvDspRegWrite(handle, kPortD, kPinsEnabled); }

// The address is not limited to the port registers; this is the plain DSP register write under
// another name.
CvApiResult _CvEssiRegWrite(int handle, std::uint32_t address, std::uint32_t value) {
  return _CvDspRegWrite(handle, address, value);
}
CvApiResult _CvEssiRegRead(int handle, std::uint32_t address, std::uint32_t* value) {
  return _CvDspRegRead(handle, address, value);
}

}  // namespace cv::ops
