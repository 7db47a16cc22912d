// The data stream bound to the test driver: raw and scaled transfers both ways, synchronous and
// with listeners, and the driver's failures as the caller sees them.
#include <gtest/gtest.h>

#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include <oxadaq/OxaException.h>
#include <oxadaq/OxaSessionImpl.h>

#include "objects_test_driver.h"

using namespace OxaDaq;
using objects_test::Call;
using objects_test::CTestDriver;
using objects_test::CTestDriverSession;
using objects_test::Op;
using objects_test::TestSample;
using objects_test::TestScale;
using objects_test::TestUnscale;

namespace {

// Returns the code carried by a thrown COxaException, or 0 when the operation returns normally.
// Any other exception type passes through to the test framework and fails the test.
int ErrorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const COxaException& e) {
    return e.GetError();
  }
  return 0;
}

// Records completion events; optionally takes ownership of the raw buffer of scaled transfers,
// as the scaled readers and writers do, keeping a copy of its samples.
class WaitingListener : public IOxaEventListener {
 public:
  // data is kept exactly as delivered. After a completed raw transfer it is the caller's buffer,
  // after a failure it holds the error code and is read with OxaEventCode, and once OnEvent has
  // freed an owned buffer it may only be compared, never dereferenced.
  struct Event {
    int event;
    void* data;
  };

  // Zero leaves the delivered buffer alone. Any other value must be the size of the raw block,
  // since OnEvent copies that many bytes out of it before freeing it.
  explicit WaitingListener(size_t ownedBytes = 0) : m_ownedBytes(ownedBytes) {}

  void OnEvent(int event, void* data) override {
    std::vector<unsigned char> copy;
    // The event type is tested first because a failure event carries an error code in data, which
    // must be neither copied from nor freed.
    if (event == OxaEventTransferDone && m_ownedBytes != 0) {
      const auto* bytes = static_cast<const unsigned char*>(data);
      copy.assign(bytes, bytes + m_ownedBytes);
      std::free(data);
    }
    // Copying and freeing happen before the lock is taken. Event and samples are then published
    // under one lock, so a thread woken by WaitFor also finds the samples that Raw returns.
    const std::lock_guard lock(m_lock);
    m_events.push_back({event, data});
    if (!copy.empty()) m_raw = std::move(copy);
    m_changed.notify_all();
  }

  // Blocks until at least count events have arrived and returns a copy of all of them, which may
  // be more than count. There is no timeout, so a missing event hangs the test. A count of 0
  // returns at once and serves as a snapshot.
  std::vector<Event> WaitFor(size_t count) {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return m_events.size() >= count; });
    return m_events;
  }

  // Reinterprets the saved bytes as samples of type T, so T must match the transfer's width: 36
  // bytes give 18 values as uint16_t but 9 as uint32_t. Call it after WaitFor has seen the
  // completion.
  template <typename T>
  std::vector<T> Raw() const {
    const std::lock_guard lock(m_lock);
    std::vector<T> values(m_raw.size() / sizeof(T));
    std::memcpy(values.data(), m_raw.data(), values.size() * sizeof(T));
    return values;
  }

 private:
  const size_t m_ownedBytes;
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Event> m_events;
  std::vector<unsigned char> m_raw;
};

// Each test gets a fresh driver and session, so sample numbering starts at scan 0 and no subsystem
// is reserved. The session is declared after the driver and is therefore destroyed first, while
// the driver sessions it points to still exist.
class StreamTest : public ::testing::Test {
 protected:
  // Binds the session to one subsystem of the driver and configures it, as the session does.
  CTestDriverSession* Bind(int device, int kind, int32_t scanSize) {
    // Device and kind must be in the session before AcquireSubsystem, which works out the
    // requested subsystem from them.
    m_session.device = m_driver.GetDevice(0, device);
    m_session.kind = kind;
    IOxaDaqDriverSession* driverSession = nullptr;
    EXPECT_EQ(m_driver.AcquireSubsystem(&m_session, &driverSession), OXADAQ_SUCCESS);
    objects_test::BindForTest(m_session, m_session.device, driverSession, kind, scanSize);
    // Configure moves the driver session out of idle, without which it refuses transfers, and
    // writes the sample size into the stream.
    EXPECT_EQ(driverSession->Configure(&m_session), 0);
    // This is the same object as driverSession, returned by its concrete type so that tests can
    // script failures and read the call record.
    return m_driver.SubsystemOf(device, kind);
  }

