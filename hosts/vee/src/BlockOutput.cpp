// The block analog output: worker and exports.
#include "BlockOutput.h"

#include <cmath>

#include "Containers.h"
#include "Export.h"
#include "corvane/cv_clocks.h"

namespace hpcorvane {
namespace {

constexpr DWORD kEventMask = 0x34120;
constexpr DWORD kStopped = 0x10000, kTimedOut = 0x20000, kWriteEvents = 0x20 | 0x40 | 0x80 | 0x100;
// The larger size is also the length of the staging buffer and the longest wave that PutAnalogWave
// flushes at once.
constexpr std::size_t kBlockWords = 1024, kContinuousBlockWords = 2048;
constexpr std::uint32_t kOwnUserEventCode = 34;

// Volts to an output code, kept within the data mask so that a word never reaches another
// channel's bits.
std::uint32_t Code(double volts, double factor, std::uint32_t mask) {
  // The factor is a twentieth of the mask, so -10 to 10 V covers 0 to the mask. With 0xFFF it is
  // 204.75, and 0 V gives 2047.5, cut to 2047.
  const double code = std::trunc((volts + 10) * factor);
  if (!(code > 0)) return 0;  // NaN too
  // Compared as a double, so a huge voltage is limited before the conversion to an integer.
  return code >= double(mask) ? mask : static_cast<std::uint32_t>(code);
}

BlockOutputWorker& ReadyBlockOutput(AdapterRecord& r) {
  return static_cast<BlockOutputWorker&>(ReadyFamily(r, kSlotBlockOutput));
}

// Gives access to the rings without the call to ReadyFamily, and checks the channel before a
// caller uses it as an index.
BlockOutputWorker& Rings(AdapterRecord& r, std::int32_t channel) {
  auto* w = static_cast<BlockOutputWorker*>(r.workers[kSlotBlockOutput].get());
  if (!w || channel < 0 || channel >= r.aoChannels) Raise(Err::OutputChannel);
  return *w;
}

}  // namespace

BlockOutputWorker::BlockOutputWorker(AdapterRecord& record, std::uint32_t r, bool o)
    : ThreadWorker(record), rate(r), overwrite(o) {
  // An auto-reset event: a wait that returns for it also clears it.
  blockData_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (!blockData_) Raise(Err::CreateThread);
  // Until a channel gets its first sample, PutAnalogSample sends mid-scale for it along with the
  // other channel's value.
  for (auto& ring : rings) ring.lastValue = record.aoMidScale;
  staging_.resize(kContinuousBlockWords);
}

BlockOutputWorker::~BlockOutputWorker() {
  // The thread waits on blockData_, so it has to end before the handle is closed.
  Stop();
  CloseHandle(blockData_);
}

// Does not check for room: points beyond the ring's size overwrite the oldest, and Take skips
// those. A caller that must not lose data tests the fill first.
void BlockOutputWorker::Append(int channel, const double* volts, std::int64_t points) {
  OutputRing& ring = rings[std::size_t(channel)];
  const std::uint32_t mask = record_.aoMask;
  // Output boards need the channel number above the 16 data bits. Two-channel boards get theirs by
  // position, in FillStaging.
  const std::uint32_t tag = record_.kind == kAnalogOutput ? std::uint32_t(channel) << 16 : 0;
  const double factor = double(mask) * 0.05;
  std::uint64_t at = ring.written.load(std::memory_order_relaxed);
  for (std::int64_t i = 0; i < points; ++i, ++at) {
    ring.words[at % kRingWords].store(Code(volts[i], factor, mask) | tag, std::memory_order_relaxed);
    // Stored after the word with release order, which pairs with the acquire in Take, so a counted
    // word is already in place.
    ring.written.store(at + 1, std::memory_order_release);
  }
}

void BlockOutputWorker::RequestFlush() {
  // Set before the event, so that the worker it wakes finds the flag.
  flush_ = true;
  SetEvent(blockData_);
}

bool BlockOutputWorker::Take(OutputRing& ring, std::uint32_t& word) {
  const std::uint64_t written = ring.written.load(std::memory_order_acquire);
  std::uint64_t taken = ring.taken.load(std::memory_order_relaxed);
  if (written == taken) return false;
  // The counts run on without wrapping and only the index is reduced. If written is 5 more than a
  // full ring ahead, the 5 oldest words are gone and reading resumes after them.
  if (written - taken > kRingWords) taken = written - kRingWords;  // the oldest were overwritten
  word = ring.words[taken % kRingWords].load(std::memory_order_relaxed);
  ring.taken.store(taken + 1, std::memory_order_release);
  return true;
}

// Output boards take one word from each channel holding data, round by round; two-channel
// boards take both channels' next codes as one word, mid-scale for a channel without data.
void BlockOutputWorker::FillStaging() {
  // Filling continues after the words already staged, so what is left of an earlier block stays in
  // front.
  const std::size_t capacity = record_.aoContinuous ? kContinuousBlockWords : kBlockWords;
  if (record_.kind == kAnalogOutput) {
    for (bool any = true; any && staged_ < capacity;) {
      any = false;
      for (auto& ring : rings) {
        if (staged_ == capacity) break;
        std::uint32_t word = 0;
        if (Take(ring, word)) {
          staging_[staged_++] = word;
          any = true;
        }
      }
    }
    return;
  }
  const std::uint32_t mid = record_.aoMidScale;
  while (staged_ < capacity) {
    std::uint32_t c0 = 0, c1 = 0;
    // Both rings are asked before the test, so the channels advance together and a word ends up
    // half mid-scale only when one of them is empty.
    const bool got0 = Take(rings[0], c0), got1 = Take(rings[1], c1);
    if (!got0 && !got1) break;
    // Channel 1 takes the bits from 12 up and channel 0 those below. Code 5 on channel 0 with
    // nothing on channel 1 gives 0x800005.
    staging_[staged_++] = ((got1 ? c1 & 0xFFFF : mid) << 12) | (got0 ? c0 & 0xFFFF : mid);
  }
}

void BlockOutputWorker::Run() {
  HANDLE a = record_.boardHandle;
  DWORD error = 0;
  HANDLE privateEvent = nullptr;
  try {
    HeldSubsystem output{a, error, kAnalogOutKind};
    output.Take();
    // Declared after the held subsystem and so destroyed before it: the board is stopped and reset
    // while the subsystem object still exists. It runs on a normal end as well as on a failure.
    struct CleanUp {
      HANDLE a;
      DWORD& error;
      HANDLE& privateEvent;
      ~CleanUp() {
        _CvAOutClearPrivateEvent(a, &privateEvent);
        _CvAOutSwStopTrig(a, &error);
        _CvAOutEnableConv(a, &error, 0);
        _CvAOutReset(a, &error);
      }
    } cleanUp{a, error, privateEvent};
    Check(_CvAOutReset(a, &error));
    Check(_CvAOutSetCfg(a, &error, record_.aoContinuous ? 0x40002001 : 0x40000001, 0));
    Check(_CvAOutSetCvClk(a, &error, QuotientUpPastFive(cv::kSlowBaseClockHz, rate) - 1));
    Check(_CvAOutSetPrivateEvent(a, &privateEvent));
    Check(_CvAdapterEnableInterrupt(a, &error, 1));
    Check(_CvSetUserEvents(a, &error, kAnalogOutKind, kEventMask));
    Started();
    const HANDLE waits[3] = {privateEvent, blockData_, StopEvent()};
    bool pending = false;
    while (Running()) {
      // The time-out brings the loop back to the Running test when nothing happens.
      const DWORD woke = WaitForMultipleObjects(3, waits, FALSE, 100);
      if (woke == WAIT_OBJECT_0 + 2) break;
      if (woke != WAIT_OBJECT_0 && woke != WAIT_OBJECT_0 + 1) continue;
      // A block that is ready but not yet wanted stays as it is and is not refilled.
      if (!pending) {
        FillStaging();
        // A single word is not sent; it stays staged until more arrive.
        pending = staged_ > 1;
      }
      DWORD events = 0;
      Check(_CvGetUserEvents(a, &error, kAnalogOutKind, &events), kOwnUserEventCode);
      if (events & kStopped) throw WorkerFailure{4};
      if (events & kTimedOut) throw WorkerFailure{8};
      // A block goes out when the board reports a write event or a flush was requested.
      if (!flush_ && !(events & kWriteEvents)) continue;
      if (!pending) {
        // Nothing to send: the event is set again so that the next wait returns and looks at the
        // rings once more, and the pause keeps this from spinning.
        SetEvent(blockData_);
        Pause(10);
        continue;
      }
      DWORD took = 0;
      Check(_CvAOutPutBlock(a, &error, DWORD(staged_), staging_.data(), &took));
      // What the board did not take leads the next block.
      const std::size_t left = staged_ - std::min<std::size_t>(took, staged_);
      // If the board takes 1000 of 1024 words, the last 24 move to the front and staged_ becomes
      // 24. The copy goes towards the start, so the overlap does no harm.
      std::copy(staging_.begin() + std::ptrdiff_t(staged_ - left), staging_.begin() + std::ptrdiff_t(staged_),
                staging_.begin());
      staged_ = left;
      pending = false;
      Check(_CvSetUserEvents(a, &error, kAnalogOutKind, kEventMask));
      Check(_CvAOutEnableConv(a, &error, 1));
      Check(_CvAOutSwStartTrig(a, &error));
      flush_ = false;
    }
  } catch (const WorkerFailure&) {
  }
}

}  // namespace hpcorvane

