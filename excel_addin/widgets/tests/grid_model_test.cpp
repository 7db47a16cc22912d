/*
 * Exercises the data grid's model without a window: rows and cells, the keys that change rows,
 * text checks and display formats, the look of cells and the pick list's search. Cells are
 * addressed column first, then row, and a grid is built with its column count before its row
 * count. What a column leaves unset it takes from its grid. The clock and the number formatter are
 * callbacks that the tests supply, which keeps the expected results fixed.
 */
#include "GridModel.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillon {

// The window's menu is not linked into these tests; a column only links to one.
class TPopupMenu {};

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
  // The minimum pushes the row count up at once, from 2 to 5, but lowering it later takes no rows
  // away.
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

// HandleKey takes the key, Shift, Ctrl, then the current column and row, and returns whether it
// acted.
TEST(GridModel, KeysAppendInsertAndDeleteOnlyWithTheirOptions) {
  TExDataGridModel grid(2, 3);  // a title row and two data rows
  EXPECT_FALSE(grid.HandleKey(Key::Down, false, false, 0, 2));
  EXPECT_EQ(grid.RowCount(), 3);
  int inserts = 0, deletes = 0;
  grid.BeforeInsert = [&] { ++inserts; };
  grid.BeforeDelete = [&] { ++deletes; };
  grid.SetOptions(kAllRows);
  // Row 2 is the last of three, so Down appends a fourth; the same call again finds row 2 no
  // longer last and is refused.
  EXPECT_TRUE(grid.HandleKey(Key::Down, false, false, 0, 2));
  EXPECT_EQ(grid.RowCount(), 4);
  EXPECT_FALSE(grid.HandleKey(Key::Down, false, false, 0, 2));  // not the last row
  EXPECT_FALSE(grid.HandleKey(Key::Tab, false, false, 0, 3));  // not the last column
  EXPECT_FALSE(grid.HandleKey(Key::Tab, true, false, 1, 3));   // Shift+Tab
  // Column 1 of row 3 is the last cell of the grid, where Tab appends a row. BeforeInsert runs for
  // appended rows too, hence two inserts by now.
  EXPECT_TRUE(grid.HandleKey(Key::Tab, false, false, 1, 3));
  EXPECT_EQ(grid.RowCount(), 5);
  EXPECT_EQ(inserts, 2);

  grid.SetCell(0, 1, "a");
  grid.SetCell(0, 2, "b");
  // The new row goes in at row 2 and pushes "b" to row 3. Deleting row 1 then removes "a" and
  // pulls the rest up: the blank row lands in row 1, "b" in row 2, and the count is 5 + 1 - 1 = 5.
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
  // With a title row and a single data row the key counts as handled, but it empties the cells and
  // leaves the row in place.
  EXPECT_TRUE(grid.HandleKey(Key::Delete, false, true, 0, 1));
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.Cell(0, 1), "");
  EXPECT_EQ(grid.Cell(1, 1), "");

  TExDataGridModel held(1, 4);
  held.SetRowCountMin(4);
  held.SetCell(0, 2, "z");
  // Four rows at a minimum of four cannot shrink, so row 2 is emptied although there are other
  // data rows.
  held.DeleteRow(2);
  EXPECT_EQ(held.RowCount(), 4);
  EXPECT_EQ(held.Cell(0, 2), "");
}

// The words are matched without regard to case, in English and German, and give the clock's time.
// A date alone gets midnight. Text that is neither such a word nor a real date throws, as 30
// February does.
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
  // A change of format drops the mask, which belonged to the old one, so set the format first and
  // the mask after it.
  grid.Column(0).SetFormat(TColumnFormat::cfDate);
  EXPECT_TRUE(grid.Column(0).DisplayMask.empty());
  // mm is the month after dd and the minutes after hh: 12 and 05 in the same mask.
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
  // Read-only takes the drop-down away though the pick list is still filled; an ellipsis button
  // shows even on a read-only column.
  column.SetReadOnly(true);
  EXPECT_EQ(column.Style(), EditStyle::Plain);
  column.ButtonStyle = TColumnButtonStyle::cbsEllipsis;
  EXPECT_EQ(column.Style(), EditStyle::Ellipsis);
  column.ButtonStyle = TColumnButtonStyle::cbsNone;
  EXPECT_EQ(column.Style(), EditStyle::Plain);
}

