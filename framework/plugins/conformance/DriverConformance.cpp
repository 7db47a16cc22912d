/*
 * Runs one parameterized suite against a driver plug-in; the DriverConformanceCase of each run
 * names the devices, channels and rates to use and the signal and error codes to expect. Sessions
 * are driven through the public session, reader and writer classes, and the life-cycle test also
 * calls the driver session beneath them. Buffered input is read as raw samples into RawScans and
 * compared by ExpectSignal with the case's own signal function, counted from the first scan of the
 * run. Asynchronous completions reach a Recorder, on which the test thread waits. Where a case
 * leaves an optional resource empty, the checks that need it are skipped.
 */
#include "DriverConformance.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <oxadaq/OxaDeviceEnumerator.h>
#include <oxadaq/OxaException.h>
#include <oxadaq/OxaReaders.h>
#include <oxadaq/OxaSession.h>
#include <oxadaq/OxaWriters.h>

using namespace OxaDaq;

namespace conformance {

// Has the form of a googletest name generator, so the names of the cases must be unique, not
// empty, and made of letters, digits and underscores.
std::string DriverConformanceName(const ::testing::TestParamInfo<DriverConformanceCase>& info) { return info.param.name; }

namespace {

// Shared by the recorder's wait, the stream's timeout and the polling of the scan count.
constexpr int kWaitMs = 10000;  // a generous limit for what a worker does at once
// Frames of ring for runs that do not tolerate an overrun: at the cases' frame rates (about a
// hundred a second) the reader may fall seconds behind before data is lost.
constexpr std::int32_t kSlackFrames = 256;

// Records what the plug-in's worker delivers; the test thread waits for it.
class Recorder : public IOxaEventListener {
 public:
  // Stores the event first and runs the hook after, so the event counts for WaitFor and Events
  // while the hook may still be running.
  void OnEvent(int event, void* data) override {
    std::function<void(int, void*)> hook;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      events_.push_back({event, data});
      // Copied under the lock, so that a SetHook from another thread cannot replace the function
      // while it is being called.
      hook = hook_;
    }
    // Called with the lock released: a hook that queues the next request or reads Events() would
    // otherwise block on a mutex its own thread already holds.
    if (hook) hook(event, data);
    changed_.notify_all();
  }
  void SetHook(std::function<void(int, void*)> hook) {
    const std::lock_guard<std::mutex> hold(lock_);
    hook_ = std::move(hook);
  }
  // Returns true at once if enough events are there already, and false when the limit passes.
  // Events are never removed, so `count` is the total since construction, not the number still to
  // come.
  bool WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(kWaitMs), [&] { return events_.size() >= count; });
  }
  // Hands out a copy, so the caller can index it without the lock while the worker may still be
  // adding events.
  std::vector<std::pair<int, void*>> Events() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::pair<int, void*>> events_;
  std::function<void(int, void*)> hook_;
};

// Raw samples of either width, widened.
struct RawScans {
  // Bytes per sample, which selects the vector in use: 2 means narrow, anything else wide. Set it
  // before Resize, or the wrong vector is filled and At reads from an empty one.
  std::int32_t sampleSize = 2;
  std::vector<std::uint16_t> narrow;
  std::vector<std::uint32_t> wide;

  // Sets every sample to zero as well as the size, so nothing of an earlier read remains. The
  // vector of the other width is left as it was.
  void Resize(std::size_t samples) { sampleSize == 2 ? narrow.assign(samples, 0) : wide.assign(samples, 0); }
  std::uint32_t At(std::size_t index) const { return sampleSize == 2 ? narrow[index] : wide[index]; }
};

// The range and the input mode apply to analog channels only; a digital input takes just its
// resource.
void CreateInput(COxaSession& session, const BufferedInput& input) {
  if (input.analog) {
    session.CreateAIChannel(input.resource, input.minimum, input.maximum, OxaAIChannelInputModeSingleEnded);
  } else {
    session.CreateDIChannel(input.resource);
  }
}

