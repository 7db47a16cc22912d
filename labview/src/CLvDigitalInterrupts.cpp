// The digital-input interrupts of a DigitalIn task: the arm, the watcher and its status.
#include <algorithm>
#include <chrono>
#include <thread>

#include "CLvDigitalIO.h"
#include "LvErrors.h"
#include "LvNumeric.h"

namespace cvlv {

namespace {

constexpr std::uint32_t kInterruptEvents = 0x8003;  // DigitalIn, raised by the board
constexpr std::uint32_t kInterruptMask = 1;
constexpr std::uint32_t kWatchMs = 200;

}  // namespace

// Sends the arm to the board first and starts the watcher last, so a board failure returns before
// this call starts one. While a worker exists, the new masks and flags are ignored and the board
// gets the stored masks again.
std::int32_t CLvDigitalIO::ArmInterrupts(std::span<const std::int32_t> masks, bool re_enable, bool re_arm) {
  {
    // Drops data that was published but not collected, so it does not satisfy the next
    // InterruptStatus.
    const std::lock_guard guard(irq_lock_);
    irq_pending_.store(false, std::memory_order_release);
  }
  // Fixed before the watcher starts, which reads them; a running watcher keeps its own.
  if (!worker_.Exists()) {
    irq_re_arm_ = re_arm;
    irq_re_enable_ = re_enable;
    irq_masks_.fill(0);
    // Masks past the eighth are ignored, and with three given, entries 3 to 7 stay 0.
    const std::size_t taken = std::min<std::size_t>(masks.size(), irq_masks_.size());
    for (std::size_t i = 0; i < taken; ++i) irq_masks_[i] = static_cast<std::uint32_t>(masks[i]);
  }
  try {
    const std::int32_t handle = SubsystemHandle();
    (void)Api().CvAdapterEnableInterrupt(handle, 1u);
    (void)Api().CvDIOSetIntrMask(handle, irq_masks_.data());
    (void)Api().CvDIOIntrEnable(handle, 1u);
    (void)Api().CvAdapterEnableInterrupt(handle, 1u);
    (void)Api().CvSetUserEvents(handle, kInterruptEvents, kInterruptMask);
  } catch (const ECorvane&) {
    return kErrHardware;
  }
  if (worker_.StartWorker(&InterruptWatcher, this) == CLvWorker::Start::Failed) return kErrReserved;
  return 0;
}

std::int32_t CLvDigitalIO::InterruptWatcher(void* task) {
  auto& self = *static_cast<CLvDigitalIO*>(task);
  while (self.worker_.ShouldRun()) self.WatchOnce();
  return 0;
}

// One pass of the watcher: wait, fetch the latched data, publish it for InterruptStatus, then
// re-arm as configured. The bounded wait lets the loop look at ShouldRun again when no interrupt
// comes.
void CLvDigitalIO::WatchOnce() {
  const std::int32_t handle = SubsystemHandle();
  try {
    // A wait that times out throws and skips the pass.
    (void)Api().CvWaitForEvent(handle, kInterruptMask, kWatchMs);
    std::uint32_t events = 0;
    (void)Api().CvGetUserEvents(handle, static_cast<std::uint32_t>(CvSubsystem::DigitalIn), &events);
    if (irq_re_enable_) (void)Api().CvSetUserEvents(handle, kInterruptEvents, kInterruptMask);
    // Filled outside irq_lock_, so a status call never waits on the board request.
    std::array<std::uint32_t, 8> first{}, second{};
    (void)Api().CvDIOGetIntrData(handle, first.data(), second.data());
    {
      // The data first, then the flag that publishes it.
      const std::lock_guard guard(irq_lock_);
      irq_first_ = first;
      irq_second_ = second;
      irq_pending_.store(true, std::memory_order_release);
    }
    // Comes after publishing, so a failure here still leaves the data available to
    // InterruptStatus.
    if (irq_re_arm_) (void)Api().CvDIOSetIntrMask(handle, irq_masks_.data());
    if (irq_re_enable_) (void)Api().CvDIOIntrEnable(handle, 1u);
  } catch (const ECorvane&) {
  }
}

// Takes what the watcher published and makes no board request itself. A time-out of zero or less
// returns kErrTimeout even when data is pending.
std::int32_t CLvDigitalIO::InterruptStatus(double timeout_seconds, std::uint32_t count, std::int32_t* first,
                                           std::int32_t* second, std::uint8_t* timed_out) {
  const std::int64_t limit_ms = timeout_seconds > 0 ? RoundToInteger<std::int64_t>(timeout_seconds * 1000.0) : 0;
  // With a count of 12 and 4 configured lines, 4 entries are written; with 16 lines, 8.
  const std::size_t n = std::min<std::size_t>({count, irq_first_.size(), line_count_});
  std::fill_n(first, n, 0);
  std::fill_n(second, n, 0);
  *timed_out = 1;
  if (limit_ms == 0) return kErrTimeout;
  // Counts sleeps of at least 1 ms, so 0.25 s means up to 250 turns and may last longer. The lock
  // stays free for the watcher meanwhile.
  for (std::int64_t left = limit_ms; left > 0 && !irq_pending_.load(std::memory_order_acquire); --left)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::lock_guard guard(irq_lock_);
  // Checked again under the lock, since another status call or an arm may have cleared the flag
  // since the loop.
  if (!irq_pending_.load(std::memory_order_acquire)) return kErrTimeout;
  for (std::size_t i = 0; i < n; ++i) {
    first[i] = static_cast<std::int32_t>(irq_first_[i]);
    second[i] = static_cast<std::int32_t>(irq_second_[i]);
  }
  // Each published set is handed out once; a newer interrupt overwrites one not yet collected.
  irq_pending_.store(false, std::memory_order_release);
  *timed_out = 0;
  return 0;
}

// Asks the board directly, bypassing the watcher's copy and pending flag, and returns the low 16
// bits of each first entry. On failure the outputs stay untouched.
std::int32_t CLvDigitalIO::InterruptData(std::int32_t* first, std::int32_t* second) {
  std::array<std::uint32_t, 8> a{}, b{};
  try {
    (void)Api().CvDIOGetIntrData(SubsystemHandle(), a.data(), b.data());
  } catch (const ECorvane&) {
    return kErrInvalidNumeric;
  }
  *first = static_cast<std::int32_t>(a[0] & 0xFFFF);
  *second = static_cast<std::int32_t>(b[0] & 0xFFFF);
  return 0;
}

}  // namespace cvlv
