// The extension as DASYLab sees it: loaded with dlopen by the host, bound, asked for its
// classes and menu, and let go again.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dasylab/DlabHost.h"

namespace {

using dlab::Host;

// The names the extension can bind without. EssentialNames leaves them out, and FormatValueZero
// withholds them one at a time; a name that becomes essential has to leave this set.
const std::set<std::string> kFormatValues = {"bDateDayLeadingZero", "bDateMonthLeadingZero", "bDateYearLong",
                                             "wDateFormat",         "bTime24h",              "bTimeLeadingZero",
                                             "bDecLeadingZero"};

// Answers what the extension's binding returned: 1 when bound, 0 when refused. A library that does
// not load records a failure and gives -1, so it cannot pass for a refusal.
std::int32_t Bind(Host& host) {
  std::string error;
  const auto answer = host.LoadExtension(OXADAQDL_LIBRARY, &error);
  EXPECT_TRUE(answer) << error;
  return answer.value_or(-1);
}

std::string MenuText(HMENU menu, int position) {
  char text[64];
  DlabGetMenuString(menu, position, text, sizeof text);
  return text;
}

// Takes the instance from the first registered class, so it is null before binding and after a
// refusal.
HINSTANCE ExtensionInstance(const Host& host) {
  return host.Classes().empty() ? nullptr : host.Classes()[0].instance;
}

TEST(ExtensionBinding, BindsWithTheFullNameTableAskingEveryNameInOrder) {
  Host host;
  ASSERT_EQ(Bind(host), 1);
  const auto& asked = host.LookUps();
  // The count is asserted first because the fixed indexes below rely on it. Host variables fill
  // places 0 to 59, and the other 102 look-ups start with NewMemAlloc at place 60.
  ASSERT_EQ(asked.size(), 162u);
  EXPECT_EQ(asked.front().name, "hInstDlab");
  EXPECT_EQ(asked[59].name, "&nWindowOrder");
  EXPECT_EQ(asked[60].name, "NewMemAlloc");
  EXPECT_EQ(asked.back().name, "TimeBaseDialog");
  EXPECT_TRUE(std::all_of(asked.begin(), asked.begin() + 60,
                          [](const Host::LookUp& l) { return l.kind == Host::NameKind::Variable; }));
  // Every name the extension asks is one the host offers.
  EXPECT_TRUE(std::all_of(asked.begin(), asked.end(), [](const Host::LookUp& l) { return l.answer != 0; }));
  EXPECT_EQ(host.DefinedModules(), 1);
  // Names and byte sizes in linking order: the loop compares by position, so a reordered link
  // fails as much as a resized one. The first is an 8-byte value, the others take 4 bytes each.
  const std::vector<std::pair<std::string, std::uint32_t>> linked = {
      {"fGlobalMilliSecondsPerSample", 8}, {"uiGlobalBlockSize", 4},          {"bAnimation", 4},
      {"bExperimentIsRunning", 4},         {"bExperimentIsPaused", 4},        {"dwExperimentStartTimeTicks", 4},
      {"BBoxModul", 4}};
  ASSERT_EQ(host.LinkedVariables().size(), linked.size());
  for (std::size_t i = 0; i < linked.size(); ++i) {
    EXPECT_EQ(host.LinkedVariables()[i].name, linked[i].first);
    EXPECT_EQ(host.LinkedVariables()[i].size, linked[i].second);
  }
  // The host writes into the extension's storage through the links.
  EXPECT_TRUE(host.SetLinked<BOOL>("bExperimentIsPaused", TRUE));
  EXPECT_EQ(host.GetLinked<BOOL>("bExperimentIsPaused"), TRUE);
  EXPECT_TRUE(host.Faults().empty());
  EXPECT_EQ(host.UnloadExtension(), 1);
}

TEST(ExtensionBinding, RegistersTheFourModuleClasses) {
  Host host;
  ASSERT_EQ(Bind(host), 1);
  struct Expected {
    const char* className;
    const char* shortName;
    const char* longName;
    std::uint32_t block, moduleState, channelState, stringId, bitmaps[2];
  };
  // Sizes are written as plain numbers, so a change to a block or state structure shows up here.
  // The analog-input block is 704 bytes larger than the other three (2432 against 1728), and the
  // input classes keep 24 bytes of module state where the output classes keep 8.
  const Expected expected[] = {
      {"OXA:OXADAQ_AI", "OxaDAQ AI", "OxaDAQ Analog Input", 2432, 24, 24, 2950, {105, 101}},
      {"OXA:OXADAQ_AO", "OxaDAQ AO", "OxaDAQ Analog Output", 1728, 8, 24, 2951, {118, 117}},
      {"OXA:OXADAQ_DI", "OxaDAQ DI", "OxaDAQ Digital Input", 1728, 24, 24, 2952, {123, 119}},
      {"OXA:OXADAQ_DO", "OxaDAQ DO", "OxaDAQ Digital Output", 1728, 8, 24, 2953, {124, 120}},
  };
  // An assertion rather than an expectation, since the loop indexes four classes.
  ASSERT_EQ(host.Classes().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const dlab::ModuleClass& c = host.Classes()[i];
    const Expected& e = expected[i];
    EXPECT_EQ(c.className, e.className);
    EXPECT_EQ(c.shortName, e.shortName);
    EXPECT_EQ(c.longName, e.longName);
    EXPECT_EQ(c.parameterBlockSize, e.block);
    EXPECT_EQ(c.moduleStateSize, e.moduleState);
    EXPECT_EQ(c.channelStateSize, e.channelState);
    EXPECT_EQ(c.stringId, e.stringId);
    EXPECT_EQ(c.bitmapResources[0], e.bitmaps[0]);
    EXPECT_EQ(c.bitmapResources[1], e.bitmaps[1]);
    EXPECT_NE(c.messageCallback, nullptr);
    EXPECT_NE(c.dataCallback, nullptr);
    EXPECT_EQ(c.instance, ExtensionInstance(host));
  }
  EXPECT_NE(ExtensionInstance(host), nullptr);
  // The channel strip's window classes, under the extension's instance.
  DlabWindowClass channel, lessMore;
  // Both look-ups must succeed before the loop below, which reads the records they fill.
  ASSERT_TRUE(DlabGetClassInfo(ExtensionInstance(host), "EVA:CONTROLKANAL", &channel));
  ASSERT_TRUE(DlabGetClassInfo(ExtensionInstance(host), "EVA:CONTROLLESSMORE", &lessMore));
  EXPECT_EQ(channel.style, DLAB_CS_DBLCLKS);
  EXPECT_EQ(lessMore.style, 0u);
  for (const DlabWindowClass* c : {&channel, &lessMore}) {
    EXPECT_EQ(c->cursor, DlabLoadCursor(nullptr, DLAB_IDC_ARROW));
    EXPECT_EQ(c->background, DlabGetStockObject(DLAB_DKGRAY_BRUSH));
    EXPECT_EQ(c->windowExtra, 2);
    EXPECT_EQ(c->icon, 0u);
    EXPECT_EQ(c->menuName, nullptr);
  }
  // Kept in a local because ExtensionInstance reads the host's class list, and the instance is
  // needed again after unloading.
  const HINSTANCE instance = ExtensionInstance(host);
  EXPECT_EQ(host.UnloadExtension(), 1);
  // Unloading has to take the window classes away as well, not only the module classes.
  EXPECT_FALSE(DlabGetClassInfo(instance, "EVA:CONTROLKANAL", &channel));
  EXPECT_FALSE(DlabGetClassInfo(instance, "EVA:CONTROLLESSMORE", &channel));
}

TEST(ExtensionBinding, PutsItsMenuAtTheFourthPlaceOfTheHostsMenuBar) {
  Host host;
  // Counted before binding, as the host's menu bar has entries of its own and just the difference
  // of one matters.
  const int before = DlabGetMenuItemCount(host.MainMenu());
  ASSERT_EQ(Bind(host), 1);
  ASSERT_EQ(DlabGetMenuItemCount(host.MainMenu()), before + 1);
  // Menu positions count from 0, so the fourth place is 3.
  EXPECT_EQ(MenuText(host.MainMenu(), 3), "OxaDA&Q");
  HMENU popup = DlabGetSubMenu(host.MainMenu(), 3);
  ASSERT_NE(popup, nullptr);
  // Eight entries and three separators. A separator is written with DLAB_MENU_NO_ID and an empty
  // text, and the loop derives the expected flag from that empty text. The ids 2950 to 2953 equal
  // the string ids of the four module classes.
  const std::vector<std::pair<std::uint32_t, std::string>> items = {
      {4991, "Measurement Setup"}, {4990, "Hardware Setup"}, {DLAB_MENU_NO_ID, ""},
      {2950, "Analog Input"},      {2951, "Analog Output"},  {DLAB_MENU_NO_ID, ""},
      {2952, "Digital Input"},     {2953, "Digital Output"}, {DLAB_MENU_NO_ID, ""},
      {2954, "Counter Input"},     {2955, "Frequency Output"}};
  ASSERT_EQ(DlabGetMenuItemCount(popup), static_cast<int>(items.size()));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int at = static_cast<int>(i);
    EXPECT_EQ(DlabGetMenuItemID(popup, at), items[i].first) << i;
    EXPECT_EQ(MenuText(popup, at), items[i].second) << i;
    EXPECT_EQ(DlabGetMenuItemFlags(popup, at), items[i].second.empty() ? DLAB_MF_SEPARATOR : DLAB_MF_STRING) << i;
  }
  // Only the two commands have handlers.
  ASSERT_EQ(host.MenuCommands().size(), 2u);
  EXPECT_EQ(host.MenuCommands().count(4990), 1u);
  EXPECT_EQ(host.MenuCommands().count(4991), 1u);
}