  COxaDataStream& Stream() { return m_session.dataStream; }

  CTestDriver m_driver;
  COxaSessionImpl m_session;
};

// Lists samples in buffer order, all channels of one scan before the next scan. With firstScan 4,
// two scans of two channels and narrow samples the result is 149, 152, 186, 189.
template <typename T>
std::vector<T> Expected(int64_t firstScan, int32_t scans, int32_t scanSize, bool wide) {
  std::vector<T> values;
  for (int64_t scan = firstScan; scan < firstScan + scans; ++scan)
    for (int channel = 0; channel < scanSize; ++channel) values.push_back(static_cast<T>(TestSample(scan, channel, wide)));
  return values;
}

// Bind is not called here, so the session's stream is seen as constructed, without a driver
// session.
TEST_F(StreamTest, NewStreamHasItsDefaultsAndRefusesTransfersUnbound) {
  COxaDataStream& stream = Stream();
  EXPECT_EQ(stream.GetScanSize(), 1);
  EXPECT_EQ(stream.GetSampleSize(), 2);
  EXPECT_EQ(stream.GetNumberOfScans(), 2048);
  EXPECT_EQ(stream.GetNumberOfFrames(), 4);
  EXPECT_EQ(stream.GetRegenerate(), 0);
  EXPECT_EQ(stream.GetOverUnderRun(), 0);
  EXPECT_EQ(stream.GetCurrentScan(), 0);
  EXPECT_EQ(stream.GetAvailableScans(), 0);
  EXPECT_EQ(stream.GetTotalScans(), 0);
  EXPECT_EQ(stream.GetRelativeTo(), 0);
  EXPECT_EQ(stream.GetImpl()->offset, 0);
  EXPECT_EQ(stream.GetImpl()->driverSession, nullptr);
  EXPECT_FALSE(stream.IsStreamActive());

  uint16_t narrow[4] = {};
  uint32_t wide[4] = {};
  double scaled[4] = {};
  // The width is judged before the binding: a fresh stream has 2-byte samples.
  EXPECT_EQ(ErrorOf([&] { stream.ReadRawData(1, wide, nullptr); }), OXADAQ_ERR_DATA_TYPE);
  EXPECT_EQ(ErrorOf([&] { stream.WriteRawData(1, wide, nullptr); }), OXADAQ_ERR_DATA_TYPE);
  // With 2-byte buffers the width check passes and the missing driver session is what gets
  // reported.
  EXPECT_EQ(ErrorOf([&] { stream.ReadRawData(1, narrow, nullptr); }), OXADAQ_ERR_DRIVER_NOT_FOUND);
  EXPECT_EQ(ErrorOf([&] { stream.WriteRawData(1, narrow, nullptr); }), OXADAQ_ERR_DRIVER_NOT_FOUND);
  // Scaled calls take doubles, so there is no caller's width to reject and the missing binding is
  // the error.
  EXPECT_EQ(ErrorOf([&] { stream.ReadScaledData(1, scaled, nullptr); }), OXADAQ_ERR_DRIVER_NOT_FOUND);
  EXPECT_EQ(ErrorOf([&] { stream.WriteScaledData(1, scaled, nullptr); }), OXADAQ_ERR_DRIVER_NOT_FOUND);
}

// Values such as -3 scans or zero are accepted here and come back unchanged. A bad scan size is
// refused later, when a scaled transfer has to use it, as UnusableSizesAreRefusedBeforeThePlugIn
// shows.
TEST_F(StreamTest, SettersStoreWithoutTesting) {
  COxaDataStream& stream = Stream();
  stream.SetScanSize(-3);
  stream.SetNumberOfScans(0);
  stream.SetNumberOfFrames(INT32_MAX);
  stream.SetRegenerate(1);
  stream.SetOverUnderRun(-1);
  stream.SetOffset(77);
  stream.SetRelativeTo(2);
  EXPECT_EQ(stream.GetScanSize(), -3);
  EXPECT_EQ(stream.GetNumberOfScans(), 0);
  EXPECT_EQ(stream.GetNumberOfFrames(), INT32_MAX);
  EXPECT_EQ(stream.GetRegenerate(), 1);
  EXPECT_EQ(stream.GetOverUnderRun(), -1);
  EXPECT_EQ(stream.GetImpl()->offset, 77);
  EXPECT_EQ(stream.GetRelativeTo(), 2);
  EXPECT_EQ(stream.GetCurrentScan(), 0);
}