// The ring is `frames` times `scans` long. The frame count is set before the timing is configured
// because some plug-ins judge the size of the ring at that moment; see
// AnOversizedRingIsRefusedBeforeItRuns.
void ConfigureBuffered(COxaSession& session, std::int32_t scans, double rate, std::int32_t frames, bool tolerated) {
  session.GetDataStream()->SetNumberOfFrames(frames);
  session.GetDataStream()->SetOverUnderRun(tolerated ? 1 : 0);
  session.ConfigureTimingForBufferedIO(scans, OxaTimingClockSourceInternal, rate, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
  session.GetTiming()->SetTimeout(kWaitMs);  // a loaded machine may keep the worker from its next frame a while
}

// The input's channels in a buffered run of its own frame size and rate.
void PrepareBuffered(COxaSession& session, const BufferedInput& input, std::int32_t frames, bool tolerated) {
  CreateInput(session, input);
  ConfigureBuffered(session, input.scansPerFrame, input.rate, frames, tolerated);
}

// Reads `scans` scans into `raw` through the raw reader of the session's kind.
void ReadRaw(COxaSession& session, bool analog, std::int32_t scans, RawScans& raw) {
  // The width comes from the stream and must be known before Resize. The buffer then holds one
  // sample per channel and scan: 5 scans of 4 channels take 20 samples.
  raw.sampleSize = session.GetDataStream()->GetSampleSize();
  raw.Resize(static_cast<std::size_t>(scans) * static_cast<std::size_t>(session.GetNumberOfChannels()));
  if (analog) {
    COxaAnalogRawReader reader(session.GetDataStream());
    // The pointer type selects the reader's overload, and a width other than the stream's is
    // refused with OXADAQ_ERR_DATA_TYPE.
    raw.sampleSize == 2 ? reader.ReadMultipleScans(scans, raw.narrow.data()) : reader.ReadMultipleScans(scans, raw.wide.data());
  } else {
    COxaDigitalReader reader(session.GetDataStream());
    raw.sampleSize == 2 ? reader.ReadMultipleScans(scans, raw.narrow.data()) : reader.ReadMultipleScans(scans, raw.wide.data());
  }
}

// Maps the position j of a sample within its scan to the channel's own index. The signal function
// is given that index, since a session need not begin at channel 0.
std::vector<std::int32_t> ChannelNumbers(COxaSession& session) {
  std::vector<std::int32_t> numbers;
  for (std::int32_t j = 0; j < session.GetNumberOfChannels(); ++j) numbers.push_back(session.GetChannel(j)->GetIndex());
  return numbers;
}

// Compares scans [first, first + count) of the acquisition, held in raw, with the signal.
void ExpectSignal(const BufferedInput& input, const std::vector<std::int32_t>& numbers, std::int64_t first, std::int32_t count,
                  const RawScans& raw, const std::uint32_t mask) {
  const auto n = static_cast<std::int32_t>(numbers.size());
  int mismatches = 0;
  // Gives up after the scan in which the fifth mismatch is found, so that one shifted read does
  // not flood the log. The scan at hand is still finished, so a few more may be reported.
  for (std::int32_t s = 0; s < count && mismatches < 5; ++s) {
    const std::int64_t scan = first + s;
    // Splits the position in the run into a frame and a scan within it. With 100 scans per frame,
    // scan 250 is frame 2, scan 50. The position is 64 bits wide, so long runs do not wrap.
    const std::int64_t k = scan / input.scansPerFrame;
    const auto i = static_cast<std::int32_t>(scan % input.scansPerFrame);
    for (std::int32_t j = 0; j < n; ++j) {
      // An empty result means the signal makes no promise for this sample, and it is not compared.
      const std::optional<std::uint32_t> expected = input.signal(k, i, numbers[static_cast<std::size_t>(j)], n);
      if (!expected) continue;
      // Samples are interleaved by scan: with 4 channels, channel position 1 of scan 2 lies at 2 *
      // 4 + 1 = 9.
      const std::uint32_t got = raw.At(static_cast<std::size_t>(s) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j));
      // Both sides are masked, so a signal function may return more bits than the sample is wide.
      // The failure message prints the unmasked values.
      if ((got & mask) != (*expected & mask)) {
        ADD_FAILURE() << "frame " << k << " scan " << i << " channel " << numbers[static_cast<std::size_t>(j)] << ": got " << got
                      << ", expected " << *expected;
        ++mismatches;
      }
    }
  }
}

// Keeps the low 16 bits for two-byte samples and all 32 for the wider ones.
std::uint32_t MaskFor(std::int32_t sampleSize) { return sampleSize == 2 ? 0xFFFFu : 0xFFFFFFFFu; }

// Waits, without sleeping for a fixed time, until the worker has produced more than `scans`.
bool WaitForProduced(COxaSession& session, std::int32_t scans) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  // The comparison is strict: a total equal to `scans` keeps waiting. Callers that want at least N
  // scans pass N - 1.
  while (session.GetDataStream()->GetTotalScans() <= scans) {
    // Checked only after the count fell short, so a worker that has produced enough is accepted
    // even if the deadline has just passed.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// The manual clock of a case that has one, on for the guard's life.
class ManualClock {
 public:
  // Keeps a reference to the case, which must outlive the guard. Declare the guard before the
  // sessions it drives, so that they are destroyed while the clock is still manual.
  explicit ManualClock(const DriverConformanceCase& c) : c_(c) {
    if (On()) c_.useManualClock(true);
  }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;
  ~ManualClock() {
    if (On()) c_.useManualClock(false);
  }
  // Both callbacks are needed; a case with only one of them runs in real time.
  bool On() const { return c_.useManualClock && c_.advanceClock; }

  // Waits until more than `scans` scans of `input` were produced. On the manual clock time moves
  // one frame at a time, each frame taken by the worker before the next is due, so that only
  // the worker's own work is waited for; else the frames come in real time.
  bool Produce(COxaSession& session, const BufferedInput& input, std::int32_t scans) const {
    if (!On()) return WaitForProduced(session, scans);
    // The duration of one frame, rounded up so that a step never falls short of it: 100 scans at
    // 30000 per second last 3333333.3 ns and give a step of 3333334 ns.
    const auto frame = std::chrono::nanoseconds(static_cast<std::int64_t>(std::ceil(input.scansPerFrame * 1e9 / input.rate)));
    // The total is read anew before each step, and the loop ends once it exceeds `scans`. From 0,
    // with 100 scans per frame and `scans` at 200, the clock is advanced three times, to a total
    // of 300.
    for (std::int32_t total; (total = session.GetDataStream()->GetTotalScans()) <= scans;) {
      c_.advanceClock(frame);
      // Waits for the whole frame just made due: from a total of 100 with frames of 100 it asks
      // for more than 199, so for at least 200. On a timeout the caller gets false and the clock
      // is moved no further.
      if (!WaitForProduced(session, total + input.scansPerFrame - 1)) return false;
    }
    return true;
  }

 private:
  const DriverConformanceCase& c_;
};

}  // namespace

