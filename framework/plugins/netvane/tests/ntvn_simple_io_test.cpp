// Simple I/O of every Netvane subsystem kind through the framework's public classes, with the
// core loading the plug-in from its folder and the modules emulated on threads of the test.
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <netvane/emulator.h>
#include <oxadaq/OxaException.h>
#include <oxadaq/OxaReaders.h>
#include <oxadaq/OxaSession.h>
#include <oxadaq/OxaWriters.h>

#include "DriverConformance.h"
#include "ntvn_test_support.h"

using namespace OxaDaq;
namespace emu = ntvn::emu;
using conformance::ErrorOf;
using ntvn_test::Address;

namespace {

// Counts the events it receives, so that a test can show that a refused request raises none.
struct CountingListener : IOxaEventListener {
  void OnEvent(int, void*) override { ++events; }
  int events = 0;
};

// Starts an emulated module on the loopback address for `n`, with one layer per entry of the
// comma-separated list; slots number from 0 in list order, so "0x201,0x225" puts the 0x225 in slot
// 1. A list that does not parse gives null. The module lasts as long as the returned pointer, so
// it must be held for the whole test. Each test here takes numbers of its own.
std::unique_ptr<emu::Module> Serve(int n, const char* layers) {
  auto setup = emu::parse_layers(layers);
  return setup ? std::make_unique<emu::Module>(emu::ModuleSetup{Address(n), 6334, *setup}) : nullptr;
}

std::string Resource(int n, const std::string& rest) { return "ntvn://" + Address(n) + "/" + rest; }

// Runs one session through a fixed series of calls, checking the returned code, the driver state
// and the module's connection count after each call.
TEST(NtvnSimpleIO, TheStatesFollowTheLifeCycleAndHoldTheConnection) {
  auto module = Serve(10, "0x201");
  COxaSession session;
  session.CreateAIChannel(Resource(10, "Dev0/ai0:1"), -10, 10, OxaAIChannelInputModeDifferential);
  // The driver session is called directly because its methods return codes, and because some of
  // these calls are made in states in which they must be refused.
  IOxaDaqDriverSession* driver = session.GetImpl()->driverSession;
  ASSERT_NE(driver, nullptr);
  struct Step {
    const char* what;
    std::function<int()> call;
    int result;
    int state;
    int connections;
  };
  // The rows depend on their order: each starts in the state the row before it left. The
  // connection count is 1 from a successful configure until the clean-up, so stopping alone does
  // not drop the connection. Stop is refused while idle but accepted while configured, and a
  // second start is accepted without effect on the state.
  const Step steps[] = {
      {"start while idle", [&] { return driver->Start(); }, OXADAQ_ERR_INVALID_STATE, OxaDriverSessionStateIdle, 0},
      {"stop while idle", [&] { return driver->Stop(); }, OXADAQ_ERR_INVALID_STATE, OxaDriverSessionStateIdle, 0},
      {"configure", [&] { return ErrorOf([&] { session.ConfigureTimingForSimpleIO(); }); }, 0, OxaDriverSessionStateConfigured, 1},
      {"configure again", [&] { return driver->Configure(session.GetImpl()); }, OXADAQ_ERR_INVALID_STATE,
       OxaDriverSessionStateConfigured, 1},
      {"stop while configured", [&] { return driver->Stop(); }, 0, OxaDriverSessionStateConfigured, 1},
      {"start", [&] { return driver->Start(); }, 0, OxaDriverSessionStateRunning, 1},
      {"start again", [&] { return driver->Start(); }, 0, OxaDriverSessionStateRunning, 1},
      {"stop", [&] { return driver->Stop(); }, 0, OxaDriverSessionStateConfigured, 1},
      {"clean up", [&] { return driver->CleanUp(); }, 0, OxaDriverSessionStateIdle, 0},
      {"configure after clean-up", [&] { return driver->Configure(session.GetImpl()); }, 0, OxaDriverSessionStateConfigured, 1},
      {"start", [&] { return driver->Start(); }, 0, OxaDriverSessionStateRunning, 1},
      {"clean up while running", [&] { return driver->CleanUp(); }, 0, OxaDriverSessionStateIdle, 0},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(step.call(), step.result) << step.what;
    EXPECT_EQ(driver->GetState(), step.state) << step.what;
    EXPECT_EQ(module->connections(), step.connections) << step.what;
  }
  EXPECT_EQ(driver->GetCustomProperty("anything", 4, nullptr), OXADAQ_ERR_ATTRIBUTE_NOT_FOUND);
  // Single scans outside Running are refused.
  std::uint16_t scan[2] = {};
  // The last row left the session idle, so there is nothing to read from. The conversion below
  // still succeeds in that state, as it needs the channel set-up but no connection.
  EXPECT_EQ(driver->ReadSingleScan(scan), OXADAQ_ERR_INVALID_STATE);
  double volts[2] = {};
  EXPECT_EQ(driver->ConvertRawToScaled(scan, volts, 1, 2), 0);
  EXPECT_EQ(driver->ConvertRawToScaled(scan, volts, 1, 3), OXADAQ_ERR_INVALID_PARAMETER);  // more than it set up
  // Simple I/O has no worker to serve a queued request: it is refused, not left unanswered.
  ASSERT_EQ(driver->Configure(session.GetImpl()), 0);
  CountingListener listener;
  // The three calls differ only in scan count and listener. With a listener the request is
  // refused, a negative count is an invalid parameter, and a single scan without a listener is
  // accepted although the session has been configured and not started.
  EXPECT_EQ(driver->ReadMultipleScans(1, scan, &listener), OXADAQ_ERR_PLUGIN);
  EXPECT_EQ(driver->ReadMultipleScans(-1, scan, nullptr), OXADAQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(driver->ReadMultipleScans(1, scan, nullptr), 0);
  // The refusal is reported by the return code alone; the listener must not hear of it as well.
  EXPECT_EQ(listener.events, 0);
  EXPECT_EQ(driver->CleanUp(), 0);
}

TEST(NtvnSimpleIO, AnalogInputReadsVoltsInTheClosestRange) {
  auto module = Serve(11, "0x201,0x225");
  ASSERT_TRUE(module->set_analog_signal(0, 0, {emu::Waveform::Dc, 0.0, 1.25, 100}));
  ASSERT_TRUE(module->set_analog_signal(0, 1, {emu::Waveform::Dc, 0.0, -0.5, 100}));
  ASSERT_TRUE(module->set_analog_signal(1, 2, {emu::Waveform::Dc, 0.0, 0.75, 100}));
  struct Row {
    std::string resource;
    double minimum, maximum, expected, step;
  };
  // The last column is the allowed error, one step of a 16-bit sample in the range that should be
  // picked. A request for ±10 V gets ±15 V, so a step is 30 / 65535, about 0.46 mV; ±1 V gets ±1.5
  // V and about 0.046 mV. On the 0x225, 256 steps of the 24-bit code make one 16-bit step, about
  // 0.038 mV. A wider range picked by mistake could miss these limits.
  const Row rows[] = {
      {Resource(11, "Dev0/ai0"), -10, 10, 1.25, 30.0 / 65535},  // the ±15 V range
      {Resource(11, "Dev0/ai1"), -1, 1, -0.5, 3.0 / 65535},     // the ±1.5 V range
      {Resource(11, "Dev1/ai2"), -1, 1, 0.75, 2.5 / 16777215 * 256},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.resource);
    COxaSession session;
    session.CreateAIChannel(row.resource, row.minimum, row.maximum, OxaAIChannelInputModeDifferential);
    session.ConfigureTimingForSimpleIO();
    session.Start();
    // Starts far outside every range, so a read that stores nothing fails the comparison.
    double volts = -1e9;
    COxaAnalogScaledReader(session.GetDataStream()).ReadSingleScan(&volts);
    EXPECT_NEAR(volts, row.expected, row.step);
    EXPECT_EQ(session.GetDataStream()->GetTotalScans(), 1);
    session.CleanUp();
  }
}

// The 0x201 and 0x202 devices count one input past their layer's channels, the layer's
// cold-junction sensor: every channel they offer reads, that one the sensor's 2.95 mV per kelvin.
TEST(NtvnSimpleIO, EveryAdvertisedInputReadsTheLastOneTheColdJunction) {
  auto module = Serve(25, "0x201,0x202");
  const struct {
    int slot;
    int channels;
    double celsius;
  } layers[] = {{0, 25, 30.0}, {1, 17, 10.0}};
  // The two layers get different temperatures, so a sensor value taken from the wrong slot would
  // show.
  for (const auto& layer : layers) {
    SCOPED_TRACE(layer.slot);
    ASSERT_TRUE(module->set_cold_junction(layer.slot, layer.celsius));
    ASSERT_TRUE(module->set_analog_signal(layer.slot, 0, {emu::Waveform::Dc, 0.0, 0.25, 100}));
    COxaSession session;
    const std::string device = "Dev" + std::to_string(layer.slot);
    session.CreateAIChannel(Resource(25, device + "/ai0:" + std::to_string(layer.channels - 1)), -1, 1,
                            OxaAIChannelInputModeDifferential);
    ASSERT_EQ(session.GetDevice()->GetNumberOfAIChannels(), layer.channels);
    session.ConfigureTimingForSimpleIO();
    session.Start();
    std::vector<double> volts(static_cast<std::size_t>(layer.channels), -1e9);
    ASSERT_EQ(ErrorOf([&] { COxaAnalogScaledReader(session.GetDataStream()).ReadSingleScan(volts.data()); }), 0);
    EXPECT_NEAR(volts[0], 0.25, 3.0 / 65535);
    // The last channel follows the layer's own inputs. At 30 °C it reads 303.15 * 0.00295, about
    // 0.894 V, and at 10 °C about 0.835 V, both inside the requested ±1 V.
    EXPECT_NEAR(volts.back(), (layer.celsius + 273.15) * 0.00295, 3.0 / 65535);
    session.CleanUp();
    // The sensor alone, as a client offered it would read it.
    COxaSession alone;
    // Here the sensor is the first and only sample of the scan, so the driver has to go by the
    // channel number and not by the place in the scan. The first session still exists, but has
    // been cleaned up.
    alone.CreateAIChannel(Resource(25, device + "/ai" + std::to_string(layer.channels - 1)), -1, 1,
                          OxaAIChannelInputModeDifferential);
    alone.ConfigureTimingForSimpleIO();
    alone.Start();
    double one = -1e9;
    ASSERT_EQ(ErrorOf([&] { COxaAnalogScaledReader(alone.GetDataStream()).ReadSingleScan(&one); }), 0);
    EXPECT_NEAR(one, (layer.celsius + 273.15) * 0.00295, 3.0 / 65535);
    alone.CleanUp();
  }
}

// A 16-bit sample of the 0x225 holds its code's top 16 bits, so it is scaled over 16 bits.
TEST(NtvnSimpleIO, The0x225sSixteenBitFormSpansItsRange) {
  auto module = Serve(19, "0x225");
  ASSERT_TRUE(module->set_analog_signal(0, 0, {emu::Waveform::Dc, 0.0, 0.75, 100}));
  COxaSession session;
  session.CreateAIChannel(Resource(19, "Dev0/ai0"), -1, 1, OxaAIChannelInputModeSingleEnded);
  session.ConfigureTimingForSimpleIO();
  session.Start();
  IOxaDaqDriverSession* driver = session.GetImpl()->driverSession;
  // Code 0 is the bottom of the ±1.25 V range and 0xFFFF the top. Scaled over 24 bits, 0xFFFF
  // would come out near -1.24 V instead. 0x8000 lies half a step above the middle, 32768 / 65535 *
  // 2.5 - 1.25, about 0.00002 V, hence the tolerance on it.
  const std::uint16_t raw[] = {0, 0xFFFF, 0x8000};
  double volts[3] = {};
  ASSERT_EQ(driver->ConvertRawToScaled(raw, volts, 3, 1), 0);
  EXPECT_DOUBLE_EQ(volts[0], -1.25);
  EXPECT_DOUBLE_EQ(volts[1], 1.25);
  EXPECT_NEAR(volts[2], 0.0, 2.5 / 65535);
  std::uint16_t read = 0;
  // The emulated 0.75 V should arrive as a code near 52428, which is (0.75 + 1.25) / 2.5 * 65535.
  ASSERT_EQ(driver->ReadSingleScan(&read), 0);
  double scaled = 0;
  ASSERT_EQ(driver->ConvertRawToScaled(&read, &scaled, 1, 1), 0);
  EXPECT_NEAR(scaled, 0.75, 2.5 / 65535);
  session.CleanUp();
}

TEST(NtvnSimpleIO, AnalogOutputWritesCodes) {
  auto module = Serve(12, "0x301");
  COxaSession session;
  session.CreateAOChannel(Resource(12, "Dev0/ao0:2"));
  session.ConfigureTimingForSimpleIO();
  session.Start();
  double volts[3] = {-10.0, 0.0, 10.0};
  COxaAnalogScaledWriter(session.GetDataStream()).WriteSingleScan(volts);
  const std::vector<std::uint16_t> codes = module->analog_outputs(0);
  // Stops the test before the indexing below if fewer codes came back than were written.
  ASSERT_GE(codes.size(), 3u);
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], 32768);  // 32767.5 rounds up
  EXPECT_EQ(codes[2], 65535);
  // Codes are not limited; the 16-bit form keeps the low bits, and no value is undefined.
  IOxaDaqDriverSession* driver = session.GetImpl()->driverSession;
  // One step above 10 V is code 65536, whose low 16 bits are 0; one step below -10 V is -1, which
  // becomes 65535. For 1e300 and NaN only the success of the call is checked, not the code they
  // give.
  const double scaled[] = {10.0 + 20.0 / 65535, -10.0 - 20.0 / 65535, 1e300, std::nan("")};
  std::uint16_t raw[4] = {};
  EXPECT_EQ(driver->ConvertScaledToRaw(scaled, raw, 1, 4), 0);
  EXPECT_EQ(raw[0], 0);
  EXPECT_EQ(raw[1], 65535);
  session.CleanUp();
}

