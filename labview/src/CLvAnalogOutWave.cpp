// Waveform output from the driver buffer (wave init, refill, the mode-5 completion worker) and
// playback from the board's DSP memory.
#include <algorithm>
#include <cmath>

#include "CLvAnalogOut.h"
#include "LvErrors.h"
#include "LvNumeric.h"
#include "LvRingSpan.h"

namespace cvlv {

namespace {

constexpr std::uint32_t kKind = static_cast<std::uint32_t>(CvSubsystem::AnalogOut);
constexpr std::uint32_t kEventTimeout = 0x20000;
constexpr std::uint32_t kRefillWaitMs = 2000;
constexpr std::uint32_t kModeRing = 0x13;     // continuous, tolerant, 32-bit values
constexpr std::uint32_t kModeOnePass = 0x10;  // 32-bit values
// Byte counts are kept in 32 bits, so a larger buffer is refused.
constexpr std::uint64_t kMaxBufferBytes = 0xFFFFFFFF;
constexpr std::uint32_t kKilo = 1024;
constexpr const char* kTextWaveTimeout = "CV AO Wave - Driver detects timeout";

}  // namespace

// The length of the driver buffer in 32-bit words, over all frames. Refill uses it as the bound
// for its copy.
std::uint32_t CLvAnalogOut::BufferValues() const {
  return values_per_frame_ * frames_ * buffer_scan_values_;
}

// Allocates the driver buffer, fills it with the caller's block and starts the output. On return
// values holds the scans per frame actually used, which can differ from the number asked for.
std::int32_t CLvAnalogOut::WaveInit(std::int32_t* values, const std::uint32_t* data) {
  std::lock_guard guard(lock_);
  if (output_mode_ == 1) return kErrReserved;
  if (!Acquired() || count_ == 0) return kErrScanList;
  // A finished completion worker leaves its object until someone joins it.
  if (worker_.Exists() && !worker_.IsRunning()) worker_.Stop();
  // A buffer still in place means an earlier wave was not cleared, and it is not replaced under a
  // transfer.
  if (buffer_ != nullptr) return kErrBusy;
  const std::uint32_t n = ScanValues();
  // Counts of 0 would divide by zero below, negative ones wrap.
  if (*values <= 0) return kErrInvalidNumeric;
  const auto asked = static_cast<std::uint32_t>(*values);
  std::uint32_t mode_word = kModeRing;
  std::uint64_t per_frame = asked;
  if (output_mode_ == 4) {
    frames_ = 1;
    per_frame = std::max<std::uint32_t>(asked, kKilo);
    per_frame += per_frame % kKilo;
  } else if (output_mode_ == 5) {
    // Mode 5 plays once through a single frame that holds all the repetitions: 500 scans 3 times
    // make one frame of 1500.
    frames_ = 1;
    if (repetitions_ == 0) repetitions_ = 1;
    per_frame = static_cast<std::uint64_t>(asked) * repetitions_;
    mode_word = kModeOnePass;
  } else {
    // The buffer size already stored decides the number of frames: 64000 bytes at 2 values a scan
    // and 1000 scans a frame give 8. Fewer than 4 are raised to 4.
    frames_ = std::max<std::uint32_t>(buffer_bytes_ / 4 / n / asked, 4);
  }
  const std::uint64_t bytes = per_frame * frames_ * n * 4;
  // per_frame is tested for itself as well, because a huge one could wrap even the 64-bit byte
  // product.
  if (per_frame > 0xFFFFFFFF || bytes > kMaxBufferBytes) return kErrMemory;
  values_per_frame_ = static_cast<std::uint32_t>(per_frame);
  buffer_bytes_ = static_cast<std::uint32_t>(bytes);
  *values = ClampToInteger<std::int32_t>(static_cast<double>(values_per_frame_));

  const std::int32_t handle = SubsystemHandle();
  try {
    (void)Api().CvAllocateBuffer(handle, &buffer_, kKind, frames_, values_per_frame_, n, mode_word);
  } catch (const ECorvane&) {
    buffer_ = nullptr;
    return kErrReserved;
  }
  if (buffer_ == nullptr) return kErrMemory;
  buffer_scan_values_ = n;
  // Errors from here on return with the buffer still held, so another WaveInit reports busy until
  // it is released.
  try {
    if (IsAnalogOutBoard()) {
      (void)Api().CvAOAsyncInit(handle, config_word_, divisor_, event_mask_, count_, list_.data());
    } else {
      (void)Api().CvAOutAsyncInit(handle, config_word_, divisor_, event_mask_);
    }
    // Set before the worker starts, since CompletionWorker and the refills wait on this handle.
    wait_handle_ = handle;
    // The caller's block back to back: once per repetition in mode 5, once into mode 4's one
    // frame, and into every frame of the other modes, whose frames would otherwise play code 0
    // (the lowest output) until the first refills reach them.
    auto* words = static_cast<std::uint32_t*>(buffer_);
    const std::uint32_t copies = output_mode_ == 5 ? repetitions_ : output_mode_ == 4 ? 1 : frames_;
    const std::size_t block = static_cast<std::size_t>(asked) * n;
    // The data is in place before the start below, so the first conversions already find it.
    for (std::uint32_t r = 0; r < copies; ++r) std::copy_n(data, block, words + r * block);
    if (IsAnalogOutBoard()) {
      (void)Api().CvAOAsyncStart(handle);
    } else {
      (void)Api().CvAOutAsyncStart(handle);
    }
  } catch (const ECorvane&) {
    return kErrNotYetAcquired;
  }
  // The other modes return here and are kept going by calls to Wave. In mode 5 the completion
  // worker waits for the end and clears the task, and the caller gets kErrDone, not 0.
  if (output_mode_ != 5) return 0;
  if (repetitions_ >= 1 && worker_.StartWorker(&CLvAnalogOut::CompletionWorker, this) == CLvWorker::Start::Failed)
    return kErrDone;
  return kErrDone;
}

// One wait on the transfer's events, returning 0 or kErrTimeout. The events read stay in
// events_read_, and the caller holds lock_ throughout.
std::int32_t CLvAnalogOut::WaitEvents(std::uint32_t timeout_ms) {
  try {
    (void)Api().CvWaitForEvent(wait_handle_, event_mask_, timeout_ms);
    (void)Api().CvGetUserEvents(wait_handle_, kKind, &events_read_);
  } catch (const ECorvane&) {
    return Fail(kErrTimeout, kTextWaveTimeout);  // the wait throws on the driver's time-out
  }
  return (events_read_ & kEventTimeout) != 0 ? Fail(kErrTimeout, kTextWaveTimeout) : 0;
}

// Copies as many scans as the driver has room for and returns that number. Driver errors leave as
// ECorvane, which Wave turns into its own codes.
std::uint32_t CLvAnalogOut::Refill(std::uint32_t wanted, const std::uint32_t* data) {
  std::uint32_t index = 0, free = 0;
  if (IsAnalogOutBoard()) {
    (void)Api().CvAOGetBufState(wait_handle_, wanted, &index, &free);
  } else {
    (void)Api().CvAOutGetBufState(wait_handle_, wanted, &index, &free);
  }
  // With 1000 scans wanted and 300 free, 300 are taken; the rest is left to the caller.
  const std::uint32_t taken = std::min(wanted, free);
  const std::uint32_t n = buffer_scan_values_;
  // The driver's index and count are checked against the buffer before anything is copied.
  const std::span<std::uint32_t> ring(static_cast<std::uint32_t*>(buffer_), BufferValues());
  const std::span<const std::uint32_t> in(data, static_cast<std::size_t>(taken) * n);
  // The driver counts in scans and the ring in values, so index and length are multiplied by the
  // values per scan. Events are armed again only after the copy has succeeded.
  if (!CopyIntoRing<std::uint32_t>(in, static_cast<std::uint64_t>(index) * n, static_cast<std::uint64_t>(taken) * n,
                                   ring))
    throw ECorvane(kErrNotYetAcquired, "CvAOutGetBufState");
  (void)Api().CvSetUserEvents(wait_handle_, kKind, event_mask_);
  return taken;
}

std::int32_t CLvAnalogOut::Wave(std::int32_t* values, float timeout_seconds, const std::uint32_t* data) {
  // Held for the whole call, waits included, so other methods that need lock_ stand still until
  // Wave returns.
  std::lock_guard guard(lock_);
  if (output_mode_ == 1) return kErrReserved;
  if (buffer_ == nullptr) return kErrNoSetup;
  const std::uint32_t wanted = *values > 0 ? static_cast<std::uint32_t>(*values) : 0;
  std::uint32_t timeout_ms = 0;
  if (timeout_seconds > 0) {
    timeout_ms = RoundToInteger<std::uint32_t>(static_cast<double>(timeout_seconds) * 1000.0);
  } else {
    // An update rate that rounded to 0 waits as at 1 Hz.
    timeout_ms = RoundToInteger<std::uint32_t>(static_cast<double>(values_per_frame_) * count_ * 1000.0 /
                                               AtLeastOne(update_rate_));
  }
  // Modes 2 and 3 do one wait and one refill per call, and the caller learns how many scans were
  // taken. Only these modes use timeout_ms.
  if (output_mode_ == 2 || output_mode_ == 3) {
    if (const std::int32_t waited = WaitEvents(timeout_ms); waited != 0) {
      *values = 0;
      return waited;
    }
    try {
      *values = static_cast<std::int32_t>(Refill(wanted, data));
    } catch (const ECorvane&) {
      *values = 0;
      return kErrNotYetAcquired;
    }
    return 0;
  }
  bool first = true;
  // The other modes send the same block once for each repetition left, each time after a wait of
  // at most 2 s. With none left the call returns 0 and changes nothing.
  while (repetitions_ > 0) {
    if (WaitEvents(kRefillWaitMs) != 0) {
      *values = 0;
      // The code tells how far it got: kErrTimeout when the first pass failed, kErrNotYetAcquired
      // when a later one did.
      return first ? kErrTimeout : kErrNotYetAcquired;
    }
    // Counted down before the refill, so a refill that fails still uses up its repetition.
    --repetitions_;
    try {
      *values = static_cast<std::int32_t>(Refill(wanted, data));
    } catch (const ECorvane&) {
      *values = 0;
      return first ? kErrTimeout : kErrNotYetAcquired;
    }
    first = false;
  }
  return 0;
}

std::int32_t CLvAnalogOut::CompletionWorker(void* argument) {
  auto* task = static_cast<CLvAnalogOut*>(argument);
  std::int32_t handle = kNoHandle;
  std::uint32_t mask = 0;
  {
    // Only the handle and mask are copied under lock_; the wait below has no limit and must not
    // hold up the methods that need the lock.
    std::lock_guard guard(task->lock_);
    handle = task->wait_handle_;
    mask = task->event_mask_;
  }
  // No time-out: a clear from an export stops the transfer, which ends the wait. A failed wait
  // is no reason not to clear.
  try {
    (void)task->Api().CvWaitForEvent(handle, mask, CLvEvent::kInfinite);
  } catch (const ECorvane&) {
  }
  std::lock_guard guard(task->lock_);
  // When the worker is being ended from outside, the clearing is left to that caller.
  if (task->Acquired() && !task->ending_worker_.load()) (void)task->ClearLocked(true, true);
  return 0;
}

// --- DSP-memory playback ------------------------------------------------------------------------

std::int32_t CLvAnalogOut::DspMemWaveConfig(std::int32_t* values, bool flag_a, bool flag_b, bool flag_c) {
  std::lock_guard guard(lock_);
  if (count_ == 0) return kErrScanList;
  // This playback runs without driver events, so the mask is cleared here and CvAOAsyncInit below
  // gets 0 as well.
  event_mask_ = 0;
  if (output_mode_ != 6 || !IsAnalogOutBoard()) return kErrInvalidNumeric;
  if (buffer_ != nullptr) return kErrBusy;
  dsp_flag_a_ = flag_a;
  dsp_flag_b_ = flag_b;
  // With flag_a, bit 1 takes the place of bit 0 in the configuration word, the same exchange that
  // SwfConfigure makes.
  if (flag_a) config_word_ = (config_word_ & ~0x1u) | 0x2u;
  if (flag_b) config_word_ &= ~0x8000u;
  const std::int32_t handle = SubsystemHandle();
  try {
    std::array<std::uint16_t, 256> image{};
    std::uint32_t read = 0;
    // Byte 182 lies in word 91 (the C form copies at most 128 words).
    (void)Api().CvAdapterEepromRead(handle, 256u, image.data(), &read);
    // The low byte of word 91 gives the memory size in units of 1024. A short read, 0 or 255 is
    // taken as 2, so the size becomes 2048.
    std::uint32_t kilo = read > 91 ? image[91] & 0xFF : 0;
    if (kilo == 0 || kilo == 255) kilo = 2;
    fifo_size_ = kilo * 1024;
    const std::uint64_t asked = *values > 0 ? static_cast<std::uint64_t>(*values) : 0;
    // With no scans asked for, or a negative number, one scan is set up.
    std::uint64_t total = asked == 0 ? count_ : count_ * asked;
    // Room is counted in whole scans: 2048 words with 5 channels hold 409 scans, or 2045 values.
    const std::uint64_t room = static_cast<std::uint64_t>(count_) * (fifo_size_ / count_);
    total = std::min(total, room);
    // DspMemWaveUpdate reads this flag later to choose its own limit, so the size set here also
    // bounds later updates.
    large_dsp_ = total > 2048;
    if (large_dsp_) config_word_ |= 0x400000;
    values_per_frame_ = static_cast<std::uint32_t>(total / count_);
    *values = static_cast<std::int32_t>(values_per_frame_);
    buffer_bytes_ = values_per_frame_ * count_ * 2;
    frames_ = 1;
    (void)Api().CvAllocateBuffer(handle, &buffer_, kKind, 1u, std::max<std::uint32_t>(values_per_frame_, 1), count_,
                                 3u);
    if (buffer_ == nullptr) return kErrMemory;
    buffer_scan_values_ = count_;
    const std::uint32_t channel = update_channel_ < 0 ? 0u : static_cast<std::uint32_t>(update_channel_);
    const std::uint32_t on = update_channel_ < 0 ? 0u : 1u;
    if (Has96()) {
      (void)Api().CvDIO256CmdWrite(handle, flag_a ? 0xBFF182u : 0xBFF180u, 0u);
      (void)Api().CvAO96SetUpdateChannel(handle, channel, on);
      // The first list entry carries the update channel and its switch: channel 5 becomes 0x85
      // here and 0x65 on the boards without 96 outputs.
      list_[0] = (channel & 0x7F) | (on != 0 ? 0x80u : 0u);
    } else {
      (void)Api().CvAO32SetUpdateChannel(handle, channel, on);
      list_[0] = (channel & 0x1F) | (on != 0 ? 0x60u : 0u);
    }
    // With flag_b the other entries are kept, because DspMemWaveUpdate packs them into the data
    // words.
    if (!flag_b) std::fill(list_.begin() + 1, list_.end(), 0u);
    if (flag_c) config_word_ |= 0x20;
    (void)Api().CvAOAsyncInit(handle, config_word_, divisor_, 0u, count_, list_.data());
    (void)Api().CvAOAsyncStart(handle);
    (void)Api().CvAOutEnableConv(handle, 1u);
  } catch (const ECorvane&) {
    return kErrReserved;
  }
  return 0;
}

std::int32_t CLvAnalogOut::DspMemWaveUpdate(std::uint32_t* count, const std::int32_t* values, std::int32_t offset) {
  std::lock_guard guard(lock_);
  if (output_mode_ != 6) return kErrInvalidNumeric;
  const std::int32_t handle = SubsystemHandle();
  // An offset outside 0..0xFFFF selects the plain block transfer, where count is in scans. An
  // offset within the range writes count words at that place in the DSP memory.
  if (offset < 0 || offset > 0xFFFF) {
    if (count_ == 0) return kErrScanList;
    std::uint64_t total = static_cast<std::uint64_t>(count_) * *count;
    if (total == 0) return kErrInvalidNumeric;
    // Capped at the memory size for a large set-up and at 2048 values otherwise, and the caller's
    // count is brought down to match.
    total = std::min<std::uint64_t>(total, large_dsp_ ? fifo_size_ : 2048);
    *count = static_cast<std::uint32_t>(total / count_);
    // The tagged words in a copy of the task's own: the caller's array is never changed.
    dsp_words_.assign(values, values + total);
    if (dsp_flag_b_) {
      // The value stays in the low 16 bits and its channel's list entry goes above it, in scan
      // order: entry 2 with value 0x8000 becomes 0x28000.
      for (std::size_t i = 0; i < dsp_words_.size(); ++i)
        dsp_words_[i] = (dsp_words_[i] & 0xFFFF) | (list_[i % count_] & 0xFFFF) << 16;
    }
    std::uint32_t taken = 0;
    try {
      (void)Api().CvAOutPutBlock(handle, static_cast<std::uint32_t>(total), dsp_words_.data(), &taken);
    } catch (const ECorvane&) {
      return kErrReserved;
    }
    // On success this path returns the number of words the driver took, not 0.
    return static_cast<std::int32_t>(taken);
  }
  // A block at an offset of the DSP memory; failures change nothing the caller sees.
  std::vector<std::uint32_t> words(values, values + *count);
  std::uint32_t taken = 0;
  // Word 34 is set to 1 before the offset and the block are written and back to 0 after them, so
  // the order of these calls matters.
  try {
    (void)Api().CvDspRegWrite(handle, dsp_base_ + 34, 1u);
    (void)Api().CvDspRegWrite(handle, dsp_base_ + 5, static_cast<std::uint32_t>(offset));
    (void)Api().CvAOutPutBlock(handle, *count, words.data(), &taken);
    (void)Api().CvDspRegWrite(handle, dsp_base_ + 34, 0u);
  } catch (const ECorvane&) {
  }
  return 0;
}

}  // namespace cvlv
