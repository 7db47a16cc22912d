// The clocked input of digital-I/O boards: driver-buffered, started here; the stream worker that
// empties the buffer into a file comes with the stream calls.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "LvClock.h"
#include "CLvDigitalIO.h"
#include "LvErrors.h"
#include "LvNumeric.h"

namespace cvlv {

namespace {

constexpr double kDspBase = kBoardClockHz;
constexpr std::uint32_t kInputEvents = 0x34522;
constexpr std::uint32_t kInterruptEvents = 0x8003;
// Model 390: its configuration, events, DIn configuration and the DSP registers (from the base
// in DSP register 2) that take the caller's two values.
constexpr std::uint32_t kModel390Config = 16u | 0x2C6u;
constexpr std::uint32_t kModel390Events = 0x34520;
constexpr std::uint32_t kModel390DInConfig = 0x20;
constexpr std::uint32_t kDspBaseRegister = 2;
// Offsets from the base, in the order of the caller's values.
constexpr std::uint32_t kModel390Registers[2] = {37, 45};

}  // namespace

// Works out rate, divisor and frame size first, so that a refusal leaves the board untouched; then
// allocates the driver's buffer, sets the transfer up and starts it. A failed request undoes what
// was built.
std::int32_t CLvDigitalIO::StartClockedInput(const ClockedStart& start) {
  if (line_count_ == 0) return kErrScanList;
  // A second start would overwrite the pointer to a buffer the driver still fills.
  if (driver_buffer_ != nullptr || worker_.Exists()) return kErrBusy;
  total_ = start.total == 0 ? -1 : start.total;
  const std::uint32_t whole = ClampToInteger<std::uint32_t>(start.rate);
  rate_ = AtLeastOne(whole);
  divisor_ = ClockDivisor(rate_);

  const std::uint32_t lines = TransferLines();
  transfer_lines_ = lines;
  // The driver buffer in whole multiples of 4096 values per frame over the lines.
  const std::uint64_t values = std::max<std::uint64_t>(ring_values_, rate_);
  // The smallest count per line that makes a frame a multiple of 4096 values: 16 lines need steps
  // of 256, 3 lines steps of 4096.
  const std::uint64_t step = 4096 / std::gcd<std::uint64_t, std::uint64_t>(lines, 4096);
  // Rounds up to whole steps, at least one: a quotient of 300 with a step of 256 gives (300 + 255)
  // / 256 = 2 steps, so 512 values per line.
  const std::uint64_t per_frame = std::max<std::uint64_t>((values / 2 / kFrames / lines + step - 1) / step, 1) * step;
  // Tested in 64 bits before narrowing, so that the ring size computed below cannot wrap.
  if (per_frame > 0xFFFFFFFF / (kFrames * lines * 2)) return kErrMemory;
  values_per_frame_ = static_cast<std::uint32_t>(per_frame);
  ring_values_ = kFrames * values_per_frame_ * lines * 2;

  // Comes after the rate and frame size, from which a derived time-out is computed.
  wait_timeout_ms_ = ClockedWaitTimeout(start, values_per_frame_, lines);

  const std::int32_t handle = SubsystemHandle();
  const bool model390 = Model390Input();
  try {
    if (IsDigitalIoBoard()) {
      (void)Api().CvDIOIntrEnable(handle, 1u);
      (void)Api().CvDIOIntrEnable(handle, 0u);
    } else if (model390) {
      (void)Api().CvDIOSetIntrMask(handle, irq_masks_.data());
      (void)Api().CvDIOIntrEnable(handle, 1u);
    }
    (void)Api().CvAllocateBuffer(handle, &driver_buffer_, static_cast<std::uint32_t>(CvSubsystem::DigitalIn), kFrames,
                                 values_per_frame_, lines, 1u);
    if (IsDigitalIoBoard()) {
      (void)Api().CvDInReset(handle);
      (void)Api().CvAdapterEnableInterrupt(handle, 1u);
      (void)Api().CvDInSetCfg(handle, 8u);
    }
    // This model runs through the analog-input transfer, so it leaves before the digital one is
    // initialised.
    if (model390) {
      StartModel390Transfer(start, lines);
      return 0;
    }
    // For example, 16-bit values on a digital-I/O board give 0x10 | 0x2C4 | 0x800 = 0xAD4.
    std::uint32_t config = (start.values_16bit ? 16u : 8u) | 0x2C4u;
    if (IsDigitalIoBoard()) config |= 0x800u;
    (void)Api().CvDIAsyncInit(handle, config, divisor_, ClockedInputEvents(), lines, 0u);
    // Counter 0 is disabled while it is loaded and enabled again afterwards. A clock of 0 or below
    // leaves prescaler and counter alone.
    if (IsDigitalIoBoard() && dsp_clock_hz_ > 0) {
      // NaN and clocks too slow for the prescaler's range clamp rather than wrap.
      (void)Api().CvDspPSLoad(handle, HalfUpCountingPrescale(kDspBase, dsp_clock_hz_), 0u);
      (void)Api().CvDspCtEnableCounter(handle, 0u, 0u);
      (void)Api().CvDspCtLoad(handle, 0u, 0u, 0xFFFFFEu, 0u, 1u, 0u, 1u);
      (void)Api().CvDspCtEnableCounter(handle, 0u, 1u);
    }
    if (IsDigitalIoBoard()) (void)Api().CvSetUserEvents(handle, kInterruptEvents, 1u);
    (void)Api().CvDIAsyncStart(handle);
  } catch (const ECorvane&) {
    // The pointer tells whether the allocation got through. An error of the teardown is swallowed,
    // as the failed start is what the caller hears about; the pointer is cleared regardless, or
    // later starts would be refused as busy.
    if (driver_buffer_ != nullptr) {
      try {
        StopClockedInput();
      } catch (const ECorvane&) {
      }
      driver_buffer_ = nullptr;
    }
    return kErrHardware;
  }
  return 0;
}

// Runs inside the caller's try block: a throw from here leads to the same teardown as any other
// failed request.
void CLvDigitalIO::StartModel390Transfer(const ClockedStart& start, std::uint32_t lines) {
  const std::int32_t handle = SubsystemHandle();
  (void)Api().CvDInSetCfg(handle, kModel390DInConfig);
  std::uint32_t base = 0;
  (void)Api().CvDspRegRead(handle, kDspBaseRegister, &base);
  // With a base of 0x100 the first value goes to register 0x125 and the second to 0x12D.
  for (std::size_t i = 0; i < start.dsp_values.size(); ++i)
    (void)Api().CvDspRegWrite(handle, base + kModel390Registers[i], start.dsp_values[i]);
  // The lines as the transfer's list, one entry each.
  std::vector<std::uint32_t> list(lines);
  std::iota(list.begin(), list.end(), 0u);
  (void)Api().CvAInAsyncInit(handle, kModel390Config, 0u, 0u, divisor_, divisor_, ClockedInputEvents(), lines,
                             list.data());
  (void)Api().CvAInAsyncStart(handle);
}

bool CLvDigitalIO::Model390Input() const { return !IsDigitalIoBoard() && model_id_ == kClockedInputModel; }

std::uint32_t CLvDigitalIO::ClockedInputEvents() const { return Model390Input() ? kModel390Events : kInputEvents; }

std::uint32_t CLvDigitalIO::ClockDivisor(std::uint32_t rate) const {
  return cv::TruncatedDivisorFromRate(DigitalTransferBase(IsDigitalIoBoard()), rate);
}

// An explicit time-out gets 10 ms on top: 2.5 s becomes 2510 ms. For -1, 16-bit input waits 10 s;
// otherwise the wait is the time of one frame plus 50 ms, so 4096 values on 8 lines at a rate of
// 32768 give 1050 ms.
std::uint32_t CLvDigitalIO::ClockedWaitTimeout(const ClockedStart& start, std::uint32_t per_frame,
                                               std::uint32_t lines) const {
  if (start.timeout_seconds != -1.0)
    return ClampToInteger<std::uint32_t>(std::floor(start.timeout_seconds * 1000.0) + 10.0);
  if (start.values_16bit) return 10000;
  return ClampToInteger<std::uint32_t>(std::floor(static_cast<double>(per_frame) * lines * 1000.0 / AtLeastOne(rate_)) +
                                       50.0);
}

// Serves both a failed start and Clear. The transfer is stopped and terminated before its buffer
// is released, since the driver may write there until then. The callers reset driver_buffer_.
void CLvDigitalIO::StopClockedInput() {
  const std::int32_t handle = SubsystemHandle();
  const auto kind = static_cast<std::uint32_t>(CvSubsystem::DigitalIn);
  // Each step even when one before failed, so that the buffer goes in any case.
  bool failed = false;
  const auto step = [&failed](auto&& request) { TeardownStep(failed, request); };
  step([&] { (void)Api().CvDIAsyncStop(handle); });
  step([&] { (void)Api().CvClearUserEvents(handle, kind, 0xFFFFFu); });
  step([&] { (void)Api().CvDIAsyncTerm(handle); });
  step([&] { (void)Api().CvReleaseBuffer(handle, driver_buffer_, kind); });
  if (IsDigitalIoBoard()) step([&] { (void)Api().CvDInReset(handle); });
  // One exception stands for the whole teardown, whichever step failed.
  if (failed) throw ECorvane(kErrInvalidNumeric, "CvDIAsyncStop");
}

}  // namespace cvlv
