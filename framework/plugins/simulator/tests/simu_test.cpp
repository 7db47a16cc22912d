// What the simulated plug-in does beyond the driver contract: its devices, signals, loopbacks,
// conversions, single shots and counters, through the framework's public classes.
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <oxadaq/OxaDeviceEnumerator.h>
#include <oxadaq/OxaException.h>
#include <oxadaq/OxaReaders.h>
#include <oxadaq/OxaSession.h>
#include <oxadaq/OxaWriters.h>
#include <oxasimu/OxaSimuControl.h>

#include "CapturedTrace.h"
#include "DriverConformance.h"
#include "wait_until.h"

using namespace OxaDaq;

// The heap in use, where a sanitizer counts it (its allocator sees every thread's blocks).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using conformance::ErrorOf;

COxaDevice* Device(int index) { return COxaDeviceEnumerator("simu", "").GetDevice(index); }

void SimpleOutput(COxaSession& session, const char* resource, std::vector<std::uint16_t> scan, bool digital) {
  digital ? (void)session.CreateDOChannel(resource) : (void)session.CreateAOChannel(resource);
  session.ConfigureTimingForSimpleIO();
  session.Start();
  if (digital) {
    COxaDigitalWriter(session.GetDataStream()).WriteSingleScan(scan.data());
  } else {
    COxaAnalogRawWriter(session.GetDataStream()).WriteSingleScan(scan.data());
  }
}

std::vector<std::uint16_t> SimpleDigitalInput(const char* resource) {
  COxaSession session;
  session.CreateDIChannel(resource);
  session.ConfigureTimingForSimpleIO();
  session.Start();
  std::vector<std::uint16_t> words(static_cast<std::size_t>(session.GetNumberOfChannels()), 0xFFFF);
  COxaDigitalReader(session.GetDataStream()).ReadSingleScan(words.data());
  return words;
}

TEST(SimuDevices, DescribeTheirSubsystemsRangesAndRates) {
  struct Row {
    int index;
    std::vector<std::int32_t> resolution;
    std::vector<std::int32_t> rate;
    std::vector<std::int32_t> dataSize;
    std::vector<std::pair<double, double>> ranges;
    std::vector<double> gains;
    bool aiSimultaneous;
    const char* serial;
  };
  const Row rows[] = {
      {0, {12, 12, 16, 16, 16, 16}, {500000, 500000, 0, 0, 0, 0}, {2, 2, 2, 2, 2, 2},
       {{-10, 10}, {-5, 5}, {-2.5, 2.5}, {-1.25, 1.25}}, {1, 2, 4, 8}, false, "10290"},
      {1, {18, 16, 16, 16, 16, 16}, {500000, 500000, 0, 0, 0, 0}, {4, 2, 2, 2, 2, 2},
       {{-10, 10}, {-1, 1}, {-0.1, 0.1}, {-0.01, 0.01}}, {1, 10, 100, 1000}, true, "10291"},
      {2, {0, 0, 16, 16, 24, 24}, {0, 0, 500000, 500000, 0, 0}, {0, 0, 2, 2, 4, 4}, {}, {}, false, "2222211"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    COxaDevice* device = Device(row.index);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetIndex(), row.index);
    EXPECT_EQ(device->GetSerialNumber(), row.serial);
    const std::vector<std::int32_t> resolution = {device->GetAIResolution(), device->GetAOResolution(), device->GetDIResolution(),
                                                  device->GetDOResolution(), device->GetCIResolution(), device->GetCOResolution()};
    const std::vector<std::int32_t> dataSize = {device->GetAIDataSize(), device->GetAODataSize(), device->GetDIDataSize(),
                                                device->GetDODataSize(), device->GetCIDataSize(), device->GetCODataSize()};
    std::vector<std::int32_t> rate;
    for (int kind = 0; kind < OxaSubsystemKindCount; ++kind) rate.push_back(device->GetMaxRate(kind));
    EXPECT_EQ(resolution, row.resolution);
    EXPECT_EQ(dataSize, row.dataSize);
    EXPECT_EQ(rate, row.rate);
    EXPECT_EQ(device->GetAIRanges(), row.ranges);
    EXPECT_EQ(device->GetAIGains(), row.gains);
    EXPECT_EQ(device->IsAISimultaneous(), row.aiSimultaneous);
    EXPECT_FALSE(device->IsAOSimultaneous());
  }
}

