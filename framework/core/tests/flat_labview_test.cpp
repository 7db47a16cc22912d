// A host program that exports the LabVIEW run time's entry points (the stand-in run time is linked
// in and exported), so the core binds them as it is loaded. Built three times: with all four
// entry points; without Occur (FLAT_LABVIEW_PARTIAL), where the core must bind none; and with the
// run time in its own library, already loaded, which the program names by exporting LVRTTable
// (FLAT_LABVIEW_RUNTIME_LIBRARY).
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <labview/lvstandin.h>
#include <oxadaq/OxaDaqAttributes.h>
#include <oxadaq/OxaDaqFlat.h>
#include <oxadaq/OxaDevice.h>

#ifdef FLAT_LABVIEW_RUNTIME_LIBRARY
// A const at namespace scope has internal linkage by default. Declaring it directly under extern
// "C" gives it external linkage, and the visibility attribute keeps the name exported even in a
// build that hides symbols.
extern "C" __attribute__((visibility("default"))) const int32_t LVRTTable[1] = {0};
#endif

namespace {

using namespace OxaDaq;

// A device of the test's own, as a plug-in would build one.
class CHostDevice : public COxaDevice {
 public:
  // Each range is a (minimum, maximum) pair. The other fields are fixed, so tests can expect the
  // same resource name, serial number and simultaneous flag from every device.
  CHostDevice(std::string name, std::vector<std::pair<double, double>> ranges, std::vector<double> gains) {
    COxaDeviceImpl* record = GetImpl();
    record->deviceName = std::move(name);
    record->resourceName = "host://dev0";
    record->serialNumber = "HS-1";
    record->aiRanges = std::move(ranges);
    record->aiGains = std::move(gains);
    record->aoSimultaneous = true;
  }
  // Converts to the base first, so the handle carries the address of the COxaObject part even
  // where that differs from the device's own. It points at the device itself and is good only
  // while the device lives.
  OxaDaqHandle Handle() { return static_cast<COxaObject*>(this); }
};

// The length comes from cnt, not from a terminator, so bytes left behind a shortened text don't
// show. The handle and the block it points to must not be null.
[[maybe_unused]] std::string TextOf(LvStrHandle handle) {
  return std::string(reinterpret_cast<const char*>((*handle)->str), static_cast<std::size_t>((*handle)->cnt));
}

[[maybe_unused]] std::vector<double> DoublesOf(LvHandle handle) {
  // The block starts with a 32-bit count, and the doubles begin at LV_ARRAY_ELEMENTS_OFFSET.
  // Copying with memcpy avoids reading typed values through a byte pointer.
  const auto* block = static_cast<const unsigned char*>(*handle);
  int32_t count = 0;
  std::memcpy(&count, block, sizeof count);
  std::vector<double> values(static_cast<std::size_t>(count));
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (count > 0) std::memcpy(values.data(), block + LV_ARRAY_ELEMENTS_OFFSET, values.size() * sizeof(double));
  return values;
}

class LabVIEWHost : public ::testing::Test {
 protected:
  void SetUp() override { lvstandin::Reset(); }
  void TearDown() override { lvstandin::Reset(); }
};

#ifndef FLAT_LABVIEW_PARTIAL

TEST_F(LabVIEWHost, SessionsRegisterTheirCleanUpAndWithdrawItWhenClosed) {
  OxaDaqHandle kept = nullptr, closed = nullptr;
  ASSERT_EQ(OxaDaqCreateSession(&kept), 0);
  ASSERT_EQ(OxaDaqCreateSession(&closed), 0);
  ASSERT_EQ(lvstandin::Cleanups().size(), 2u);
  EXPECT_EQ(lvstandin::Cleanups()[0].instance, kept);
  ASSERT_EQ(OxaDaqCloseSession(closed), 0);
  ASSERT_EQ(lvstandin::Cleanups().size(), 1u);
  EXPECT_EQ(lvstandin::Cleanups()[0].instance, kept);

  // The diagram's reset closes what it left open, once.
  int32_t count = 0;
  // Succeeds before the reset, so the invalid-session answer after it can only come from the reset
  // having closed the session.
  ASSERT_EQ(OxaDaqGetNumberOfChannels(kept, &count), 0);
  lvstandin::ResetDiagram();
  EXPECT_EQ(OxaDaqGetNumberOfChannels(kept, &count), OXADAQ_ERR_INVALID_SESSION);
  EXPECT_EQ(OxaDaqCloseSession(kept), OXADAQ_ERR_INVALID_SESSION);
  EXPECT_TRUE(lvstandin::Cleanups().empty());
}

TEST_F(LabVIEWHost, TextsAreHandedBackInStringHandles) {
  CHostDevice device("Host device", {}, {});
  LvStrHandle text = nullptr;  // a new handle is made
  ASSERT_EQ(OxaDaqGetAttribute(device.Handle(), OXADAQ_ATTR_DEVICE_NAME, &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(TextOf(text), "Host device");
  ASSERT_EQ(OxaDaqGetAttribute(device.Handle(), OXADAQ_ATTR_RESOURCE_NAME, &text), 0);  // resized in place
  EXPECT_EQ(TextOf(text), "host://dev0");
  ASSERT_EQ(OxaDaqGetAttribute(device.Handle(), OXADAQ_ATTR_SERIAL_NUMBER, &text), 0);
  EXPECT_EQ(TextOf(text), "HS-1");
  lvstandin::DisposeHandle(reinterpret_cast<LvHandle>(text));

  CHostDevice unnamed("", {}, {});
  // Starts from a non-empty handle, so a count of 0 shows that an empty name is written and not
  // skipped.
  LvStrHandle empty = lvstandin::NewString("previous");
  ASSERT_EQ(OxaDaqGetAttribute(unnamed.Handle(), OXADAQ_ATTR_DEVICE_NAME, &empty), 0);
  EXPECT_EQ((*empty)->cnt, 0);
  lvstandin::DisposeHandle(reinterpret_cast<LvHandle>(empty));
}

TEST_F(LabVIEWHost, RangesAndGainsAreDoubleArraysThatPairUp) {
  // Three ranges but two gains: minima and maxima pair by index, while gains have a length of
  // their own. The values are exact in binary, so comparing with == is sound.
  CHostDevice device("d", {{-10.0, 10.0}, {0.0, 5.0}, {-0.5, 0.25}}, {1.0, 8.0});
  LvHandle minima = nullptr, maxima = nullptr, gains = nullptr;
  ASSERT_EQ(OxaDaqGetAttribute(device.Handle(), OXADAQ_ATTR_AI_RANGE_MINIMA, &minima), 0);
  ASSERT_EQ(OxaDaqGetAttribute(device.Handle(), OXADAQ_ATTR_AI_RANGE_MAXIMA, &maxima), 0);
  ASSERT_EQ(OxaDaqGetAttribute(device.Handle(), OXADAQ_ATTR_AI_GAINS, &gains), 0);
  EXPECT_EQ(DoublesOf(minima), (std::vector<double>{-10.0, 0.0, -0.5}));
  EXPECT_EQ(DoublesOf(maxima), (std::vector<double>{10.0, 5.0, 0.25}));
  EXPECT_EQ(DoublesOf(gains), (std::vector<double>{1.0, 8.0}));

  CHostDevice bare("b", {}, {});
  // minima and gains still hold three and two elements here, so the empty results must replace
  // earlier contents.
  ASSERT_EQ(OxaDaqGetAttribute(bare.Handle(), OXADAQ_ATTR_AI_RANGE_MINIMA, &minima), 0);
  ASSERT_EQ(OxaDaqGetAttribute(bare.Handle(), OXADAQ_ATTR_AI_GAINS, &gains), 0);
  EXPECT_TRUE(DoublesOf(minima).empty());
  EXPECT_TRUE(DoublesOf(gains).empty());
  for (LvHandle h : {minima, maxima, gains}) lvstandin::DisposeHandle(h);
}

TEST_F(LabVIEWHost, AFailedResizeIsAnErrorAndWritesNothing) {
  CHostDevice device("Host device", {{-1.0, 1.0}}, {2.0});
  LvStrHandle text = lvstandin::NewString("old");
  lvstandin::FailNextResize(2);
  EXPECT_EQ(OxaDaqGetAttribute(device.Handle(), OXADAQ_ATTR_DEVICE_NAME, &text), OXADAQ_ERR_OUT_OF_MEMORY);
  EXPECT_EQ(TextOf(text), "old");
  LvHandle gains = nullptr;
  lvstandin::FailNextResize(2);
  EXPECT_EQ(OxaDaqGetAttribute(device.Handle(), OXADAQ_ATTR_AI_GAINS, &gains), OXADAQ_ERR_OUT_OF_MEMORY);
  // The handle is still null, so only text needs disposing.
  EXPECT_EQ(gains, nullptr);
  lvstandin::DisposeHandle(reinterpret_cast<LvHandle>(text));
}

#else

TEST_F(LabVIEWHost, AHostLackingAnEntryPointGetsNoneBound) {
  OxaDaqHandle session = nullptr;
  ASSERT_EQ(OxaDaqCreateSession(&session), 0);
  EXPECT_TRUE(lvstandin::Cleanups().empty());
  CHostDevice device("Host device", {{-1.0, 1.0}}, {2.0});
  LvStrHandle text = nullptr;
  EXPECT_EQ(OxaDaqGetAttribute(device.Handle(), OXADAQ_ATTR_DEVICE_NAME, &text), OXADAQ_ERR_NOT_CAPABLE);
  EXPECT_EQ(text, nullptr);
  // No resize was attempted, so the request was refused before reaching the run time.
  EXPECT_EQ(lvstandin::ResizeCalls(), 0u);
  EXPECT_EQ(OxaDaqCloseSession(session), 0);
}

#endif

// With or without the run time, plain values need none.
TEST_F(LabVIEWHost, PlainValuesNeedNoRunTime) {
  CHostDevice device("Host device", {}, {});
  // The second byte is a guard: the flag is one byte wide, and a wider write would change the 7
  // after it.
  unsigned char flag[2] = {7, 7};
  ASSERT_EQ(OxaDaqGetAttribute(device.Handle(), OXADAQ_ATTR_IS_AO_SIMULTANEOUS, flag), 0);
  EXPECT_EQ(flag[0], 1);
  EXPECT_EQ(flag[1], 7);
  EXPECT_EQ(lvstandin::ResizeCalls(), 0u);
}

}  // namespace
