// The workbook settings: the keys, their texts, save and load against our host.
#include "WorkbookSettings.h"
#include "addin_fixture.h"

namespace quillon::testing {
namespace {

TEST(SettingTexts, EncodeAndDecode) {
  const ChannelEntry ain[] = {{0, 1, 0}, {3, 0, 6}};
  // The text is the count and "&", then channel "!" gain position "@" third field "#" per entry:
  // {3, 0, 6} becomes "3!0@6#". Output entries carry just the channel and "!", and the column text
  // ends with a colon after its last number as well.
  EXPECT_EQ(EncodeAInList(ain), "2&0!1@0#3!0@6#");
  const ChannelEntry aout[] = {{0, 0, 0}, {1, 0, 0}};
  EXPECT_EQ(EncodeAOutList(aout), "2&0!1!");
  const std::int32_t columns[kSelectors] = {1, 3, 5, 1, 1, 1, 1};
  EXPECT_EQ(EncodeColumns(columns), "1:3:5:1:1:1:1:");

  auto one = DecodeAInList("1&2!0@1#");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->count, 1);
  EXPECT_EQ(one->entries, (std::vector<ChannelEntry>{{2, 0, 1}}));
  EXPECT_EQ(DecodeAOutList("2&0!5!")->entries, (std::vector<ChannelEntry>{{0, 0, 0}, {5, 0, 0}}));
  EXPECT_EQ(*DecodeColumns("1:3:5:1:1:1:1:"), (std::array<std::int32_t, kSelectors>{1, 3, 5, 1, 1, 1, 1}));
  // A count of zero is a valid, empty list, unlike the empty text below, which is refused.
  EXPECT_EQ(DecodeAInList("0&")->count, 0);

  // These cover a missing "&", fewer entries than the count promises, letters or nothing where a
  // number belongs, separators missing or swapped, and a count too large for 32 bits. Each must
  // give no list at all, not a partial one.
  for (const char* bad : {"", "2", "2&0!1@0#", "x&", "1&0!1@", "1&a!1@0#", "1&0!1#0@", "1&!1@0#", "99999999999&"})
    EXPECT_FALSE(DecodeAInList(bad)) << bad;
  for (const char* bad : {"1:2:3:4:5:6:", "1:2:3:4:5:6:x:", "1;2;3;4;5;6;7;"}) EXPECT_FALSE(DecodeColumns(bad)) << bad;
  // A count beyond the lists' room keeps 128 entries.
  std::string many = "130&";
  // The channels wrap at 16, so entry 129 is "1!0@0#". The decoder must lower the count along with
  // the entries, or a reader trusting the count would run past the end.
  for (int i = 0; i < 130; ++i) many += std::to_string(i % 16) + "!0@0#";
  auto cut = DecodeAInList(many);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->count, 128);
  EXPECT_EQ(cut->entries.size(), 128u);
}

// The positions matter because a load reads the keys in this order and stops at a bad list.
// Inserting a key shifts those behind it: each timer has four, so Timer2Type stands at 61 + 2 * 4
// + 3 = 72.
TEST(SettingTexts, SeventyThreeKeysInTheirOrder) {
  auto keys = SettingKeys();
  ASSERT_EQ(keys.size(), 73u);
  EXPECT_STREQ(keys[0].name, "ActiveAdapter");
  EXPECT_STREQ(keys[13].name, "AInChannelList");
  EXPECT_STREQ(keys[14].name, "Columns");
  EXPECT_STREQ(keys[22].name, "AOutChannelList");
  EXPECT_STREQ(keys[24].name, "DInPoints");
  EXPECT_STREQ(keys[30].name, "DInPort0");
  EXPECT_STREQ(keys[60].name, "CntUpdateRate");
  EXPECT_STREQ(keys[61].name, "Timer0Mode");
  EXPECT_STREQ(keys[64].name, "Timer0Type");
  EXPECT_STREQ(keys[72].name, "Timer2Type");
  EXPECT_EQ(keys[3].type, PropertyType::String);  // AInStartCol
  EXPECT_EQ(keys[1].type, PropertyType::Boolean);
  EXPECT_EQ(keys[2].type, PropertyType::Number);
}