TEST(GridColumn, UnsetValuesFollowTheGridAndSetOnesAreRecorded) {
  TExDataGridModel grid(2, 3);
  grid.Color = 0x102030;
  grid.Font = TFont{"Courier", 9};
  TColumn& column = grid.Column(0);
  EXPECT_EQ(column.Color(), 0x102030u);
  EXPECT_EQ(column.Font(), grid.Font);
  EXPECT_EQ(column.Title().Font(), grid.Font);  // the title follows the column's font
  EXPECT_FALSE(column.ReadOnly());
  EXPECT_EQ(column.AssignedValues(), 0);
  // A read-only state left unset comes from the grid, so a grid that is not being edited makes the
  // column read-only. Editing stays off from here on, and the later checks rely on that.
  grid.Editing = false;
  EXPECT_TRUE(column.ReadOnly());
  grid.Color = 0x405060;  // an unset colour moves with the grid's
  EXPECT_EQ(column.Color(), 0x405060u);

  const TFont bold{"Courier", 11, 0x0000FF, true};
  column.SetFont(bold);
  column.SetColor(0xFFFFE0);
  // An explicit false overrides the grid and counts as assigned, so the column is editable while
  // the grid is not.
  column.SetReadOnly(false);
  EXPECT_EQ(column.Title().Font(), bold);
  column.Title().SetCaption("Range");
  const TFont italic{"", 0, 0, false, true};
  column.Title().SetFont(italic);
  EXPECT_EQ(column.Title().Font(), italic);
  EXPECT_FALSE(column.ReadOnly());
  EXPECT_EQ(column.AssignedValues(), static_cast<TColumnValues>(TColumnValue::cvColor) | static_cast<TColumnValues>(TColumnValue::cvFont) |
                                         static_cast<TColumnValues>(TColumnValue::cvReadOnly) |
                                         static_cast<TColumnValues>(TColumnValue::cvTitleCaption) |
                                         static_cast<TColumnValues>(TColumnValue::cvTitleFont));
  grid.Color = 0;
  EXPECT_EQ(column.Color(), 0xFFFFE0u);

  // With its own values dropped the column follows the grid again: colour 0 as set above, and
  // read-only since Editing is still off.
  column.RestoreDefaults();
  EXPECT_EQ(column.AssignedValues(), 0);
  EXPECT_EQ(column.Color(), 0u);
  EXPECT_EQ(column.Font(), grid.Font);
  EXPECT_EQ(column.Title().Caption(), "");
  EXPECT_TRUE(column.ReadOnly());

  const TColumn alone;  // without a grid: the window colour, editable
  EXPECT_EQ(alone.Color(), kWindowColor);
  EXPECT_FALSE(alone.ReadOnly());
}

TEST(GridColumn, CopyTakesOnlyTheValuesSetAndTheListsAndMenu) {
  TExDataGridModel grid(2, 2);
  TColumn& from = grid.Column(0);
  TColumn& to = grid.Column(1);
  from.SetAlignment(TAlignment::taRightJustify);
  from.Title().SetCaption("Channel");
  from.Title().SetAlignment(TAlignment::taCenter);
  from.PickList = {"0", "1"};
  from.DropDownRows = 3;
  from.ButtonStyle = TColumnButtonStyle::cbsEllipsis;
  from.EditMask = "999";  // not part of the copy
  TPopupMenu menu_object;
  TPopupMenu* menu = &menu_object;
  from.PopupMenu = menu;
  to.SetColor(0x00FF00);
  // Assign lays the values set in the source over the target's: green stays because the source has
  // no colour of its own. The edit mask and the column's own number are left out.
  to.Assign(from);
  EXPECT_EQ(to.Alignment(), TAlignment::taRightJustify);
  EXPECT_EQ(to.Title().Caption(), "Channel");
  EXPECT_EQ(to.Title().Alignment(), TAlignment::taCenter);
  EXPECT_EQ(to.Color(), 0x00FF00u);  // unset in the source: kept
  EXPECT_FALSE(to.Assigned(TColumnValue::cvFont));
  EXPECT_EQ(to.PickList, from.PickList);
  EXPECT_EQ(to.DropDownRows, 3u);
  EXPECT_EQ(to.ButtonStyle, TColumnButtonStyle::cbsEllipsis);
  EXPECT_EQ(to.PopupMenu, menu);
  EXPECT_EQ(to.EditMask, "");
  EXPECT_EQ(to.InternalCol, 1);
}

TEST(GridModel, EditMaskIsTheColumnsThenTheEvents) {
  TExDataGridModel grid(2, 3);
  grid.Column(1).EditMask = "!99;1;_";
  EXPECT_EQ(grid.EditMask(1, 1), "!99;1;_");
  std::vector<std::string> seen;
  // The event gets the column's mask by reference and may replace it. The mask is recorded as it
  // came in, so the last entry shows that column 0 had none.
  grid.OnGetEditMask = [&](int col, int row, std::string& mask) {
    seen.push_back(std::to_string(col) + "," + std::to_string(row) + ":" + mask);
    if (row == 2) mask = "000";
  };
  EXPECT_EQ(grid.EditMask(1, 1), "!99;1;_");
  EXPECT_EQ(grid.EditMask(1, 2), "000");
  EXPECT_EQ(grid.EditMask(0, 2), "000");
  EXPECT_EQ(seen, (std::vector<std::string>{"1,1:!99;1;_", "1,2:!99;1;_", "0,2:"}));
}