TEST(NtvnSimpleIO, PortsOfA403LayerTakeTheirDirectionsAndBytes) {
  auto module = Serve(13, "0x403");
  // Port n is byte n counted from the low end: port 0 holds 0x11, port 1 0x22 and port 5 0x66.
  ASSERT_TRUE(module->set_digital_input(0, 0x665544332211ull));
  COxaSession output;
  output.CreateDOChannel(Resource(13, "Dev0/do0"));
  output.CreateDOChannel(Resource(13, "Dev0/do2"));
  output.ConfigureTimingForSimpleIO();
  output.Start();
  // One 16-bit element for each channel, in the order the channels were created: 0x1A goes to port
  // 0 and 0x2B to port 2.
  std::uint16_t scan[2] = {0x1A, 0x2B};
  COxaDigitalWriter(output.GetDataStream()).WriteSingleScan(scan);
  const auto probe = module->digital(0);
  ASSERT_TRUE(probe.has_value());
  // Compares the whole direction word, so a bit set for a port outside the session fails the test.
  EXPECT_EQ(probe->directions, 0x800000u | 0x2000000u | 0x8000u);
  EXPECT_EQ(probe->port_latch[0], 0x1A);
  EXPECT_EQ(probe->port_latch[2], 0x2B);
  // Port 1 lies between the two channels and is in neither, so its latch must stay untouched.
  EXPECT_EQ(probe->port_latch[1], 0);

  COxaSession input;
  // Created as port 5 before port 1, so that the scan shows creation order, not port order. The
  // output session is still running on the same layer meanwhile.
  input.CreateDIChannel(Resource(13, "Dev0/di5"));
  input.CreateDIChannel(Resource(13, "Dev0/di1"));
  input.ConfigureTimingForSimpleIO();
  input.Start();
  std::uint16_t ports[2] = {};
  COxaDigitalReader(input.GetDataStream()).ReadSingleScan(ports);
  EXPECT_EQ(ports[0], 0x66);
  EXPECT_EQ(ports[1], 0x22);
}

