// The module's reference counts and the capability text, over a recording stand-in for the
// module library: exact calls, no sockets.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedTrace.h"
#include "OxaNtvnDevice.h"
#include "OxaNtvnIOModule.h"

using namespace OxaDaq;

namespace {

struct Calls {
  int opens = 0, closes = 0, lastClosed = 0, starts = 0, stops = 0, lastStopped = 0;
  int openResult = 7, startResult = 0;
};
Calls g_calls;

int Open(const char*, int, int, int) {
  ++g_calls.opens;
  return g_calls.openResult;
}
int Close(int handle) {
  ++g_calls.closes;
  g_calls.lastClosed = handle;
  return 0;
}
int Start(int, int* engine, int) {
  ++g_calls.starts;
  *engine = g_calls.startResult < 0 ? 0 : 41;
  return g_calls.startResult;
}
int Stop(int engine) {
  ++g_calls.stops;
  g_calls.lastStopped = engine;
  return 0;
}

COxaNtvnLibrary Recording() {
  g_calls = Calls{};
  COxaNtvnLibrary library;
  library.OpenIOM = Open;
  library.CloseIOM = Close;
  library.StartNvEngine = Start;
  library.StopNvEngine = Stop;
  return library;
}

TEST(NtvnIOModule, TheConnectionIsOpenWhileAnyUserHoldsIt) {
  const COxaNtvnLibrary library = Recording();
  {
    COxaNtvnIOModule module(&library);
    EXPECT_EQ(module.Open(), 7);
    EXPECT_EQ(module.Open(), 7);
    EXPECT_EQ(g_calls.opens, 1);
    module.Close(7);
    EXPECT_EQ(g_calls.closes, 0);
    module.Close(0);  // 0 closes the stored handle
    EXPECT_EQ(g_calls.closes, 1);
    EXPECT_EQ(g_calls.lastClosed, 7);
    module.Close(7);  // nothing left to close
    EXPECT_EQ(g_calls.closes, 1);
    EXPECT_EQ(module.OpenCount(), 0);
    EXPECT_EQ(module.Open(), 7);
  }
  EXPECT_EQ(g_calls.closes, 2);  // the destructor closes what is still open
}

TEST(NtvnIOModule, AHandleOfZeroOrBelowIsAFailedOpen) {
  const COxaNtvnLibrary library = Recording();
  COxaNtvnIOModule module(&library);
  for (const int result : {0, -3}) {
    CapturedTrace trace("1");
    g_calls.openResult = result;
    EXPECT_EQ(module.Open(), -1);
    EXPECT_EQ(module.OpenCount(), 0);
    // The trace names the module's address and what the library answered.
    EXPECT_EQ(trace.Text(), "Error In Initializing Communication with IOM at 0.0.0.0 port 6334: NvOpenIOM answered " +
                                std::to_string(result) +
                                " (no module answered within 2000 ms, or the address is not one to reach)\n");
  }
}

TEST(NtvnIOModule, TheEngineRunsWhileAnyBufferedUserHoldsIt) {
  const COxaNtvnLibrary library = Recording();
  COxaNtvnIOModule module(&library);
  EXPECT_EQ(module.AcquireIOModule(), 41);
  EXPECT_EQ(module.AcquireIOModule(), 41);
  EXPECT_EQ(g_calls.starts, 1);
  module.ReleaseIOModule();
  EXPECT_EQ(g_calls.stops, 0);
  module.ReleaseIOModule();
  EXPECT_EQ(g_calls.stops, 1);
  EXPECT_EQ(g_calls.lastStopped, 41);
  module.ReleaseIOModule();  // no user left: nothing happens, the count stays at 0
  EXPECT_EQ(g_calls.stops, 1);
  EXPECT_EQ(module.EngineUsers(), 0);
}

TEST(NtvnIOModule, AFailedEngineStartCountsItsUserButStopsNothing) {
  const COxaNtvnLibrary library = Recording();
  g_calls.startResult = -7;
  COxaNtvnIOModule module(&library);
  EXPECT_EQ(module.AcquireIOModule(), 0);
  EXPECT_EQ(module.EngineUsers(), 1);
  module.ReleaseIOModule();
  EXPECT_EQ(g_calls.stops, 0);
}

TEST(NtvnIOModule, DestroyingTheModuleStopsAnEngineStillInUse) {
  const COxaNtvnLibrary library = Recording();
  { COxaNtvnIOModule(&library).AcquireIOModule(); }
  EXPECT_EQ(g_calls.stops, 1);
}

TEST(NtvnIOModule, DottedAddressKeepsNetworkByteOrder) {
  const std::uint32_t address = 192u | (168u << 8) | (0u << 16) | (10u << 24);  // as inet_addr gives it
  EXPECT_EQ(OxaNtvnDottedAddress(address), "192.168.0.10");
}

// The record a text gives a layer of `model` in slot 3 of 10.0.0.9.
struct Parsed {
  std::unique_ptr<COxaNtvnDevice> device = std::make_unique<COxaNtvnDevice>(9u << 24 | 10u);
};
Parsed Parse(int model, const std::string& text) {
  Parsed parsed;
  parsed.device->ParseCapabilities(model, 3, text, nullptr);
  return parsed;
}

TEST(NtvnCapabilityText, LinesKeysAndValues) {
  {
    const auto p = Parse(0x201, "DevName=X\r\nSerial=7\nNumberSS=0");
    EXPECT_EQ(p.device->GetDeviceName(), "X");
    EXPECT_EQ(p.device->GetSerialNumber(), "7");
    EXPECT_EQ(p.device->GetIndex(), 3);
    EXPECT_EQ(p.device->GetResourceName(), "ntvn://10.0.0.9/Dev3");
    for (int kind = 0; kind < OxaSubsystemKindCount; ++kind) EXPECT_EQ(p.device->GetNumberOfChannels(kind), 0);
  }
  EXPECT_EQ(Parse(0x201, "DevName=A\nDevName=B").device->GetDeviceName(), "A");  // the first wins
  EXPECT_EQ(Parse(0x201, "DevName=a=b\n").device->GetDeviceName(), "a=b");
  EXPECT_EQ(Parse(0x201, "DevName\nDevName =x\nDevName=y").device->GetDeviceName(), "y");  // exact keys
  EXPECT_EQ(Parse(0x201, "Serial=1\r2\n").device->GetSerialNumber(), "1\r2");  // a lone CR is text
  const auto bare = Parse(0x201, "");
  EXPECT_EQ(bare.device->GetResourceName(), "ntvn://10.0.0.9/Dev3");
}

TEST(NtvnCapabilityText, EntriesByType) {
  const std::string ai = "NumberSS=2\nSS0.Type=AI\nSS0.Chnls=24\nSS0.MaxRate=1000.9\nSS0.Res=16\nSS0.Ranges=2\n"
                         "SS0.R0.min=-15\nSS0.R0.max=15\nSS0.R1.min=-1.5\nSS0.R1.max=1.5\n"
                         "SS1.Type=CT\nSS1.Chnls=9\nSS1.Coding=5\n";
  {
    const auto p = Parse(0x201, ai);
    EXPECT_EQ(p.device->GetNumberOfAIChannels(), 25);  // the cold junction on 0x201
    EXPECT_EQ(p.device->GetMaxAIRate(), 1000);
    EXPECT_EQ(p.device->GetAIResolution(), 16);
    const std::vector<std::pair<double, double>> ranges = {{-15, 15}, {-1.5, 1.5}};
    EXPECT_EQ(p.device->GetAIRanges(), ranges);
    EXPECT_EQ(p.device->GetNumberOfCIChannels(), 0);  // the CT entry is skipped
  }
  EXPECT_EQ(Parse(0x205, ai).device->GetNumberOfAIChannels(), 24);
  {
    const auto p = Parse(0x403, "NumberSS=1\nSS0.Type=DIO\nSS0.Chnls=6\nSS0.Res=8\nSS0.MaxRate=50\n");
    EXPECT_EQ(p.device->GetNumberOfDIChannels(), 6);
    EXPECT_EQ(p.device->GetNumberOfDOChannels(), 6);
    EXPECT_EQ(p.device->GetMaxDIRate(), 0);
    EXPECT_EQ(p.device->GetMaxDORate(), 0);
    EXPECT_EQ(p.device->GetDOResolution(), 8);
  }
  {
    const auto p = Parse(0x301, "NumberSS=1\nSS0.Type=AO\nSS0.Chnls=4\nSS0.MaxRate=1000\nSS0.Res=16\nSS0.Coding=2\n"
                                "SS0.Align=1\nSS0.Simult=1\n");
    EXPECT_EQ(p.device->GetNumberOfAOChannels(), 4);
    EXPECT_EQ(p.device->GetMaxAORate(), 1000);
    const auto* ao = static_cast<COxaNtvnSubsystem*>(p.device->Subsystem(OxaSubsystemKindAO));
    EXPECT_EQ(ao->CapabilityWords(), (std::array<std::int32_t, 3>{2, 1, 1}));
    EXPECT_EQ(ao->Resolution(), 16);
    EXPECT_EQ(ao->GetSampleSize(), 2);
  }
}

TEST(NtvnCapabilityText, HostileNumbersStayWithinTheRecord) {
  // Counts and rates that no int holds, negative counts, and an entry count far beyond what
  // the text could describe: the record stays sane and parsing ends.
  const auto p = Parse(0x202, "NumberSS=99999999999\nSS0.Type=AI\nSS0.Chnls=-5\nSS0.MaxRate=1e300\nSS0.Res=24\n"
                              "SS0.Ranges=2000000000\n");
  EXPECT_EQ(p.device->GetNumberOfAIChannels(), 1);
  EXPECT_EQ(p.device->GetMaxAIRate(), 2147483647);
  EXPECT_LE(p.device->GetAIRanges().size(), COxaNtvnDevice::kTextLimit);
  EXPECT_EQ(Parse(0x202, "NumberSS=1\nSS0.Type=AO\nSS0.MaxRate=nan\n").device->GetMaxAORate(), 0);

  // A layer claiming more channels or bits than an int leaves room for: held to 256 channels
  // (8-bit channel numbers; the 0x201's cold junction is one more) and 32 bits a sample.
  const struct {
    const char* type;
    int kind;
    int channels;
  } claims[] = {{"AI", OxaSubsystemKindAI, 257}, {"AO", OxaSubsystemKindAO, 256}, {"DIO", OxaSubsystemKindDI, 256}};
  for (const auto& [type, kind, channels] : claims) {
    SCOPED_TRACE(type);
    const auto huge = Parse(0x201, std::string("NumberSS=1\nSS0.Type=") + type + "\nSS0.Chnls=2147483647\nSS0.Res=2147483647\n");
    EXPECT_EQ(huge.device->GetNumberOfChannels(kind), channels);
    const auto* subsystem = static_cast<COxaNtvnSubsystem*>(huge.device->Subsystem(kind));
    EXPECT_EQ(subsystem->Resolution(), 32);
    EXPECT_EQ(subsystem->GetSampleSize(), 4);
  }
}

}  // namespace