TEST_P(DriverConformance, DevicesAreListedWithTheirSubsystems) {
  const DriverConformanceCase& c = GetParam();
  COxaDeviceEnumerator devices(c.driver, c.host);
  ASSERT_EQ(devices.GetNumberOfDevices(), static_cast<int>(c.devices.size()));
  // One past the last device and a negative index both give null rather than an error.
  EXPECT_EQ(devices.GetDevice(static_cast<int>(c.devices.size())), nullptr);
  EXPECT_EQ(devices.GetDevice(-1), nullptr);
  for (std::size_t d = 0; d < c.devices.size(); ++d) {
    COxaDevice* device = devices.GetDevice(static_cast<int>(d));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetResourceName(), c.devices[d].resource);
    EXPECT_EQ(device->GetDeviceName(), c.devices[d].name);
    // Compares pointers: the lookup by resource must hand out the very object the enumerator
    // lists, not an equal one.
    EXPECT_EQ(COxaDeviceEnumerator::GetDeviceFromResource(c.devices[d].resource), device);
    for (int kind = 0; kind < OxaSubsystemKindCount; ++kind)
      EXPECT_EQ(device->GetNumberOfChannels(kind), c.devices[d].channels[static_cast<std::size_t>(kind)]) << "kind " << kind;
  }
}

TEST_P(DriverConformance, SimpleIOReadsSingleScansThroughTheRawAndScaledReaders) {
  const BufferedInput& input = GetParam().analogInput;
  COxaSession session;
  CreateInput(session, input);
  session.ConfigureTimingForSimpleIO();
  session.Start();
  EXPECT_TRUE(session.IsRunning());
  const auto n = static_cast<std::size_t>(session.GetNumberOfChannels());
  RawScans raw;
  ReadRaw(session, true, 1, raw);
  // Starts far outside the input range, so a scaled reader that leaves the buffer untouched fails
  // the checks below.
  std::vector<double> volts(n, -1e9);
  COxaAnalogScaledReader scaled(session.GetDataStream());
  scaled.ReadSingleScan(volts.data());
  for (double v : volts) {
    EXPECT_GE(v, input.minimum);
    EXPECT_LE(v, input.maximum);
  }
  // One scan from the raw reader and one from the scaled reader; in simple I/O each scan moved is
  // counted.
  EXPECT_EQ(session.GetDataStream()->GetTotalScans(), 2);
  session.Stop();
  EXPECT_FALSE(session.IsRunning());
  session.CleanUp();
}

TEST_P(DriverConformance, SimpleDigitalIOMovesSingleScans) {
  const DriverConformanceCase& c = GetParam();
  // Skipped only if both directions are unnamed; with one of them named, that half alone runs.
  if (c.simpleDigitalInput.empty() && c.simpleDigitalOutput.empty()) GTEST_SKIP() << "no simple digital channels named";
  if (!c.simpleDigitalOutput.empty()) {
    COxaSession output;
    output.CreateDOChannel(c.simpleDigitalOutput);
    output.ConfigureTimingForSimpleIO();
    output.Start();
    std::uint16_t word = 0x5A;
    COxaDigitalWriter(output.GetDataStream()).WriteSingleScan(&word);
    COxaDigitalWriter(output.GetDataStream()).WriteMultipleScans(1, &word);
    // A single-scan write and a multiple-scan write of one scan count alike, one each.
    EXPECT_EQ(output.GetDataStream()->GetTotalScans(), 2);
    output.CleanUp();
  }
  if (!c.simpleDigitalInput.empty()) {
    COxaSession input;
    input.CreateDIChannel(c.simpleDigitalInput);
    input.ConfigureTimingForSimpleIO();
    input.Start();
    std::uint16_t words[3] = {};
    COxaDigitalReader(input.GetDataStream()).ReadMultipleScans(3, words);
    EXPECT_EQ(input.GetDataStream()->GetTotalScans(), 3);
    input.Stop();
    EXPECT_FALSE(input.IsRunning());
    input.CleanUp();
  }
}

TEST_P(DriverConformance, BufferedFramesMatchTheSignalAcrossTheRingsEnd) {
  for (const BufferedInput* input : {&GetParam().analogInput, &GetParam().digitalInput}) {
    if (input->resource.empty()) continue;
    SCOPED_TRACE(input->resource);
    COxaSession session;
    // Seconds of slack, so that a reader held up on a loaded machine is not overrun; reads of one
    // and a half frames cross the ring's end mid-read.
    PrepareBuffered(session, *input, kSlackFrames, false);
    session.Start();
    const std::vector<std::int32_t> numbers = ChannelNumbers(session);
    // With 100 scans per frame a read takes 150, so every second read starts in the middle of a
    // frame. The 14 reads together cover 2100 scans, or 21 frames.
    const std::int32_t chunk = input->scansPerFrame * 3 / 2;
    std::int64_t first = 0;
    for (int read = 0; read < 14; ++read) {
      RawScans raw;
      ReadRaw(session, input->analog, chunk, raw);
      ExpectSignal(*input, numbers, first, chunk, raw, MaskFor(raw.sampleSize));
      // Each read must continue exactly where the last one ended; a scan lost or delivered twice
      // shifts all later comparisons.
      first += chunk;
    }
    // At least, not equal: the worker goes on producing while the reader compares, so its total
    // may be ahead of what was read.
    EXPECT_GE(session.GetDataStream()->GetTotalScans(), first);
    session.Stop();
    session.CleanUp();
  }
}

