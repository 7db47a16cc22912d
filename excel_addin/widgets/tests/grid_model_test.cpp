#include "GridModel.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillon {
namespace {

using Key = TExDataGridModel::Key;
constexpr unsigned kAllRows = static_cast<unsigned>(TExDataGridOption::dgoAppendRow) |
                              static_cast<unsigned>(TExDataGridOption::dgoInsertRow) |
                              static_cast<unsigned>(TExDataGridOption::dgoDeleteRow);

TEST(GridModel, RowCountMinIsNeverNegativeAndRaisesTheRows) {
  TExDataGridModel grid(3, 2);
  grid.SetRowCountMin(-3);
  EXPECT_EQ(grid.RowCountMin(), 0);
  EXPECT_EQ(grid.RowCount(), 2);
  grid.SetRowCountMin(5);
  EXPECT_EQ(grid.RowCount(), 5);
  grid.SetRowCountMin(2);
  EXPECT_EQ(grid.RowCount(), 5);
}

TEST(GridModel, ColumnsAndTheirDescriptionsStayOneForOne) {
  TExDataGridModel grid(1, 3);
  grid.SetColCount(3);
  EXPECT_EQ(grid.ColCount(), 3);
  grid.SetCell(2, 1, "kept");
  TColumn& fourth = grid.AddColumn();
  EXPECT_EQ(grid.ColCount(), 4);
  EXPECT_EQ(fourth.InternalCol, 3);
  EXPECT_EQ(grid.Cell(2, 1), "kept");
  grid.RemoveColumn(0);
  EXPECT_EQ(grid.ColCount(), 3);
  EXPECT_EQ(grid.Cell(1, 1), "kept");
}

TEST(GridModel, KeysAppendInsertAndDeleteOnlyWithTheirOptions) {
  TExDataGridModel grid(2, 3);  // a title row and two data rows
  EXPECT_FALSE(grid.HandleKey(Key::Down, false, false, 0, 2));
  EXPECT_EQ(grid.RowCount(), 3);
  int inserts = 0, deletes = 0;
  grid.BeforeInsert = [&] { ++inserts; };
  grid.BeforeDelete = [&] { ++deletes; };
  grid.SetOptions(kAllRows);
  EXPECT_TRUE(grid.HandleKey(Key::Down, false, false, 0, 2));
  EXPECT_EQ(grid.RowCount(), 4);
  EXPECT_FALSE(grid.HandleKey(Key::Down, false, false, 0, 2));  // not the last row
  EXPECT_FALSE(grid.HandleKey(Key::Tab, false, false, 0, 3));  // not the last column
  EXPECT_FALSE(grid.HandleKey(Key::Tab, true, false, 1, 3));   // Shift+Tab
  EXPECT_TRUE(grid.HandleKey(Key::Tab, false, false, 1, 3));
  EXPECT_EQ(grid.RowCount(), 5);
  EXPECT_EQ(inserts, 2);

  grid.SetCell(0, 1, "a");
  grid.SetCell(0, 2, "b");
  EXPECT_TRUE(grid.HandleKey(Key::Insert, false, true, 0, 2));
  EXPECT_EQ(grid.Cell(0, 2), "");
  EXPECT_EQ(grid.Cell(0, 3), "b");
  EXPECT_TRUE(grid.HandleKey(Key::Delete, false, true, 0, 1));
  EXPECT_EQ(grid.Cell(0, 1), "");
  EXPECT_EQ(grid.Cell(0, 2), "b");
  EXPECT_EQ(grid.RowCount(), 5);
  EXPECT_EQ(deletes, 1);
  EXPECT_FALSE(grid.HandleKey(Key::Insert, false, false, 0, 2));  // without Ctrl
}

TEST(GridModel, DeletingTheOnlyDataRowOrAtTheMinimumClearsIt) {
  TExDataGridModel grid(2, 2);
  grid.SetOptions(kAllRows);
  grid.SetCell(0, 1, "x");
  grid.SetCell(1, 1, "y");
  EXPECT_TRUE(grid.HandleKey(Key::Delete, false, true, 0, 1));
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.Cell(0, 1), "");
  EXPECT_EQ(grid.Cell(1, 1), "");

  TExDataGridModel held(1, 4);
  held.SetRowCountMin(4);
  held.SetCell(0, 2, "z");
  held.DeleteRow(2);
  EXPECT_EQ(held.RowCount(), 4);
  EXPECT_EQ(held.Cell(0, 2), "");
}

