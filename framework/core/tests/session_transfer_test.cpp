/*
 * Moves samples through the client reader and writer classes and compares them with what the
 * scripted driver generated or received. A session is bound, configured and started first; readers
 * and writers then work on its data stream, either blocking or by queued requests that complete on
 * the driver's worker thread. Tests call WaitUntilIdle before they look at the events or buffers
 * of queued requests. Scans are numbered across calls, so a read continues where the previous one
 * stopped and the expected values depend on the order of the reads.
 */
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include <oxadaq/OxaReaders.h>
#include <oxadaq/OxaWriters.h>

#include "session_fixture.h"

namespace session_test {
namespace {

using objects_test::TestSample;
using objects_test::TestScale;
using objects_test::TestUnscale;

// `data` is kept as a bare pointer: a buffer after a success, the error code, read with
// OxaEventCode, after a failure. For a scaled read the buffer is released after the callback, so a
// test may compare the pointer but not read through it.
struct Event {
  int event;
  void* data;
};

// Records what reaches a client listener; `during` runs inside the callback.
class Recorder : public IOxaEventListener {
 public:
  // Runs on the worker thread while the test thread may call Events. The lock is dropped before
  // `during` runs: the mutex is not recursive, so a callback that came back to Events or OnEvent
  // would otherwise lock up.
  void OnEvent(int event, void* data) override {
    {
      const std::lock_guard lock(m_lock);
      m_events.push_back({event, data});
    }
    if (during) during(event, data);
  }
  std::vector<Event> Events() const {
    const std::lock_guard lock(m_lock);
    return m_events;
  }
  // Set it before a request is queued, since OnEvent reads it without the lock.
  std::function<void(int, void*)> during;

 private:
  mutable std::mutex m_lock;
  std::vector<Event> m_events;
};

// A running two-channel session on analog input (16-bit on device 0, 32-bit on device 1) or
// analog output.
class TransferTest : public SessionTest {
 protected:
  // Device and kind are not taken from the resource string, so the caller must pass the pair that
  // matches it to get the subsystem the session reserved. Call it once per test, as a binding can
  // be configured once.
  CTestDriverSession* Run(const char* resource, int device, int kind) {
    if (kind == OxaSubsystemKindAI) {
      session.CreateAIChannel(resource, 0, 1, OxaAIChannelInputModeSingleEnded);
    } else {
      session.CreateAOChannel(resource);
    }
    session.ConfigureTimingForBufferedIO(64, OxaTimingClockSourceInternal, 1000.0, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
    session.Start();
    return Subsystem(device, kind);
  }
  COxaDataStream* Stream() { return session.GetDataStream(); }

  COxaSession session;
};

// Samples are interleaved scan by scan: Expected(3, 1, false) gives scan 3 of channel 0, then scan
// 3 of channel 1.
template <typename Sample>
std::vector<Sample> Expected(int64_t firstScan, int scans, bool wide) {
  std::vector<Sample> samples;
  for (int64_t s = firstScan; s < firstScan + scans; ++s)
    for (int channel = 0; channel < 2; ++channel) samples.push_back(static_cast<Sample>(TestSample(s, channel, wide)));
  return samples;
}

// The three reader classes share one test body and run on the same analog input resource, so they
// must agree in data, refusals and events.
template <typename Reader>
class RawReaderTest : public TransferTest {};
using RawReaders = ::testing::Types<COxaAnalogRawReader, COxaDigitalReader, COxaCounterReader>;
TYPED_TEST_SUITE(RawReaderTest, RawReaders);

TYPED_TEST(RawReaderTest, ReadsAndForwardsCompletions) {
  CTestDriverSession* subsystem = this->Run("objtest://dev0/ai0:1", 0, OxaSubsystemKindAI);
  TypeParam reader(this->Stream());
  std::vector<uint16_t> buffer(6);
  reader.ReadMultipleScans(3, buffer.data());
  EXPECT_EQ(buffer, Expected<uint16_t>(0, 3, false));
  reader.ReadSingleScan(buffer.data());
  EXPECT_EQ(std::vector<uint16_t>(buffer.begin(), buffer.begin() + 2), Expected<uint16_t>(3, 1, false));
  uint32_t wide[2];
  EXPECT_EQ(CodeOf([&] { reader.ReadSingleScan(wide); }), OXADAQ_ERR_DATA_TYPE);
  EXPECT_EQ(CodeOf([&] { reader.ReadMultipleScansAsync(1, wide); }), OXADAQ_ERR_DATA_TYPE);

  // No listener: completes silently.
  reader.ReadMultipleScansAsync(3, buffer.data());
  subsystem->WaitUntilIdle();
  // The blocking reads took scans 0 to 2 and scan 3, and the two refused calls took none, so the
  // queued read starts at scan 4.
  EXPECT_EQ(buffer, Expected<uint16_t>(4, 3, false));

  Recorder recorder;
  reader.AddEventListener(&recorder);
  reader.ReadSingleScanAsync(buffer.data());
  subsystem->WaitUntilIdle();
  // The request is accepted and fails on completion, so the error reaches the client as an event
  // and not as a raised code. It is armed after the first request is done, so that it hits the
  // second.
  subsystem->FailNext(Op::Completion, OXADAQ_ERR_OVERRUN);
  reader.ReadMultipleScansAsync(2, buffer.data());
  subsystem->WaitUntilIdle();
  const std::vector<Event> events = recorder.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, OxaEventTransferDone);
  EXPECT_EQ(events[0].data, buffer.data());  // the client's own buffer
  EXPECT_EQ(events[1].event, OxaEventWorkerFailed);
  EXPECT_EQ(OxaEventCode(events[1].data), OXADAQ_ERR_OVERRUN);