TEST_P(DriverConformance, AsyncReadsCompleteOnceEachAndMayQueueTheNextFromTheListener) {
  const BufferedInput& input = GetParam().analogInput;
  COxaSession session;
  PrepareBuffered(session, input, kSlackFrames, false);
  const std::int32_t sampleSize = session.GetDataStream()->GetSampleSize();
  const auto n = static_cast<std::size_t>(session.GetNumberOfChannels());
  constexpr int kRequests = 5;
  // All blocks get their size before the first request. The worker writes through raw pointers
  // into them, so none may be resized while its request is pending.
  std::vector<RawScans> blocks(kRequests);
  for (RawScans& block : blocks) {
    block.sampleSize = sampleSize;
    block.Resize(static_cast<std::size_t>(input.scansPerFrame) * n);
  }
  COxaAnalogRawReader reader(session.GetDataStream());
  Recorder recorder;
  reader.AddEventListener(&recorder);
  int queued = 0;
  auto queue = [&] {
    // The counter moves on before the request is made, because the completion may run on the
    // worker's thread before the call below returns. That completion must already see the index of
    // the next block.
    RawScans& block = blocks[static_cast<std::size_t>(queued++)];
    sampleSize == 2 ? reader.ReadMultipleScansAsync(input.scansPerFrame, block.narrow.data())
                    : reader.ReadMultipleScansAsync(input.scansPerFrame, block.wide.data());
  };
  // Runs on the worker thread: the next request is queued from inside the completion.
  recorder.SetHook([&](int event, void*) {
    // After the fifth completion `queued` is 5 and nothing more is requested, so the chain ends by
    // itself.
    if (event == OxaEventTransferDone && queued < kRequests) queue();
  });
  session.Start();
  queue();
  ASSERT_TRUE(recorder.WaitFor(kRequests));
  // Stopped before the events and blocks are examined, so the worker no longer changes them.
  session.Stop();
  const auto events = recorder.Events();
  // WaitFor is content with more events than asked for; this exact count is what catches a request
  // completed twice.
  ASSERT_EQ(events.size(), static_cast<std::size_t>(kRequests));
  const std::vector<std::int32_t> numbers = ChannelNumbers(session);
  for (int r = 0; r < kRequests; ++r) {
    const RawScans& block = blocks[static_cast<std::size_t>(r)];
    EXPECT_EQ(events[static_cast<std::size_t>(r)].first, OxaEventTransferDone);
    // A completion carries the address of the buffer its request named, which tells the listener
    // which block was filled.
    EXPECT_EQ(events[static_cast<std::size_t>(r)].second,
              sampleSize == 2 ? static_cast<const void*>(block.narrow.data()) : static_cast<const void*>(block.wide.data()));
    // Block r starts at scan r * scansPerFrame: queuing from inside the completion must leave no
    // gap between one request and the next.
    ExpectSignal(input, numbers, std::int64_t{r} * input.scansPerFrame, input.scansPerFrame, block, MaskFor(sampleSize));
  }
  session.CleanUp();
}

TEST_P(DriverConformance, AnAsyncScaledReadFillsTheCallersBufferAndHandsOverTheRawBlock) {
  const BufferedInput& input = GetParam().analogInput;
  COxaSession session;
  PrepareBuffered(session, input, kSlackFrames, false);
  const std::vector<std::int32_t> numbers = ChannelNumbers(session);
  const std::int32_t sampleSize = session.GetDataStream()->GetSampleSize();
  std::vector<double> volts(static_cast<std::size_t>(input.scansPerFrame) * numbers.size(), -1e9);
  COxaAnalogScaledReader reader(session.GetDataStream());
  Recorder recorder;
  // The raw block is the client's during the call only: it is checked there.
  recorder.SetHook([&](int event, void* data) {
    if (event != OxaEventTransferDone) return;
    RawScans raw;
    raw.sampleSize = sampleSize;
    raw.Resize(volts.size());
    // Copies one sample per value in `volts`: 100 scans of 4 channels at 2 bytes are 800 bytes.
    // Resize above has made room for as many samples in the matching vector.
    std::memcpy(sampleSize == 2 ? static_cast<void*>(raw.narrow.data()) : static_cast<void*>(raw.wide.data()), data,
                volts.size() * static_cast<std::size_t>(sampleSize));
    ExpectSignal(input, numbers, 0, input.scansPerFrame, raw, MaskFor(sampleSize));
  });
  reader.AddEventListener(&recorder);
  session.Start();
  reader.ReadMultipleScansAsync(input.scansPerFrame, volts.data());
  ASSERT_TRUE(recorder.WaitFor(1));
  session.Stop();
  EXPECT_EQ(recorder.Events()[0].first, OxaEventTransferDone);
  // The initial -1e9 lies outside the range, so a value that was never converted fails here.
  for (double v : volts) {
    EXPECT_GE(v, input.minimum);
    EXPECT_LE(v, input.maximum);
  }
  session.CleanUp();
}