TEST(NtvnSimpleIO, LineWordsOfThe40xFamilySplitIntoHalves) {
  auto module = Serve(14, "0x401,0x402");
  // The 32 input lines hold 0x00020001: the low half, 1, is channel 0 and the high half, 2, is
  // channel 1.
  ASSERT_TRUE(module->set_digital_input(0, (2u << 16) | 1u));
  for (const char* channels : {"Dev0/di0:1", "Dev0/di0"}) {
    SCOPED_TRACE(channels);
    COxaSession input;
    input.CreateDIChannel(Resource(14, channels));
    input.ConfigureTimingForSimpleIO();
    input.Start();
    // Filled with 0xFFFF so that an element the read does not write can be told from one it does.
    std::uint16_t words[2] = {0xFFFF, 0xFFFF};
    COxaDigitalReader(input.GetDataStream()).ReadSingleScan(words);
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[1], input.GetNumberOfChannels() == 2 ? 2 : 0xFFFF);  // a one-sample scan gets the low half
    input.CleanUp();
  }
  COxaSession output;
  output.CreateDOChannel(Resource(14, "Dev1/do0:1"));
  output.ConfigureTimingForSimpleIO();
  output.Start();
  std::uint16_t scan[2] = {1, 2};
  COxaDigitalWriter(output.GetDataStream()).WriteSingleScan(scan);
  ASSERT_TRUE(module->digital(1).has_value());
  // The reverse of the input case: element 0 becomes the low half and element 1 the high half,
  // giving 0x00020001.
  EXPECT_EQ(module->digital(1)->lines, (2u << 16) | 1u);
}