// Saved, loaded into a fresh form and saved again: the same properties, none twice; the
// workbook's method runs after each save.
TEST_F(AddinTest, SettingsSurviveASaveAndALoad) {
  // The macro is set before the form exists, and the count is taken just before the save, so a
  // rise of exactly one belongs to that save.
  host.WithActiveWorkbook([](excel::Workbook* book) { book->SetMacro({"OnSettingsChanged", "", {}}); });
  Create();
  Select(3);  // eight analog outputs, no analog input
  main->Controls.AInEnabled = false;
  main->Controls.AInStartRow.Set(7);
  main->Controls.StartCol[0] = "AB";
  main->SetAInSampRate(2500);
  main->SetAInUpdateRate(250);
  main->Controls.StopTrgGroup.Set(2);
  // The count and the entries are set directly on the form, past the window's grid; channel 5
  // exists on this board, which has eight outputs.
  main->AOutChannels = 2;
  main->AOutEntries[0] = {0, 0, 0};
  main->AOutEntries[1] = {5, 0, 0};
  main->Controls.AOutEnabled = true;
  main->Controls.DOutPoints.Set(42);
  main->Controls.CntRow[2].Set(9);
  main->Controls.ExtGate[1] = true;
  main->Controls.TimerType[2].Set(1);
  main->RefreshControls();
  const auto macros = host.MacrosRun();
  main->SaveSettings();
  EXPECT_EQ(host.MacrosRun(), macros + 1);

  // A copy, because the workbook's own properties are written again by the second save and then
  // compared with these.
  std::vector<excel::Property> first;
  host.WithActiveWorkbook([&](excel::Workbook* book) { first = book->Properties(); });
  ASSERT_EQ(first.size(), 73u);
  auto keys = SettingKeys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(first[i].name, keys[i].name);
    EXPECT_EQ(int(first[i].type), int(keys[i].type)) << keys[i].name;
  }
  // A name that is not found gives a default value, so a missing key shows up as a failed
  // comparison.
  auto value = [&](const std::string& name) {
    for (const auto& p : first)
      if (p.name == name) return p.value;
    return excel::PropertyValue{};
  };
  EXPECT_EQ(value("ActiveAdapter"), excel::PropertyValue(std::int32_t(3)));
  EXPECT_EQ(value("AOutChannelList"), excel::PropertyValue(std::string("2&0!5!")));
  // Without analog input the channel and range lists are empty: their positions are none.
  EXPECT_EQ(value("AInChannelList"), excel::PropertyValue(std::string("1&65535!65535@0#")));
  // Column letters count in base 26 from A = 1: "AB" is 1 * 26 + 2 = 28. The other six selectors
  // still stand at column A.
  EXPECT_EQ(value("Columns"), excel::PropertyValue(std::string("28:1:1:1:1:1:1:")));
  EXPECT_EQ(value("AInStartCol"), excel::PropertyValue(std::string("AB")));
  EXPECT_EQ(value("Timer0Type"), excel::PropertyValue(std::int32_t(0))) << "the refresh gives an untouched box Square";

  // The old form goes first, so what the new one shows can have come only from the workbook.
  main = nullptr;
  Create();
  EXPECT_EQ(main->ActiveAdapter, 3);
  EXPECT_FALSE(main->Controls.AInEnabled);
  EXPECT_EQ(main->Controls.AInStartRow.value, 7);
  // ColumnIndex counts from 1 while StartCol counts from 0: the text in StartCol[0] has its number
  // in ColumnIndex[1].
  EXPECT_EQ(main->ColumnIndex[1], 28);
  EXPECT_EQ(main->Controls.AInSampRate.value, 2500);
  EXPECT_EQ(Timer(kAIn).Interval(), 250u) << "the rate's change event";
  EXPECT_EQ(main->Controls.StopTrgGroup.index, 2);
  EXPECT_EQ(main->AOutChannels, 2);
  EXPECT_EQ(main->AOutEntries[1], (ChannelEntry{5, 0, 0}));
  EXPECT_EQ(main->Controls.DOutPoints.value, 42);
  EXPECT_EQ(main->Controls.CntRow[2].value, 9);
  EXPECT_TRUE(main->Controls.ExtGate[1]);
  EXPECT_EQ(main->Controls.TimerType[2].index, 1);
  main->SaveSettings();
  host.WithActiveWorkbook([&](excel::Workbook* book) {
    ASSERT_EQ(book->Properties().size(), 73u) << "a second save sets, never adds";
    // Compared by position, so the second save must keep the order as well as the values.
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(book->Properties()[i].value, first[i].value) << first[i].name;
  });
}

