// The adaptor object over two boards: a multifunction board (0x111) and a digital one (0x24B).
#include "corvane_fixture.h"

#include <corvane/corvane32.h>

namespace corvane_test {
namespace {

// Any other variant type yields an empty list, so a wrong type shows up as a failed comparison
// instead of a misread array.
std::vector<std::string> Strings(const com::Variant& v) {
  std::vector<std::string> out;
  if (v.vt != (VT_ARRAY | VT_BSTR)) return out;
  com::SafeArrayData<BSTR> d(v.parray);
  for (std::size_t i = 0; i < com::ElementCount(v.parray); ++i) out.push_back(com::ToUtf8(d[i]));
  return out;
}

// The length is bounded by strnlen because a name that fills the whole field need not end in a
// zero.
std::string BoardName(DWORD n) {
  CvAdapterInfo info{};
  DWORD error = 0;
  if (!_CvGetAdapterInfo(n, &error, &info)) return {};
  return std::string(info.name, strnlen(info.name, CvNameChars));
}

using Info = std::vector<toolbox::Member>;
// The pointer refers into info, so it holds only while that vector is unchanged; an absent name
// gives null.
const com::Variant* Find(const Info& info, std::string_view name) {
  for (const auto& m : info)
    if (m.name == name) return &m.value;
  return nullptr;
}

TEST_F(CorvaneTest, AdaptorInfoListsTheBoardsByClass) {
  Info info;
  ASSERT_EQ(toolbox::ReadAdaptorInfo(adaptor.Get(), info), S_OK);
  // Asserted, not merely expected, because the next two lines dereference these results.
  ASSERT_TRUE(Find(info, "AdaptorDllName") && Find(info, "AdaptorName"));
  EXPECT_EQ(com::ToUtf8(Find(info, "AdaptorDllName")->bstrVal), "corvane.dll");
  EXPECT_EQ(com::ToUtf8(Find(info, "AdaptorName")->bstrVal), "Corvane");
  EXPECT_EQ(Strings(*Find(info, "InstalledBoardIds")), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(Strings(*Find(info, "BoardNames")), (std::vector<std::string>{BoardName(0), BoardName(1)}));
  // Two boards give four constructors: the multifunction board 0 offers all three kinds, the
  // digital board 1 only digitalio.
  EXPECT_EQ(Strings(*Find(info, "ObjectConstructorName")),
            (std::vector<std::string>{"analoginput('corvane',0)", "analogoutput('corvane',0)", "digitalio('corvane',0)",
                                      "digitalio('corvane',1)"}));
}

TEST_F(CorvaneTest, TranslateErrorHasNoTexts) {
  // Starts as a non-null dummy, so the null check below proves that the call wrote the pointer.
  BSTR text = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(adaptor->TranslateError(E_FAIL, &text), S_OK);
  EXPECT_EQ(text, nullptr);
}

// Refusals leave no object behind and say why.
TEST_F(CorvaneTest, OpenDeviceRefusesBadIndexesAndWrongBoardClasses) {
  struct Case {
    std::vector<com::Variant> params;
    HRESULT result;
    const char* message;
  };
  // With boards 0 and 1 present, 2 is the first index past the end. Board 1 exists but has no
  // analog input, hence the different result.
  Case cases[] = {{{com::Variant::I4(2)}, E_INVALIDARG, "Invalid board number"},
                  {{com::Variant::I4(-1)}, E_INVALIDARG, "Invalid board number"},
                  {{com::Variant::Str("x")}, E_INVALIDARG, "Invalid board number"},
                  {{com::Variant::I4(1)}, E_FAIL, "Wrong board type"}};
  // The loop variable is not const because each case's parameters are moved out. Messages are
  // cleared each round so that exactly one is expected.
  for (Case& c : cases) {
    toolbox::ClearHostMessages();
    toolbox::DeviceEngine engine;
    EXPECT_EQ(OpenInput(engine, std::move(c.params)), c.result) << c.message;
    EXPECT_EQ(engine.OpenedDevice(), nullptr);
    EXPECT_EQ(toolbox::HostMessages(), std::vector<std::string>{c.message});
  }
}

TEST_F(CorvaneTest, NoParameterOpensAdapterZeroAndOpensItOnce) {
  toolbox::DeviceEngine first;
  ASSERT_EQ(OpenInput(first, {}), S_OK);
  com::Variant id;
  ASSERT_EQ(first.HwInfo()->get_MemberValue(com::Bstr("ID").Get(), id.Put()), S_OK);
  EXPECT_EQ(com::ToUtf8(id.bstrVal), "0");
  // A second object on the adapter does not open it again: a fault on every open does not reach
  // it.
  cv::emu::inject_fault(cv::emu::kOpenCode, -1);
  // Names board 0 explicitly, where the first open relied on the default, so both ways must lead
  // to the same adapter.
  toolbox::DeviceEngine second;
  EXPECT_EQ(OpenInput(second, {com::Variant::I4(0)}), S_OK);
  EXPECT_TRUE(toolbox::HostMessages().empty());
}

}  // namespace
}  // namespace corvane_test