TEST_P(DriverConformance, ASecondAsyncRequestIsRefusedAndStopCompletesThePendingOne) {
  const BufferedInput& input = GetParam().analogInput;
  COxaSession session;
  CreateInput(session, input);
  // One frame of ten scans every ten seconds: a request for two frames stays pending.
  ConfigureBuffered(session, 10, 1.0, 2, false);
  const auto n = static_cast<std::size_t>(session.GetNumberOfChannels());
  RawScans first;
  RawScans second;
  first.sampleSize = second.sampleSize = session.GetDataStream()->GetSampleSize();
  // 20 scans are exactly the ring of two frames of ten. One more would be refused as an invalid
  // parameter instead of staying pending.
  first.Resize(20 * n);
  second.Resize(20 * n);
  COxaAnalogRawReader reader(session.GetDataStream());
  Recorder recorder;
  reader.AddEventListener(&recorder);
  session.Start();
  auto read = [&](RawScans& raw) {
    raw.sampleSize == 2 ? reader.ReadMultipleScansAsync(20, raw.narrow.data()) : reader.ReadMultipleScansAsync(20, raw.wide.data());
  };
  read(first);
  EXPECT_EQ(ErrorOf([&] { read(second); }), OXADAQ_ERR_INVALID_STATE);
  // A synchronous read would wait behind it for ever: refused too.
  EXPECT_EQ(ErrorOf([&] {
              RawScans raw;
              ReadRaw(session, true, 1, raw);
            }),
            OXADAQ_ERR_INVALID_STATE);
  session.Stop();
  const auto events = recorder.Events();  // everything is delivered by the time Stop returns
  // Only the first request gets an event. The refused ones report their error to the caller and
  // never reach the listener.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, OxaEventWorkerFailed);
  session.CleanUp();
}

TEST_P(DriverConformance, ASynchronousReadNotServedInTimeTimesOutAndStops) {
  if (!GetParam().slowReadTimesOut) GTEST_SKIP() << "the plug-in lengthens the wait at slow rates";
  const BufferedInput& input = GetParam().analogInput;
  COxaSession session;
  CreateInput(session, input);
  ConfigureBuffered(session, 10, 1.0, 2, false);
  // Has to follow ConfigureBuffered, which sets the long timeout. The 20 scans asked for need 20
  // seconds at this rate, far beyond the 50 ms allowed here.
  session.GetTiming()->SetTimeout(50);
  session.Start();
  RawScans raw;
  EXPECT_EQ(ErrorOf([&] { ReadRaw(session, true, 20, raw); }), OXADAQ_ERR_TIMEOUT);
  // A timed-out synchronous read also ends the run, but the configuration is kept, as the state
  // below shows.
  EXPECT_FALSE(session.IsRunning());
  EXPECT_EQ(session.GetImpl()->driverSession->GetState(), OxaDriverSessionStateConfigured);
  session.Start();  // configured again, so it starts again
  EXPECT_TRUE(session.IsRunning());
  session.CleanUp();
}

// A ring past 32-bit positions is refused by Start as out of memory, before anything so large is
// allocated, and the session stays configured.
TEST_P(DriverConformance, AnOversizedRingIsRefusedBeforeItRuns) {
  const DriverConformanceCase& c = GetParam();
  const BufferedInput& input = c.analogInput;
  struct Geometry {
    std::int32_t scansPerFrame;
    std::int32_t frames;
  };
  // Both products exceed the 32-bit limit of 2147483647: 2^30 * 64 is 2^36, and 2147483647 * 2 is
  // 4294967294. The second exceeds it with only two frames.
  for (const Geometry g : {Geometry{std::int32_t{1} << 30, 64}, Geometry{std::numeric_limits<std::int32_t>::max(), 2}}) {
    SCOPED_TRACE(testing::Message() << g.scansPerFrame << " x " << g.frames);
    COxaSession session;
    CreateInput(session, input);
    // Plug-ins may refuse at either of two points. One that judges the ring while configuring
    // stays idle, so there is nothing to start or clean up; the others accept the configuration
    // and refuse at Start.
    if (c.oversizedRingRefusedAtConfigure) {
      EXPECT_EQ(ErrorOf([&] { ConfigureBuffered(session, g.scansPerFrame, input.rate, g.frames, false); }), OXADAQ_ERR_OUT_OF_MEMORY);
      EXPECT_EQ(session.GetImpl()->driverSession->GetState(), OxaDriverSessionStateIdle);
      continue;
    }
    ConfigureBuffered(session, g.scansPerFrame, input.rate, g.frames, false);
    EXPECT_EQ(ErrorOf([&] { session.Start(); }), OXADAQ_ERR_OUT_OF_MEMORY);
    EXPECT_FALSE(session.IsRunning());
    EXPECT_EQ(session.GetImpl()->driverSession->GetState(), OxaDriverSessionStateConfigured);
    EXPECT_EQ(ErrorOf([&] { session.CleanUp(); }), 0);
  }
}