TEST(SimuDevices, ResourceNamesIgnoreCaseAndReservationsAreKeptPerDeviceAndKind) {
  COxaSession upper;
  upper.CreateDIChannel("SIMU://DEV1/DI0");
  EXPECT_EQ(upper.GetDevice(), Device(1));
  COxaSession other;  // device 2's digital input is a byte of its own
  EXPECT_EQ(ErrorOf([&] { other.CreateDIChannel("simu://Dev2/di0"); }), 0);
  COxaSession same;
  EXPECT_EQ(ErrorOf([&] { same.CreateDIChannel("simu://dev1/di0"); }), OXADAQ_ERR_SUBSYSTEM_RESERVED);
  // Without buffered rates the core refuses buffered timing before the plug-in sees it.
  COxaSession counter;
  counter.CreateCIChannel("simu://Dev0/ci0", OxaCounterSourceClock, OxaCounterModeCountEvents, OxaCounterGateInternal, 0);
  EXPECT_EQ(ErrorOf([&] {
              counter.ConfigureTimingForBufferedIO(10, OxaTimingClockSourceInternal, 100, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
            }),
            OXADAQ_ERR_NO_BUFFERED_IO);
}

TEST(SimuAnalogInput, The18BitDeviceGives32BitSinesAndRandomScans) {
  COxaSession session;
  session.CreateAIChannel("simu://Dev1/ai0:1", -10, 10, OxaAIChannelInputModeSingleEnded);
  session.GetDataStream()->SetNumberOfFrames(256);  // seconds of slack for a reader held up on a loaded machine
  session.ConfigureTimingForBufferedIO(50, OxaTimingClockSourceInternal, 5000, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
  session.GetTiming()->SetTimeout(10000);
  ASSERT_EQ(session.GetDataStream()->GetSampleSize(), 4);
  session.Start();
  std::vector<std::uint32_t> raw(2 * 50 * 2);
  COxaAnalogRawReader(session.GetDataStream()).ReadMultipleScans(100, raw.data());
  for (int k = 0; k < 2; ++k) {
    const std::int64_t amplitude = 131072 / (k + 1);
    for (int i = 0; i < 50; ++i) {
      for (int c = 0; c < 2; ++c) {  // channel 1's loopback has no effect on 32-bit samples
        const auto expected = static_cast<std::int32_t>(std::trunc(static_cast<double>(amplitude) * std::sin((c + 1) * 6.283 * i / 50)));
        ASSERT_EQ(static_cast<std::int32_t>(raw[static_cast<std::size_t>((k * 50 + i) * 2 + c)]), expected) << k << " " << i << " " << c;
      }
    }
  }
  session.CleanUp();

  COxaSession simple;
  simple.CreateAIChannel("simu://Dev1/ai5", -10, 10, OxaAIChannelInputModeSingleEnded);
  simple.ConfigureTimingForSimpleIO();
  simple.Start();
  std::uint16_t narrow = 0;
  EXPECT_EQ(simple.GetImpl()->driverSession->ReadSingleScan(&narrow), OXADAQ_ERR_DATA_TYPE);
  for (int n = 0; n < 200; ++n) {
    std::uint32_t value = 0xFFFFFFFF;
    COxaAnalogRawReader(simple.GetDataStream()).ReadSingleScan(&value);
    ASSERT_LE(value, 131071u);
  }
}

TEST(SimuAnalogInput, RandomScansStayInRangeAndChannelOneEchoesTheOutput) {
  COxaSession output;
  SimpleOutput(output, "simu://Dev0/ao1", {1000}, false);
  COxaSession input;
  input.CreateAIChannel("simu://Dev0/ai0:1", -10, 10, OxaAIChannelInputModeSingleEnded);
  input.ConfigureTimingForSimpleIO();
  input.Start();
  COxaAnalogRawReader reader(input.GetDataStream());
  for (int n = 0; n < 200; ++n) {
    std::uint16_t scan[2] = {0xFFFF, 0};
    reader.ReadSingleScan(scan);
    ASSERT_LE(scan[0], 2047);
    ASSERT_EQ(scan[1], 1000);
  }
  // Buffered frames echo the output's current frame scan by scan: one scan in simple I/O.
  input.CleanUp();
  COxaSession buffered;
  buffered.CreateAIChannel("simu://Dev0/ai1", -10, 10, OxaAIChannelInputModeSingleEnded);
  buffered.ConfigureTimingForBufferedIO(4, OxaTimingClockSourceInternal, 1000, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
  buffered.Start();
  std::uint16_t frame[4] = {1, 1, 1, 1};
  COxaAnalogRawReader(buffered.GetDataStream()).ReadMultipleScans(4, frame);
  EXPECT_EQ(std::vector<std::uint16_t>(frame, frame + 4), (std::vector<std::uint16_t>{1000, 0, 0, 0}));
  buffered.CleanUp();
  input.CreateAIChannel("simu://Dev0/ai0:1", -10, 10, OxaAIChannelInputModeSingleEnded);
  input.ConfigureTimingForSimpleIO();
  input.Start();
  output.CleanUp();  // no ring any more: the echo is 0
  std::uint16_t scan[2] = {0, 0xFFFF};
  reader.ReadSingleScan(scan);
  EXPECT_EQ(scan[1], 0);
}

TEST(SimuAnalogInput, ConvertsRawToVoltsAndRefusesWhatItCannot) {
  COxaSession session;
  session.CreateAIChannel("simu://Dev0/ai0", -10, 10, OxaAIChannelInputModeSingleEnded);
  session.ConfigureTimingForSimpleIO();
  session.Start();
  IOxaDaqDriverSession* driver = session.GetImpl()->driverSession;
  const std::uint16_t raw[2] = {static_cast<std::uint16_t>(-2048), 2047};
  double volts[2] = {};
  ASSERT_EQ(driver->ConvertRawToScaled(raw, volts, 2, 1), 0);
  EXPECT_DOUBLE_EQ(volts[0], -2048.0 * 20 / 4095);
  EXPECT_DOUBLE_EQ(volts[1], 2047.0 * 20 / 4095);
  // A scan wider than the channels of the last Start has no ranges to use.
  EXPECT_EQ(driver->ConvertRawToScaled(raw, volts, 1, 2), OXADAQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(driver->ConvertScaledToRaw(volts, const_cast<std::uint16_t*>(raw), 1, 1), OXADAQ_ERR_PLUGIN);

  COxaSession thermo;
  ASSERT_EQ(ErrorOf([&] {
              thermo.CreateTCChannel("simu://Dev1/ai2", 0, 100, OxaThermocoupleTypeJ, OxaTemperatureScaleCelsius, OxaCJCTypeBuiltIn,
                                     25, "", OxaAIChannelInputModeDifferential);
            }),
            0);
  ASSERT_EQ(ErrorOf([&] { thermo.ConfigureTimingForSimpleIO(); }), 0);
  EXPECT_EQ(ErrorOf([&] { thermo.Start(); }), OXADAQ_ERR_NOT_CAPABLE);
  EXPECT_EQ(thermo.GetImpl()->driverSession->GetState(), OxaDriverSessionStateConfigured);
}

TEST(SimuAnalogOutput, ConvertsVoltsOverTwentyVolts) {
  COxaSession session;
  session.CreateAOChannel("simu://Dev0/ao0");
  session.ConfigureTimingForSimpleIO();
  IOxaDaqDriverSession* driver = session.GetImpl()->driverSession;
  const double volts[] = {10.0, -10.0, 0.0, 1.0, std::nan("")};
  std::uint16_t raw[5] = {};
  ASSERT_EQ(driver->ConvertScaledToRaw(volts, raw, 5, 1), 0);
  EXPECT_EQ(raw[0], 2047);
  EXPECT_EQ(raw[1], static_cast<std::uint16_t>(-2047));
  EXPECT_EQ(raw[2], 0);
  EXPECT_EQ(raw[3], 204);  // truncate(4095 / 20)
  EXPECT_EQ(raw[4], 0);
  std::uint32_t wide = 0;
  EXPECT_EQ(driver->ConvertScaledToRaw(volts, &wide, 1, 1), OXADAQ_ERR_PLUGIN);
}

TEST(SimuDigital, InputsEchoTheirOutputPortsAndGiveEvenRandomWordsElsewhere) {
  EXPECT_EQ(SimpleDigitalInput("simu://Dev0/di0"), std::vector<std::uint16_t>{0});  // no output started yet
  {
    COxaSession output;
    SimpleOutput(output, "simu://Dev0/do0", {0x1234}, true);
    EXPECT_EQ(SimpleDigitalInput("simu://Dev0/di0"), std::vector<std::uint16_t>{0x1234});
  }
  {
    COxaSession output;
    SimpleOutput(output, "simu://Dev2/do1", {0x00FF}, true);
    EXPECT_EQ(SimpleDigitalInput("simu://Dev2/di1"), std::vector<std::uint16_t>{0x00FF});
  }
  {
    // With several ports each input echoes its own port's word of the scan.
    COxaSession output;
    SimpleOutput(output, "simu://Dev2/do0:1", {0xAAAA, 0x5555}, true);
    EXPECT_EQ(SimpleDigitalInput("simu://Dev2/di0:1"), (std::vector<std::uint16_t>{0xAAAA, 0x5555}));
  }
  for (int n = 0; n < 100; ++n) ASSERT_EQ(SimpleDigitalInput("simu://Dev2/di2")[0] & 1, 0);
}

TEST(SimuSingleShot, StartReturnsAfterOneFrameAndTheRunHasEnded) {
  COxaSession session;
  session.CreateAIChannel("simu://Dev0/ai0", -10, 10, OxaAIChannelInputModeSingleEnded);
  session.ConfigureTimingForBufferedIO(100, OxaTimingClockSourceInternal, 1000, OxaDigitalEdgeRising, OxaTimingDurationSingleShot);
  session.Start();
  IOxaDaqDriverSession* driver = session.GetImpl()->driverSession;
  EXPECT_EQ(driver->GetState(), OxaDriverSessionStateDone);
  EXPECT_EQ(session.GetDataStream()->GetTotalScans(), 100);
  EXPECT_TRUE(session.WaitUntilDone(0));
  std::vector<std::uint16_t> raw(100);
  EXPECT_EQ(driver->ReadMultipleScans(100, raw.data(), nullptr), OXADAQ_ERR_INVALID_STATE);
  EXPECT_EQ(driver->CleanUp(), OXADAQ_ERR_INVALID_STATE);
  EXPECT_EQ(driver->Stop(), 0);
  EXPECT_EQ(driver->GetState(), OxaDriverSessionStateConfigured);
  session.CleanUp();
}

// Device 0's channel 0 gives frame k as a sine of amplitude 2048 / (k mod 10 + 1), so the frame a
// scan came from shows in its value.
TEST(SimuOverrun, ATolerantReadAfterAnOverrunGetsTheNewestWholeFramesInOrder) {
  constexpr std::int32_t kScans = 50;
  COxaSession session;
  session.CreateAIChannel("simu://Dev0/ai0", -10, 10, OxaAIChannelInputModeSingleEnded);
  session.GetDataStream()->SetNumberOfFrames(2);
  session.GetDataStream()->SetOverUnderRun(1);
  session.ConfigureTimingForBufferedIO(kScans, OxaTimingClockSourceInternal, 5000, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
  session.GetTiming()->SetTimeout(10000);
  session.Start();
  COxaDataStream* stream = session.GetDataStream();
  test_support::WaitUntil([&] { return stream->GetTotalScans() >= 7 * kScans; });
  const std::int64_t before = stream->GetTotalScans();
  ASSERT_GE(before, 7 * kScans);
  EXPECT_LE(stream->GetAvailableScans(), 2 * kScans);
  std::vector<std::uint16_t> raw(2 * kScans);
  COxaAnalogRawReader(stream).ReadMultipleScans(2 * kScans, raw.data());
  const std::int64_t after = stream->GetTotalScans();
  session.CleanUp();

  const auto frameMatches = [&](int frame, std::int64_t k) {
    const std::int64_t amplitude = 2048 / (k % 10 + 1);
    for (int i = 0; i < kScans; ++i) {
      const auto expected = static_cast<std::uint16_t>(
          static_cast<std::int32_t>(std::trunc(static_cast<double>(amplitude) * std::sin(6.283 * i / kScans))));
      if (raw[static_cast<std::size_t>(frame * kScans + i)] != expected) return false;
    }
    return true;
  };
  // The first frame read is at least the older of the two newest when the read began, at most
  // the older of the two newest when it ended.
  const std::int64_t oldest = before / kScans - 2;
  const std::int64_t newest = after / kScans - 1;
  bool found = false;
  for (std::int64_t k = oldest; k <= newest && k < oldest + 10 && !found; ++k) found = frameMatches(0, k) && frameMatches(1, k + 1);
  EXPECT_TRUE(found) << "frames " << oldest << " to " << newest << " produced around the read";
}

// A reader that stops for more than half its ring finds the backlog there when it comes back,
// batch after batch, scan by scan: the worker's pacing never swallows what the client is owed.
TEST(SimuBacklog, AReaderThatPausedReadsItsBacklogBatchAfterBatch) {
  constexpr std::int32_t kScans = 100;
  constexpr std::int32_t kFrames = 8;
  constexpr std::int32_t kBatch = kScans * kFrames / 2 + kScans;
  for (const int tolerated : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "over-runs tolerated " << tolerated);
    COxaSession session;
    session.CreateAIChannel("simu://Dev0/ai0:3", -10, 10, OxaAIChannelInputModeSingleEnded);
    session.GetDataStream()->SetNumberOfFrames(kFrames);
    session.GetDataStream()->SetOverUnderRun(tolerated);
    session.ConfigureTimingForBufferedIO(kScans, OxaTimingClockSourceInternal, 20000, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
    session.GetTiming()->SetTimeout(10000);
    session.Start();
    COxaDataStream* stream = session.GetDataStream();
    COxaAnalogRawReader reader(stream);
    std::vector<std::uint16_t> scan(4);
    for (int batch = 0; batch < 3; ++batch) {
      SCOPED_TRACE(testing::Message() << "batch " << batch);
      test_support::WaitUntil([&] { return stream->GetAvailableScans() >= kBatch; });
      ASSERT_GE(stream->GetAvailableScans(), kBatch) << "total " << stream->GetTotalScans();
      for (int s = 0; s < kBatch; ++s) {
        const int read = ErrorOf([&] { reader.ReadMultipleScans(1, scan.data()); });
        if (read == OXADAQ_ERR_OVERRUN && tolerated == 0) break;  // a reader slower than the worker
        ASSERT_EQ(read, OXADAQ_SUCCESS) << "scan " << s;
      }
    }
    session.CleanUp();
  }
}

TEST(SimuBufferedStart, RefusesARateOrGeometryItCannotPace) {
  struct Case {
    double rate;
    std::int32_t frames;
  };
  for (const Case c : {Case{0.0, 4}, Case{-5.0, 4}, Case{std::nan(""), 4}, Case{1000.0, 0}}) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " frames " << c.frames);
    COxaSession session;
    session.CreateAIChannel("simu://Dev0/ai0", -10, 10, OxaAIChannelInputModeSingleEnded);
    session.GetDataStream()->SetNumberOfFrames(c.frames);
    session.ConfigureTimingForBufferedIO(100, OxaTimingClockSourceInternal, c.rate, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
    EXPECT_EQ(ErrorOf([&] { session.Start(); }), OXADAQ_ERR_INVALID_PARAMETER);
    EXPECT_FALSE(session.IsRunning());
  }
}

// Above the device's rate the worker could only fall behind until reads time out: refused while
// configuring, and at Start when the rate was raised after; the session can go on at its rate.
TEST(SimuBufferedStart, ARateAboveTheDevicesIsRefusedWhenConfigured) {
  for (const char* resource : {"simu://Dev0/ai0", "simu://Dev1/ai0:63", "simu://Dev1/ao0"}) {
    SCOPED_TRACE(resource);
    COxaSession session;
    const bool output = std::string(resource).find("/ao") != std::string::npos;
    output ? (void)session.CreateAOChannel(resource) : (void)session.CreateAIChannel(resource, -10, 10, OxaAIChannelInputModeSingleEnded);
    const double most = output ? session.GetDevice()->GetMaxAORate() : session.GetDevice()->GetMaxAIRate();
    ASSERT_GT(most, 0);
    EXPECT_EQ(ErrorOf([&] {
                session.ConfigureTimingForBufferedIO(1000, OxaTimingClockSourceInternal, most * 1.0001, OxaDigitalEdgeRising,
                                                     OxaTimingDurationContinuous);
              }),
              OXADAQ_ERR_INVALID_PARAMETER);
    session.ConfigureTimingForBufferedIO(1000, OxaTimingClockSourceInternal, most, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
    session.GetTiming()->SetScanRate(most + 1);
    EXPECT_EQ(ErrorOf([&] { session.Start(); }), OXADAQ_ERR_INVALID_PARAMETER);
    EXPECT_FALSE(session.IsRunning());
    session.GetTiming()->SetScanRate(most);
    session.Start();
    EXPECT_TRUE(session.IsRunning());
    session.CleanUp();
  }
}

// A frame or ring the device does not hold is refused when the timing is configured, before a
// Start could compute it; the largest ones it holds are accepted, and a stream changed after the
// timing call is judged again at Start.
TEST(SimuBufferedStart, AFrameOrRingBeyondTheDevicesBoundIsRefusedWhenConfigured) {
  constexpr std::int32_t kFrameScans16 = std::int32_t{1} << 25;  // 64 MiB of one 2-byte channel
  struct Case {
    const char* resource;
    std::int32_t scans, frames;
    int expected;
  };
  for (const Case c : {Case{"simu://Dev0/ai0", std::int32_t{1} << 28, 2, OXADAQ_ERR_OUT_OF_MEMORY},
                       Case{"simu://Dev0/ai0:3", std::int32_t{1} << 28, 1, OXADAQ_ERR_OUT_OF_MEMORY},
                       Case{"simu://Dev0/ai0", kFrameScans16 + 1, 1, OXADAQ_ERR_OUT_OF_MEMORY},
                       Case{"simu://Dev0/ai0", kFrameScans16, 1, 0},
                       Case{"simu://Dev1/ai0:3", (std::int32_t{1} << 22) + 1, 1, OXADAQ_ERR_OUT_OF_MEMORY},
                       Case{"simu://Dev1/ai0:3", std::int32_t{1} << 22, 16, 0},
                       Case{"simu://Dev1/ai0:3", std::int32_t{1} << 22, 17, OXADAQ_ERR_OUT_OF_MEMORY},
                       Case{"simu://Dev2/di0", std::int32_t{1} << 20, 513, OXADAQ_ERR_OUT_OF_MEMORY}}) {
    SCOPED_TRACE(testing::Message() << c.resource << " " << c.scans << " x " << c.frames);
    COxaSession session;
    std::string(c.resource).find("/di") != std::string::npos
        ? (void)session.CreateDIChannel(c.resource)
        : (void)session.CreateAIChannel(c.resource, -10, 10, OxaAIChannelInputModeSingleEnded);
    session.GetDataStream()->SetNumberOfFrames(c.frames);
    EXPECT_EQ(ErrorOf([&] {
                session.ConfigureTimingForBufferedIO(c.scans, OxaTimingClockSourceInternal, 1000.0, OxaDigitalEdgeRising,
                                                     OxaTimingDurationContinuous);
              }),
              c.expected);
    EXPECT_EQ(session.GetImpl()->driverSession->GetState(),
              c.expected == 0 ? OxaDriverSessionStateConfigured : OxaDriverSessionStateIdle);
    if (c.expected != 0) continue;
    session.GetDataStream()->SetNumberOfFrames(17);  // past 1 GiB of these frames
    EXPECT_EQ(ErrorOf([&] { session.Start(); }), OXADAQ_ERR_OUT_OF_MEMORY);
    EXPECT_FALSE(session.IsRunning());
    session.CleanUp();
  }
}

// A run holds its ring, the frame in hand and caches of a fixed size, whatever the ring's size:
// frames of 2 MB in a ring of 128 MB keep no cycle of ten of them beside it.
TEST(SimuBufferedStart, ARunsMemoryIsItsRingAndAFrameNotACacheGrownWithIt) {
  if (__sanitizer_get_current_allocated_bytes == nullptr) GTEST_SKIP() << "no allocator that counts every thread's heap";
  constexpr std::int32_t kScans = 1 << 18, kFrames = 64, kChannels = 4;
  constexpr std::size_t kFrameBytes = std::size_t{kScans} * kChannels * 2, kRingBytes = kFrameBytes * kFrames;
  constexpr std::size_t kCacheBytes = std::size_t{16} << 20;
  COxaSession session;
  session.CreateAIChannel("simu://Dev0/ai0:3", -10, 10, OxaAIChannelInputModeSingleEnded);
  session.GetDataStream()->SetNumberOfFrames(kFrames);
  session.GetDataStream()->SetOverUnderRun(1);
  session.ConfigureTimingForBufferedIO(kScans, OxaTimingClockSourceInternal, 500000.0, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
  session.GetTiming()->SetTimeout(120000);  // a loaded machine computes the frame slowly
  const std::size_t before = __sanitizer_get_current_allocated_bytes();
  session.Start();
  std::vector<std::uint16_t> scan(kChannels);
  // The first frame is in: the worker made its caches before it.
  EXPECT_EQ(ErrorOf([&] { COxaAnalogRawReader(session.GetDataStream()).ReadMultipleScans(1, scan.data()); }), 0);
  const std::size_t during = __sanitizer_get_current_allocated_bytes();
  session.CleanUp();
  EXPECT_LT(during - before, kRingBytes + 2 * kFrameBytes + kCacheBytes) << before << " -> " << during;
}

// A read returns at its time-out even while the worker still makes a frame of the largest size,
// which takes seconds under the sanitizers; the clean-up waits for that worker to end.
TEST(SimuBufferedStart, AReadTimesOutWhileTheFirstLargeFrameIsMade) {
  constexpr std::int32_t kScans = 1 << 23, kChannels = 4;  // 64 MiB frames
  COxaSession session;
  session.CreateAIChannel("simu://Dev0/ai0:3", -10, 10, OxaAIChannelInputModeSingleEnded);
  session.GetDataStream()->SetNumberOfFrames(2);
  session.ConfigureTimingForBufferedIO(kScans, OxaTimingClockSourceInternal, 500000.0, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
  session.GetTiming()->SetTimeout(100);
  session.Start();
  std::vector<std::uint16_t> scans(10 * kChannels);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] { COxaAnalogRawReader(session.GetDataStream()).ReadMultipleScans(10, scans.data()); }),
            static_cast<int>(OXADAQ_ERR_TIMEOUT));
  // Far below the frame's making, far above a loaded machine's lateness for a 100-ms wait.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1500));
  session.CleanUp();
}

// The first frame is due one period after Start; at short frames its making on a busy machine
// took longer than that, so it is in the ring by the time Start returns, whatever the period.
TEST(SimuBufferedStart, AContinuousInputHasItsFirstFrameWhenStartReturns) {
  constexpr std::int32_t kScans = 100;
  COxaSession session;
  session.CreateAIChannel("simu://Dev0/ai0", -10, 10, OxaAIChannelInputModeSingleEnded);
  session.ConfigureTimingForBufferedIO(kScans, OxaTimingClockSourceInternal, 10, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
  session.Start();
  EXPECT_EQ(session.GetDataStream()->GetAvailableScans(), kScans);  // the next frame is ten seconds away
  std::vector<std::uint16_t> raw(kScans);
  COxaAnalogRawReader(session.GetDataStream()).ReadMultipleScans(kScans, raw.data());
  for (int i = 0; i < kScans; ++i)
    ASSERT_EQ(raw[static_cast<std::size_t>(i)],
              static_cast<std::uint16_t>(static_cast<std::int32_t>(std::trunc(2048.0 * std::sin(6.283 * i / kScans)))))
        << "scan " << i;
  session.CleanUp();  // wakes the worker from its wait at once
}

// Frame k of a run read from its start: channel number c shows c + 1 sine periods a frame, at the
// amplitude 2^(bits - 1) / (k mod 10 + 1).
testing::AssertionResult FrameHoldsItsSines(const std::vector<std::uint32_t>& raw, const std::vector<int>& numbers, std::int32_t scans,
                                            std::int64_t top, std::int64_t k) {
  const std::int64_t amplitude = top / (k % 10 + 1);
  const std::size_t channels = numbers.size();
  for (std::int32_t i = 0; i < scans; ++i)
    for (std::size_t ch = 0; ch < channels; ++ch) {
      const auto expected = static_cast<std::int32_t>(std::trunc(static_cast<double>(amplitude) * std::sin((numbers[ch] + 1) * 6.283 * i / scans)));
      const std::size_t at = (static_cast<std::size_t>(k) * static_cast<std::size_t>(scans) + static_cast<std::size_t>(i)) * channels + ch;
      if (static_cast<std::int32_t>(raw[at]) != expected) return testing::AssertionFailure() << "frame " << k << " scan " << i << " channel " << numbers[ch];
    }
  return testing::AssertionSuccess();
}

std::vector<int> Numbers(int first, int count) {
  std::vector<int> numbers(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) numbers[static_cast<std::size_t>(i)] = first + i;
  return numbers;
}

// A long first frame is made on the worker after Start returns, a short one before: either way
// the first frames hold their sines, and a run stopped while its first frame is being made
// starts again from frame 0.
TEST(SimuBufferedStart, TheFirstFramesHoldTheirSinesWhereverTheFirstIsMade) {
  struct Case {
    const char* resource;
    int channels;
    std::int32_t scans;
    std::int64_t top;  // 2^(bits - 1)
  };
  // 64 x 100 samples are made before Start returns, 64 x 1,024 after.
  for (const Case c : {Case{"simu://Dev1/ai0:63", 64, 100, 131072}, Case{"simu://Dev1/ai0:63", 64, 1024, 131072}}) {
    SCOPED_TRACE(testing::Message() << c.channels << " x " << c.scans);
    COxaSession session;
    session.CreateAIChannel(c.resource, -10, 10, OxaAIChannelInputModeSingleEnded);
    session.GetDataStream()->SetNumberOfFrames(8);
    session.ConfigureTimingForBufferedIO(c.scans, OxaTimingClockSourceInternal, 20.0 * c.scans, OxaDigitalEdgeRising,
                                         OxaTimingDurationContinuous);
    session.GetTiming()->SetTimeout(10000);
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(testing::Message() << "run " << run);
      session.Start();
      if (run == 0) {
        session.Stop();  // at once, while the worker may still be making its first frame
        continue;
      }
      std::vector<std::uint32_t> raw(2 * static_cast<std::size_t>(c.scans) * static_cast<std::size_t>(c.channels));
      COxaAnalogRawReader(session.GetDataStream()).ReadMultipleScans(2 * c.scans, raw.data());
      EXPECT_TRUE(FrameHoldsItsSines(raw, Numbers(0, c.channels), c.scans, c.top, 0));
      EXPECT_TRUE(FrameHoldsItsSines(raw, Numbers(0, c.channels), c.scans, c.top, 1));
      session.Stop();
    }
    session.CleanUp();
  }
}

// What the frames of one shape need (their sines, their buffers, the ring's first frame) is kept
// by the device from one session to the next of that shape: a later session of as many samples
// but other channels, or another frame length, still gets its own sines, and one of the same
// shape the same, at short frames made by Start, long ones in the cycle of ten and longer ones
// made afresh each frame.
TEST(SimuBufferedStart, EverySessionHasItsShapesSinesWhateverTheDeviceKeptFromTheLast) {
  struct Case {
    int first, channels;
    std::int32_t scans;
  };
  for (const Case c : {Case{0, 4, 100}, Case{4, 4, 100}, Case{0, 8, 50}, Case{0, 4, 100}, Case{0, 4, 100}, Case{0, 64, 1024},
                       Case{0, 64, 1024}, Case{8, 56, 1024}, Case{0, 64, 8192}, Case{0, 64, 8192}, Case{0, 4, 100}}) {
    SCOPED_TRACE(testing::Message() << "ai" << c.first << ":" << c.first + c.channels - 1 << " x " << c.scans);
    COxaSession session;
    session.CreateAIChannel(("simu://Dev1/ai" + std::to_string(c.first) + ":" + std::to_string(c.first + c.channels - 1)).c_str(), -10, 10,
                            OxaAIChannelInputModeSingleEnded);
    session.GetDataStream()->SetNumberOfFrames(8);
    session.ConfigureTimingForBufferedIO(c.scans, OxaTimingClockSourceInternal, 20.0 * c.scans, OxaDigitalEdgeRising,
                                         OxaTimingDurationContinuous);
    session.GetTiming()->SetTimeout(10000);
    session.Start();
    std::vector<std::uint32_t> raw(2 * static_cast<std::size_t>(c.scans) * static_cast<std::size_t>(c.channels));
    COxaAnalogRawReader(session.GetDataStream()).ReadMultipleScans(2 * c.scans, raw.data());
    EXPECT_TRUE(FrameHoldsItsSines(raw, Numbers(c.first, c.channels), c.scans, 131072, 0));
    EXPECT_TRUE(FrameHoldsItsSines(raw, Numbers(c.first, c.channels), c.scans, 131072, 1));
    session.CleanUp();
  }
}

TEST(SimuListeners, AListenerMayStopTheRunFromItsOwnCallback) {
  COxaSession session;
  session.CreateAIChannel("simu://Dev0/ai0", -10, 10, OxaAIChannelInputModeSingleEnded);
  // The ring holds a few milliseconds: a test thread held up that long must not meet an overrun.
  session.GetDataStream()->SetOverUnderRun(1);
  session.ConfigureTimingForBufferedIO(10, OxaTimingClockSourceInternal, 10000, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
  IOxaDaqDriverSession* driver = session.GetImpl()->driverSession;
  struct StopOnDone : IOxaEventListener {
    void OnEvent(int event, void*) override {
      result = driver->Stop();  // on the worker thread: does not wait for itself
      restart = driver->Start();  // would have to wait for itself: refused
      const std::lock_guard<std::mutex> hold(lock);
      events.push_back(event);
      done.notify_all();
    }
    IOxaDaqDriverSession* driver = nullptr;
    int result = -1;
    int restart = -1;
    std::vector<int> events;
    std::mutex lock;
    std::condition_variable done;
  } listener;
  listener.driver = driver;
  std::vector<std::uint16_t> raw(10);
  COxaAnalogRawReader reader(session.GetDataStream());
  reader.AddEventListener(&listener);
  session.Start();
  reader.ReadMultipleScansAsync(10, raw.data());
  {
    std::unique_lock<std::mutex> hold(listener.lock);
    ASSERT_TRUE(listener.done.wait_for(hold, std::chrono::seconds(10), [&] { return !listener.events.empty(); }));
  }
  EXPECT_EQ(listener.result, 0);
  EXPECT_EQ(listener.restart, OXADAQ_ERR_INVALID_STATE);
  EXPECT_EQ(listener.events, std::vector<int>{OxaEventTransferDone});
  EXPECT_EQ(driver->GetState(), OxaDriverSessionStateConfigured);
  session.Start();  // the ended worker is joined and a new one runs
  EXPECT_TRUE(session.IsRunning());
  session.CleanUp();
}

// A read or write that must wait for the worker traces its wait (writes with the read's text, as
// this plug-in always has), and the worker that serves it says so; a queued request, which the
// worker completes by itself, is no such wait. The manual clock moves only once the transfer
// waits, so it waits for the worker whatever the machine's load.
TEST(SimuTrace, AWaitingTransferAndTheWorkerThatServesItAreTraced) {
  oxasimu::ManualClock clock;
  ASSERT_TRUE(clock.Found());
  constexpr auto kPeriod = std::chrono::milliseconds(250);  // 100 scans at 400 scans/s
  CapturedTrace trace("1");
  // The worker traces once the waiting thread is on its way.
  const auto eventually = [&](const std::string& line, std::size_t n) {
    test_support::WaitUntil([&] { return trace.Count(line) >= n; });
    return trace.Count(line);
  };
  // Runs `transfer` while another thread, once the wait's trace has come `n` times, moves the
  // clock by the two frames after the first, which serve the three the transfer waits for.
  const auto servedByTheClock = [&](std::size_t n, const std::function<void()>& transfer) {
    std::thread mover([&] {
      if (eventually("ReadMultipleScans: WaitForEvent\n", n) == n) {
        EXPECT_TRUE(clock.Advance(2 * kPeriod));
      }
    });
    transfer();
    mover.join();
  };
  const auto buffered = [](COxaSession& session) {
    session.GetDataStream()->SetNumberOfFrames(4);
    session.ConfigureTimingForBufferedIO(100, OxaTimingClockSourceInternal, 400, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
    session.GetTiming()->SetTimeout(30000);
  };
  std::vector<std::uint16_t> raw(300);
  {
    COxaSession input;
    input.CreateAIChannel("simu://Dev0/ai0", -10, 10, OxaAIChannelInputModeSingleEnded);
    buffered(input);
    input.Start();
    COxaAnalogRawReader reader(input.GetDataStream());
    servedByTheClock(1, [&] { reader.ReadMultipleScans(300, raw.data()); });
    EXPECT_EQ(eventually("AIThread: SetEvent\n", 1), 1u);
    const std::string text = trace.Text();
    const std::size_t wait = text.find("ReadMultipleScans: WaitForEvent\n");
    ASSERT_NE(wait, std::string::npos) << text;
    EXPECT_LT(wait, text.find("AIThread: SetEvent\n"));
    struct Done : IOxaEventListener {
      void OnEvent(int, void*) override {
        const std::lock_guard<std::mutex> hold(lock);
        done = true;
        ended.notify_all();
      }
      std::mutex lock;
      std::condition_variable ended;
      bool done = false;
    } queued;
    reader.AddEventListener(&queued);
    reader.ReadMultipleScansAsync(100, raw.data());
    ASSERT_TRUE(clock.Advance(kPeriod));
    {
      std::unique_lock<std::mutex> hold(queued.lock);
      ASSERT_TRUE(queued.ended.wait_for(hold, std::chrono::seconds(30), [&] { return queued.done; }));
    }
    input.CleanUp();
    EXPECT_EQ(trace.Count("AIThread: SetEvent\n"), 1u);
  }
  COxaSession output;
  output.CreateAOChannel("simu://Dev0/ao0");
  buffered(output);
  output.Start();
  servedByTheClock(2, [&] { COxaAnalogRawWriter(output.GetDataStream()).WriteMultipleScans(300, raw.data()); });
  EXPECT_EQ(eventually("AOThread: SetEvent\n", 1), 1u);
  output.CleanUp();
  EXPECT_EQ(trace.Count("ReadMultipleScans: WaitForEvent\n"), 2u);
  EXPECT_EQ(trace.Count("WriteMultipleScans: WaitForEvent\n"), 0u);
}

// A write moves at once only into room for more than it writes: one of exactly the room left
// waits, traced, for the worker's next frame.
TEST(SimuTrace, AWriteOfExactlyTheRoomLeftWaitsForTheNextFrame) {
  oxasimu::ManualClock clock;
  ASSERT_TRUE(clock.Found());
  CapturedTrace trace("1");
  COxaSession output;
  output.CreateAOChannel("simu://Dev0/ao0");
  output.GetDataStream()->SetNumberOfFrames(4);
  output.ConfigureTimingForBufferedIO(100, OxaTimingClockSourceInternal, 400, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
  output.GetTiming()->SetTimeout(30000);
  output.Start();
  // The worker's first frame leaves room for 100 scans.
  ASSERT_TRUE(test_support::WaitUntil([&] { return output.GetDataStream()->GetAvailableScans() == 100; }));
  std::vector<std::uint16_t> raw(100, 0x8000);
  COxaAnalogRawWriter writer(output.GetDataStream());
  writer.WriteMultipleScans(99, raw.data());
  EXPECT_EQ(trace.Count("ReadMultipleScans: WaitForEvent\n"), 0u);
  auto last = std::async(std::launch::async, [&] { return ErrorOf([&] { writer.WriteMultipleScans(1, raw.data()); }); });
  ASSERT_TRUE(test_support::WaitUntil([&] { return trace.Count("ReadMultipleScans: WaitForEvent\n") == 1; })) << trace.Text();
  EXPECT_EQ(trace.Count("AOThread: SetEvent\n"), 0u);
  ASSERT_TRUE(clock.Advance(std::chrono::milliseconds(250)));
  ASSERT_EQ(last.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(last.get(), 0);
  EXPECT_EQ(trace.Count("AOThread: SetEvent\n"), 1u);
  output.CleanUp();
}

// Only a buffered run has a worker whose stop is told; simple I/O, and a single shot the worker
// finished, have none.
TEST(SimuTrace, TheWorkersStopIsTracedOnlyForARunningBufferedWorker) {
  CapturedTrace trace("1");
  const std::regex stopped("OxaSimuSubsystem: Thread [0-9]+ stopped\n");
  const auto stops = [&] {
    const std::string text = trace.Text();
    return std::distance(std::sregex_iterator(text.begin(), text.end(), stopped), std::sregex_iterator());
  };
  COxaSession simple;
  simple.CreateAIChannel("simu://Dev0/ai0", -10, 10, OxaAIChannelInputModeSingleEnded);
  simple.ConfigureTimingForSimpleIO();
  simple.Start();
  simple.Stop();
  simple.CleanUp();
  COxaSession shot;
  shot.CreateAIChannel("simu://Dev0/ai0", -10, 10, OxaAIChannelInputModeSingleEnded);
  shot.ConfigureTimingForBufferedIO(10, OxaTimingClockSourceInternal, 1000, OxaDigitalEdgeRising, OxaTimingDurationSingleShot);
  shot.Start();  // returns once its one frame is made
  shot.Stop();
  shot.CleanUp();
  EXPECT_EQ(stops(), 0) << trace.Text();
  COxaSession buffered;
  buffered.CreateAIChannel("simu://Dev0/ai0", -10, 10, OxaAIChannelInputModeSingleEnded);
  buffered.ConfigureTimingForBufferedIO(10, OxaTimingClockSourceInternal, 1000, OxaDigitalEdgeRising, OxaTimingDurationContinuous);
  buffered.Start();
  buffered.Stop();
  buffered.CleanUp();
  const std::string text = trace.Text();
  std::smatch started;
  ASSERT_TRUE(std::regex_search(text, started, std::regex("OxaSimuSubsystem: Thread started with id ([0-9]+)\n"))) << text;
  EXPECT_NE(text.find("OxaSimuSubsystem: Thread " + started[1].str() + " stopped\n"), std::string::npos) << text;
  EXPECT_EQ(stops(), 1) << text;
}

TEST(SimuCounters, MoveNoDataAndRefuseWideScans) {
  COxaSession narrow;
  narrow.CreateCIChannel("simu://Dev0/ci0", OxaCounterSourceClock, OxaCounterModeCountEvents, OxaCounterGateInternal, 0);
  narrow.ConfigureTimingForSimpleIO();
  narrow.Start();
  std::uint16_t count = 0xBEEF;
  COxaCounterReader(narrow.GetDataStream()).ReadSingleScan(&count);
  EXPECT_EQ(count, 0xBEEF);
  COxaSession wide;
  wide.CreateCIChannel("simu://Dev2/ci1", OxaCounterSourceClock, OxaCounterModeCountEvents, OxaCounterGateInternal, 0);
  wide.ConfigureTimingForSimpleIO();
  wide.Start();
  std::uint32_t count32 = 0;
  EXPECT_EQ(ErrorOf([&] { COxaCounterReader(wide.GetDataStream()).ReadSingleScan(&count32); }), OXADAQ_ERR_PLUGIN);
  COxaSession output;
  output.CreateCOChannel("simu://Dev0/co2", OxaCounterSourceClock, OxaCounterModeGeneratePulse, OxaCounterGateInternal, 10, 10, 0);
  output.ConfigureTimingForSimpleIO();
  output.Start();
  std::uint16_t ticks = 5;
  EXPECT_EQ(ErrorOf([&] { COxaCounterWriter(output.GetDataStream()).WriteSingleScan(&ticks); }), 0);
}

}  // namespace
