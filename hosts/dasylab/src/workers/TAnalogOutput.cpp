/*
 * Feeds analog output from the host's ring to the board on a worker thread, and writes single
 * values straight from the host's calls. Execute brackets Run with Finish, whether Run returns or
 * throws. Run checks the settings, sets the board up and loops on one event, which SignalData and
 * WakeForTermination set too; FillScans turns ring samples into driver words. The flags acquired_
 * and started_ and the pointer buffer_ record how far the set-up went, and Finish undoes the steps
 * by them.
 */
#include "workers/TAnalogOutput.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "BoardCheck.h"
#include "corvane/corvane32.h"
#include "corvane/cv_clocks.h"

namespace dlcorvane {

namespace {
constexpr DWORD kAnalogOut = 2;
constexpr std::uint32_t kWaitMs = 500;

std::uint32_t DividerFor(double conversions) { return cv::DivisorFromRate(cv::kFastBaseClockHz, conversions); }
}  // namespace

TAnalogOutput::TAnalogOutput(HANDLE adapter) : TWorkerThread(adapter) {}

void TAnalogOutput::WakeForTermination() {
  if (HANDLE event = boardEvent_.load()) (void)SetEvent(event);
}

// The flag is stored before the event is set, so the woken thread finds it. With no event
// registered yet the flag stays up, and Run takes it after its first wait, which lasts 500 ms at
// most.
void TAnalogOutput::SignalData() {
  dataGiven_.store(true);
  if (HANDLE event = boardEvent_.load()) (void)SetEvent(event);
}

TAnalogOutput::~TAnalogOutput() { End(); }

// Both channels of a two-channel board share one word, so lastWord_ keeps the other half: from
// 0x800800, 0x123 on channel 1 gives 0x123800, then 0x456 on channel 0 gives 0x123456. The lock
// covers the write too, so words reach the board in the order they were merged.
void TAnalogOutput::WriteSingle(std::uint32_t channel, std::uint32_t value) {
  DWORD error = 0;
  if ((boardClass & 0x8F) != 0) {
    std::lock_guard lock(singleLock_);
    // Each half keeps its own 12 bits: a wider value never reaches the other channel.
    if (channel == 1) lastWord_ = (lastWord_ & 0x000FFF) | ((value & 0xFFF) << 12);
    else lastWord_ = (lastWord_ & 0xFFF000) | (value & 0xFFF);
    (void)_CvAOutPutValue(adapter_, &error, lastWord_);
  } else if (ThirtyTwoChannel()) {
    (void)_CvAO32Write(adapter_, &error, channel, value & 0xFFFF);
  }
}

void TAnalogOutput::Execute() {
  if (singleValuesOnly) return;
  try {
    Run();
  } catch (...) {
    // The clean-up precedes the rethrow, and Finish shows its own failures, which leaves Run's
    // exception the one that goes on.
    Finish();
    throw;
  }
  Finish();
}

// Doesn't wrap: with 4096 scans in the buffer, a request for 2000 at index 3000 is cut to 1096.
// Answers 0 when the buffer, the ring or the channels are missing or the index is past the end.
std::uint32_t TAnalogOutput::FillScans(std::uint32_t index, std::uint32_t scans) {
  if (buffer_ == nullptr || source == nullptr || channelCount == 0 || index >= bufferScans_) return 0;
  scans = std::min(scans, bufferScans_ - index);
  const std::uint32_t words = WordsPerScan();
  std::uint16_t sample = 0;
  std::uint32_t written = 0;
  for (; written < scans; ++written) {
    // A partial scan stays in the ring, so the next call still starts on the first listed channel.
    if (source->Fill() < channelCount) break;
    DWORD* scan = buffer_ + std::size_t{index + written} * words;
    for (std::uint32_t c = 0; c < channelCount; ++c) {
      (void)source->ReadInto(&sample, 1);
      const std::uint32_t ch = channelList[c];
      // The 32-channel word carries its channel above the sample: channel 3 with 0x8000 is
      // 0x00038000. The other form replaces one 12-bit half, so a channel not in the list keeps
      // what the buffer held.
      if (ThirtyTwoChannel()) scan[c] = (ch << 16) | sample;
      else if (ch == 0) scan[0] = (scan[0] & 0xFFF000) | (sample & 0xFFFu);
      else scan[0] = (scan[0] & 0x000FFF) | ((sample & 0xFFFu) << 12);
    }
  }
  return written;
}

void TAnalogOutput::Run() {
  if (channelCount == 0) throw TCorvaneException("Channel list size should be less or equal 2", 0);
  if (!CvAdapterAcquireSubsystem(adapter_, &error_, kAnalogOut, 1)) Fail("CvAdapterAcquireSubsystem error", error_);
  acquired_ = true;
  const std::uint32_t scansPerBlock = blockSize / channelCount;
  if (ThirtyTwoChannel()) {
    if (!_CvAO32Reset(adapter_, &error_)) Fail("_CvAO32Reset error", error_);
    // Widened to 64 bits so the product can't overflow; four channels at 90000 make 360000 and
    // pass, at 100000 they are refused.
    if (std::uint64_t{rate} * channelCount > kAo32MaxConversions)
      throw TCorvaneException("Sampling rate for all the channels should be less than " +
                                  std::to_string(kAo32MaxConversions) + "Hz",
                              0);
    if (scansPerBlock < kAo32MinScansPerBlock && !bufferMode)
      throw TCorvaneException(
          "The Block size should be more or equal 1024 for correct work of Corvane buffer(see Experiment setup)", 0);
  } else {
    if (channelCount > 2) throw TCorvaneException("Channel list size should be less or equal 2", 0);
    if (!_CvAOutReset(adapter_, &error_)) Fail("_CvAOutReset error", error_);
  }
  const std::uint32_t words = WordsPerScan();
  std::uint32_t frames = 4;
  std::uint32_t events = kAoEventMask;
  if (bufferMode) {
    if (std::uint64_t{scansPerBlock} * words <= 2048)
      throw TCorvaneException("For this case the minimal Block size should be " + std::to_string(4096 / words) +
                                  " (see Experiment setup)",
                              0);
    // One frame and no driver events: in this mode only SignalData leads to a fill.
    frames = 1;
    events = 0;
  }
  void* buffer = nullptr;
  if (!_CvAcquireBuffer(adapter_, &error_, &buffer, frames, scansPerBlock, words, kAnalogOut, ThirtyTwoChannel() ? 18 : 19))
    Fail("_CvAcquireBuffer error", error_);
  buffer_ = static_cast<DWORD*>(buffer);
  bufferScans_ = frames * scansPerBlock;
  // Every word starts at the middle code, so the buffer holds defined values before the ring
  // delivers: channel 5 gives 0x58000, a two-channel word 0x800 in each half.
  for (std::uint32_t s = 0; s < bufferScans_; ++s)
    for (std::uint32_t c = 0; c < words; ++c)
      buffer_[std::size_t{s} * words + c] = ThirtyTwoChannel() ? (channelList[c] << 16) | 0x8000 : 0x800800;
  if (ThirtyTwoChannel()) {
    std::array<DWORD, 64> zeros{};
    // The clock counts conversions here, so 1000 scans on 8 channels need 8000; the two-channel
    // boards below update both halves with one word and take the scan rate.
    if (!_CvAOAsyncInit(adapter_, &error_, 0x41, DividerFor(static_cast<double>(rate) * channelCount), events, 0, zeros.data()))
      Fail("_CvAOAsyncInit error ", error_);
    if (!_CvAO32SetUpdateChannel(adapter_, &error_, channelCount - 1, 0)) Fail("_CvAO32SetUpdateChannel error ", error_);
    if (!_CvAdapterEnableInterrupt(adapter_, &error_, 1)) Fail("_CvAdapterEnableInterrupt error ", error_);
  } else {
    if (!_CvAOutAsyncInit(adapter_, &error_, 0x41, DividerFor(rate), events)) Fail("_CvAOutAsyncInit error ", error_);
  }
  HANDLE event = nullptr;
  const BOOL evented = _CvAOutSetPrivateEvent(adapter_, &event);
  boardEvent_.store(event);
  if (evented == FALSE) throw TCorvaneException("_CvSetPrivateEvent", -1);
  if (!_CvAOAsyncStart(adapter_, &error_)) Fail("_CvAOAsyncStart error ", error_);
  started_ = true;
  dataWritten_ = false;
  while (!Terminated()) {
    const DWORD woke = WaitForSingleObject(boardEvent_.load(), kWaitMs);
    if (Terminated()) break;
    // The exchange stands first so that the flag is cleared in either mode; without buffer mode
    // the wake then falls through to the driver's events.
    if (dataGiven_.exchange(false) && bufferMode) {
      // One frame: at most the frame's scans, from its start.
      (void)FillScans(0, static_cast<std::uint32_t>(std::max<std::int64_t>(source->Fill(), 0)) / channelCount);
    } else if (woke == WAIT_OBJECT_0 && !bufferMode) {
      DWORD got = 0;
      if (!_CvGetUserEvents(adapter_, &error_, kAnalogOut, &got)) Fail("_CvGetUserEvents", error_);
      if ((got & 0x20) != 0 && !bufferMode) {
        const auto wanted = static_cast<DWORD>(std::max<std::int64_t>(source->Fill(), 0) / channelCount);
        DWORD index = 0;
        DWORD scans = 0;
        if (ThirtyTwoChannel()) {
          if (!_CvAOGetBufState(adapter_, &error_, wanted, &index, &scans)) Fail("_CvAOGetBufState", error_);
        } else if (!_CvAOutGetBufState(adapter_, &error_, wanted, &index, &scans)) {
          Fail("_CvAOutGetBufState", error_);
        }
        if (scans == 0 && dataWritten_)
          throw TCorvaneException("The Corvane buffer works too quickly. Please decrease a Sampling rate or increace "
                                  "Block size (see Experiment setup)",
                                  0);
        (void)FillScans(index, scans);
        dataWritten_ = true;
      }
      if ((got & 0x4000) != 0) throw TCorvaneException("Buffer Error detected", 0);
      if ((got & 0x20000) != 0) throw TCorvaneException("Driver detects timeout", 0);
      if ((got & 0x10000) != 0) throw TCorvaneException("Acquisition stopped by driver", 0);
      if (!_CvSetUserEvents(adapter_, &error_, kAnalogOut, got)) Fail("_CvSetUserEvents", error_);
    }
  }
}

void TAnalogOutput::Finish() {
  DWORD error = 0;
  try {
    if (started_ || buffer_ != nullptr) {
      started_ = false;
      if (ThirtyTwoChannel()) {
        if (!_CvAOAsyncStop(adapter_, &error)) Fail("_CvAOAsyncStop", error);
        // Taken out before the driver clears it, so later SignalData and WakeForTermination calls
        // find null.
        HANDLE event = boardEvent_.exchange(nullptr);
        if (_CvAOClearPrivateEvent(adapter_, &event) == FALSE) throw TCorvaneException("_CvAOClearPrivateEvent", -1);
        if (!_CvAOAsyncTerm(adapter_, &error)) Fail("_CvAOAsyncTerm", error);
        if (!_CvReleaseBuffer(adapter_, &error, kAnalogOut, buffer_)) Fail("_CvReleaseBuffer", error);
        buffer_ = nullptr;
        if (!_CvAO32Reset(adapter_, &error)) Fail("_CvAO32Reset error", error);
      } else {
        if (!_CvAOutAsyncStop(adapter_, &error)) Fail("_CvAOutAsyncStop error", error);
        HANDLE event = boardEvent_.exchange(nullptr);
        if (_CvAOutClearPrivateEvent(adapter_, &event) == FALSE)
          throw TCorvaneException("_CvAOutClearPrivateEvent error", -1);
        if (!_CvAOutAsyncTerm(adapter_, &error)) Fail("_CvAOutAsyncTerm error", error);
        if (!_CvReleaseBuffer(adapter_, &error, kAnalogOut, buffer_)) Fail("_CvReleaseBuffer", error);
        buffer_ = nullptr;
        if (!_CvAOutReset(adapter_, &error)) Fail("_CvAOutReset", error);
      }
    }
    // Kept apart from the buffer's branch: a refused rate or block size leaves the subsystem
    // acquired with no buffer.
    if (acquired_) {
      acquired_ = false;
      if (!CvAdapterAcquireSubsystem(adapter_, &error, kAnalogOut, 0)) Fail("CvAdapterAcquireSubsystem", error);
    }
  } catch (const std::exception& e) {
    ShowFailure(e.what());
  }
}

}  // namespace dlcorvane