  // Null takes the recorder off, so the next completion leaves its count at 2.
  reader.AddEventListener(nullptr);
  reader.ReadMultipleScansAsync(1, buffer.data());
  subsystem->WaitUntilIdle();
  EXPECT_EQ(recorder.Events().size(), 2u);
}

template <typename Writer>
class RawWriterTest : public TransferTest {};
using RawWriters = ::testing::Types<COxaAnalogRawWriter, COxaDigitalWriter, COxaCounterWriter>;
TYPED_TEST_SUITE(RawWriterTest, RawWriters);

TYPED_TEST(RawWriterTest, WritesAndForwardsCompletions) {
  CTestDriverSession* subsystem = this->Run("objtest://dev0/ao0:1", 0, OxaSubsystemKindAO);
  TypeParam writer(this->Stream());
  std::vector<uint16_t> data{1, 2, 3, 4};
  writer.WriteMultipleScans(2, data.data());
  writer.WriteSingleScan(data.data());
  Recorder recorder;
  writer.AddEventListener(&recorder);
  writer.WriteMultipleScansAsync(2, data.data());
  subsystem->WaitUntilIdle();
  // The blocking writes give 1 2 3 4 and 1 2, the queued one 1 2 3 4, in the order of the calls.
  EXPECT_EQ(subsystem->Written(), (std::vector<uint32_t>{1, 2, 3, 4, 1, 2, 1, 2, 3, 4}));
  const std::vector<Event> events = recorder.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, OxaEventTransferDone);
  EXPECT_EQ(events[0].data, data.data());
  uint32_t wide[2] = {};
  EXPECT_EQ(CodeOf([&] { writer.WriteSingleScanAsync(wide); }), OXADAQ_ERR_DATA_TYPE);
}

TEST_F(TransferTest, ScaledReadsConvertAtTheSampleWidth) {
  struct Case {
    const char* resource;
    int device;
    bool wide;
  };
  for (const Case& c : {Case{"objtest://dev0/ai0:1", 0, false}, Case{"objtest://dev1/ai0:1", 1, true}}) {
    SCOPED_TRACE(c.resource);
    // Each row binds to another device, so it has its own session and leaves the fixture's
    // unbound.
    COxaSession own;
    own.CreateAIChannel(c.resource, 0, 1, OxaAIChannelInputModeSingleEnded);
    own.ConfigureTimingForSimpleIO();
    own.Start();
    CTestDriverSession* subsystem = Subsystem(c.device, OxaSubsystemKindAI);
    COxaAnalogScaledReader reader(own.GetDataStream());
    std::vector<double> sync(4);
    reader.ReadMultipleScans(2, sync.data());
    std::vector<double> single(2);
    reader.ReadSingleScan(single.data());

    std::vector<double> async(6, 0.0);
    std::vector<double> seen;
    Recorder recorder;
    recorder.during = [&](int, void*) { seen = async; };  // converted before the client hears of it
    reader.AddEventListener(&recorder);
    reader.ReadMultipleScansAsync(3, async.data());
    subsystem->WaitUntilIdle();

    // Six scans of two values are consumed in order: 0 and 1 by the blocking read, 2 by the single
    // read, 3 to 5 by the queued one. Of the 12 expected values `seen` must equal the last six.
    std::vector<double> expected;
    for (uint32_t raw : Expected<uint32_t>(0, 3, c.wide)) expected.push_back(TestScale(raw));
    EXPECT_EQ(sync, std::vector<double>(expected.begin(), expected.begin() + 4));
    EXPECT_EQ(single, std::vector<double>(expected.begin() + 4, expected.begin() + 6));
    for (uint32_t raw : Expected<uint32_t>(3, 3, c.wide)) expected.push_back(TestScale(raw));
    EXPECT_EQ(seen, std::vector<double>(expected.begin() + 6, expected.end()));
    const std::vector<Event> events = recorder.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, OxaEventTransferDone);
    EXPECT_NE(events[0].data, async.data());  // the raw buffer, released afterwards
    for (const objects_test::Call& call : subsystem->CallsOf(Op::ConvertRawToScaled)) EXPECT_EQ(call.width, c.wide ? 4 : 2);
    own.Stop();
  }
}