TEST_F(StreamTest, RawWidthMustMatchTheSampleSizeThePlugInSet) {
  CTestDriverSession* plugin = Bind(1, OxaSubsystemKindAI, 2);  // 18-bit: 4-byte samples
  EXPECT_EQ(Stream().GetSampleSize(), 4);
  uint16_t narrow[2] = {};
  EXPECT_EQ(ErrorOf([&] { Stream().ReadRawData(1, narrow, nullptr); }), OXADAQ_ERR_DATA_TYPE);
  EXPECT_EQ(ErrorOf([&] { Stream().WriteRawData(1, narrow, nullptr); }), OXADAQ_ERR_DATA_TYPE);
  // The error code alone would not prove where the refusal came from, because the test driver
  // answers a wrong width with the same code. It records a call before checking it, so an empty
  // record shows that the stream refused first.
  EXPECT_TRUE(plugin->CallsOf(Op::ReadMultipleScans).empty());
  EXPECT_TRUE(plugin->CallsOf(Op::WriteMultipleScans).empty());

  uint32_t wide[2] = {};
  Stream().ReadRawData(1, wide, nullptr);
  const std::vector<Call> reads = plugin->CallsOf(Op::ReadMultipleScans);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].buffer, wide);  // the caller's buffer, not a copy
  EXPECT_EQ(reads[0].width, 4);
  EXPECT_EQ(reads[0].listener, nullptr);
}

// One parameter row: the device to bind and the number of channels per scan. Device 0 has 16-bit
// analog input in 2-byte samples, device 1 has 18-bit input in 4-byte samples, so the rows cover
// both overloads.
struct ChannelList {
  int device;
  int32_t scanSize;
};

class StreamChannelsTest : public StreamTest, public ::testing::WithParamInterface<ChannelList> {};

// A small channel list and the device's whole analog-input list, on 2- and 4-byte samples.
INSTANTIATE_TEST_SUITE_P(Lists, StreamChannelsTest, ::testing::Values(ChannelList{0, 1}, ChannelList{0, 3}, ChannelList{0, 16}, ChannelList{1, 4}),
                         [](const auto& info) { return "dev" + std::to_string(info.param.device) + "_" + std::to_string(info.param.scanSize); });

// Reads a known pattern and writes the same buffer back, so what the driver received can be
// compared with what it delivered.
TEST_P(StreamChannelsTest, RawDataMovesBothWaysSynchronously) {
  const auto [device, scanSize] = GetParam();
  CTestDriverSession* plugin = Bind(device, OxaSubsystemKindAI, scanSize);
  const bool wide = Stream().GetSampleSize() == 4;
  constexpr int32_t scans = 5;
  std::vector<uint16_t> narrow(scans * scanSize);
  std::vector<uint32_t> broad(scans * scanSize);
  if (wide) {
    Stream().ReadRawData(scans, broad.data(), nullptr);
    EXPECT_EQ(broad, Expected<uint32_t>(0, scans, scanSize, true));
    Stream().WriteRawData(scans, broad.data(), nullptr);
    EXPECT_EQ(plugin->Written(), broad);
  } else {
    Stream().ReadRawData(scans, narrow.data(), nullptr);
    EXPECT_EQ(narrow, Expected<uint16_t>(0, scans, scanSize, false));
    Stream().WriteRawData(scans, narrow.data(), nullptr);
    // The driver keeps every written sample as 32 bits, so the narrow buffer is widened before the
    // comparison.
    EXPECT_EQ(plugin->Written(), std::vector<uint32_t>(narrow.begin(), narrow.end()));
  }
  // The total counts scans in both directions: 5 read plus 5 written make 10.
  EXPECT_EQ(Stream().GetTotalScans(), 2 * scans);
}