TEST(ExtensionBinding, MenuCommandsWithoutModulesInUseSayThereIsNone) {
  Host host;
  ASSERT_EQ(Bind(host), 1);
  // Drops whatever binding recorded. Together with the clearing at the end of each pass, this lets
  // the test expect exactly one message box per command and read it at index 0.
  host.ClearRecords();
  for (std::uint32_t command : {4990u, 4991u}) {
    ASSERT_TRUE(host.RunMenuCommand(command));
    ASSERT_EQ(host.MessageBoxes().size(), 1u) << command;
    const dlab::MessageBoxShown& shown = host.MessageBoxes()[0];
    EXPECT_EQ(shown.text, "There is no OxaDaq module in the current worksheet");
    EXPECT_EQ(shown.caption, "OxaDaq");
    EXPECT_EQ(shown.type, DLAB_MB_OK | DLAB_MB_ICONERROR);
    EXPECT_EQ(shown.owner, host.MainWindow());
    host.ClearRecords();
  }
  EXPECT_TRUE(host.ServiceCalls().empty());  // no time-base dialog
}

// The second round uses a new host, so it fails if anything left from the first load keeps the
// extension from binding again. WEP gets 0 and -5 to show that its answer does not follow the
// argument. The four classes are still there after it, so removing them is left to
// UnloadExtension.
TEST(ExtensionBinding, WepAnswersOneAndTheLibraryLoadsAgainAfterUnloading) {
  for (int round = 0; round < 2; ++round) {
    Host host;
    ASSERT_EQ(Bind(host), 1);
    auto wep = reinterpret_cast<std::int32_t (*)(std::int32_t)>(host.ExtensionSymbol("WEP"));
    ASSERT_NE(wep, nullptr);
    EXPECT_EQ(wep(0), 1);
    EXPECT_EQ(wep(-5), 1);
    EXPECT_EQ(host.Classes().size(), 4u);
    EXPECT_EQ(host.UnloadExtension(), 1);
  }
}

