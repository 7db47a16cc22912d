/*
 * Plays the extension's part against a dlab::Host made afresh in each test. Functions are obtained
 * as an extension obtains them, by sending a name to the host's main window and casting the
 * answer, and are then called through the typed pointer. What the host did is read back through
 * its C++ side: faults, look-ups, units and linked variables. Callbacks that the host takes as
 * plain function pointers keep what they saw in statics or in a window's context.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "dasylab/DlabHost.h"

namespace {

using dlab::Host;

// The name travels as an address in the last message argument. The answer is a value or an
// address, and 0 stands for a name that is not known.
std::intptr_t LookUp(Host& host, std::uint32_t message, const char* name) {
  return DlabSendMessage(host.MainWindow(), message, 0, reinterpret_cast<std::intptr_t>(name));
}

TEST(DlabHost, AnswersEveryNameOfItsTableAndZeroForOthersOrWithheldOnes) {
  Host host;
  const auto variables = host.Names(Host::NameKind::Variable);
  const auto functions = host.Names(Host::NameKind::Function);
  // Exact counts, so adding a name to the host's tables or taking one away means changing these
  // numbers too.
  EXPECT_EQ(variables.size(), 60u);
  EXPECT_EQ(functions.size(), 102u);
  for (const std::string& name : variables) EXPECT_NE(LookUp(host, WM_DLAB_GETVARIABLE, name.c_str()), 0) << name;
  for (const std::string& name : functions) EXPECT_NE(LookUp(host, WM_DLAB_GETFUNCTION, name.c_str()), 0) << name;
  // A name is a variable or a function, not both.
  EXPECT_EQ(LookUp(host, WM_DLAB_GETFUNCTION, "MainMenu"), 0);
  EXPECT_EQ(LookUp(host, WM_DLAB_GETVARIABLE, "StopExperiment"), 0);
  EXPECT_EQ(LookUp(host, WM_DLAB_GETFUNCTION, "NoSuchFunction"), 0);
  EXPECT_EQ(LookUp(host, WM_DLAB_GETFUNCTION, nullptr), 0);
  EXPECT_EQ(LookUp(host, 12345, "StopExperiment"), 0);

  // A withheld name is answered like an unknown one, which lets a test act as a host that lacks
  // the function.
  host.Withhold("StopExperiment");
  EXPECT_EQ(LookUp(host, WM_DLAB_GETFUNCTION, "StopExperiment"), 0);
  host.Restore("StopExperiment");
  EXPECT_NE(LookUp(host, WM_DLAB_GETFUNCTION, "StopExperiment"), 0);
  EXPECT_EQ(host.LookUps().back().name, "StopExperiment");
  // "&" names give addresses the extension may read; MainMenu is the host's menu bar.
  EXPECT_EQ(LookUp(host, WM_DLAB_GETVARIABLE, "MainMenu"), reinterpret_cast<std::intptr_t>(host.MainMenu()));
  // Without the "&" the answer is the variable's value itself, here the character code of the
  // decimal point.
  EXPECT_EQ(LookUp(host, WM_DLAB_GETVARIABLE, "DezTrenn"), '.');
  auto* serialOpt = reinterpret_cast<std::uint8_t*>(LookUp(host, WM_DLAB_GETVARIABLE, "&SerialOpt"));
  EXPECT_EQ(serialOpt[634], 0);
}

TEST(DlabHost, LinkedVariablesAreWrittenWithinTheSizeTheExtensionGave) {
  Host host;
  auto define = reinterpret_cast<DlabDefineDllVariableFn>(LookUp(host, WM_DLAB_GETFUNCTION, "DefineDllVariable"));
  // The 0xAA pattern makes a byte that the host did not write recognisable.
  std::uint8_t storage[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  ASSERT_TRUE(define("bExperimentIsPaused", storage, 2));
  EXPECT_FALSE(define(nullptr, storage, 2));
  EXPECT_FALSE(define("x", nullptr, 2));
  // Four bytes are offered but the link was made for two, so only the low bytes 04 and 03 arrive,
  // lowest first, and the third byte keeps its 0xAA.
  EXPECT_TRUE(host.SetLinked<std::uint32_t>("bExperimentIsPaused", 0x01020304u));
  EXPECT_EQ(storage[0], 0x04);
  EXPECT_EQ(storage[1], 0x03);
  EXPECT_EQ(storage[2], 0xAA);
  EXPECT_FALSE(host.SetLinked<int>("notLinked", 1));
}

TEST(DlabHost, FunctionsCalledFromAnotherThreadAreRefusedAndRecorded) {
  Host host;
  auto size = reinterpret_cast<DlabGetTimeBaseBlockSizeFn>(LookUp(host, WM_DLAB_GETFUNCTION, "GetTimeBaseBlockSize"));
  EXPECT_EQ(size(0), 512u);
  std::uint32_t answer = 99;
  // The join comes before `answer` is read, so the two threads do not race. 99 is no expected
  // answer, so the 0 below must come from the refused call.
  std::thread([&] { answer = size(0); }).join();
  EXPECT_EQ(answer, 0u);
  ASSERT_EQ(host.Faults().size(), 1u);
  EXPECT_NE(host.Faults()[0].find("another thread"), std::string::npos);
  // Memory the host did not hand out is not freed.
  auto freeMemory = reinterpret_cast<DlabNewDoMemFreeFn>(LookUp(host, WM_DLAB_GETFUNCTION, "NewDoMemFree"));
  int local = 0;
  // The address of a stack variable: passing it on to the allocator would corrupt the heap, so the
  // host has to recognise it as foreign and record a second fault.
  freeMemory(&local);
  EXPECT_EQ(host.Faults().size(), 2u);
}

TEST(DlabHost, TimeBasesRegisteredByExtensionsAreNotifiedOfHostChanges) {
  Host host;
  // Static because the callback below is a lambda without captures, as a function pointer
  // requires.
  static DlabTimeBaseRecord seen{};
  auto reg = reinterpret_cast<DlabRegisterTimeBaseFn>(LookUp(host, WM_DLAB_GETFUNCTION, "RegisterTimeBase"));
  auto set = reinterpret_cast<DlabSetTimeBaseFn>(LookUp(host, WM_DLAB_GETFUNCTION, "SetTimeBase"));
  auto distance =
      reinterpret_cast<DlabGetTimeBaseSampleDistanceFn>(LookUp(host, WM_DLAB_GETFUNCTION, "GetTimeBaseSampleDistance"));
  auto unreg = reinterpret_cast<DlabUnregisterTimeBaseFn>(LookUp(host, WM_DLAB_GETFUNCTION, "UnregisterTimeBase"));
  ASSERT_TRUE(reg("OxaDaq: simu://Dev0/AI", 300, "simu://127.0.0.1/Dev0",
                  [](const DlabTimeBaseRecord* r) { seen = *r; }, 0));
  // The name is new but id 300 is taken: the id is what must be unique.
  EXPECT_FALSE(reg("again", 300, "", nullptr, 0));
  const DlabTimeBaseRecord record{300, 1, 512, 2, 0.001, {0, 0}};
  ASSERT_TRUE(set(&record));
  EXPECT_DOUBLE_EQ(distance(300), 0.001);
  // A change from the host's side, from 512 samples at 0.001 to 256 at 0.002; the callback given
  // at registration must receive the new record.
  ASSERT_TRUE(host.ChangeTimeBase(DlabTimeBaseRecord{300, 0, 256, 2, 0.002, {0, 0}}));
  EXPECT_EQ(seen.blockSize, 256u);
  EXPECT_DOUBLE_EQ(seen.sampleDistance, 0.002);
  EXPECT_TRUE(unreg(300));
  EXPECT_FALSE(unreg(300));
  // An id that is no longer registered answers 0 rather than the last known distance.
  EXPECT_DOUBLE_EQ(distance(300), 0.0);
}

// A dialog's list as the host's time-base service fills it.
struct ListControl {
  // The one control id this list answers for; ListProcedure turns down messages for others.
  std::int32_t control = 0;
  std::vector<std::string> items;
  // Starts at -2 because -1 is a real result, nothing selected, and the two must be told apart.
  std::intptr_t selected = -2;
};

// Stands in for a dialog with a single list. The list is found through the window's context, so it
// has to live as long as the window, and -1 is the answer for another control or an unknown
// message.
std::intptr_t ListProcedure(HWND window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  auto& list = *static_cast<ListControl*>(DlabWindowContext(window));
  if (static_cast<std::int32_t>(wParam) != list.control) return -1;
  switch (message) {
    case DLAB_LIST_RESET: list.items.clear(); return 0;
    // Answers the new item's index, as a list box does: the fourth item added gives 3.
    case DLAB_LIST_ADD: list.items.emplace_back(reinterpret_cast<const char*>(lParam)); return std::ssize(list.items) - 1;
    case DLAB_LIST_SELECT: list.selected = lParam; return 0;
    default: return -1;
  }
}

TEST(DlabHost, DialogListsShowEveryTimeBaseOrUnitAndTimeBaseIndexesMapBack) {
  Host host;
  auto reg = reinterpret_cast<DlabRegisterTimeBaseFn>(LookUp(host, WM_DLAB_GETFUNCTION, "RegisterTimeBase"));
  auto fill = reinterpret_cast<DlabFillTimeBaseComboFn>(LookUp(host, WM_DLAB_GETFUNCTION, "FillTimeBaseCombo"));
  auto idOf = reinterpret_cast<DlabGetTimeBaseComboIDFn>(LookUp(host, WM_DLAB_GETFUNCTION, "GetTimeBaseComboID"));
  // Registered as 301 before 300, yet the list below shows 300 first, so its order is not that of
  // registration.
  ASSERT_TRUE(reg("OxaDaq: simu://Dev1/AI", 301, "simu://127.0.0.1/Dev1", nullptr, 0));
  ASSERT_TRUE(reg("OxaDaq: simu://Dev0/AI", 300, "simu://127.0.0.1/Dev0", nullptr, 0));
  // The "stale" item must vanish, which shows that the host resets the list before it fills it.
  ListControl list{1021, {"stale"}};
  HWND dialog = DlabCreateWindow(&ListProcedure, &list);
  fill(dialog, 1021, 301);
  EXPECT_EQ(list.items, (std::vector<std::string>{"Driver", "Software", "OxaDaq: simu://Dev0/AI", "OxaDaq: simu://Dev1/AI"}));
  EXPECT_EQ(list.selected, 3);
  // The two built-in time bases take indexes 0 and 1, then 300 is at 2 and 301 at 3.
  // GetTimeBaseComboID must follow the same order as the filled list.
  EXPECT_EQ(idOf(3), 301u);
  EXPECT_EQ(idOf(0), 0u);
  fill(dialog, 1021, 999);  // a time base that is gone: nothing selected
  EXPECT_EQ(list.items.size(), 4u);
  EXPECT_EQ(list.selected, -1);
  // Another list of the dialog, or a window that is gone, is left alone.
  fill(dialog, 1015, 0);
  EXPECT_EQ(list.selected, -1);
  DlabDestroyWindow(dialog);
  fill(dialog, 1021, 0);
  EXPECT_TRUE(host.Faults().empty());

  // The unit list: the host's units, the channel's own unit added where the host lacks it.
  auto fillUnits = reinterpret_cast<DlabFillUnitListFn>(LookUp(host, WM_DLAB_GETFUNCTION, "FillUnitList"));
  ListControl units{23931, {}};
  HWND setup = DlabCreateWindow(&ListProcedure, &units);
  const auto known = static_cast<std::intptr_t>(host.Units().size());
  const struct {
    const char* unit;
    std::intptr_t items, selected;
  } cases[] = {{"mV", known, 1}, {"l/min", known + 1, known}, {"", known, -1}, {nullptr, known, -1}};
  for (const auto& c : cases) {
    fillUnits(setup, 23931, c.unit);
    EXPECT_EQ(std::ssize(units.items), c.items) << (c.unit ? c.unit : "null");
    EXPECT_EQ(units.selected, c.selected) << (c.unit ? c.unit : "null");
  }
  EXPECT_EQ(units.items[0], "V");
  DlabDestroyWindow(setup);

  // The host's own time-base dialog answers for TimeBaseDialog once the host has one.
  auto timeBaseDialog = reinterpret_cast<DlabTimeBaseDialogFn>(LookUp(host, WM_DLAB_GETFUNCTION, "TimeBaseDialog"));
  // With no dialog set the function answers 1; once one is set, the dialog's own answer, here 0,
  // comes back.
  EXPECT_EQ(timeBaseDialog(host.MainWindow(), 1), 1);
  std::int32_t modeSeen = -1;
  host.SetTimeBaseDialog([&](HWND, std::int32_t mode) {
    modeSeen = mode;
    return 0;
  });
  EXPECT_EQ(timeBaseDialog(host.MainWindow(), 1), 0);
  EXPECT_EQ(modeSeen, 1);
}

TEST(DlabHost, RefusesFilesThatAreNoExtension) {
  Host host;
  std::string error;
  EXPECT_FALSE(host.LoadExtension("/nonexistent/ext.so", &error));
  EXPECT_FALSE(error.empty());
  // A shared object without the two entry points (the desktop library itself) is closed again.
  Dl_info info{};
  // Finds the path of the library that holds DlabCreateMenu, so the test needs no fixed file name.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&DlabCreateMenu), &info), 0);
  EXPECT_FALSE(host.LoadExtension(info.dli_fname, &error));
  EXPECT_NE(error.find("SetupDlabDLL"), std::string::npos);
  // A refused load leaves nothing loaded, and unloading nothing answers 0.
  EXPECT_EQ(host.UnloadExtension(), 0);
}

}  // namespace