TEST(NtvnSimpleIO, ALibraryFailureIsADeviceAccessError) {
  auto module = Serve(15, "0x201");
  COxaSession session;
  session.CreateAIChannel(Resource(15, "Dev0/ai0"), -10, 10, OxaAIChannelInputModeDifferential);
  session.ConfigureTimingForSimpleIO();
  session.Start();
  // The fault is set for one call. The first read turns the library's -6 into the framework's
  // device access error, and the second succeeds without the session being configured or started
  // again.
  module->inject_fault(emu::Function::ReadAIChannel, -6, 1);
  std::uint16_t raw = 0;
  EXPECT_EQ(ErrorOf([&] { COxaAnalogRawReader(session.GetDataStream()).ReadSingleScan(&raw); }), OXADAQ_ERR_DEVICE_ACCESS);
  EXPECT_EQ(ErrorOf([&] { COxaAnalogRawReader(session.GetDataStream()).ReadSingleScan(&raw); }), 0);
  session.CleanUp();
}

TEST(NtvnSimpleIO, SlotZeroOfTwoModulesSharesOneReservationPerKind) {
  auto a = Serve(16, "0x201");
  auto b = Serve(17, "0x202,0x301");
  // Held by pointer so that the test can destroy this session, and with it the reservation, while
  // the others are tried.
  auto holder = std::make_unique<COxaSession>();
  holder->CreateAIChannel(Resource(16, "Dev0/ai0"), -10, 10, OxaAIChannelInputModeDifferential);
  {
    COxaSession other;
    // The two devices are on different module addresses, yet the second is refused: the
    // reservation goes by slot and kind, and is taken when the channel is created, before any
    // configure.
    EXPECT_EQ(ErrorOf([&] { other.CreateAIChannel(Resource(17, "Dev0/ai0"), -10, 10, OxaAIChannelInputModeDifferential); }),
              OXADAQ_ERR_SUBSYSTEM_RESERVED);
    COxaSession output;  // another kind, or another slot, is free
    EXPECT_EQ(ErrorOf([&] { output.CreateAOChannel(Resource(17, "Dev1/ao0")); }), 0);
  }
  // Destroying the holder frees the reservation, so the same request that was refused above now
  // succeeds.
  holder.reset();
  COxaSession other;
  EXPECT_EQ(ErrorOf([&] { other.CreateAIChannel(Resource(17, "Dev0/ai0"), -10, 10, OxaAIChannelInputModeDifferential); }), 0);
}

}  // namespace