TEST_P(StreamChannelsTest, ScaledDataMovesBothWaysSynchronously) {
  const auto [device, scanSize] = GetParam();
  CTestDriverSession* plugin = Bind(device, OxaSubsystemKindAI, scanSize);
  const bool wide = Stream().GetSampleSize() == 4;
  constexpr int32_t scans = 10;
  std::vector<double> values(scans * scanSize);
  Stream().ReadScaledData(scans, values.data(), nullptr);
  std::vector<double> expected;
  // Raw code 1, the first sample of scan 0, becomes 1 * 0.5 - 100 = -99.5 on a narrow device. The
  // results are multiples of one half, which a double holds exactly, so the vectors can be
  // compared for equality.
  for (uint32_t raw : Expected<uint32_t>(0, scans, scanSize, wide)) expected.push_back(TestScale(raw));
  EXPECT_EQ(values, expected);

  const std::vector<Call> reads = plugin->CallsOf(Op::ReadMultipleScans);
  const std::vector<Call> converts = plugin->CallsOf(Op::ConvertRawToScaled);
  ASSERT_EQ(reads.size(), 1u);
  ASSERT_EQ(converts.size(), 1u);
  EXPECT_EQ(reads[0].width, wide ? 4 : 2);
  EXPECT_EQ(reads[0].scans, scans);
  EXPECT_EQ(converts[0].buffer, reads[0].buffer);  // converts the very buffer it read into
  EXPECT_EQ(converts[0].scans, scans);
  EXPECT_EQ(converts[0].scanSize, scanSize);

  std::vector<double> out;
  // The values are multiples of one half and stay above -100, so each maps to an exact,
  // non-negative code: -20.0 gives 160 and -18.5 gives 163. The largest, 218.5 with 16 channels,
  // gives 637 and still fits 16 bits.
  for (int i = 0; i < scans * scanSize; ++i) out.push_back(i * 1.5 - 20.0);
  Stream().WriteScaledData(scans, out.data(), nullptr);
  std::vector<uint32_t> codes;
  for (double value : out) codes.push_back(wide ? TestUnscale(value) : static_cast<uint16_t>(TestUnscale(value)));
  EXPECT_EQ(plugin->Written(), codes);
  EXPECT_EQ(plugin->CallsOf(Op::WriteMultipleScans).at(0).width, wide ? 4 : 2);
}

TEST_P(StreamChannelsTest, AsynchronousRawTransfersCompleteOnceWithTheCallersBuffer) {
  const auto [device, scanSize] = GetParam();
  CTestDriverSession* plugin = Bind(device, OxaSubsystemKindAI, scanSize);
  const bool wide = Stream().GetSampleSize() == 4;
  constexpr int32_t scans = 7;
  std::vector<uint16_t> narrow(scans * scanSize);
  std::vector<uint32_t> broad(scans * scanSize);
  // Kept as an untyped pointer to compare with the event's data, whichever width was used.
  void* buffer = wide ? static_cast<void*>(broad.data()) : static_cast<void*>(narrow.data());
  WaitingListener reader, writer;
  if (wide)
    Stream().ReadRawData(scans, broad.data(), &reader);
  else
    Stream().ReadRawData(scans, narrow.data(), &reader);
  const auto read = reader.WaitFor(1);
  // WaitFor returns as soon as the listener has stored its event, while the worker may still be
  // inside the callbacks. Waiting for idle gives an extra event the time to show up, though the
  // size check below uses the earlier copy.
  plugin->WaitUntilIdle();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].event, OxaEventTransferDone);
  EXPECT_EQ(read[0].data, buffer);
  if (wide)
    EXPECT_EQ(broad, Expected<uint32_t>(0, scans, scanSize, true));
  else
    EXPECT_EQ(narrow, Expected<uint16_t>(0, scans, scanSize, false));
  EXPECT_EQ(Stream().GetTotalScans(), scans);
  // The driver publishes the size of the latest transfer as the available count, so after one read
  // it equals the total.
  EXPECT_EQ(Stream().GetAvailableScans(), scans);

  if (wide)
    Stream().WriteRawData(scans, broad.data(), &writer);
  else
    Stream().WriteRawData(scans, narrow.data(), &writer);
  const auto written = writer.WaitFor(1);
  plugin->WaitUntilIdle();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].data, buffer);
  EXPECT_EQ(plugin->Written().size(), static_cast<size_t>(scans * scanSize));
  EXPECT_EQ(Stream().GetTotalScans(), 2 * scans);
  // The count is taken again after the write, to show that the write's completion did not also
  // reach the reader's listener.
  EXPECT_EQ(reader.WaitFor(1).size(), 1u);  // still exactly one event
}