TEST(GridModel, DateWordsEnterTheCurrentDateAndTime) {
  TExDataGridModel grid(1, 2);
  grid.Column(0).SetFormat(TColumnFormat::cfDate);
  const auto now = std::chrono::system_clock::from_time_t(1'800'000'000);
  grid.Clock = [now] { return now; };
  for (const char* word : {"now", "Today", "N", "t", "heute", "Jetzt", "date"}) EXPECT_EQ(grid.NormalisedText(0, word), DateTimeText(now)) << word;
  EXPECT_EQ(grid.NormalisedText(0, ""), "");
  EXPECT_EQ(grid.NormalisedText(0, "2026-03-04"), "2026-03-04 00:00:00");
  EXPECT_THROW((void)grid.NormalisedText(0, "2026-02-30"), std::invalid_argument);
  EXPECT_THROW((void)grid.NormalisedText(0, "soon"), std::invalid_argument);
}

TEST(GridModel, NumbersAreNormalisedAndMasksFormatTheirFormat) {
  TExDataGridModel grid(2, 2);
  grid.Column(0).SetFormat(TColumnFormat::cfNumber);
  EXPECT_EQ(grid.NormalisedText(0, " 1.50 "), "1.5");
  EXPECT_THROW((void)grid.NormalisedText(0, "1.5V"), std::invalid_argument);
  grid.Column(0).DisplayMask = "0.00";
  grid.FormatNumber = [](std::string_view mask, double v) { return std::string(mask) + "|" + std::to_string(static_cast<int>(v)); };
  grid.SetCell(0, 1, "7");
  EXPECT_EQ(grid.DisplayText(0, 1), "0.00|7");
  grid.Column(0).SetFormat(TColumnFormat::cfDate);
  EXPECT_TRUE(grid.Column(0).DisplayMask.empty());
  grid.Column(0).DisplayMask = "dd.mm.yyyy hh:mm";
  grid.SetCell(0, 1, "2026-12-15 09:05:00");
  EXPECT_EQ(grid.DisplayText(0, 1), "15.12.2026 09:05");
  EXPECT_EQ(grid.DisplayText(1, 1), "");  // no mask: the text as it is
}

TEST(GridModel, EditStyleFollowsButtonStylePickListAndReadOnly) {
  TColumn column;
  EXPECT_EQ(column.Style(), EditStyle::Plain);
  column.PickList = {"+-10 V", "+-5 V"};
  EXPECT_EQ(column.Style(), EditStyle::DropDown);
  EXPECT_FALSE(column.EditorReadOnly());
  column.LimitToList = true;
  EXPECT_TRUE(column.EditorReadOnly());
  column.ReadOnly = true;
  EXPECT_EQ(column.Style(), EditStyle::Plain);
  column.ButtonStyle = TColumnButtonStyle::cbsEllipsis;
  EXPECT_EQ(column.Style(), EditStyle::Ellipsis);
  column.ButtonStyle = TColumnButtonStyle::cbsNone;
  EXPECT_EQ(column.Style(), EditStyle::Plain);
}

TEST(PickListSearch, GathersTypedCharactersAndForgetsThemAfterTwoSeconds) {
  auto now = std::chrono::system_clock::from_time_t(1'000'000);
  PickListSearch search([&] { return now; });
  const std::vector<std::string> items{"Differential", "Single ended", "Singular", "Pseudo"};
  EXPECT_EQ(search.Type('s', items), 1);
  now += std::chrono::milliseconds(500);
  EXPECT_EQ(search.Type('i', items), 1);
  EXPECT_EQ(search.Type('n', items), 1);
  EXPECT_EQ(search.Type('g', items), 1);
  EXPECT_EQ(search.Type('u', items), 2);
  now += std::chrono::milliseconds(2001);
  EXPECT_EQ(search.Type('p', items), 3);
  EXPECT_EQ(search.Text(), "p");
  for (int i = 0; i < 40; ++i) (void)search.Type('x', items);
  EXPECT_LT(search.Text().size(), 32u);
  search.Reset();
  EXPECT_EQ(search.Text(), "");
  EXPECT_EQ(ItemByFirstCharacter('s', items), 1);
  EXPECT_EQ(ItemByFirstCharacter('z', items), std::nullopt);
}

}  // namespace
}  // namespace quillon