// ---- refusal: every name but the format values is essential

std::vector<std::string> EssentialNames() {
  // The names come from the host's own tables, so a name added there gets its refusal test without
  // a change here. A name the host offers but the extension does not ask for would fail that test,
  // because binding would then succeed.
  Host host;
  std::vector<std::string> names;
  for (const std::string& name : host.Names(Host::NameKind::Variable))
    if (kFormatValues.count(name) == 0) names.push_back(name);
  for (const std::string& name : host.Names(Host::NameKind::Function)) names.push_back(name);
  return names;
}

// GoogleTest allows only letters, digits and underscores in a parameter's test name, so
// "&nWindowOrder" becomes "_nWindowOrder". The results must stay distinct: two names that differ
// just in replaced characters would collide.
std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

class RefusedBinding : public ::testing::TestWithParam<std::string> {};

TEST_P(RefusedBinding, StopsAtTheMissingNameAndMakesNothing) {
  Host host;
  const int menuItems = DlabGetMenuItemCount(host.MainMenu());
  // Has to come before Bind, since the extension asks for its names while binding. The withheld
  // name is then answered with 0.
  host.Withhold(GetParam());
  EXPECT_EQ(Bind(host), 0);
  // Guards the back() calls below, which need at least one look-up.
  ASSERT_FALSE(host.LookUps().empty());
  EXPECT_EQ(host.LookUps().back().name, GetParam());  // nothing asked after it
  EXPECT_EQ(host.LookUps().back().answer, 0);
  // A refusal must leave no trace in the host: no classes, commands, links or defined modules, and
  // the menu bar as long as before.
  EXPECT_TRUE(host.Classes().empty());
  EXPECT_TRUE(host.MenuCommands().empty());
  EXPECT_TRUE(host.LinkedVariables().empty());
  EXPECT_EQ(host.DefinedModules(), 0);
  EXPECT_EQ(DlabGetMenuItemCount(host.MainMenu()), menuItems);
  // Finishing after a refusal unregisters classes that were never registered, without failing.
  EXPECT_EQ(host.UnloadExtension(), 1);
  EXPECT_TRUE(host.Faults().empty());
}

INSTANTIATE_TEST_SUITE_P(EveryEssentialName, RefusedBinding, ::testing::ValuesIn(EssentialNames()), TestName);

class FormatValueZero : public ::testing::TestWithParam<std::string> {};

// A withheld format value is answered with 0 like any other name, but the asking goes on: the
// look-ups still number 162, the same as in a full binding, and the four classes are registered.
TEST_P(FormatValueZero, StillBinds) {
  Host host;
  host.Withhold(GetParam());
  EXPECT_EQ(Bind(host), 1);
  EXPECT_EQ(host.LookUps().size(), 162u);
  EXPECT_EQ(host.Classes().size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(EachFormatValue, FormatValueZero,
                         ::testing::ValuesIn(std::vector<std::string>(kFormatValues.begin(), kFormatValues.end())),
                         TestName);

}  // namespace
