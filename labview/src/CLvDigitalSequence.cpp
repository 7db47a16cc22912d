// Timed digital sequences: the steps the DSP plays on a digital-I/O board's outputs, and the
// status records of the steps it passed.
#include <algorithm>
#include <cstring>

#include "CLvDigitalIO.h"
#include "LvErrors.h"

namespace cvlv {

namespace {

constexpr std::uint32_t kSequenceFrames = 4;
constexpr std::uint32_t kSequenceFrameValues = 0x8000;
constexpr std::uint32_t kSequenceBufferMode = 0x11;  // 32-bit values
constexpr std::uint32_t kSecondPortControlA = 0xFFFFA5;
constexpr std::uint32_t kSecondPortControlB = 0xFFFFA6;
constexpr std::uint32_t kSecondPortEnable = 0xFFFFAF;
constexpr std::uint32_t kSequenceConfig = 0x20019;
constexpr std::uint32_t kSequenceDivisor = 299;
constexpr std::uint32_t kSequenceEvents = 0x34520;
constexpr std::uint32_t kStatusStepsReady = 0x40;
constexpr std::uint32_t kStepWantsInterruptData = 0x100000;  // in word 7 of a step

enum RecordWord { kReadingA = 0, kStepNumber = 1, kReadingB = 2, kRead = 3, kReadingC = 4 };

}  // namespace

std::array<CLvDigitalIO::StatusRecord, CLvDigitalIO::kSteps> CLvDigitalIO::InitialStatus() {
  std::array<StatusRecord, kSteps> records{};
  for (std::size_t i = 0; i < kSteps; ++i) records[i][kStepNumber] = static_cast<std::uint32_t>(i);
  return records;
}

std::int32_t CLvDigitalIO::ConfigureSequence() {
  line_count_ = 1;
  if (!Acquire()) {
    (void)Release();
    line_count_ = 0;
    return kErrHardwareInit;
  }
  digital_io_mode_ = true;
  SetTaskHandle(Board() + kHandleSequence);
  return 0;
}

void CLvDigitalIO::TakeSteps(std::span<const std::uint32_t> steps) {
  // The input stream's worker reads the steps while it gathers the status.
  const std::lock_guard guard(status_lock_);
  std::fill(steps_.begin(), steps_.end(), 0);
  std::copy_n(steps.begin(), std::min(steps.size(), steps_.size()), steps_.begin());
}

void CLvDigitalIO::StartSequence(std::span<const std::uint32_t> steps) {
  TakeSteps(steps);
  const std::int32_t handle = SubsystemHandle();
  try {
    if (sequence_buffer_ == nullptr)
      (void)Api().CvAllocateBuffer(handle, &sequence_buffer_, static_cast<std::uint32_t>(TaskKind()), kSequenceFrames,
                                   kSequenceFrameValues, 1u, kSequenceBufferMode);
    (void)Api().EssiPortReset(handle);
    (void)Api().CvDspRegWrite(handle, kSecondPortControlA, 0x180805u);
    (void)Api().CvDspRegWrite(handle, kSecondPortControlB, 0x12C30u);
    (void)Api().CvDspRegWrite(handle, kSecondPortEnable, 0x2Fu);
    // Step i, word j at buffer word i x 16 + j; the buffer holds far more than 128 steps.
    std::memcpy(sequence_buffer_, steps_.data(), steps_.size() * sizeof(std::uint32_t));
    (void)Api().CvDIOEnableOutput(handle, 0u);
    (void)Api().CvDOAsyncInit(handle, kSequenceConfig, kSequenceDivisor, kSequenceEvents, 0u,
                              static_cast<const std::uint32_t*>(nullptr));
    (void)Api().CvDOAsyncStart(handle);
  } catch (const ECorvane&) {
    // Not reported: the status records show a sequence that does not advance.
  }
}

void CLvDigitalIO::SetDspClock(double hz) {
  dsp_clock_hz_ = hz;
  digital_io_mode_ = true;
}

std::size_t CLvDigitalIO::CopyStatus(std::span<StatusRecord> out) const {
  const std::lock_guard guard(status_lock_);
  const std::size_t n = std::min(out.size(), status_.size());
  std::copy_n(status_.begin(), n, out.begin());
  return n;
}

void CLvDigitalIO::GatherSequenceStatus() {
  if (!digital_io_mode_) return;
  const std::int32_t handle = SubsystemHandle();
  try {
    std::uint32_t status = 0;
    (void)Api().CvDInGetStatus(handle, &status);
    if ((status & kStatusStepsReady) == 0) return;
    std::uint32_t base = 0;
    std::uint32_t step = 0;
    (void)Api().CvDspRegRead(handle, 2u, &base);
    (void)Api().CvDspRegRead(handle, base + 2, &step);
    if (step != 0) --step;
    // A step beyond the storage has no record and no step words.
    if (step >= kSteps) return;
    bool wants_interrupt_data = false;
    {
      const std::lock_guard guard(status_lock_);
      wants_interrupt_data = (steps_[step * kStepWords + 7] & kStepWantsInterruptData) != 0;
      status_[step][kStepNumber] = step;
      for (std::uint32_t i = 0; i <= step; ++i) {
        StatusRecord& record = status_[i];
        if (record[kRead] != 0) continue;
        (void)Api().CvDIO256CmdRead(handle, i * 16 + 18, &record[kReadingA]);
        (void)Api().CvDIO256CmdRead(handle, i * 16 + 3, &record[kReadingB]);
        (void)Api().CvDIO256CmdRead(handle, i * 16 + 8, &record[kReadingC]);
        record[kRead] = 1;
      }
      // Read once more at the next wait while the first step shows nothing yet.
      if (status_[0][kReadingA] == 0) status_[0][kRead] = 0;
    }
    if (wants_interrupt_data) {
      std::array<std::uint32_t, 8> first{}, second{};
      (void)Api().CvDIOGetIntrData(handle, first.data(), second.data());
      if (first[0] != 0) {
        const std::lock_guard guard(irq_lock_);
        irq_first_[0] = first[0];
        irq_second_[0] = second[0];
      }
      (void)Api().CvDIOIntrEnable(handle, 1u);
    }
  } catch (const ECorvane&) {
  }
}

}  // namespace cvlv