TEST_P(StreamChannelsTest, AsynchronousScaledTransfersHandTheRawBufferToTheListener) {
  const auto [device, scanSize] = GetParam();
  CTestDriverSession* plugin = Bind(device, OxaSubsystemKindAI, scanSize);
  const bool wide = Stream().GetSampleSize() == 4;
  constexpr int32_t scans = 6;
  // For device 0 with 3 channels this is 6 * 3 * 2 = 36 bytes, for device 1 with 4 channels 6 * 4
  // * 4 = 96. The listeners copy exactly this much before freeing.
  const size_t rawBytes = static_cast<size_t>(scans * scanSize) * (wide ? 4 : 2);

  // The read leaves the caller's doubles alone: the raw samples reach the listener, which frees them.
  std::vector<double> values(scans * scanSize, -1.0);
  WaitingListener reader(rawBytes);
  Stream().ReadScaledData(scans, values.data(), &reader);
  const auto read = reader.WaitFor(1);
  plugin->WaitUntilIdle();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].event, OxaEventTransferDone);
  EXPECT_NE(read[0].data, static_cast<void*>(values.data()));
  if (wide)
    EXPECT_EQ(reader.Raw<uint32_t>(), Expected<uint32_t>(0, scans, scanSize, true));
  else
    EXPECT_EQ(reader.Raw<uint16_t>(), Expected<uint16_t>(0, scans, scanSize, false));
  EXPECT_EQ(values, std::vector<double>(scans * scanSize, -1.0));
  // With a listener, neither the stream nor the driver scales the samples; that is left to whoever
  // receives the raw buffer.
  EXPECT_TRUE(plugin->CallsOf(Op::ConvertRawToScaled).empty());

  // The write converts first; the listener receives (and frees) what the plug-in wrote from.
  std::vector<double> out(scans * scanSize);
  // Steps of one half map to consecutive codes, 200, 201, 202 and so on, so a lost or swapped
  // sample would show.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<double>(i) * 0.5;
  WaitingListener writer(rawBytes);
  Stream().WriteScaledData(scans, out.data(), &writer);
  const auto written = writer.WaitFor(1);
  plugin->WaitUntilIdle();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].event, OxaEventTransferDone);
  std::vector<uint32_t> codes;
  for (double value : out) codes.push_back(wide ? TestUnscale(value) : static_cast<uint16_t>(TestUnscale(value)));
  EXPECT_EQ(plugin->Written(), codes);
}

TEST_F(StreamTest, AFailedAsynchronousTransferReachesTheListenerAndTheSession) {
  // Three channels of 2-byte samples make 3 * 3 * 2 = 18 bytes for three scans, the size given to
  // the scaled listeners below.
  CTestDriverSession* plugin = Bind(0, OxaSubsystemKindAI, 3);
  WaitingListener sessionListener;
  m_session.AddEventListener(&sessionListener);

  // Scaled: the raw buffer is not in the event; the core releases it (the sanitizer checks).
  std::vector<double> values(9);
  WaitingListener scaled(18);
  // Failing the completion rather than the read lets the request be accepted, so the call returns
  // normally and the error arrives from the worker thread as an event.
  plugin->FailNext(Op::Completion, OXADAQ_ERR_OVERRUN);
  Stream().ReadScaledData(3, values.data(), &scaled);
  const auto failed = scaled.WaitFor(1);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].event, OxaEventWorkerFailed);
  EXPECT_EQ(OxaEventCode(failed[0].data), OXADAQ_ERR_OVERRUN);

  std::vector<double> out(9, 1.0);
  WaitingListener scaledWriter(18);
  plugin->FailNext(Op::Completion, OXADAQ_ERR_UNDERRUN);
  Stream().WriteScaledData(3, out.data(), &scaledWriter);
  EXPECT_EQ(OxaEventCode(scaledWriter.WaitFor(1)[0].data), OXADAQ_ERR_UNDERRUN);

  uint16_t raw[9];
  WaitingListener rawReader;
  plugin->FailNext(Op::Completion, OXADAQ_ERR_TIMEOUT);
  Stream().ReadRawData(3, raw, &rawReader);
  EXPECT_EQ(OxaEventCode(rawReader.WaitFor(1)[0].data), OXADAQ_ERR_TIMEOUT);

  // The driver notifies the session after the transfer's own listener, so the third session event
  // may still be on its way here and has to be waited for.
  const auto heard = sessionListener.WaitFor(3);
  // The worker must have left the callbacks before the listeners on this stack go out of scope.
  plugin->WaitUntilIdle();
  ASSERT_EQ(heard.size(), 3u);
  for (const auto& event : heard) EXPECT_EQ(event.event, OxaEventWorkerFailed);
  EXPECT_EQ(OxaEventCode(heard[2].data), OXADAQ_ERR_TIMEOUT);
}