TEST_P(DriverConformance, TheStatesFollowTheLifeCycle) {
  COxaSession session;
  CreateInput(session, GetParam().analogInput);
  // Borrowed from the session, which must stay alive while it is used. Calling it directly returns
  // the plug-in's own codes, where the session would throw.
  IOxaDaqDriverSession* driver = session.GetImpl()->driverSession;
  ASSERT_NE(driver, nullptr);
  struct Step {
    const char* what;
    std::function<int()> call;
    int result;
    int state;
  };
  // Each step begins in the state the one before it left, so the order matters and a new step must
  // fit between its neighbours. A refused call must leave the state unchanged; starting twice is
  // accepted and changes nothing. Stopping while configured differs between plug-ins, so its code
  // comes from the case.
  const Step steps[] = {
      {"start while idle", [&] { return driver->Start(); }, OXADAQ_ERR_INVALID_STATE, OxaDriverSessionStateIdle},
      {"stop while idle", [&] { return driver->Stop(); }, OXADAQ_ERR_INVALID_STATE, OxaDriverSessionStateIdle},
      {"clean up while idle", [&] { return driver->CleanUp(); }, OXADAQ_ERR_INVALID_STATE, OxaDriverSessionStateIdle},
      {"configure", [&] { return ErrorOf([&] { session.ConfigureTimingForSimpleIO(); }); }, 0, OxaDriverSessionStateConfigured},
      {"configure again", [&] { return driver->Configure(session.GetImpl()); }, OXADAQ_ERR_INVALID_STATE,
       OxaDriverSessionStateConfigured},
      {"stop while configured", [&] { return driver->Stop(); }, GetParam().stopWhileConfigured, OxaDriverSessionStateConfigured},
      {"start", [&] { return driver->Start(); }, 0, OxaDriverSessionStateRunning},
      {"start again", [&] { return driver->Start(); }, 0, OxaDriverSessionStateRunning},
      {"stop", [&] { return driver->Stop(); }, 0, OxaDriverSessionStateConfigured},
      {"clean up", [&] { return driver->CleanUp(); }, 0, OxaDriverSessionStateIdle},
      {"configure after clean-up", [&] { return driver->Configure(session.GetImpl()); }, 0, OxaDriverSessionStateConfigured},
      {"start", [&] { return driver->Start(); }, 0, OxaDriverSessionStateRunning},
      {"clean up while running", [&] { return driver->CleanUp(); }, 0, OxaDriverSessionStateIdle},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(step.call(), step.result) << step.what;
    EXPECT_EQ(driver->GetState(), step.state) << step.what;
  }
  EXPECT_EQ(driver->GetCustomProperty("anything", 4, nullptr), OXADAQ_ERR_ATTRIBUTE_NOT_FOUND);
  EXPECT_EQ(driver->SetCustomProperty("", 0, nullptr), OXADAQ_ERR_ATTRIBUTE_NOT_FOUND);
}

TEST_P(DriverConformance, AReservedSubsystemIsRefusedUntilItsSessionEnds) {
  const DriverConformanceCase& c = GetParam();
  auto holder = std::make_unique<COxaSession>();
  // Nobody reads from the holder, so overruns are tolerated and the run simply goes on while the
  // reservation is tested.
  PrepareBuffered(*holder, c.analogInput, 16, true);
  holder->Start();
  COxaSession other;
  EXPECT_EQ(ErrorOf([&] { CreateInput(other, c.analogInput); }), OXADAQ_ERR_SUBSYSTEM_RESERVED);
  if (!c.simpleAnalogOutput.empty()) {
    COxaSession output;  // another kind of the same device is free
    EXPECT_EQ(ErrorOf([&] { output.CreateAOChannel(c.simpleAnalogOutput); }), 0);
  }
  holder.reset();  // a running session that is destroyed stops, cleans up and releases
  // The same session object that was refused above is used again: a failed channel creation must
  // leave it fit for another try.
  EXPECT_EQ(ErrorOf([&] { CreateInput(other, c.analogInput); }), 0);
  EXPECT_EQ(ErrorOf([&] { other.CleanUp(); }), OXADAQ_ERR_INVALID_STATE);  // never configured; released all the same
}

TEST_P(DriverConformance, ErrorsAreReportedWithTheirCodes) {
  const DriverConformanceCase& c = GetParam();
  {
    COxaSession session;
    EXPECT_EQ(ErrorOf([&] { session.CreateAIChannel(c.unknownDevice, -10, 10, OxaAIChannelInputModeSingleEnded); }),
              OXADAQ_ERR_DEVICE_NOT_FOUND);
  }
  {
    COxaSession session;
    EXPECT_EQ(ErrorOf([&] { session.CreateAIChannel(c.unknownChannel, -10, 10, OxaAIChannelInputModeSingleEnded); }),
              OXADAQ_ERR_CHANNEL_NOT_FOUND);
  }
  COxaSession session;
  // Two frames make the ring small enough to ask for too much below. Overrun is tolerated, because
  // the unread run soon laps the ring and would otherwise fail with another code.
  PrepareBuffered(session, c.analogInput, 2, true);
  EXPECT_EQ(ErrorOf([&] { session.SetCustomProperty("no such property", 0, nullptr); }), OXADAQ_ERR_ATTRIBUTE_NOT_FOUND);
  session.Start();
  RawScans raw;
  // More scans than the ring holds could never be served.
  EXPECT_EQ(ErrorOf([&] { ReadRaw(session, true, 2 * c.analogInput.scansPerFrame + 1, raw); }), OXADAQ_ERR_INVALID_PARAMETER);
  const auto n = static_cast<std::size_t>(session.GetNumberOfChannels());
  COxaAnalogRawReader reader(session.GetDataStream());
  std::vector<std::uint16_t> narrow(n);
  std::vector<std::uint32_t> wide(n);
  EXPECT_EQ(ErrorOf([&] {
              // Picks on purpose the buffer whose width does not match the stream: 32-bit for
              // two-byte samples, 16-bit otherwise.
              session.GetDataStream()->GetSampleSize() == 2 ? reader.ReadSingleScan(wide.data()) : reader.ReadSingleScan(narrow.data());
            }),
            OXADAQ_ERR_DATA_TYPE);
  EXPECT_TRUE(session.IsRunning());  // refused requests leave the run alone
  session.CleanUp();
}

