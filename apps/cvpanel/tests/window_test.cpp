// The applet's dialogs offscreen over emulated boards: the tree and driver group, the driver
// settings' radios and what OK and Cancel store, the about box's links; a picture of each.
#include "windows/PanelDialogs.h"

#include <filesystem>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "vcl/Notifier.h"
#include "vcl/Shell.h"

namespace cvpanel {
namespace {

using corvane::registry::Root;
using corvane::registry::Status;

// The values fill the members by position, so their order here has to follow the order in which
// BoardApi declares them.
BoardApi LinkedApi() {
  return BoardApi{::CvDriverOpen,          ::CvDriverClose,         ::_CvAdapterOpen, ::_CvAdapterClose, ::CvGetVersion,
                  ::CvGetPciConfiguration, ::_CvAdapterEepromRead, ::_CvDspRegRead,  ::_CvDiagSetPrm};
}

// Shows the widget first so that its layout is settled when it is grabbed. A picture that cannot
// be saved fails the test without ending it.
void SavePicture(QWidget& widget, const char* name) {
  const std::filesystem::path pictures = CVPANEL_PICTURE_DIR;
  std::filesystem::create_directories(pictures);
  widget.show();
  EXPECT_TRUE(widget.grab().save(QString::fromStdString((pictures / name).string())));
}

// 0xDEAD comes back when there is no value to read, which lets a test tell a key never written
// from a stored 0.
std::uint32_t Mode(const char* service) {
  std::uint32_t value = 0xDEAD;
  (void)corvane::registry::ReadDword(Root::LocalMachine, ParametersKey(service), kTransferMode, value);
  return value;
}

class Dialogs : public test_support::EmulatedBoards {
 protected:
  // Two boards, so the tree has two root items; only the first has a serial number set, the one
  // the tree test looks for.
  Dialogs() : EmulatedBoards("0x111:serial=4711,0x24B", test_support::EmulatorClock::Real) {}
  static void SetUpTestSuite() {
    // QApplication keeps referring to argc and argv for as long as it lives, hence the statics. It
    // is made once for the suite and never deleted.
    static int argc = 1;
    static char name[] = "cvpanel_window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
  }
  // The registry branch is removed before each test, so a mode stored by one test cannot select a
  // button in the next.
  void SetUp() override {
    (void)corvane::registry::Store().DeleteTree(Root::LocalMachine, "SYSTEM");
    EmulatedBoards::SetUp();
  }
  // No board left for the next test.
  void TearDown() override {
    EmulatedBoards::TearDown();
    UseBoards("");
  }
  vcl::RecordingNotifier messages_;
};

TEST_F(Dialogs, TheBoardsDialogShowsTheTreeAndTheDriver) {
  ControlPanel panel(LinkedApi());
  PanelDialog dialog(panel, nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Corvane Control Panel");
  ASSERT_EQ(dialog.Tree()->topLevelItemCount(), 2);
  EXPECT_EQ(dialog.Tree()->topLevelItem(0)->text(0), "Corvane CV2-MF-16-250/12L");
  EXPECT_EQ(dialog.Tree()->topLevelItem(0)->child(0)->text(0), "Serial Number:        4711");
  EXPECT_TRUE(dialog.DriverGroup()->isEnabled());
  EXPECT_FALSE(dialog.Field(1002)->text().isEmpty());
  SavePicture(dialog, "cvpanel.png");

  // Driver Settings answered with Cancel opens nothing and writes nothing.
  messages_.QueueAnswer(vcl::AnswerCancel);
  // Returns at the queued Cancel; without it exec would wait for a user.
  dialog.OpenDriverSettings();
  ASSERT_EQ(messages_.Messages().size(), 1u);
  EXPECT_EQ(messages_.Messages()[0].text, kSettingsWarning);
  EXPECT_EQ(messages_.Messages()[0].buttons, vcl::Buttons::OkCancel);
  // Constructing the settings dialog would already have made the key with 0, so the untouched
  // marker proves that it was never built.
  EXPECT_EQ(Mode("corvane"), 0xDEADu);
}

TEST_F(Dialogs, DriverSettingsStoreTheModeOnOkOnly) {
  ControlPanel panel(LinkedApi());
  {
    DriverSettingsDialog settings(panel, nullptr);
    EXPECT_TRUE(settings.Button(1028)->isChecked());  // missing: normal mode, both keys made
    EXPECT_EQ(Mode("Corvane2k"), 0u);
    // Button 1032 stands for mode 3; after reject the key still holds the 0 stored while the
    // dialog was constructed.
    settings.Button(1032)->click();
    settings.reject();
    EXPECT_EQ(Mode("corvane"), 0u);
  }
  {
    DriverSettingsDialog settings(panel, nullptr);
    settings.Button(1030)->click();
    SavePicture(settings, "cvpanel-settings.png");
    settings.accept();
    // 1030 is at index 2 of kModeButtons, hence mode 2 under both services.
    EXPECT_EQ(Mode("corvane"), 2u);
    EXPECT_EQ(Mode("Corvane2k"), 2u);
  }
  DriverSettingsDialog again(panel, nullptr);
  EXPECT_TRUE(again.Button(1030)->isChecked());
}

TEST_F(Dialogs, TheAboutBoxOpensItsLinksThroughTheShell) {
  // Has to exist before the links are opened, so that the requests are recorded here.
  vcl::RecordingShell shell;
  AboutDialog about(nullptr);
  EXPECT_EQ(about.windowTitle(), "About Corvane");
  SavePicture(about, "cvpanel-about.png");
  for (int link = 0; link < 3; ++link) AboutDialog::OpenLink(link);
  const auto requests = shell.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (int link = 0; link < 3; ++link) {
    EXPECT_EQ(requests[static_cast<std::size_t>(link)].verb, "open");
    EXPECT_EQ(requests[static_cast<std::size_t>(link)].target, kLinks[static_cast<std::size_t>(link)]);
  }
}

}  // namespace
}  // namespace cvpanel
