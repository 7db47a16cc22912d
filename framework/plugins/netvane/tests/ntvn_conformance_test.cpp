// The driver conformance suite on the Netvane plug-in, against an emulated module with an analog
// input, an analog output and a digital I/O layer, its input samples checked exactly.
#include <cstdint>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <netvane/emulator.h>

#include "DriverConformance.h"
#include "emu/layers.h"
#include "ntvn_test_support.h"

namespace {

namespace emu = ntvn::emu;
using conformance::DriverConformanceCase;
using ntvn_test::Address;

constexpr int kModule = 1;
constexpr std::int32_t kScansPerFrame = 100;

// The module serves for the whole program; the plug-in keeps it once it has been enumerated.
class EmulatedModule : public ::testing::Environment {
 public:
  void SetUp() override {
    module_ = std::make_unique<emu::Module>(emu::ModuleSetup{Address(kModule), 6334, *emu::parse_layers("0x202,0x301,0x403")});
  }
  void TearDown() override { module_.reset(); }

 private:
  std::unique_ptr<emu::Module> module_;
};

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new EmulatedModule);

std::string Resource(const std::string& rest) { return "ntvn://" + Address(kModule) + "/" + rest; }

// What the 0x202 puts out for channel c at scan index k x frame + i: its default signal, read in
// the range chosen for -10 to 10 V (index 0).
std::optional<std::uint32_t> DefaultSignal(std::int64_t k, std::int32_t i, std::int32_t c, std::int32_t) {
  const emu::ModelTraits& traits = *emu::traits_of(0x202);
  const auto scan = static_cast<std::uint64_t>(k * kScansPerFrame + i);
  return emu::encode_input(traits, static_cast<std::uint32_t>(c), emu::signal_volts(emu::default_signal(traits, c), scan), 2, c);
}

DriverConformanceCase NetvaneCase() {
  DriverConformanceCase c;
  c.name = "Netvane";
  c.driver = "ntvn";
  c.host = Address(kModule);
  c.devices = {
      {Resource("Dev0"), "NV-202 analog input", {17, 0, 0, 0, 0, 0}},
      {Resource("Dev1"), "NV-301 analog output", {0, 4, 0, 0, 0, 0}},
      {Resource("Dev2"), "NV-403 digital ports", {0, 0, 6, 6, 0, 0}},
  };
  c.analogInput.resource = Resource("Dev0/ai0:3");
  c.analogInput.rate = 2000.0;
  c.analogInput.scansPerFrame = kScansPerFrame;
  c.analogInput.signal = DefaultSignal;
  c.simpleAnalogOutput = Resource("Dev1/ao0");
  c.bufferedAnalogOutput = Resource("Dev1/ao1");
  c.outputRate = 1000.0;
  c.outputScansPerFrame = 100;
  c.simpleDigitalInput = Resource("Dev2/di0");
  c.simpleDigitalOutput = Resource("Dev2/do1");
  c.unknownDevice = Resource("Dev5/ai0");
  c.unknownChannel = Resource("Dev0/ai17");
  c.stopWhileConfigured = 0;
  return c;
}

}  // namespace

namespace conformance {
INSTANTIATE_TEST_SUITE_P(Netvane, DriverConformance, ::testing::Values(NetvaneCase()), DriverConformanceName);
}  // namespace conformance