using namespace hpcorvane;

HPCORVANE_EXPORT void AOutInit(std::int32_t handle, std::int32_t rate, std::int32_t continuous,
                               std::int32_t overwrite) {
  RunExport("AOutInit", [&] {
    AdapterRecord& r = Lookup(handle);
    // The worker reads the record's ao fields without a lock, so it has to stop before they
    // change. A rate refused below therefore leaves the output stopped.
    if (auto& held = r.workers[kSlotBlockOutput]) held->Stop();
    if (rate < 1 || rate > r.maxAoRate) Raise(Err::SamplingRate);
    const bool outputBoard = r.kind == kAnalogOutput;
    r.aoChannels = outputBoard ? kOutputChannels : 2;
    r.aoMask = outputBoard ? 0xFFFF : 0x0FFF;
    r.aoMidScale = outputBoard ? 0x8000 : 0x800;
    r.aoContinuous = continuous != 0;
    Replace<BlockOutputWorker>(r, kSlotBlockOutput, std::uint32_t(rate), overwrite != 0);
  });
}

HPCORVANE_EXPORT void PutAnalogWave(std::int32_t handle, std::int32_t channel, const VeeContainer* data) {
  RunExport("PutAnalogWave", [&] {
    AdapterRecord& r = Lookup(handle);
    BlockOutputWorker& w = Rings(r, channel);
    std::int64_t points = 0;
    const double* volts = RealPoints(data, points);
    const bool continuous = r.aoContinuous;
    // Without continuous output or overwriting, a wave that does not fit is refused whole, before
    // a point is stored.
    if (!continuous && !w.overwrite &&
        std::uint64_t(points) > kRingWords - w.rings[std::size_t(channel)].Fill())
      Raise(Err::OutputOverflow);
    // Appended before the worker is readied, so that one started by that call finds the data.
    w.Append(channel, volts, points);
    ReadyBlockOutput(r);
    // A short wave may not bring about a write event of its own, so the worker is told to send it;
    // longer ones wait for the board.
    if (continuous && points <= std::int64_t(kContinuousBlockWords)) w.RequestFlush();
    Pause(10);
  });
}

