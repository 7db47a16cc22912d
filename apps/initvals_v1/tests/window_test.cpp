// The older build's window over emulated boards: three tabs of DACs on the 96-DAC boards, the
// service page typed into and written; one picture of each of its pages.
#include "windows/WizardWindow.h"

#include <filesystem>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "OlderWizard.h"
#include "window_helpers.h"
#include "windows/ServicePageWindow.h"
#include "wizard_fixture.h"

namespace initvals_v1 {
namespace {

using initvals::test::SavePicture;
using initvals::test::Type;

class OlderWindowTest : public initvals::test::WizardFixture {
 protected:
  void SetUp() override { UseBoards("0x14B,0x14E,0x151"); }
  // Qt needs its application object before the first widget is made, so this comes ahead of the
  // suite's tests.
  static void SetUpTestSuite() { initvals::test::EnsureApplication(); }
};

TEST_F(OlderWindowTest, PagesOfTheOlderBuild) {
  OlderWizard model;
  model.SetHiddenPage(true);
  initvals::WizardWindow window(model);
  // The page passes the window to its base as parent, so the window deletes it. The model is
  // declared before the window and therefore outlives both.
  auto* service = new ServicePageWindow(window, model);
  window.SetHiddenPage(service, "Calibration Area");
  ASSERT_TRUE(window.Start());
  window.resize(820, 600);
  window.show();
  SavePicture(&window, "initvals_v1-information");

  window.Book()->setCurrentIndex(1);
  // The signal is emitted by hand because setCurrentIndex does not raise activated, which Qt keeps
  // for a user's choice.
  emit window.Boards()->activated(1);  // eight DACs: one tab
  ASSERT_NE(window.AoTabs(), nullptr);
  EXPECT_FALSE(window.AoTabs()->isTabVisible(1));
  EXPECT_FALSE(window.DacEdit(8)->isEnabled());
  emit window.Boards()->activated(2);  // 96 DACs: three tabs
  EXPECT_TRUE(window.AoTabs()->isTabVisible(2));
  EXPECT_EQ(window.AoTabs()->tabText(2), "Channels 64-95");
  window.AoTabs()->setCurrentIndex(2);
  Type(window.DacEdit(95), "0123");
  SavePicture(&window, "initvals_v1-startup-analog");
  const std::vector<WORD> before = Eeprom(2);
  window.WriteButton()->click();
  // DAC 95 is in word 54 + 95 = 149; nothing else may change, although the whole book has been
  // shown and refreshed.
  EXPECT_EQ(Changed(before, Eeprom(2)), (std::map<int, WORD>{{149, 0x0123}}));

  window.Book()->setCurrentIndex(2);
  messages_.Clear();
  Type(service->TextEdit(TextField::Serial), "AB12");
  EXPECT_EQ(service->Label(TextField::Serial)->text(), "41423132303030300000");
  // The Z spoils the whole text, so the edit gets eight zeros, the length of the revision, and a
  // single message appears.
  Type(service->HexEdit(HexField::Revision), "12Z");
  EXPECT_EQ(service->HexEdit(HexField::Revision)->text(), "00000000");
  EXPECT_EQ(Texts(), std::vector<std::string>{kServiceHexOnly});
  SavePicture(&window, "initvals_v1-service");
}

}  // namespace
}  // namespace initvals_v1
