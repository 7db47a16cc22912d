// The logger's windows offscreen over a fake library: the widgets drive the models, a running
// chart, printing to a PDF file, the settings dialog's pages, and one picture of each window.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include "TCouple.h"
#include "fake_library.h"
#include "vcl/Notifier.h"
#include "windows/AboutBox.h"
#include "windows/ChartView.h"
#include "windows/MainWindow.h"
#include "windows/SettingsDialog.h"
#include "windows/TCoupleLabel.h"

namespace kelvra {
namespace {

// Runs the main window and the settings dialog on a fake analog input library and an INI file
// written afresh for each test: widgets are clicked, then the models, the INI file and the
// recorded messages are read back. Ticks are fed by direct calls to TimerTick with made-up times,
// so no test waits for the timer. Folder, notifier and library are new for each test, while one
// QApplication serves the whole suite. The pictures and the printed PDF are left in the picture
// folder.
const std::filesystem::path kPictures = KELVRA_PICTURE_DIR;

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static because QApplication keeps references to argc and argv for as long as it lives. The
    // application is created once and left alive to the end of the process, since each test needs
    // it for its widgets.
    static int argc = 1;
    static char name[] = "kelvra_window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    std::filesystem::create_directories(kPictures);
  }
  void SetUp() override {
    // Channel 0 shows °C, channel 1 is type K in °F, and channel 2 sets only its range, so its
    // mode and type stay at their defaults. The captions, units and menu checks below depend on
    // this.
    test::WriteFile(ini_, "[Settings]\nLogName=" + log_ +
                              "\n[Channel0]\nCoupleMode=1\nLogged=1\n[Channel1]\nCoupleMode=2\nCoupleType=1\n"
                              "[Channel2]\nCoupleRange=3\n");
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const vcl::Message& m : notifier_.Messages()) texts.push_back(m.text);
    return texts;
  }
  // Rack volts of `celsius` on type J / K.
  static float RackJ(double celsius) {
    // At 20 °C: 5.269 * 20 / 100 = 1.0538, and that times 193.4 / 1000 is about 0.204 V.
    return static_cast<float>((5.269 * celsius / 100.0 + 0.000016) * 193.4 / 1000.0);
  }

  // Must stay ahead of ini_ and log_: members are initialised in order of declaration, and both
  // paths are built from this one.
  std::filesystem::path folder_ = test::FreshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::string ini_ = (folder_ / "tcouple.ini").string();
  std::string log_ = (folder_ / "tcouple.log").string();
  vcl::RecordingNotifier notifier_;
  test::FakeLibrary library_;
};