HPCORVANE_EXPORT void PutAnalogSample(std::int32_t handle, std::int32_t channel, double volts) {
  RunExport("PutAnalogSample", [&] {
    AdapterRecord& r = Lookup(handle);
    const bool outputBoard = r.kind == kAnalogOutput;
    if (channel < 0 || channel > (outputBoard ? kOutputChannels - 1 : 1)) Raise(Err::OutputChannel);
    // Written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(volts >= -10 && volts <= 10)) Raise(Err::OutputValue);
    BlockOutputWorker& w = ReadyBlockOutput(r);
    DWORD error = 0;  // the board call's result is not checked
    if (outputBoard) {
      // 3276.75 is 65535 / 20, so 10 V gives 65535.
      _CvAO32Write(r.boardHandle, &error, DWORD(channel), DWORD(std::trunc((volts + 10) * 3276.75)));
    } else {
      // The board call sets both outputs with one word, so the other channel's last value has to
      // be kept and sent again. The factor is 4095 / 20.
      w.rings[std::size_t(channel)].lastValue = std::uint32_t(std::trunc((volts + 10) * 204.75)) & 0xFFFF;
      _CvAOutPutValue(r.boardHandle, &error, w.rings[1].lastValue << 12 | w.rings[0].lastValue);
    }
    Pause(10);
  });
}

HPCORVANE_EXPORT std::int32_t GetOutputBufferUsage(std::int32_t handle, std::int32_t channel) {
  return RunExport("GetOutputBufferUsage", 0, [&] {
    AdapterRecord& r = Lookup(handle);
    FeedWatchdog(r);
    const std::uint64_t fill = Rings(r, channel).rings[std::size_t(channel)].Fill();
    return static_cast<std::int32_t>(fill * 100 / kRingWords) / 2;
  });
}