TEST_P(DriverConformance, AnOverrunIsReportedUnlessTolerated) {
  const BufferedInput& input = GetParam().analogInput;
  // Declared outside the loop, so one manual clock spans both sessions and is switched off after
  // the last is gone.
  const ManualClock clock(GetParam());
  for (const bool tolerated : {false, true}) {
    SCOPED_TRACE(tolerated ? "tolerated" : "not tolerated");
    COxaSession session;
    CreateInput(session, input);
    ConfigureBuffered(session, input.scansPerFrame, input.rate, 2, tolerated);
    session.Start();
    // Nothing read yet: once more than the ring's two frames are produced, it has overrun.
    const std::int32_t ring = 2 * input.scansPerFrame;
    ASSERT_TRUE(clock.Produce(session, input, ring));
    RawScans raw;
    // The run that does not tolerate the overrun goes on to the next wait as well, so its failed
    // read must leave the worker producing.
    EXPECT_EQ(ErrorOf([&] { ReadRaw(session, true, input.scansPerFrame, raw); }), tolerated ? 0 : OXADAQ_ERR_OVERRUN);
    // However far the worker runs ahead, no more is reported than the ring holds.
    ASSERT_TRUE(clock.Produce(session, input, session.GetDataStream()->GetTotalScans() + ring));
    EXPECT_LE(session.GetDataStream()->GetAvailableScans(), ring);
    if (tolerated) {
      // A read of the whole ring is the largest that can be served, and after an overrun a
      // tolerant run must still grant it.
      EXPECT_EQ(ErrorOf([&] { ReadRaw(session, true, ring, raw); }), 0);
      EXPECT_LE(session.GetDataStream()->GetAvailableScans(), ring);
    }
    session.CleanUp();
  }
}

// The client sizes its buffers by the stream's scan size, which it may change at any time; every
// scan a plug-in moves holds one sample per channel. Heap buffers, so that a copy past their end
// is caught.
TEST_P(DriverConformance, AScanSizeBelowTheChannelCountIsRefusedBeforeAnyBufferIsTouched) {
  const DriverConformanceCase& c = GetParam();
  for (const BufferedInput* input : {&c.analogInput, &c.digitalInput}) {
    if (input->resource.empty()) continue;
    for (const bool buffered : {false, true}) {
      SCOPED_TRACE(input->resource + (buffered ? " buffered" : " simple I/O"));
      COxaSession session;
      CreateInput(session, *input);
      if (buffered) {
        ConfigureBuffered(session, input->scansPerFrame, input->rate, kSlackFrames, false);
      } else {
        session.ConfigureTimingForSimpleIO();
      }
      session.Start();
      COxaDataStream& stream = *session.GetDataStream();
      const std::int32_t channels = session.GetNumberOfChannels();
      // One sample per scan too few: with 4 channels the client's buffer for 5 scans holds 15
      // samples, while the plug-in would move 20.
      stream.SetScanSize(channels - 1);
      RawScans raw;
      raw.sampleSize = stream.GetSampleSize();
      raw.Resize(static_cast<std::size_t>(channels - 1) * 5);
      void* data = raw.sampleSize == 2 ? static_cast<void*>(raw.narrow.data()) : static_cast<void*>(raw.wide.data());
      // Captures `data` by reference, so the same call is repeated below with the larger buffer
      // once the pointer has been renewed.
      const auto readRaw = [&] {
        if (input->analog) {
          COxaAnalogRawReader reader(&stream);
          raw.sampleSize == 2 ? reader.ReadMultipleScans(5, static_cast<std::uint16_t*>(data))
                              : reader.ReadMultipleScans(5, static_cast<std::uint32_t*>(data));
        } else {
          COxaDigitalReader reader(&stream);
          raw.sampleSize == 2 ? reader.ReadMultipleScans(5, static_cast<std::uint16_t*>(data))
                              : reader.ReadMultipleScans(5, static_cast<std::uint32_t*>(data));
        }
      };
      EXPECT_EQ(ErrorOf(readRaw), OXADAQ_ERR_INVALID_PARAMETER);
      if (input->analog) {
        std::vector<double> volts(static_cast<std::size_t>(channels - 1) * 5);
        EXPECT_EQ(ErrorOf([&] { stream.ReadScaledData(5, volts.data(), nullptr); }), OXADAQ_ERR_INVALID_PARAMETER);
      }
      stream.SetScanSize(channels);
      raw.Resize(static_cast<std::size_t>(channels) * 5);
      // Resize may have moved the storage, so the old pointer can no longer be used.
      data = raw.sampleSize == 2 ? static_cast<void*>(raw.narrow.data()) : static_cast<void*>(raw.wide.data());
      // The same read now succeeds without a restart, which shows that the refusal did not disturb
      // the run.
      EXPECT_EQ(ErrorOf(readRaw), 0);
      session.CleanUp();
    }
  }
  for (const std::string* resource : {&c.simpleAnalogOutput, &c.bufferedAnalogOutput}) {
    if (resource->empty()) continue;
    SCOPED_TRACE(*resource);
    COxaSession output;
    output.CreateAOChannel(*resource);
    // Compares addresses, not texts, so a case that names the same resource for both modes still
    // has each one tested.
    if (resource == &c.bufferedAnalogOutput) {
      ConfigureBuffered(output, c.outputScansPerFrame, c.outputRate, 4, true);
    } else {
      output.ConfigureTimingForSimpleIO();
    }
    // A scan size of 0 makes even an empty buffer look sufficient. The write below claims two
    // scans but supplies a single code.
    output.GetDataStream()->SetScanSize(0);
    std::vector<std::uint16_t> codes(1, 5);
    EXPECT_EQ(ErrorOf([&] { COxaAnalogRawWriter(output.GetDataStream()).WriteMultipleScans(2, codes.data()); }),
              OXADAQ_ERR_INVALID_PARAMETER);
    output.CleanUp();
  }
}