TEST_F(WindowTest, TheWidgetsDriveTheLoggerAndTheChartRuns) {
  // Set before the window is made, because its constructor reads the board. 32 channels make two
  // banks of 16, so below bank 1 is enabled and bank 2 is not.
  library_.capabilities.aiChannels = 32;
  int steps = 0;
  MainWindow window(&library_, ini_, [&steps] { ++steps; });
  window.resize(900, 640);
  window.show();
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(window.windowTitle(), "Corvane thermocouple rack");
  EXPECT_TRUE(window.StopButton()->isChecked());
  EXPECT_TRUE(window.DisableButton()->isChecked());
  EXPECT_TRUE(window.BankButton(1)->isEnabled());
  EXPECT_FALSE(window.BankButton(2)->isEnabled());
  EXPECT_EQ(window.RateCombo()->currentText(), "1 s");
  EXPECT_EQ(window.Label(1)->text(), "(K) 32°F");

  // Bank 1 shows channels 16 to 31; bank 0 again the first sixteen.
  window.BankButton(1)->click();
  EXPECT_EQ(window.ChannelNumber(0)->text(), "16");
  EXPECT_EQ(window.Label(15)->Display().Channel(), 31);
  window.BankButton(0)->click();
  EXPECT_EQ(window.Label(1)->Display().Channel(), 1);

  // A spin edit writes to the INI file at once, with no separate save. It is then put back so that
  // series 4 plots channel 3 in the run below.
  window.Spin(4)->setValue(2);
  EXPECT_EQ(vcl::IniFile(ini_).ReadInteger("Settings", "DisplayChannel4", -1), 2);
  window.Spin(4)->setValue(3);
  window.RateCombo()->setCurrentIndex(0);
  EXPECT_EQ(window.Timer().interval(), 100);
  window.RateCombo()->setCurrentIndex(1);
  EXPECT_EQ(window.Timer().interval(), 1000);

  window.RunButton()->click();
  ASSERT_TRUE(window.Model().Running());
  EXPECT_TRUE(window.Timer().isActive());
  EXPECT_FALSE(window.RateCombo()->isEnabled());
  EXPECT_FALSE(window.Label(0)->isEnabled());  // changes disabled
  window.EnableButton()->click();
  EXPECT_TRUE(window.Label(0)->isEnabled());
  // During a run this only reports kStopFirst and returns, so the modal dialog doesn't open and
  // block the test.
  window.SettingsClick();
  EXPECT_EQ(Texts(), std::vector<std::string>{Logger::kStopFirst});

  // Half a minute of ticks, one a second, with the rack warming.
  for (int t = 0; t < 40; ++t) {
    library_.volts[0] = RackJ(20.0 + t * 1.5 + 3.0 * std::sin(t / 3.0));
    library_.volts[1] = static_cast<float>(((1.0 + t * 0.05) + 0.000011) * 247.3 / 1000.0);
    library_.volts[2] = 2.0f + 0.5f * static_cast<float>(std::cos(t / 4.0));
    library_.volts[3] = 0.2f + 0.01f * static_cast<float>(t);
    window.TimerTick(MakeMoment(2026, 12, 15, 14, 30, t, 0));
  }
  EXPECT_EQ(window.Ticks(), 40);
  EXPECT_TRUE(window.Timer().isActive());
  EXPECT_EQ(window.Label(0)->text().toStdString(), window.Model().Display(0).Caption());
  EXPECT_EQ(window.Label(0)->text().left(4), "(J) ");
  EXPECT_TRUE(window.Label(0)->text().endsWith("°C"));
  EXPECT_EQ(window.Model().Chart().Points(1).size(), 40u);
  // The chart names what each series plots: channel 0 in °C, 1 in °F, and 2 and 3, whose displays
  // show the rack's volts, in the thermocouple's millivolts; every time label lies in the chart.
  const ChartView& chart = *window.Chart();
  EXPECT_EQ(chart.LegendText(1), "Chart channel 1 (°C)");
  EXPECT_EQ(chart.LegendText(2), "Chart channel 2 (°F)");
  EXPECT_EQ(chart.LegendText(3), "Chart channel 3 (mV)");
  EXPECT_EQ(chart.AxisUnits(), "°C, °F, mV");
  // Series count from 1 and channels from 0, so series 3 is channel 2. That channel has no
  // CoupleType in the INI file and is therefore type J.
  const double shown = window.Model().Chart().Points(3).back().y;
  EXPECT_NEAR(shown, RackToMillivolts(kTypeJ, window.Model().Mean(2)), 0.01)
      << "channel 2's line is not its thermocouple mV";
  for (int i = 0; i < ChartView::kTimeLabels; ++i)
    EXPECT_TRUE(QRectF(chart.rect()).contains(chart.TimeLabelBox(i))) << "time label " << i << " is cut";
  EXPECT_TRUE(window.grab().save(QString::fromStdString((kPictures / "kelvra.png").string())));

  // Printing: the window onto a PDF page.
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const std::filesystem::path pdf = kPictures / "kelvra-print.pdf";
  printer.setOutputFileName(QString::fromStdString(pdf.string()));
  // The painter inside PrintTo ends when the call returns, which completes the PDF, so the file
  // can be read straight away.
  window.PrintTo(printer);
  EXPECT_EQ(test::ReadFile(pdf).rfind("%PDF", 0), 0u);
  EXPECT_GT(std::filesystem::file_size(pdf), 2000u);

  // A failing read stops it all.
  library_.readResult = -10842;
  window.TimerTick(MakeMoment(2026, 12, 15, 14, 31, 0, 0));
  EXPECT_FALSE(window.Model().Running());
  EXPECT_FALSE(window.Timer().isActive());
  EXPECT_TRUE(window.StopButton()->isChecked());
  EXPECT_TRUE(window.RateCombo()->isEnabled());
  EXPECT_EQ(Texts().back(), "Error - analog input read error");
}

// The timer runs on while a tick reads, so that the next tick comes an interval after this one
// came rather than an interval after it ended; a tick due while one is under way (in a message
// box's own event loop) is left out.
TEST_F(WindowTest, TicksKeepTheRatesPaceAndNeverNest) {
  MainWindow window(&library_, ini_, {});
  window.RateCombo()->setCurrentIndex(0);
  window.RunButton()->click();
  ASSERT_TRUE(window.Timer().isActive());
  std::vector<bool> runningDuringRead;
  bool nested = false;
  // Called by the fake in the middle of a read, this plays a timeout that arrives in a message
  // box's event loop. The nested flag ends the recursion after one level should TimerTick let the
  // inner call through; the vector would then hold more than two entries.
  library_.duringRead = [&] {
    runningDuringRead.push_back(window.Timer().isActive());
    if (nested) return;
    nested = true;
    window.TimerTick(MakeMoment(2026, 12, 15, 14, 30, 0, 100));
    nested = false;
  };
  window.TimerTick(MakeMoment(2026, 12, 15, 14, 30, 0, 0));
  window.TimerTick(MakeMoment(2026, 12, 15, 14, 30, 0, 200));
  EXPECT_EQ(runningDuringRead, (std::vector<bool>{true, true}));
  // The two inner calls return before the counter is raised, so only the outer ones count.
  EXPECT_EQ(window.Ticks(), 2);
  EXPECT_EQ(std::count_if(library_.calls.begin(), library_.calls.end(),
                          [](const std::string& call) { return call.rfind("CVAIConfig", 0) == 0; }),
            2);
  EXPECT_TRUE(window.Timer().isActive());
  EXPECT_EQ(window.Timer().interval(), 100);
}

