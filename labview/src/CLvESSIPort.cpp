/*
 * Runs one direction of a serial port on a board's DSP: rates and option choices become control
 * words, and 16-bit words pass through a ring that the driver fills or drains. Configure comes
 * first, then Start; a transmitter then needs WriteInit, which fills the ring and starts the
 * output, before Write refills it a frame at a time. On the receiving side a reader thread counts
 * the words that arrive, and Read copies them out and lowers that count. The register calls go
 * around the ring, straight to the port. Clear ends the reader before the transfer and forgets the
 * settings.
 */
#include "LvClock.h"
#include "CLvESSIPort.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>

#include "LvErrors.h"
#include "LvNumeric.h"
#include "LvRingSpan.h"
#include "corvane/cv_protocol.h"

namespace cvlv {

namespace {

// Port 0's registers from 0xFFFFB0, port 1's from 0xFFFFA0.
constexpr std::uint32_t kPort0Base = 0xFFFFB0;
constexpr std::uint32_t kPortStride = 0x10;
constexpr std::uint32_t kControlA = 0x5, kControlB = 0x6, kStatus = 0x7, kReceiveData = 0x8, kTransmitData0 = 0xC;
constexpr std::uint32_t kPinControl = 0xF;

constexpr std::uint32_t kReceiveFull = 0x80;
constexpr std::uint32_t kTransmitEmpty = 0x40;
constexpr std::uint32_t kTransmitEnable0 = 0x10000;

constexpr std::uint32_t kReceiveConfig = 0xE00000;
constexpr std::uint32_t kTransmitConfigPort0 = 0x88001, kTransmitConfigPort1 = 0x80001;
constexpr std::uint32_t kTransferDivisor = 1024;
constexpr std::uint32_t kRingMode = 1;  // continuous
constexpr std::uint32_t kStopped = 0x10002;  // eAcqStopped, or the end of a pass

constexpr std::uint32_t kMinRate = 16'114, kMaxRate = 16'500'000;
constexpr std::uint32_t kPrescalerRange = 0x800;
constexpr std::uint32_t kReadWaitMs = 1000;

// What the port's failures say, and the code thrown with a refused subsystem.
constexpr std::int32_t kAcquireRefused = -1;
constexpr const char* kTextAcquireIn = "AcquireSubSystem(DigitalIn)";
constexpr const char* kTextAcquireOut = "AcquireSubSystem(DigitalOut)";
constexpr const char* kTextReaderBufferError = "CV ESSI Read Thread - eBufferError";
constexpr const char* kTextReaderStopped = "CV ESSI Read Thread - acquisition stopped by driver";
constexpr const char* kTextWriteBufferError = "CV ESSI Write - eBufferError";
constexpr const char* kTextWriteStopped = "CV ESSI Write - acquisition stopped by driver";
constexpr const char* kTextWriteTimeout = "CV ESSI Write - timeout detected by driver";
constexpr const char* kTextRelease = "FreeSS(ESSI)";

// Port 1 lies below port 0: its control A is 0xFFFFB0 - 0x10 + 0x5 = 0xFFFFA5.
std::uint32_t Address(std::uint32_t port, std::uint32_t offset) { return kPort0Base - kPortStride * port + offset; }

// `options[choice - 1]`, or the bits of `mask` that `saved` had for any other choice.
std::uint32_t Choose(std::uint32_t choice, std::initializer_list<std::uint32_t> options, std::uint32_t mask,
                     std::uint32_t saved) {
  // Choices count from 1, so 0 means "leave as it was": word length 3 gives 0x100000, while 0
  // keeps the two bits of 0x180000 from the saved word.
  if (choice >= 1 && choice <= options.size()) return options.begin()[choice - 1];
  return saved & mask;
}

// The register a selector names on `port`, by offset from the port's base; the pins are 11..13 on
// port 0 and 14..16 on port 1.
std::optional<std::uint32_t> RegisterOffset(std::uint32_t selector, std::uint32_t port, bool write) {
  const std::uint32_t first_pin = port == 0 ? 11 : 14;
  // The pins count down from the pin control register: on port 0, selector 11 is offset 0xF, 12 is
  // 0xE and 13 is 0xD. The other port's pin selectors match nothing here or below and are refused.
  if (selector >= first_pin && selector < first_pin + 3) return kPinControl - (selector - first_pin);
  switch (selector) {
    case 0: return kControlA;
    case 1: return kControlB;
    case 3: return 0x4;
    case 4:
    case 6: return 0x3;
    case 5: return 0x2;
    default: break;
  }
  // Status and receive data can be read but not written, and the transmit registers in the switch
  // below can be written but not read. The selectors handled above work both ways.
  if (!write) {
    if (selector == 2) return kStatus;
    if (selector == 7) return kReceiveData;
    return std::nullopt;
  }
  switch (selector) {
    case 8: return kTransmitData0;
    case 9: return 0xB;
    case 10: return 0xA;
    case 17: return 0x9;
    default: return std::nullopt;
  }
}

}  // namespace

// Brings the asked rate into range, drops its fraction and derives the divider from the base clock
// chosen for it. Since the divider is whole, actual_rate is what the port will really run at, and
// Configure hands that back to its caller.
EssiDivider EssiDividerFor(double bit_rate) {
  double rate = bit_rate;
  // Below 16,114 Hz the divider would pass the 8 bits it has.
  if (std::isnan(rate) || rate < kMinRate) rate = kMinRate;
  if (rate > kMaxRate) rate = kMaxRate;
  const std::uint32_t r = FloorToInteger<std::uint32_t>(rate);
  const std::uint32_t base = EssiBitClockBase(r);
  EssiDivider d;
  d.divider = EssiBitDivider(base, r);
  // The divider is counted from the base clock picked above, so this bit has to follow that pick.
  if (base == kBoardClockHz) d.range_bit = kPrescalerRange;
  d.actual_rate = CountedRate(base, d.divider);
  return d;
}

// The divider and range bits come fresh from the rate on each call; the other fields can fall back
// on the saved word.
std::uint32_t EssiControlA(const EssiSettings& s, std::uint32_t saved, const EssiDivider& d) {
  constexpr std::uint32_t kFrameRateMask = 0x1F000;
  std::uint32_t word = (d.divider & 0xFF) | d.range_bit;
  // Values 0 to 30 go into bits 12 to 16, so 5 becomes 0x5000. From 31 up the saved field is kept,
  // which means 31 itself cannot be set here.
  word |= s.frame_rate_divider < 31 ? static_cast<std::uint32_t>(s.frame_rate_divider) << 12 : saved & kFrameRateMask;
  word |= Choose(s.choice_a1, {0, 0x40000}, 0x40000, saved);
  word |= Choose(s.word_length, {0, 0x80000, 0x100000, 0x180000}, 0x180000, saved);
  return word;
}

// The choices do not all run the same way: for b2, b6, b8 and b9 the first choice sets the bit and
// the second clears it, for the other two-way choices it is the reverse.
std::uint32_t EssiControlB(const EssiSettings& s, std::uint32_t saved) {
  std::uint32_t word = Choose(s.choice_b1, {0, 0x30}, 0x30, saved);
  word |= Choose(s.choice_b2, {0x40, 0}, 0x40, saved);
  word |= Choose(s.frame_sync_length, {0, 0x80, 0x100, 0x180}, 0x180, saved);
  word |= Choose(s.choice_b3, {0, 0x200}, 0x200, saved);
  word |= Choose(s.choice_b4, {0, 0x400}, 0x400, saved);
  word |= Choose(s.choice_b5, {0, 0x800}, 0x800, saved);
  word |= Choose(s.choice_b6, {0x1000, 0}, 0x1000, saved);
  word |= Choose(s.choice_b7, {0, 0x2000}, 0x2000, saved);
  // This is the bit WriteInit turns on as kTransmitEnable0. Reconfiguring with choice 0 keeps it
  // on, choice 2 switches it off.
  word |= Choose(s.choice_b8, {0x10000, 0}, 0x10000, saved);
  word |= Choose(s.choice_b9, {0x20000, 0}, 0x20000, saved);
  return word;
}

CLvESSIPort::CLvESSIPort(std::uint32_t board, CvSubsystem kind, const CCorvaneLvAPI& api, CLvAdapterHandle& adapter,
                         CLvDigitalIO& digital_in, CLvAnalogIn& analog_in)
    : CLvTask(board, kind, api, adapter), digital_in_(digital_in), analog_in_(analog_in) {
  port_values_.fill(kDefaultPortValue);
}

// The reader must be gone before the transfer is torn down, as it waits on the transfer's event
// handle and may restart the transfer itself.
CLvESSIPort::~CLvESSIPort() {
  StopWorker();
  StopTransfer();
}

// Size and bit_rate go in as wishes and come back as what is in force: the size rounded up to
// whole steps, or that of the running transfer, and the rate the divider gives. It may be called
// during a transfer, which then gets new port settings but keeps its ring.
std::int32_t CLvESSIPort::Configure(const EssiSettings& s, std::uint32_t& size, double& bit_rate,
                                    std::int32_t& handle, std::int32_t& ring_words) {
  if (s.port > 1) {
    handle = 0;
    return kErrScanList;
  }
  // A ring whose words or bytes the 32-bit counts cannot hold is refused before anything changes.
  if (size > kMaxScansPerFrame && !half_.started) {
    handle = 0;
    return kErrMemory;
  }
  // Only a port without a handle gets one here, and its saved control words restart at 0, so
  // "leave as it was" then means cleared bits. Setting configured_ before the hardware is touched
  // lets Clear do its work even if a later step fails.
  if (TaskHandle() == 0) {
    configured_ = true;
    SetTaskHandle(Board() + kHandleEssiPortStep * s.port + (Receives() ? kHandleEssiReceive : kHandleEssiTransmit));
    control_a_ = control_b_ = 0;
  }
  handle = static_cast<std::int32_t>(TaskHandle());

  const EssiDivider divider = EssiDividerFor(bit_rate);
  bit_rate = divider.actual_rate;
  const std::uint32_t word_a = EssiControlA(s, control_a_, divider);
  const std::uint32_t word_b = EssiControlB(s, control_b_);

  if (!Acquired() && !Acquire()) {
    (void)Fail(kAcquireRefused, Receives() ? kTextAcquireIn : kTextAcquireOut);
    return kErrHardwareInit;
  }
  try {
    ProgramPort(word_a, word_b);
  } catch (const ECorvane& e) {
    Fail(e);
    return kErrHardwareInit;
  }
  // Saved only once the port has taken them, so that after a failure the kept bits still come from
  // the last words programmed.
  control_a_ = word_a;
  control_b_ = word_b;
  configured_ = true;
  half_.rate = divider.actual_rate;

  // A running transfer keeps the ring it was started with.
  if (!half_.started) {
    const std::uint32_t step = Receives() || Port() == 1 ? 512 : 1024;
    half_.transfer_config = Receives() ? kReceiveConfig : Port() == 0 ? kTransmitConfigPort0 : kTransmitConfigPort1;
    // Rounds up to whole steps: with a step of 512, a size of 1000 becomes 1024; a port 0
    // transmitter with its step of 1024 turns 1025 into 2048.
    if (size > 0) size = (size + step - 1) / step * step;
    half_.scans_per_frame = size;
    half_.buffer_bytes = kFrames * size * 2;
    half_.blocks = half_.words = 0;
    available_.store(0, std::memory_order_release);
  }
  size = half_.scans_per_frame;
  ring_words = static_cast<std::int32_t>(half_.RingWords());
  // Stored even during a transfer: the reader and Write look at it when a buffer error comes, so a
  // change takes effect from the next one.
  auto_restart_.store(s.auto_restart == 2, std::memory_order_release);
  return 0;
}

// Both control registers are zeroed before the pins change, and control B goes last because it
// holds the transmit enable bit: the port is not enabled until its clock and pins are set. The pin
// control comes from port_values_, so a value SingleWrite put there is replaced. Failures are
// thrown on to Configure.
void CLvESSIPort::ProgramPort(std::uint32_t word_a, std::uint32_t word_b) {
  const std::uint32_t port = Port();
  const std::int32_t h = SubsystemHandle();
  (void)Api().EssiRegWrite(h, Address(port, kControlA), 0);
  (void)Api().EssiRegWrite(h, Address(port, kControlB), 0);
  (void)Api().EssiRegWrite(h, Address(port, kPinControl), port_values_[port == 0 ? 0 : 3]);
  (void)Api().EssiRegWrite(h, Address(port, kControlA), word_a);
  (void)Api().EssiRegWrite(h, Address(port, kControlB), word_b);
}

// Gives out a handle for register access without acquiring the subsystem or programming the port.
// Only the lowest bit of the port number counts, so 3 means port 1.
std::int32_t CLvESSIPort::ConfigureRegisterAccess(std::uint8_t port, std::int32_t& handle) {
  SetTaskHandle(Board() + kHandleEssiPortStep * (port & 1u) + kHandleEssiRegisters);
  configured_ = true;
  handle = static_cast<std::int32_t>(TaskHandle());
  return 0;
}

// Shared by Start and RestartReceiveTransfer, so that a restart sets the transfer up just as the
// first start did.
void CLvESSIPort::InitReceiveTransfer() {
  (void)Api().CvDIAsyncInit(SubsystemHandle(), kReceiveConfig, kTransferDivisor, kEventMask, 1u, 0u);
}

// Allocates the ring, sets up the transfer and gets its event handle, in that order. A receiver's
// reader is started before the transfer, so it is there for the first frame. The started flag is
// set last; until then a failure goes through UndoStart.
std::int32_t CLvESSIPort::Start() {
  if (half_.started) return kErrBusy;
  const std::int32_t h = SubsystemHandle();
  void* ring = nullptr;
  // These record how far the start got, so that UndoStart takes back no more than was done.
  bool initialised = false, reader_started = false;
  try {
    (void)Api().CvAllocateBuffer(h, &ring, static_cast<std::uint32_t>(TaskKind()), kFrames, half_.scans_per_frame,
                                 1u, kRingMode);
    half_.buffer = static_cast<std::uint16_t*>(ring);
    if (Receives()) {
      InitReceiveTransfer();
      initialised = true;
      (void)Api().EventHandle(h, &half_.event_handle);
      if (!reader_.Exists()) {
        reader_.SetResult(0);
        if (reader_.StartWorker(&CLvESSIPort::ReaderRoutine, this) == CLvWorker::Start::Failed) {
          UndoStart(false, initialised, ring);
          return kErrReserved;
        }
        reader_started = true;
      }
      (void)Api().CvDIAsyncStart(h);
    } else {
      // The output is only set up here; WriteInit starts it once the ring holds data.
      const std::uint32_t list[1] = {0};
      (void)Api().CvDOAsyncInit(h, half_.transfer_config, kTransferDivisor, kEventMask, 1u, list);
      initialised = true;
      (void)Api().EventHandle(h, &half_.event_handle);
    }
  } catch (const ECorvane&) {
    UndoStart(reader_started, initialised, ring);
    return kErrHardware;
  }
  half_.started = true;
  return 0;
}

// Goes backwards through Start: reader, transfer, ring. What the steps report is not looked at,
// since Start answers with the failure that led here. The frame size stays in half_, so Start can
// be tried again without a new Configure.
void CLvESSIPort::UndoStart(bool reader_started, bool initialised, void* ring) {
  const std::int32_t h = SubsystemHandle();
  if (reader_started) StopWorker();
  bool ignored = false;
  if (initialised) {
    TeardownStep(ignored, [&] { (void)(Receives() ? Api().CvDIAsyncTerm(h) : Api().CvDOAsyncTerm(h)); });
  }
  if (ring != nullptr) {
    TeardownStep(ignored, [&] { (void)Api().CvReleaseBuffer(h, ring, static_cast<std::uint32_t>(TaskKind())); });
  }
  half_.buffer = nullptr;
  half_.event_handle = kNoHandle;
}

std::int32_t CLvESSIPort::ReaderRoutine(void* self) { return static_cast<CLvESSIPort*>(self)->RunReader(); }

// Runs on the reader's thread after a buffer error and reuses the same ring. A driver failure is
// thrown on to RunReader, which then ends with kErrHardware.
void CLvESSIPort::RestartReceiveTransfer() {
  const std::lock_guard guard(transfer_lock_);
  // Tested under the lock: StopWorker asks for the stop before it takes the same lock, so a
  // restart is either finished before the transfer is stopped or does not begin. Tested outside,
  // it could start the transfer again after the stop.
  if (!reader_.ShouldRun()) return;  // a clear is stopping the transfer
  // Words counted so far belong to the transfer being ended and must not be offered to Read.
  available_.store(0, std::memory_order_release);
  const std::int32_t h = SubsystemHandle();
  (void)Api().CvDIAsyncStop(h);
  (void)Api().CvDIAsyncTerm(h);
  InitReceiveTransfer();
  (void)Api().CvDIAsyncStart(h);
  restarts_.fetch_add(1, std::memory_order_acq_rel);
}

// The reader copies no data; it turns the driver's events into the count of words Read may take. A
// failed wait only starts the next round, whereas any other driver failure, a stop, or a buffer
// error without auto restart ends the loop with a code.
std::int32_t CLvESSIPort::RunReader() {
  const std::int32_t h = SubsystemHandle();
  const std::uint32_t kind = static_cast<std::uint32_t>(CvSubsystem::DigitalIn);
  const std::uint32_t ring_words = half_.RingWords();
  std::int32_t code = 0;
  while (reader_.ShouldRun()) {
    try {
      try {
        (void)Api().CvWaitForEvent(half_.event_handle, kEventMask, kReadWaitMs);
      } catch (const ECorvane&) {
        // A second without a word is an idle line, not the end of reception.
        continue;
      }
      std::uint32_t events = 0;
      (void)Api().CvGetUserEvents(h, kind, &events);
      if ((events & eBufferError) != 0) {
        if (!auto_restart_.load(std::memory_order_acquire)) {
          code = Fail(kErrClockTooFast, kTextReaderBufferError);
          break;
        }
        RestartReceiveTransfer();
        // The bits read belong to the old transfer: its stop would end the reader, and its frames
        // would be added to the count just zeroed.
        events = 0;
      }
      if ((events & kStopped) != 0) {
        code = Fail(kErrNotArmed, kTextReaderStopped);
        break;
      }
      if ((events & eDataReady) != 0) {
        // Never more than the ring holds, however many events report the same frames.
        std::uint32_t now = available_.load(std::memory_order_acquire);
        // Read lowers the count from another thread, so the sum is worked out again whenever the
        // exchange finds a changed value. With frames of 512 and a ring of 2048, a count of 1792
        // goes to 2048, not 2304.
        while (!available_.compare_exchange_weak(now, std::min(now + half_.scans_per_frame, ring_words),
                                                 std::memory_order_acq_rel)) {
        }
      }
      (void)Api().CvSetUserEvents(h, kind, kEventMask);
    } catch (const ECorvane& e) {
      Fail(e);
      code = kErrHardware;
      break;
    }
  }
  reader_.SetResult(code);
  return code;
}

// Count is the number of words wanted and, on success, the number copied. Nothing is waited for:
// too few words, a driver failure or an unusable position all give kErrNotYetAcquired, and the
// caller can ask again.
std::int32_t CLvESSIPort::Read(std::uint32_t& count, std::span<std::uint16_t> data) {
  if (const std::int32_t error = ReaderError(); error != 0) return error;
  if (AvailableWords() < count) return kErrNotYetAcquired;
  try {
    std::uint32_t first = 0, got = 0;
    (void)Api().CvDIGetBufState(SubsystemHandle(), count, &first, &got);
    // The driver's answer is checked before it is used; if it is refused, count and available_
    // stay as they were.
    if (got > count || !CopyFromRing<std::uint16_t>(half_.Ring(), first, got, data)) return kErrNotYetAcquired;
    std::uint32_t now = available_.load(std::memory_order_acquire);
    // A restart may have zeroed the count since the test above. Taking off no more than is left
    // gives 0 then, where a plain subtraction would wrap to a huge number.
    while (!available_.compare_exchange_weak(now, now - std::min(now, got), std::memory_order_acq_rel)) {
    }
    count = got;
    ++half_.blocks;
    half_.words += got;
    return 0;
  } catch (const ECorvane&) {
    return kErrNotYetAcquired;
  }
}

// Fills the whole ring before the output starts, so that the first pass sends no leftovers. With
// 300 words for a ring of 2048, the other 1748 are zeros and count comes back as 2048; data beyond
// the ring is dropped.
std::int32_t CLvESSIPort::WriteInit(std::uint32_t& count, std::span<const std::uint16_t> data) {
  if (!half_.started) return kErrNoSetup;
  const std::span<std::uint16_t> ring = half_.Ring();
  const std::size_t given = std::min<std::size_t>(data.size(), ring.size());
  std::copy_n(data.begin(), given, ring.begin());
  std::fill(ring.begin() + static_cast<std::ptrdiff_t>(given), ring.end(), std::uint16_t{0});
  count = static_cast<std::uint32_t>(ring.size());
  try {
    // Kept in the saved word too, so that a later Configure can carry the bit over.
    control_b_ |= kTransmitEnable0;
    (void)Api().EssiRegWrite(SubsystemHandle(), Address(0, kControlB), control_b_);
    (void)Api().CvDOAsyncStart(SubsystemHandle());
    return 0;
  } catch (const ECorvane&) {
    return kErrInvalidNumeric;
  }
}

// Waits for a free frame and writes at most that one. A result of 0 with a count of 0 means that
// no frame was free, so the caller has to go by count to know what is still to be sent.
std::int32_t CLvESSIPort::Write(std::uint32_t& count, float timeout_seconds, std::span<const std::uint16_t> data) {
  // Zero, a negative number and NaN all fail this test and become one second.
  const double seconds = timeout_seconds > 0 ? timeout_seconds : 1.0;
  // A quarter second is added to the asked time: 0.5 s waits 750 ms. The cap keeps the sum, at
  // most 4,000,000,250, within 32 bits.
  const std::uint32_t wait_ms = FloorToInteger<std::uint32_t>(std::min(seconds * 1000.0, 4.0e9) + 250.0);
  const std::int32_t h = SubsystemHandle();
  const std::uint32_t kind = static_cast<std::uint32_t>(CvSubsystem::DigitalOut);
  const std::uint32_t requested = count;
  count = 0;  // nothing written until a frame was free
  try {
    try {
      (void)Api().CvWaitForEvent(half_.event_handle, kEventMask, wait_ms);
    } catch (const ECorvane&) {
      return Fail(kErrTimeout, kTextWriteTimeout);
    }
    std::uint32_t events = 0;
    (void)Api().CvGetUserEvents(h, kind, &events);
    if ((events & eBufferError) != 0) {
      // Unlike the reader, this does not restart the transfer: it only takes a new event handle.
      // The bits already read still count, so a stop that came with the error ends the call below.
      if (!auto_restart_.load(std::memory_order_acquire)) return Fail(kErrNotArmed, kTextWriteBufferError);
      (void)Api().EventRelease(h, half_.event_handle);
      (void)Api().EventHandle(h, &half_.event_handle);
      (void)Api().CvSetUserEvents(h, kind, kEventMask);
    }
    if ((events & kStopped) != 0) return Fail(kErrOverwritten, kTextWriteStopped);
    if ((events & eTimeout) != 0) return Fail(kErrTimeout, kTextWriteTimeout);
    if ((events & kEventMask & eDataReady) != 0) {
      // Asking for 5000 words with frames of 1024 writes no more than 1024.
      const std::uint32_t n = std::min(half_.scans_per_frame, requested);
      std::uint32_t first = 0, got = 0;
      (void)Api().CvDOGetBufState(h, n, &first, &got);
      if (got > n || !CopyIntoRing<std::uint16_t>(data, first, got, half_.Ring())) return kErrNotArmed;
      count = got;
      ++half_.blocks;
      half_.words += got;
      (void)Api().CvSetUserEvents(h, kind, kEventMask);
    }
    return 0;
  } catch (const ECorvane&) {
    return kErrNotArmed;
  }
}

// A failed read is thrown on to SingleRead or SingleWrite, which answer kErrHardware.
bool CLvESSIPort::StatusHas(std::uint32_t port, std::uint32_t bit) const {
  std::uint32_t status = 0;
  (void)Api().EssiRegRead(SubsystemHandle(), Address(port, kStatus), &status);
  return (status & bit) != 0;
}

// A nonzero check matters only for the receive data register, which is then read only if the
// status shows a word waiting. On any failure value is left alone.
std::int32_t CLvESSIPort::SingleRead(std::uint32_t port, std::uint32_t selector, std::uint32_t& value,
                                     std::uint32_t check) {
  const std::optional<std::uint32_t> offset = RegisterOffset(selector, port, false);
  if (!offset) return kErrReadParameters;
  try {
    if (check != 0 && *offset == kReceiveData && !StatusHas(port, kReceiveFull)) return kErrNotYetAcquired;
    std::uint32_t read = 0;
    (void)Api().EssiRegRead(SubsystemHandle(), Address(port, *offset), &read);
    value = read;
    return 0;
  } catch (const ECorvane&) {
    return kErrHardware;
  }
}

// A nonzero check guards only the first transmit register, refusing the write while the last word
// is still there. The saved control words do not learn of writes made here, so the next Configure
// or WriteInit puts its own over them.
std::int32_t CLvESSIPort::SingleWrite(std::uint32_t port, std::uint32_t selector, std::uint32_t value,
                                      std::uint32_t check) {
  const std::optional<std::uint32_t> offset = RegisterOffset(selector, port, true);
  if (!offset) return kErrReadParameters;
  try {
    if (check != 0 && *offset == kTransmitData0 && !StatusHas(port, kTransmitEmpty)) return kErrClockTooFast;
    (void)Api().EssiRegWrite(SubsystemHandle(), Address(port, *offset), value);
    return 0;
  } catch (const ECorvane&) {
    return kErrHardware;
  }
}

// The stop is requested before the lock is taken; RestartReceiveTransfer relies on that order.
void CLvESSIPort::StopWorker() {
  if (!reader_.Exists()) return;
  reader_.RequestStop();
  {
    // A stopped transfer ends the reader's wait at once, and every later one.
    const std::lock_guard guard(transfer_lock_);
    bool ignored = false;
    TeardownStep(ignored, [&] { (void)Api().CvDIAsyncStop(SubsystemHandle()); });
  }
  // Done with the lock released: a reader on its way into RestartReceiveTransfer needs it to get
  // to its end.
  reader_.Stop();
}

// Expects the reader to have ended. The ring is released last, after the driver has been told to
// stop and end the transfer that uses it.
void CLvESSIPort::StopTransfer() {
  if (!half_.started) return;
  const std::int32_t h = SubsystemHandle();
  const std::uint32_t kind = static_cast<std::uint32_t>(TaskKind());
  bool ignored = false;
  if (Receives()) {
    TeardownStep(ignored, [&] { (void)Api().CvDIAsyncStop(h); });
    TeardownStep(ignored, [&] { (void)Api().EventRelease(h, half_.event_handle); });
    TeardownStep(ignored, [&] { (void)Api().CvDIAsyncTerm(h); });
  } else {
    TeardownStep(ignored, [&] { (void)Api().CvDOAsyncStop(h); });
    TeardownStep(ignored, [&] { (void)Api().EventRelease(h, half_.event_handle); });
    TeardownStep(ignored, [&] { (void)Api().CvDOAsyncTerm(h); });
  }
  TeardownStep(ignored, [&] { (void)Api().CvReleaseBuffer(h, half_.buffer, kind); });
  // The frame size and rate go too, so a new Configure is needed before the next Start.
  half_ = Half{};
}

std::int32_t CLvESSIPort::Clear() {
  if (!configured_) return 0;
  StopWorker();
  StopTransfer();
  const bool released = Release();
  // The fields are reset even when the release failed; the failure is reported afterwards, and the
  // port can be configured anew.
  ResetFields();
  if (!released) return Fail(kErrInvalidNumeric, kTextRelease);
  ForgetFailure();
  return 0;
}

// Call it only after StopTransfer, since overwriting half_ loses the ring's address and the event
// handle.
void CLvESSIPort::ResetFields() {
  configured_ = false;
  control_a_ = control_b_ = 0;
  port_values_.fill(kDefaultPortValue);
  half_ = Half{};
  available_.store(0, std::memory_order_release);
  auto_restart_.store(false, std::memory_order_release);
  // Otherwise the code of the reader that ended would still stand for the next transfer.
  reader_.SetResult(0);
  // A zero handle is what makes the next Configure treat the port as new.
  SetTaskHandle(0);
}

}  // namespace cvlv
