// The add-in's glue against our spreadsheet host, in the host's process: the C interface over
// the active sheet, every automation member of the table, and the failures the host gives.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <thread>

#include "ExcelAutomation.h"
#include "XlCall.h"
#include "excel/Host.h"

namespace quillon {
namespace {

using com::Variant;

class HostGlueTest : public ::testing::Test {
protected:
  // Declared before the automation object, so the host exists when SetUp attaches and is destroyed
  // only after that object.
  excel::Host host;
  Automation excel;

  void SetUp() override { excel = Automation::Attach(); }

  // A reference record to rows r0..r1 and columns c0..c1 (0-based) of the active sheet.
  struct Reference {
    XLMREF mref{};
    XLOPER oper{};
  };
  // Asks the host for the active sheet's id and builds the reference around it; false means that
  // this call failed. The record points into the same Reference, so a copy still points at the
  // original's mref until it is redirected.
  static bool Refer(Reference& ref, std::uint16_t r0, std::uint16_t r1, std::uint8_t c0, std::uint8_t c1) {
    XLOPER sheet{};
    if (CallExcel(excel::xlSheetId, &sheet, {&NoArgument}) != excel::xlretSuccess) return false;
    ref.mref.count = 1;
    ref.mref.reftbl[0] = {r0, r1, c0, c1};
    ref.oper.xltype = excel::xltypeRef;
    ref.oper.val.mref.lpmref = &ref.mref;
    ref.oper.val.mref.idSheet = sheet.val.mref.idSheet;
    return true;
  }