// The temporary raw buffers are released on every path; the sanitizers see any that is not.
TEST_F(TransferTest, ScaledCompletionsReleaseTheirBuffers) {
  CTestDriverSession* subsystem = Run("objtest://dev0/ai0:1", 0, OxaSubsystemKindAI);
  COxaAnalogScaledReader reader(Stream());
  std::vector<double> scans(8);
  reader.ReadMultipleScansAsync(4, scans.data());  // no client listener
  subsystem->WaitUntilIdle();
  EXPECT_EQ(scans[0], TestScale(TestSample(0, 0, false)));

  Recorder recorder;
  reader.AddEventListener(&recorder);
  subsystem->FailNext(Op::Completion, OXADAQ_ERR_OVERRUN);
  reader.ReadMultipleScansAsync(4, scans.data());
  subsystem->WaitUntilIdle();
  // Here the raw samples arrive and their conversion fails, a different path from the failed
  // transfer above, on which the raw buffer must be released as well.
  subsystem->FailNext(Op::ConvertRawToScaled, OXADAQ_ERR_UNIT_CONVERSION);
  reader.ReadMultipleScansAsync(4, scans.data());
  subsystem->WaitUntilIdle();
  const std::vector<Event> events = recorder.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, OxaEventWorkerFailed);
  EXPECT_EQ(OxaEventCode(events[0].data), OXADAQ_ERR_OVERRUN);
  EXPECT_EQ(events[1].event, OxaEventWorkerFailed);  // not garbage reported as done
  EXPECT_EQ(OxaEventCode(events[1].data), OXADAQ_ERR_UNIT_CONVERSION);
}

TEST_F(TransferTest, ScaledWritesReleaseTheirBuffers) {
  CTestDriverSession* subsystem = Run("objtest://dev0/ao0:1", 0, OxaSubsystemKindAO);
  COxaAnalogScaledWriter writer(Stream());
  std::vector<double> data{-100.0, -99.5, 0.0, 27.5};
  writer.WriteMultipleScans(2, data.data());
  writer.WriteSingleScanAsync(data.data());  // no client listener
  subsystem->WaitUntilIdle();
  Recorder recorder;
  writer.AddEventListener(&recorder);
  writer.WriteMultipleScansAsync(2, data.data());
  subsystem->WaitUntilIdle();
  subsystem->FailNext(Op::Completion, OXADAQ_ERR_UNDERRUN);
  writer.WriteSingleScanAsync(data.data());
  subsystem->WaitUntilIdle();
  std::vector<uint32_t> expected;
  // The indices follow the calls: four for the blocking write, two for the first queued one, four
  // for the second. The last request adds nothing, since its transfer fails on completion.
  for (int i : {0, 1, 2, 3, 0, 1, 0, 1, 2, 3}) expected.push_back(TestUnscale(data[static_cast<size_t>(i)]));
  EXPECT_EQ(subsystem->Written(), expected);
  const std::vector<Event> events = recorder.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, OxaEventTransferDone);
  EXPECT_EQ(events[1].event, OxaEventWorkerFailed);
}

// A listener may queue its next read from inside its callback, on the worker thread.
TEST_F(TransferTest, AListenerQueuesTheNextReadFromItsCallback) {
  CTestDriverSession* subsystem = Run("objtest://dev0/ai0:1", 0, OxaSubsystemKindAI);
  constexpr int kReads = 5;
  std::vector<double> scaled(2);
  std::vector<uint16_t> raw(2);
  COxaAnalogScaledReader scaledReader(Stream());
  COxaAnalogRawReader rawReader(Stream());
  Recorder scaledListener;
  Recorder rawListener;
  int scaledDone = 0;
  int rawDone = 0;
  std::vector<double> values;
  scaledListener.during = [&](int event, void*) {
    ASSERT_EQ(event, OxaEventTransferDone);
    // Copied out before the next read is queued, because that read overwrites the same buffer.
    values.push_back(scaled[0]);
    // Counts up first, so completions 1 to 4 queue another read and the fifth ends the chain.
    if (++scaledDone < kReads) scaledReader.ReadSingleScanAsync(scaled.data());
  };
  rawListener.during = [&](int, void*) {
    if (++rawDone < kReads) rawReader.ReadSingleScanAsync(raw.data());
  };
  scaledReader.AddEventListener(&scaledListener);
  rawReader.AddEventListener(&rawListener);
  scaledReader.ReadSingleScanAsync(scaled.data());
  // The wait has to cover reads queued from callbacks as well. The raw chain starts after it and
  // so takes no scans from the scaled one, whose values must be scans 0 to 4.
  subsystem->WaitUntilIdle();
  rawReader.ReadSingleScanAsync(raw.data());
  subsystem->WaitUntilIdle();
  EXPECT_EQ(scaledDone, kReads);
  EXPECT_EQ(rawDone, kReads);
  ASSERT_EQ(values.size(), static_cast<size_t>(kReads));
  for (int i = 0; i < kReads; ++i) EXPECT_EQ(values[static_cast<size_t>(i)], TestScale(TestSample(i, 0, false)));
  session.Stop();
  session.CleanUp();
}

}  // namespace
}  // namespace session_test