TEST(GridModel, CellsAreDrawnInTheirColumnsLookUnlessFocused) {
  TExDataGridModel grid(3, 3, 1, 1);  // a title row and a fixed first column
  grid.Color = 0xFFFFFF;
  grid.FixedColor = 0xC0C0C0;
  TColumn& range = grid.Column(1);
  range.SetColor(0xFFFFE0);
  range.SetFont(TFont{"Courier", 10, 0x800000, true});
  range.SetAlignment(TAlignment::taCenter);
  range.Title().SetCaption("Range");
  range.Title().SetFont(TFont{"", 12, 0x000080});
  range.Title().SetAlignment(TAlignment::taRightJustify);
  range.SetFormat(TColumnFormat::cfNumber);
  range.DisplayMask = "0.0";
  grid.FormatNumber = [](std::string_view, double v) { return "<" + std::to_string(static_cast<int>(v)) + ">"; };
  grid.SetCell(1, 1, "10");

  const CellLook plain = grid.Look(1, 1, {});
  EXPECT_EQ(plain.text, "<10>");
  EXPECT_EQ(plain.alignment, TAlignment::taCenter);
  EXPECT_EQ(plain.font, range.Font());
  EXPECT_EQ(plain.brush, 0xFFFFE0u);
  EXPECT_EQ(plain.text_color, 0x800000u);
  EXPECT_FALSE(plain.fixed);

  struct Case {
    CellState state;
    bool column_colours;
  };
  // The first flag alone keeps the column's colours; the second, or the first together with the
  // third, leaves brush and text colour without a value.
  for (const Case& c : {Case{{true, false, false}, true}, Case{{false, true, false}, false}, Case{{true, false, true}, false}}) {
    const CellLook look = grid.Look(1, 1, c.state);
    EXPECT_EQ(look.brush.has_value(), c.column_colours);
    EXPECT_EQ(look.text_color.has_value(), c.column_colours);
    EXPECT_EQ(look.font, range.Font());  // the column's font in every state
  }

  // In the title row the text, alignment, font and text colour come from the column's title, but
  // the brush is the grid's fixed colour, not the column's.
  const CellLook title = grid.Look(1, 0, {});
  EXPECT_EQ(title.text, "Range");
  EXPECT_EQ(title.alignment, TAlignment::taRightJustify);
  EXPECT_EQ(title.font.Size, 12);
  EXPECT_EQ(title.brush, 0xC0C0C0u);
  EXPECT_EQ(title.text_color, 0x000080u);
  EXPECT_TRUE(title.fixed);
  EXPECT_EQ(grid.Look(0, 1, {}).brush, 0xC0C0C0u);  // the fixed column
  EXPECT_EQ(grid.Look(2, 1, {}).brush, 0xFFFFFFu);  // the grid's colour

  // "ten" cannot be read as the number this column's format asks for, so Look throws; with the
  // last argument true it returns the cell's text as it is.
  grid.SetCell(1, 2, "ten");
  EXPECT_THROW((void)grid.Look(1, 2, {}), std::invalid_argument);
  EXPECT_EQ(grid.Look(1, 2, {}, true).text, "ten");
}

TEST(GridModel, CellTextStandsByItsAlignment) {
  // A cell from x 10 to 110 (exclusive) at y 40, with a text 30 pixels wide.
  EXPECT_EQ(CellTextOrigin(10, 40, 110, TAlignment::taLeftJustify, 30), (TextOrigin{12, 42}));
  // The text keeps 2 pixels from the left and top edges and 3 from the right: 110 - 30 - 3 = 77.
  // Centred it starts at 10 + (100 - 30) / 2 = 45.
  EXPECT_EQ(CellTextOrigin(10, 40, 110, TAlignment::taRightJustify, 30), (TextOrigin{77, 42}));
  EXPECT_EQ(CellTextOrigin(10, 40, 110, TAlignment::taCenter, 30), (TextOrigin{45, 42}));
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
  // "sing" still fits "Single ended", the first match; the u makes it "singu", which leaves
  // "Singular".
  EXPECT_EQ(search.Type('u', items), 2);
  now += std::chrono::milliseconds(2001);
  EXPECT_EQ(search.Type('p', items), 3);
  EXPECT_EQ(search.Text(), "p");
  // The clock stands still here, so nothing is forgotten between keys; it is a limit on the length
  // that keeps the text below 32 characters.
  for (int i = 0; i < 40; ++i) (void)search.Type('x', items);
  EXPECT_LT(search.Text().size(), 32u);
  search.Reset();
  EXPECT_EQ(search.Text(), "");
  EXPECT_EQ(ItemByFirstCharacter('s', items), 1);
  EXPECT_EQ(ItemByFirstCharacter('z', items), std::nullopt);
}

}  // namespace
}  // namespace quillon
