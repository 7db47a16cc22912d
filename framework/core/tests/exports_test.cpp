// Built against libOxaDaq.so alone: what clients and plug-ins can reach.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <oxadaq/OxaException.h>
#include <oxadaq/OxaResourceParser.h>
#include <oxadaq/OxaTemperature.h>

namespace {

TEST(Exports, TemperatureFunctionsHaveCLinkage) {
  for (const char* name :
       {"OxaDaqConvertTempScale", "OxaDaqVoltsToTemp", "OxaDaqTempToVolts",
        "OxaDaqConvertMultipleVoltsToThermocoupleTemp", "OxaDaqConvertVoltToThermocoupleTemp"}) {
    // The lookup takes the plain name, so a function compiled with C++ linkage would not be found
    // under it.
    EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
  }
  double volts = 0.0;
  EXPECT_EQ(OxaDaqTempToVolts(OxaDaq::OxaThermocoupleTypeK, 100.0, &volts), 0);
  // A type K couple gives 4.096 mV at 100 °C; the tolerance is half a microvolt.
  EXPECT_NEAR(volts, 4096e-6, 0.5e-6);
}

TEST(Exports, ParserAndExceptionCrossTheLibraryBoundary) {
  const OxaDaq::COxaResourceParser parser("Simu://Dev0/AI0,2,4:7");
  EXPECT_EQ(parser.GetDriverName(), "simu");
  // Channels 0 and 2 plus the range 4 to 7, both ends included, make 1 + 1 + 4 = 6.
  EXPECT_EQ(parser.GetChannelList().size(), 6u);
  try {
    // Without a driver prefix the constructor must throw, so reaching the next statement is itself
    // the failure.
    OxaDaq::COxaResourceParser bad("dev0/ai0");
    ADD_FAILURE();
  } catch (const OxaDaq::COxaException& e) {  // the type information comes from the library
    EXPECT_EQ(e.GetError(), OxaDaq::OXADAQ_ERR_BAD_RESOURCE);
  }
  EXPECT_STREQ(OxaDaq::COxaException::TranslateError(OxaDaq::OXADAQ_SUCCESS), "Success");
}

TEST(Exports, InternalClassesStayHidden) {
  // CResourceParser's constructor, by its mangled name.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "_ZN6OxaDaq15CResourceParserC1Ev"), nullptr);
}

}  // namespace