// A scaled write is judged by what one request of the plug-in can move before any of the caller's
// values is read: a claim of millions of scans with a buffer of one scan is refused, before the
// start and while running, and so is one scan more than the ring holds. (A claim of INT_MAX takes
// the same path, after the core's temporary block of as many raw scans.)
TEST_P(DriverConformance, AScaledWriteBeyondTheRingIsRefusedBeforeTheCallersValuesAreRead) {
  const DriverConformanceCase& c = GetParam();
  if (c.bufferedAnalogOutput.empty()) GTEST_SKIP() << "no buffered output named";
  COxaSession session;
  session.CreateAOChannel(c.bufferedAnalogOutput);
  ConfigureBuffered(session, c.outputScansPerFrame, c.outputRate, 4, true);
  COxaDataStream& stream = *session.GetDataStream();
  // Has room for one value per channel and lies on the heap, so that a memory checker can catch a
  // read past its end.
  const auto oneScan = std::make_unique<double[]>(static_cast<std::size_t>(session.GetNumberOfChannels()));
  const auto claim = [&](std::int32_t scans, double* values) { return ErrorOf([&] { stream.WriteScaledData(scans, values, nullptr); }); };
  constexpr std::int32_t kClaim = 1 << 24;
  EXPECT_EQ(claim(kClaim, oneScan.get()), OXADAQ_ERR_INVALID_PARAMETER);
  // The 4 must match the frame count given to ConfigureBuffered above, or the ring + 1 claims no
  // longer test the limit.
  const std::int32_t ring = c.outputScansPerFrame * 4;
  // Large enough for ring + 1 scans, so that claim is honest about its buffer and can be refused
  // for its length alone.
  std::vector<double> zeros(static_cast<std::size_t>(ring + 1) * static_cast<std::size_t>(session.GetNumberOfChannels()), 0.0);
  EXPECT_EQ(claim(ring + 1, zeros.data()), OXADAQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(claim(c.outputScansPerFrame, zeros.data()), 0);  // primes and starts
  EXPECT_TRUE(session.IsRunning());
  EXPECT_EQ(claim(kClaim, oneScan.get()), OXADAQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(claim(ring + 1, zeros.data()), OXADAQ_ERR_INVALID_PARAMETER);
  session.CleanUp();
}

TEST_P(DriverConformance, OutputsTakeSingleAndBufferedWrites) {
  const DriverConformanceCase& c = GetParam();
  if (!c.simpleAnalogOutput.empty()) {
    COxaSession session;
    session.CreateAOChannel(c.simpleAnalogOutput);
    session.ConfigureTimingForSimpleIO();
    session.Start();
    std::uint16_t code = 100;
    COxaAnalogRawWriter raw(session.GetDataStream());
    raw.WriteSingleScan(&code);
    double volts = 0.0;
    COxaAnalogScaledWriter scaled(session.GetDataStream());
    scaled.WriteSingleScan(&volts);
    // The raw and the scaled write each count as one scan.
    EXPECT_EQ(session.GetDataStream()->GetTotalScans(), 2);
    session.CleanUp();
  }
  if (!c.bufferedAnalogOutput.empty()) {
    COxaSession session;
    session.CreateAOChannel(c.bufferedAnalogOutput);
    ConfigureBuffered(session, c.outputScansPerFrame, c.outputRate, 4, true);
    // Half a frame, so the write before the start and the asynchronous one after it take up one of
    // the ring's four frames together.
    std::vector<std::uint16_t> codes(static_cast<std::size_t>(c.outputScansPerFrame / 2), 7);
    COxaAnalogRawWriter writer(session.GetDataStream());
    // Written before Start: the output starts and the data is taken, not lost.
    writer.WriteMultipleScans(static_cast<std::int32_t>(codes.size()), codes.data());
    EXPECT_TRUE(session.IsRunning());
    Recorder recorder;
    // Added only after the synchronous write, so the first event recorded belongs to the
    // asynchronous one.
    writer.AddEventListener(&recorder);
    writer.WriteMultipleScansAsync(static_cast<std::int32_t>(codes.size()), codes.data());
    ASSERT_TRUE(recorder.WaitFor(1));
    // The event returns the caller's own pointer. `codes` must stay alive and unchanged in size
    // until it arrives.
    EXPECT_EQ(recorder.Events()[0], (std::pair<int, void*>{OxaEventTransferDone, codes.data()}));
    session.CleanUp();
  }
  if (!c.loopbackOutput.empty()) {
    COxaSession output;
    output.CreateAOChannel(c.loopbackOutput);
    output.ConfigureTimingForSimpleIO();
    output.Start();
    std::uint16_t code = c.loopbackCode;
    COxaAnalogRawWriter(output.GetDataStream()).WriteSingleScan(&code);
    // The output session stays open and running while the input reads, since both live to the end
    // of this block.
    COxaSession input;
    input.CreateAIChannel(c.loopbackInput, -10, 10, OxaAIChannelInputModeSingleEnded);
    input.ConfigureTimingForSimpleIO();
    input.Start();
    std::uint16_t echoed = 0;
    COxaAnalogRawReader(input.GetDataStream()).ReadSingleScan(&echoed);
    // Compares raw codes, so the case must name an input whose two-byte coding gives back the code
    // that was written.
    EXPECT_EQ(echoed, c.loopbackCode);
  }
}

}  // namespace conformance
