// A digital-I/O object opened through the engine on one framework device, with the helpers the
// digital and counter tests share.
#pragma once

#include <string>
#include <vector>

#include "adaptor_fixture.h"

namespace oxadaqm_test {

constexpr int kDigitalBoard = 1;  // corvane://Dev1, the PXI digital board of the default set (DSP timers)

class DioTest : public AdaptorTest {
 protected:
  // Opens the digital-I/O object of `resource` ("simu://Dev2", "corvane://Dev1", ...).
  void Open(const std::string& resource) {
    ASSERT_EQ(engine.DefineProperty("SampleRate", com::Variant::R8(1000)), S_OK);
    ASSERT_EQ(engine.Open(adaptor.Get(), ImwDIO::iid, {com::Variant::Str(resource)}), S_OK) << resource;
    ASSERT_EQ(com::ComPtr<ImwDevice>(engine.OpenedDevice()).As(dio), S_OK);
  }
  void TearDown() override {
    dio.Reset();
    engine.Close();
    AdaptorTest::TearDown();
  }

  // The thread's error text after a refusal.
  static std::string ErrorText() {
    com::ComPtr<IErrorInfo> error;
    if (GetErrorInfo(0, error.Put()) != S_OK || !error) return "<no error information>";
    com::Bstr description;
    (void)error->GetDescription(description.Put());
    return description.Utf8();
  }

  com::Variant Member(std::string_view name) {
    com::Variant v;
    EXPECT_EQ(engine.Device()->get_MemberValue(com::Bstr(name).Get(), v.Put()), S_OK) << name;
    return v;
  }
  com::Variant Info(std::string_view name) {
    com::Variant v;
    EXPECT_EQ(engine.HwInfo()->get_MemberValue(com::Bstr(name).Get(), v.Put()), S_OK) << name;
    return v;
  }
  static std::vector<LONG> Longs(const VARIANT& v) {
    std::vector<LONG> out;
    if (v.vt != (VT_ARRAY | VT_I4)) return out;
    com::SafeArrayData<LONG> data(v.parray);
    for (std::size_t i = 0; i < com::ElementCount(v.parray); ++i) out.push_back(data[i]);
    return out;
  }

  toolbox::DeviceEngine engine;
  com::ComPtr<ImwDIO> dio;
};

}  // namespace oxadaqm_test
