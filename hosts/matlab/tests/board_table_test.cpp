// The board table as the library builds it at load and tears it down at unload, on board sets of
// their own: each suite loads the library afresh.
#include "corvane_fixture.h"

namespace corvane_test {
namespace {

std::size_t ListLength(ImwAdaptor* adaptor, std::string_view name) {
  std::vector<toolbox::Member> info;
  EXPECT_EQ(toolbox::ReadAdaptorInfo(adaptor, info), S_OK);
  for (const auto& m : info)
    if (m.name == name) return m.value.vt == (VT_ARRAY | VT_BSTR) ? com::ElementCount(m.value.parray) : 99;
  return 99;
}

class NoBoardsTest : public CorvaneTest {
 protected:
  static void SetUpTestSuite() { LoadWith(""); }
};

TEST_F(NoBoardsTest, ListsAreEmptyAndEveryIndexIsRefused) {
  for (const char* list : {"InstalledBoardIds", "BoardNames", "ObjectConstructorName"})
    EXPECT_EQ(ListLength(adaptor.Get(), list), 0u) << list;
  toolbox::DeviceEngine engine;
  EXPECT_EQ(OpenInput(engine, {}), E_INVALIDARG);
  EXPECT_EQ(toolbox::HostMessages(), std::vector<std::string>{"Invalid board number"});
}

// A digital board before a multifunction one: constructors keep the adapter order.
class TwoBoardsReorderedTest : public CorvaneTest {
 protected:
  static void SetUpTestSuite() { LoadWith("0x24B,0x111"); }
};

TEST_F(TwoBoardsReorderedTest, ConstructorsFollowTheBoardOrder) {
  std::vector<toolbox::Member> info;
  ASSERT_EQ(toolbox::ReadAdaptorInfo(adaptor.Get(), info), S_OK);
  EXPECT_EQ(ListLength(adaptor.Get(), "ObjectConstructorName"), 4u);
  for (const auto& m : info) {
    if (m.name != "ObjectConstructorName") continue;
    com::SafeArrayData<BSTR> d(m.value.parray);
    EXPECT_EQ(com::ToUtf8(d[0]), "digitalio('corvane',0)");
    EXPECT_EQ(com::ToUtf8(d[1]), "analoginput('corvane',1)");
  }
  // The adapter opened here is closed again when the library unloads, so that the next load
  // (the next suite) opens it afresh.
  toolbox::DeviceEngine engine;
  EXPECT_EQ(OpenInput(engine, {com::Variant::I4(1)}), S_OK);
  engine.Close();
}

}  // namespace
}  // namespace corvane_test