  // Turns a thrown AutomationError into its code so that tests can compare it; S_OK means nothing
  // was thrown. Exceptions of other types pass through.
  HRESULT Failure(const std::function<void()>& call) {
    try {
      call();
    } catch (const AutomationError& e) {
      return e.Code();
    }
    return S_OK;
  }
};

TEST_F(HostGlueTest, BlocksGoToTheActiveSheetAndComeBackAsArrays) {
  Reference ref;
  EXPECT_FALSE(Refer(ref, 0, 0, 0, 0)) << "no workbook, no sheet";
  AddWorkbook(excel);
  ASSERT_TRUE(Refer(ref, 2, 3, 1, 2));  // B3:C4

  XLOPER values[4]{};
  const double numbers[] = {1.5, -2, 3, 4e6};
  for (int i = 0; i < 4; ++i) values[i].xltype = excel::xltypeNum, values[i].val.num = numbers[i];
  // Overrides the number 4e6 set just above: a nil element must leave its cell without an entry.
  values[3].xltype = excel::xltypeNil;
  XLOPER block{};
  block.xltype = excel::xltypeMulti;
  block.val.array = {values, 2, 2};
  // Elements lie row by row: 1.5 goes to B3, -2 to C3, 3 to B4 and the nil to C4. The reference
  // counts from 0 while GetCell counts from 1, so row 2, column 1 here is cell (3, 2) below.
  EXPECT_EQ(CallExcel(excel::xlSet, &NoArgument, {&ref.oper, &block}), excel::xlretSuccess);
  EXPECT_EQ(ToInt(GetCell(excel, 3, 2)), 2);   // 1.5 rounds to even
  EXPECT_EQ(ToInt(GetCell(excel, 4, 2)), 3);
  host.WithActiveWorkbook([](excel::Workbook* book) { EXPECT_EQ(book->ActiveSheet()->cells.count({4, 3}), 0u); });

  PutCell(excel, 4, 3, Variant::Bool(true));
  XLOPER array{};
  // The second argument names the wanted type, an array. It lives in scratch memory, which
  // CallExcel frees itself.
  ASSERT_EQ(CallExcel(excel::xlCoerce, &array, {&ref.oper, TempInt(excel::xltypeMulti)}), excel::xlretSuccess);
  ASSERT_EQ(array.xltype, excel::xltypeMulti);
  ASSERT_EQ(array.val.array.rows, 2);
  ASSERT_EQ(array.val.array.columns, 2);
  const XLOPER* got = array.val.array.lparray;
  EXPECT_EQ(got[0].val.num, 1.5);
  EXPECT_EQ(got[1].val.num, -2);
  EXPECT_EQ(got[2].val.num, 3);
  EXPECT_EQ(got[3].xltype, excel::xltypeBool);
  // The elements behind got belong to the array the host returned, so they are read before it is
  // handed back.
  EXPECT_EQ(CallExcel(excel::xlFree, &NoArgument, {&array}), excel::xlretSuccess);

  // A reference to a sheet that does not exist, a shape that does not match.
  Reference wrong = ref;
  // The copied record still points at ref's mref, so it is redirected to the copy's own.
  wrong.oper.val.mref.lpmref = &wrong.mref;
  wrong.oper.val.mref.idSheet += 77;
  EXPECT_NE(CallExcel(excel::xlSet, &NoArgument, {&wrong.oper, &block}), excel::xlretSuccess);
  // A block of one row by two columns no longer matches the reference of two by two.
  block.val.array.rows = 1;
  EXPECT_NE(CallExcel(excel::xlSet, &NoArgument, {&ref.oper, &block}), excel::xlretSuccess);
}

TEST_F(HostGlueTest, TheCInterfaceServesTheHostsThreadOnly) {
  AddWorkbook(excel);
  int code = 0;
  // The join comes straight after the start, so code is written before it is read. A workbook is
  // open, which leaves the calling thread as the reason for the failure.
  std::thread([&] {
    XLOPER sheet{};
    code = CallExcel(excel::xlSheetId, &sheet, {&NoArgument});
  }).join();
  EXPECT_EQ(code, excel::xlretFailed);
  // From here the call fails on the host's own thread too, and Refer reports it as false.
  host.FailFunction(excel::xlSheetId, excel::xlretFailed);
  Reference ref;
  EXPECT_FALSE(Refer(ref, 0, 0, 0, 0));
}

TEST_F(HostGlueTest, WorkbookNameStatusBarAndCells) {
  EXPECT_NE(Failure([&] { ActiveWorkbookName(excel); }), S_OK) << "no workbook is active";
  AddWorkbook(excel);
  EXPECT_EQ(ActiveWorkbookName(excel), "Book1");
  SetStatusBar(excel, "Acquisition running...");
  EXPECT_EQ(host.StatusBar(), "Acquisition running...");

  PutCell(excel, 1, 1, Variant::I4(12345));
  PutCell(excel, 2, 1, Variant::Bool(false));
  EXPECT_EQ(ToInt(GetCell(excel, 1, 1)), 12345);
  EXPECT_FALSE(ToBool(GetCell(excel, 2, 1)));
  EXPECT_EQ(ToInt(GetCell(excel, 3, 1)), 0) << "an empty cell reads 0";
  std::int32_t row = 7;  // the row may also come by reference
  Variant byRef;
  // The variant holds only the address of row, which therefore has to live until the call returns.
  byRef.vt = VT_BYREF | VT_I4;
  byRef.plVal = &row;
  excel.Object("Application").Object("Cells").PutProperty("Item", {byRef, Variant::I4(2)}, Variant::I4(-5));
  EXPECT_EQ(ToInt(GetCell(excel, 7, 2)), -5);
  // Rows run from 1 to 65536 and columns from 1 to 256; each pair steps just outside one of these
  // limits.
  for (auto [row, column] : {std::pair{0, 1}, {65537, 1}, {1, 0}, {1, 257}})
    EXPECT_EQ(Failure([&] { PutCell(excel, row, column, Variant::I4(1)); }), excel::kHostError) << row << "," << column;
  PutCell(excel, 3, 1, Variant::Str("volts"));
  EXPECT_NE(Failure([&] { ToInt(GetCell(excel, 3, 1)); }), S_OK) << "text is no integer";
}

TEST_F(HostGlueTest, CustomPropertiesAddItemAndValueIgnoreLetterCase) {
  AddWorkbook(excel);
  const Automation properties = CustomProperties(excel);
  AddProperty(properties, "AInChannels", 1, Variant::I4(4));
  AddProperty(properties, "AInEnabled", 2, Variant::Bool(true));
  AddProperty(properties, "Columns", 4, Variant::Str("1&2!0@1#"));
  EXPECT_EQ(ToInt(GetPropertyValue(properties, "ainchannels")), 4);
  EXPECT_TRUE(ToBool(GetPropertyValue(properties, "AINENABLED")));
  EXPECT_EQ(ToText(GetPropertyValue(properties, "columns")), "1&2!0@1#");

  // Names that differ only in letter case are the same property, so this add is a duplicate and is
  // refused.
  EXPECT_EQ(Failure([&] { AddProperty(properties, "AINCHANNELS", 1, Variant::I4(5)); }), excel::kInvalidArgument);
  PutProperty(properties, "AInCHANNELS", Variant::I4(8));
  EXPECT_EQ(ToInt(GetPropertyValue(properties, "AInChannels")), 8);
  EXPECT_EQ(Failure([&] { GetPropertyValue(properties, "Missing"); }), excel::kInvalidArgument);
  EXPECT_EQ(Failure([&] { PutProperty(properties, "Missing", Variant::I4(1)); }), excel::kInvalidArgument);
  // The property was added as a number, and text that is no number can't replace its value.
  EXPECT_EQ(Failure([&] { PutProperty(properties, "AInChannels", Variant::Str("many")); }), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Failure([&] { AddProperty(properties, "Date", 3, Variant::I4(1)); }), excel::kInvalidArgument);

  host.WithActiveWorkbook([](excel::Workbook* book) {
    ASSERT_NE(book, nullptr);
    // Only the three successful adds count: the refused duplicate and the refused type 3 left no
    // entry.
    ASSERT_EQ(book->Properties().size(), 3u);
    EXPECT_EQ(book->Properties()[0].name, "AInChannels") << "the first spelling stays";
  });
}

TEST_F(HostGlueTest, MacrosRunBoundExportsOnTheHostsThreadAlsoWhenAskedFromATimer) {
  std::string error;
  ASSERT_TRUE(host.LoadAddIn(PROBE_ADDIN, error)) << error;
  // Opening a library that is already loaded yields the same instance, so these functions read the
  // counters that the macros change.
  void* probe = ::dlopen(PROBE_ADDIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(probe, nullptr);
  auto count = reinterpret_cast<std::int32_t (*)()>(::dlsym(probe, "probeCount"));
  auto kind = reinterpret_cast<std::int32_t (*)(std::int32_t)>(::dlsym(probe, "probeKind"));
  auto onThread = reinterpret_cast<bool (*)(std::int32_t, const std::thread::id*)>(::dlsym(probe, "probeOnThread"));
  reinterpret_cast<void (*)()>(::dlsym(probe, "probeClear"))();

  AddWorkbook(excel);
  // The two missing macros fail differently: SettingsChanged looks for a member of the workbook
  // and gets an unknown name, while RunMacro gets the host's general error.
  EXPECT_EQ(Failure([&] { SettingsChanged(excel); }), DISP_E_UNKNOWNNAME) << "the book has no such macro";
  EXPECT_EQ(Failure([&] { RunMacro(excel, "UpdateData", 1); }), excel::kHostError);
  host.WithActiveWorkbook([](excel::Workbook* book) {
    // "$1" stands for the macro's first argument, so running it with 3 records 3. The other macro
    // has fixed arguments, and 40 + 2 is recorded as 42.
    book->SetMacro({"UpdateData", "probeUpdate", {"$1"}});
    book->SetMacro({"OnSettingsChanged", "probeSum", {"40", "2"}});
  });
  RunMacro(excel, "updatedata", 3);
  SettingsChanged(excel);
  ASSERT_EQ(count(), 2);
  EXPECT_EQ(kind(0), 3);
  EXPECT_EQ(kind(1), 42);

  // From another thread the call waits for the host's thread; repeated calls merge.
  const std::thread::id hostThread = std::this_thread::get_id();
  std::thread timer([&] {
    for (int i = 0; i < 5; ++i) RunMacro(excel, "UpdateData", 5);
  });
  // The join returns before any pumping, so RunMacro on another thread queues its request without
  // waiting for the macro; if it waited, this would deadlock.
  timer.join();
  EXPECT_EQ(count(), 2) << "nothing runs until the host pumps";
  // The five identical requests have merged into one, so the count rises from 2 to 3.
  EXPECT_EQ(host.Pump(), 1u);
  ASSERT_EQ(count(), 3);
  EXPECT_EQ(kind(2), 5);
  EXPECT_TRUE(onThread(2, &hostThread));
  ::dlclose(probe);
}

TEST_F(HostGlueTest, EveryMemberCanBeMadeToFailAndAGoneHostDisconnects) {
  AddWorkbook(excel);
  host.FailMember("statusbar", excel::kCallRejected);
  EXPECT_EQ(Failure([&] { SetStatusBar(excel, "x"); }), excel::kCallRejected);
  host.ClearFaults();
  SetStatusBar(excel, "x");

  // Taken while the book is open. Once the book closes, this object reports the disconnection
  // although the host itself is still running.
  Automation book = excel.Object("ActiveWorkbook");
  EXPECT_TRUE(host.CloseActiveWorkbook());
  EXPECT_EQ(Failure([&] { book.GetProperty("Name"); }), excel::kDisconnected);
}

TEST(HostGlue, TheAddInLoadsAndRunsThroughTheHost) {
  excel::Host host;
  std::string error;
  ASSERT_TRUE(host.LoadAddIn(QUILLON_LIBRARY, error)) << error;
  host.NewWorkbook();
  // The macro binds a name in the book to an export of the library, here without arguments.
  host.WithActiveWorkbook([](excel::Workbook* book) { book->SetMacro({"Preload", "cvPreload", {}}); });
  EXPECT_EQ(host.RunMacro("Preload", {}), S_OK);
  EXPECT_FALSE(host.CallExport("GetTempMemory", {}, error)) << "only the entry points are exported";
  host.UnloadAddIns();
}

TEST(HostGlue, AttachWithoutAHostIsUnavailable) {
  // Starts as a non-null dummy that is never dereferenced, so the check for null proves that a
  // failed attach clears the pointer.
  IDispatch* app = reinterpret_cast<IDispatch*>(1);
  EXPECT_EQ(XlAttachApplication(&app), static_cast<HRESULT>(0x800401E3));
  EXPECT_EQ(app, nullptr);
  EXPECT_THROW(Automation::Attach(), AutomationError);

  // Declared outside the block so that it outlives the host it was attached to; calls through it
  // must then throw instead of reaching a destroyed host.
  Automation left;
  {
    excel::Host gone;
    left = Automation::Attach();
    AddWorkbook(left);
  }
  EXPECT_THROW(AddWorkbook(left), AutomationError);
  try {
    SetStatusBar(left, "x");
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.Code(), excel::kDisconnected);
  }
}

}  // namespace
}  // namespace quillon