TEST_F(StreamTest, AListenerMayStartTheNextReadFromItsCallback) {
  CTestDriverSession* plugin = Bind(0, OxaSubsystemKindAI, 2);
  struct Rearming : WaitingListener {
    COxaDataStream* stream = nullptr;
    uint16_t buffer[4] = {};
    int remaining = 3;
    void OnEvent(int event, void* data) override {
      // The counter goes 3, 2, 1, 0, so the callback starts two more reads and the test's own read
      // makes three. After that first call only the worker thread touches the counter. The nested
      // call takes the driver's lock, which works because listeners are called without it.
      if (--remaining > 0) stream->ReadRawData(2, buffer, this);
      // The event is stored last, so when the test sees three events, every read has already been
      // queued and carried out.
      WaitingListener::OnEvent(event, data);
    }
  } listener;
  listener.stream = &Stream();
  Stream().ReadRawData(2, listener.buffer, &listener);
  EXPECT_EQ(listener.WaitFor(3).size(), 3u);
  plugin->WaitUntilIdle();
  EXPECT_EQ(Stream().GetTotalScans(), 6);
  const std::vector<uint16_t> last(listener.buffer, listener.buffer + 4);
  // Each read overwrites the same buffer, so it ends with the third read's scans 4 and 5: 149,
  // 152, 186, 189.
  EXPECT_EQ(last, Expected<uint16_t>(4, 2, 2, false));
}

// Each row scripts one failure; the caller sees the plug-in's code unchanged, also one outside
// the table, and the stream's settings stay as they were.
TEST_F(StreamTest, DriverFailuresReachTheCallerUnchanged) {
  // Analog output on device 0 has 12-bit resolution and therefore 2-byte samples, matching the
  // uint16_t buffer used by the raw rows.
  CTestDriverSession* plugin = Bind(0, OxaSubsystemKindAO, 2);
  enum Transfer { RawRead, RawWrite, ScaledRead, ScaledWrite, AsyncRawRead, AsyncScaledRead, AsyncScaledWrite };
  const struct {
    Op op;
    int code;
    Transfer transfer;
  } rows[] = {
      {Op::ReadMultipleScans, OXADAQ_ERR_TIMEOUT, RawRead},
      {Op::ReadMultipleScans, OXADAQ_ERR_OVERRUN, ScaledRead},
      {Op::WriteMultipleScans, OXADAQ_ERR_UNDERRUN, RawWrite},
      {Op::WriteMultipleScans, OXADAQ_ERR_INVALID_STATE, ScaledWrite},
      {Op::ConvertRawToScaled, OXADAQ_ERR_PLUGIN, ScaledRead},
      {Op::ConvertScaledToRaw, OXADAQ_ERR_PLUGIN, ScaledWrite},
      {Op::ConvertScaledToRaw, OXADAQ_ERR_OUT_OF_RANGE, AsyncScaledWrite},
      {Op::ReadMultipleScans, OXADAQ_ERR_INVALID_STATE, AsyncRawRead},
      {Op::ReadMultipleScans, OXADAQ_ERR_SUBSYSTEM_IN_USE, AsyncScaledRead},
      {Op::WriteMultipleScans, OXADAQ_ERR_BUFFER, AsyncScaledWrite},
      {Op::ReadMultipleScans, 0x12345, RawRead},
  };
  uint16_t raw[4] = {};
  double scaled[4] = {1.0, 2.0, 3.0, 4.0};
  WaitingListener listener;
  for (const auto& row : rows) {
    // A scripted failure is used up by the first matching call, so a row cannot spill into the
    // next one as long as its transfer reaches that operation.
    plugin->FailNext(row.op, row.code);
    const int error = ErrorOf([&] {
      switch (row.transfer) {
        case RawRead: Stream().ReadRawData(2, raw, nullptr); break;
        case RawWrite: Stream().WriteRawData(2, raw, nullptr); break;
        case ScaledRead: Stream().ReadScaledData(2, scaled, nullptr); break;
        case ScaledWrite: Stream().WriteScaledData(2, scaled, nullptr); break;
        case AsyncRawRead: Stream().ReadRawData(2, raw, &listener); break;
        case AsyncScaledRead: Stream().ReadScaledData(2, scaled, &listener); break;
        case AsyncScaledWrite: Stream().WriteScaledData(2, scaled, &listener); break;
      }
    });
    // The operation and transfer numbers are printed to identify the failing row.
    EXPECT_EQ(error, row.code) << static_cast<int>(row.op) << " " << row.transfer;
  }
  plugin->WaitUntilIdle();
  EXPECT_TRUE(listener.WaitFor(0).empty());  // a refused request completes nothing
  // The worker records a completion for each request it takes from the queue, so none recorded
  // means that nothing was queued.
  EXPECT_TRUE(plugin->CallsOf(Op::Completion).empty());
  EXPECT_TRUE(plugin->Written().empty());  // a failed conversion never reaches the write
  EXPECT_EQ(Stream().GetScanSize(), 2);
  EXPECT_EQ(Stream().GetSampleSize(), 2);
  EXPECT_EQ(Stream().GetNumberOfScans(), 2048);
}