TEST_F(WindowTest, ALabelCyclesOnAClickAndItsMenuSetsTheChannel) {
  MainWindow window(&library_, ini_);
  TCoupleLabel* label = window.Label(2);
  int clicked = 0;
  label->SetOnClick([&clicked] { ++clicked; });
  // A press without a release is enough, as the label cycles on the press. Channel 2 has no stored
  // mode; the first step from its default is °C, saved as 1.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(label, &press);
  EXPECT_EQ(clicked, 1);
  EXPECT_EQ(label->Display().CoupleMode(), TTCoupleMode::tcm_C);
  EXPECT_EQ(vcl::IniFile(ini_).ReadInteger("Channel2", "CoupleMode", -1), 1);
  const QList<QAction*> actions = label->Menu()->actions();
  // Fatal on a mismatch, because the lines below index this list up to 11.
  ASSERT_EQ(actions.size(), 12);
  EXPECT_TRUE(actions[7]->isChecked());  // "Full range"
  actions[2]->trigger();                 // °Fahrenheit
  EXPECT_EQ(actions[4]->text(), "32..210 °F");
  EXPECT_TRUE(actions[2]->isChecked());
  EXPECT_FALSE(actions[1]->isChecked());
  // The answer has to be queued first, as the question is asked inside trigger(). On No the type
  // stays J and the check mark is on item 8 again.
  notifier_.QueueAnswer(vcl::AnswerNo);
  actions[9]->trigger();  // K, answered No
  EXPECT_EQ(label->Display().CoupleType(), TTCoupleType::tct_J);
  EXPECT_TRUE(actions[8]->isChecked());
  EXPECT_EQ(Texts(), std::vector<std::string>{ChannelDisplay::kTypeQuestion});
  actions[11]->trigger();
  EXPECT_TRUE(vcl::IniFile(ini_).ReadBool("Channel2", "Logged", false));
  EXPECT_EQ(AboutBox::VersionText().toStdString(), "Build 1.0.8.3  Version 1.0.8.3");
}

TEST_F(WindowTest, TheSettingsDialogChecksTheBoardAndWritesEveryChannel) {
  MainWindow window(&library_, ini_);
  SettingsDialog& dialog = window.SettingsForm();
  // Does by hand what SettingsClick does before exec(), which would block here; the dialog is
  // opened with show() for the same reason.
  dialog.LoadFromModel();
  EXPECT_EQ(dialog.windowTitle(), "Thermocouple and board settings");
  EXPECT_EQ(dialog.InfoLabel(3)->text(), "CV-AI-3064");
  EXPECT_EQ(dialog.InfoLabel(10)->text(), "1,2,4,8");
  EXPECT_EQ(dialog.LogName()->text().toStdString(), log_);
  EXPECT_EQ(dialog.LogChannels()->checkedButton()->text(), "No change");
  dialog.resize(620, 480);
  dialog.show();
  EXPECT_TRUE(dialog.grab().save(QString::fromStdString((kPictures / "kelvra-settings-board.png").string())));

  // Board 2 has no analog inputs: refused, nothing shown, OK saves nothing.
  dialog.DeviceNumber()->setValue(2);
  EXPECT_EQ(Texts().back(),
            "The Corvane board number 2 doesn't have analog input capability. Please select another board");
  EXPECT_EQ(dialog.InfoLabel(3)->text(), "...");
  // OK must leave the dialog open while the refused board is selected. Going back to board 1 makes
  // the dialog usable for the rest of the test.
  dialog.OkButton()->click();
  EXPECT_TRUE(dialog.isVisible());
  dialog.DeviceNumber()->setValue(1);

  dialog.Pages()->setCurrentIndex(1);
  dialog.LogChannels()->button(1)->setChecked(true);
  dialog.CoupleType()->button(1)->setChecked(true);
  // A button's id is not always the stored value: CoupleMode button 2 is stored as 1, and so is
  // CoupleType button 1.
  dialog.CoupleMode()->button(2)->setChecked(true);
  dialog.Resolution()->setCurrentIndex(3);
  EXPECT_TRUE(dialog.grab().save(QString::fromStdString((kPictures / "kelvra-settings.png").string())));
  dialog.OkButton()->click();
  EXPECT_FALSE(dialog.isVisible());
  const vcl::IniFile ini(ini_);
  for (int n = 0; n < 64; ++n) {
    // ASSERT ends the test at the first wrong channel, instead of repeating one failure up to 64
    // times.
    ASSERT_EQ(ini.ReadInteger(ChannelSection(n), "CoupleType", -1), 1) << n;
    ASSERT_EQ(ini.ReadInteger(ChannelSection(n), "CoupleMode", -1), 1) << n;
    ASSERT_TRUE(ini.ReadBool(ChannelSection(n), "Logged", false)) << n;
  }
  EXPECT_EQ(ini.ReadInteger("Settings", "Resolution", -1), 3);
  EXPECT_EQ(window.Label(5)->text(), "(K) 0°C");  // reloaded; the resolution applies from the next Run
  EXPECT_EQ(window.Label(5)->Display().CoupleType(), TTCoupleType::tct_K);
}

}  // namespace
}  // namespace kelvra
