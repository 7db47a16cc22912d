// The voltmeter's dialog offscreen over emulated boards: its controls drive the model, the
// timer reads, closing frees the board, and a picture of the dialog goes into the build folder.
#include "windows/TensixDialog.h"

#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include "corvane/emulator_control.h"
#include "emulated_boards.h"
#include "vcl/Notifier.h"

namespace tensix {
namespace {

void NoSleep(std::chrono::milliseconds) {}

class DialogTest : public test_support::EmulatedBoards {
 protected:
  DialogTest() : EmulatedBoards(test_support::EmulatorClock::Real) {}
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "tensix_window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
  }
  // No board left for the next test.
  void TearDown() override {
    EmulatedBoards::TearDown();
    UseBoards("");
  }
  vcl::RecordingNotifier messages_;
};

// The volts a value field shows ("3.29847 V").
double Shown(const QLineEdit* edit) { return edit->text().section(' ', 0, 0).toDouble(); }

void SavePicture(QWidget& widget, const char* name) {
  const std::filesystem::path pictures = TENSIX_PICTURE_DIR;
  std::filesystem::create_directories(pictures);
  EXPECT_TRUE(widget.grab().save(QString::fromStdString((pictures / name).string())));
}

TEST_F(DialogTest, ControlsDriveTheReadingAndClosingFreesTheBoard) {
  UseBoards("0x115:serial=4711");
  cv::emu::AnalogSignal dc;
  dc.waveform = cv::emu::Waveform::Dc;
  dc.offset = 3.3;
  ASSERT_TRUE(cv::emu::set_analog_signal(0, 18, dc));
  CTensixBoard board(NoSleep);
  CTensixDlg dialog(board);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Corvane Voltmeter v.1.0.9");
  EXPECT_TRUE(dialog.TimerRunning());
  EXPECT_EQ(dialog.BoardLabel()->text(), "Board Type: CV2-MF-64-250/12L S/N: 00004711");
  EXPECT_TRUE(dialog.RangeButton(1)->isChecked());
  EXPECT_TRUE(dialog.PolarityButton(1)->isChecked());
  ASSERT_TRUE(dialog.BankSpin()->isVisible());
  EXPECT_EQ(dialog.BankSpin()->maximum(), 3);

  dialog.BankSpin()->stepUp();
  dialog.ChannelButton(2)->click();
  EXPECT_EQ(dialog.ChannelButton(2)->text(), "Ch:18");
  EXPECT_TRUE(dialog.ValueEdit(2)->text().endsWith(" V"));
  EXPECT_NEAR(Shown(dialog.ValueEdit(2)), 3.3, 0.01);
  dialog.RangeButton(0)->click();  // 5-V range, same signal
  EXPECT_EQ(dialog.Model().Flags(), kBipolarFlag);
  EXPECT_NEAR(Shown(dialog.ValueEdit(2)), 3.3, 0.01);
  dialog.FreezeBox()->click();
  dc.offset = -1.0;
  ASSERT_TRUE(cv::emu::set_analog_signal(0, 18, dc));
  dialog.OnTimer();  // frozen: the tick reads nothing
  EXPECT_NEAR(Shown(dialog.ValueEdit(2)), 3.3, 0.01);
  dialog.UpdateButton()->click();  // but Update does
  EXPECT_NEAR(Shown(dialog.ValueEdit(2)), -1.0, 0.01);
  dialog.RawBox()->click();
  EXPECT_EQ(dialog.ValueEdit(2)->text().toStdString(), std::to_string(dialog.Model().Average(2)));
  dialog.RawBox()->click();
  SavePicture(dialog, "tensix.png");

  dialog.accept();
  EXPECT_FALSE(dialog.TimerRunning());
  EXPECT_EQ(cv::emu::reservation(0, AnalogIn).holder, cv::emu::Holder::None);
  EXPECT_TRUE(messages_.Messages().empty());

  CTensixAboutDlg about(nullptr);
  EXPECT_EQ(about.windowTitle(), "About Voltmeter");
  SavePicture(about, "tensix-about.png");
}

// The window's menu in place of the system menu: its about item is command 16, and commands 16
// to 31 open the about dialog.
TEST_F(DialogTest, TheWindowMenuHasTheAboutItemAndItsCommandsOpenTheAboutDialog) {
  UseBoards("0x115");
  CTensixBoard board(NoSleep);
  CTensixDlg dialog(board);
  dialog.show();
  const QList<QAction*> items = dialog.SystemMenu()->actions();
  ASSERT_GE(items.size(), 2);
  EXPECT_TRUE(items[items.size() - 2]->isSeparator());
  EXPECT_EQ(items.back()->text(), "&About tensix...");
  EXPECT_EQ(items.back()->data().toInt(), 16);
  // Each command that opens the dialog finds it modal and closes it.
  QStringList opened;
  const auto closeWhatOpens = [&] {
    QTimer::singleShot(0, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return;
      opened << modal->windowTitle();
      modal->close();
    });
  };
  for (const int command : {15, 16, 17, 31, 32, 0x10010}) {
    const bool opens = command >= 16 && command <= 31;
    if (opens) closeWhatOpens();
    EXPECT_EQ(dialog.OnSysCommand(command), opens) << command;
  }
  closeWhatOpens();
  items.back()->trigger();
  EXPECT_EQ(opened, QStringList(4, "About Voltmeter"));  // 16, 17, 31 and the item
  EXPECT_TRUE(dialog.isVisible());
  dialog.accept();
}

TEST_F(DialogTest, WithoutAnAnalogInputBoardTheDialogStaysStill) {
  UseBoards("0x14B");
  CTensixBoard board(NoSleep);
  CTensixDlg dialog(board);
  EXPECT_FALSE(dialog.TimerRunning());
  EXPECT_EQ(dialog.BoardLabel()->text(), "No analog input board detected");
  EXPECT_FALSE(dialog.BankSpin()->isVisibleTo(&dialog));
}

}  // namespace
}  // namespace tensix