TEST_F(StreamTest, UnusableSizesAreRefusedBeforeThePlugIn) {
  CTestDriverSession* plugin = Bind(1, OxaSubsystemKindAI, 4);
  uint32_t wide[4] = {};
  double scaled[4] = {};
  EXPECT_EQ(ErrorOf([&] { Stream().ReadRawData(-1, wide, nullptr); }), OXADAQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(ErrorOf([&] { Stream().WriteRawData(1, static_cast<uint32_t*>(nullptr), nullptr); }), OXADAQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(ErrorOf([&] { Stream().ReadScaledData(-5, scaled, nullptr); }), OXADAQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(ErrorOf([&] { Stream().WriteScaledData(2, nullptr, nullptr); }), OXADAQ_ERR_INVALID_PARAMETER);
  // The setter stores the negative size untested, so the transfer itself has to refuse it.
  Stream().SetScanSize(-2);
  EXPECT_EQ(ErrorOf([&] { Stream().ReadScaledData(1, scaled, nullptr); }), OXADAQ_ERR_INVALID_PARAMETER);
  // 4 x INT32_MAX x INT32_MAX bytes: wraps in 32-bit arithmetic, far beyond any allocation here.
  Stream().SetScanSize(INT32_MAX);
  // Each factor is a legal positive number, so the refusal concerns the size of the product and is
  // reported as out of memory, not as a bad parameter.
  EXPECT_EQ(ErrorOf([&] { Stream().ReadScaledData(INT32_MAX, scaled, nullptr); }), OXADAQ_ERR_OUT_OF_MEMORY);
  EXPECT_EQ(ErrorOf([&] { Stream().WriteScaledData(INT32_MAX, scaled, nullptr); }), OXADAQ_ERR_OUT_OF_MEMORY);
  // Bind's Configure is the one call the driver should have seen, which proves that the stream
  // refused every request above by itself.
  for (const Call& call : plugin->Calls()) EXPECT_EQ(call.op, Op::Configure);

  // An empty transfer is the plug-in's to judge.
  Stream().SetScanSize(4);
  Stream().ReadScaledData(0, nullptr, nullptr);
  // Zero scans with a null buffer get through, and this is the first read that reached the driver.
  EXPECT_EQ(plugin->CallsOf(Op::ReadMultipleScans).at(0).scans, 0);
}

// No data is moved here: activity follows the driver session's state, not whether a transfer is
// pending. Start succeeds because Bind has already configured the session.
TEST_F(StreamTest, StreamIsActiveWhileTheDriverSessionRuns) {
  CTestDriverSession* plugin = Bind(0, OxaSubsystemKindDI, 1);
  EXPECT_FALSE(Stream().IsStreamActive());
  ASSERT_EQ(plugin->Start(), 0);
  EXPECT_TRUE(Stream().IsStreamActive());
  ASSERT_EQ(plugin->Stop(), 0);
  EXPECT_FALSE(Stream().IsStreamActive());
}

}  // namespace