TEST_F(AddinTest, LoadTakesWhatConvertsAndEndsAtABadList) {
  Create();
  // These properties are written straight into the workbook, past the limits of the controls, so
  // the load has to deal with each one by itself: keep the old value, clamp it or replace it.
  Property("AInPoints", "many");  // not a number: the field keeps its value
  Property("AInUpdateRate", 11);  // the rate field's step quirk
  Property("AInStartRow", 0);     // held at the spin edit's limit
  Property("AInStartCol", "ZZ");
  Property("AInUpdateMode", 7);   // beyond the group's items
  Property("AInChannelList", "2&1!0@1#3!1@0#");
  Property("Columns", "1:3:5:1:1:1:1:");
  Property("AOutChannelList", "1&1!");
  Property("DOutEnabled", true);
  main->UpdateParams();
  EXPECT_EQ(main->Controls.AInPoints.value, 100);
  EXPECT_EQ(main->Controls.AInUpdateRate.value, 10);
  EXPECT_EQ(main->Controls.AInStartRow.value, 1);
  EXPECT_EQ(main->Controls.StartCol[0], " A") << "ZZ is no column";
  EXPECT_EQ(main->ColumnIndex[1], 1);
  EXPECT_EQ(main->ColumnIndex[2], 1) << "the refresh takes the columns from the selectors' texts";
  // 7 is pulled back to the group's last position, 2, rather than dropped.
  EXPECT_EQ(main->Controls.AInUpdateMode.index, 2);
  EXPECT_EQ(main->AInChannels, 2);
  EXPECT_EQ(main->AInEntries[0], (ChannelEntry{1, 0, 1}));
  EXPECT_TRUE(main->Controls.DOutEnabled);

  // A bad list ends the load there: what follows is not read, board 0 is chosen, not opened.
  Property("ActiveAdapter", 1);
  // The list promises three entries and breaks off inside the first. AInEnabled stands before it
  // in the key order and DOutEnabled after it, which is why one change arrives and the other does
  // not.
  Property("AInChannelList", "3&1!0@");
  Property("DOutEnabled", false);
  Property("AInEnabled", false);
  // ActiveAdapter 1 is in the workbook, yet the load falls back to 0. The handle must stay the one
  // from before, so a failed load neither closes nor reopens a board.
  HANDLE open = main->AdapterHandle;
  main->UpdateParams();
  EXPECT_FALSE(main->Controls.AInEnabled) << "read before the list";
  EXPECT_TRUE(main->Controls.DOutEnabled) << "after it: not read";
  EXPECT_EQ(main->AInChannels, 2) << "the list is taken whole or not at all";
  EXPECT_EQ(main->ActiveAdapter, 0);
  EXPECT_EQ(main->AdapterHandle, open);
}

TEST_F(AddinTest, AWorkbookWithoutPropertiesChangesNothing) {
  Create();
  main->Controls.AInPoints.Set(321);
  // Set to something other than 0 so that the fallback to board 0 can be seen; it happens without
  // a workbook too, while the fields keep their values.
  main->ActiveAdapter = 2;
  ASSERT_TRUE(host.CloseActiveWorkbook());
  main->UpdateParams();
  EXPECT_EQ(main->Controls.AInPoints.value, 321);
  EXPECT_EQ(main->ActiveAdapter, 0);
  EXPECT_TRUE(notifier.Messages().empty()) << "a load never reports";
  host.NewWorkbook();
  // Both members have to fail, since a save can store a value through either one. The 73 keys then
  // give one message together, not one each.
  host.FailMember("Add", excel::kHostError);
  host.FailMember("Item", excel::kHostError);
  EXPECT_FALSE(main->OkButtonClick()) << "neither add nor set: the save fails";
  EXPECT_EQ(notifier.Messages().size(), 1u);
}

TEST_F(AddinTest, EntriesOutsideTheBoardsListsRunAndSaveAsTheGridShowsThem) {
  Create();
  main->AInChannels = 2;
  // Position 9 falls back to 0, and the third field is saved as 0 as well: {2, 9, 1} becomes
  // "2!0@0#". Channel 40 falls back to channel 0. The count stays 2, so a bad entry is replaced,
  // not dropped.
  main->AInEntries[0] = {2, 9, 1};   // no gain 9 on this board
  main->AInEntries[1] = {40, 0, 0};  // no channel 40
  main->SaveSettings();
  std::string list;
  host.WithActiveWorkbook([&](excel::Workbook* book) { list = std::get<std::string>(book->FindProperty("AInChannelList")->value); });
  EXPECT_EQ(list, "2&0!0@0#0!0@0#");
}

}  // namespace
}  // namespace quillon::testing
