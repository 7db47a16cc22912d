// The two setup windows offscreen, driven through their widgets over their forms on emulated
// boards; a picture of each is written into the build folder.
#include <QApplication>
#include <QDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "HardwareSetupWindow.h"
#include "corvane/emulator_control.h"
#include "emulated_boards.h"

namespace dlcorvane {
namespace {

// Creates the one QApplication on the first call and hands the same object back afterwards.
// QApplication keeps references to argc and argv for its whole life, so all three are static
// rather than locals. It must exist before a test constructs a widget.
QApplication& App() {
  static int argc = 1;
  static char name[] = "dlcorvane_window_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Sizes the window to its contents before grabbing it. The ASSERT returns from this helper only: a
// picture that can't be saved fails the test, but the test body runs on.
void Picture(QWidget& window, const char* file) {
  QDir().mkpath(DLC_PICTURE_DIR);
  window.adjustSize();
  ASSERT_TRUE(window.grab().save(QString(DLC_PICTURE_DIR) + "/" + file));
}

class Windows : public test_support::EmulatedBoards {
 protected:
  Windows() : EmulatedBoards("0x121,0x24B", test_support::EmulatorClock::Real) {}
  void SetUp() override {
    App();
    EmulatedBoards::SetUp();
  }
};

// Follows one session through the window: range and type clicks, a switch to the second board,
// then Cancel. Clicking Unipolar renames the range buttons without moving the selection, so index
// 1 goes from ±10 V to 0-10 V. Cancel must bring back adapter 0 and the choices the form had
// before the clicks.
TEST_F(Windows, HardwareSetupBindsTheFormAndCancelRestoresIt) {
  THardwareSetup form;
  HardwareSetupWindow window(form);
  window.show();
  EXPECT_EQ(window.windowTitle(), "Hardware setup");
  EXPECT_EQ(window.pages->currentWidget(), window.pages->widget(1)) << "Settings is shown first";
  EXPECT_EQ(window.AdapterCombo->count(), 2);
  EXPECT_EQ(window.AdapterCombo->toolTip(), "Select one of the installed adapters");
  EXPECT_EQ(window.CvStartGroup->checkedId(), 1) << "Internal timebase";
  EXPECT_EQ(window.RangesGroup->button(1)->text(), QString::fromUtf8("\xC2\xB1 10 V"));
  Picture(window, "hardware_setup.png");
  window.RangesGroup->button(1)->click();
  window.TypesGroup->button(1)->click();
  EXPECT_EQ(window.RangesGroup->button(0)->text(), " 0-5 V");
  EXPECT_EQ(window.RangesGroup->button(1)->text(), " 0-10 V");
  EXPECT_EQ(window.RangesGroup->checkedId(), 1) << "the range index is kept";
  window.pages->setCurrentIndex(0);
  Picture(window, "hardware_setup_board.png");
  // At the form's size every line of both lists shows whole, its value in the second column.
  for (QTreeWidget* list : {window.DriverInfo, window.AdapterInfoBox}) {
    ASSERT_GT(list->topLevelItemCount(), 0);
    const QRect shown = list->viewport()->rect();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* row = list->topLevelItem(i);
      for (int column = 0; column < 2; ++column) {
        // visualRect is in viewport coordinates, hence the comparison with the viewport's
        // rectangle. The width check below catches text that would be cut short inside a visible
        // cell.
        const QRect cell = list->visualRect(list->model()->index(i, column));
        EXPECT_TRUE(shown.contains(cell)) << row->text(0).toStdString();
        EXPECT_LE(list->fontMetrics().horizontalAdvance(row->text(column)), cell.width()) << row->text(column).toStdString();
      }
    }
  }
  EXPECT_EQ(window.AdapterInfoBox->topLevelItem(0)->text(0), "Board Name :");
  EXPECT_EQ(window.AdapterInfoBox->topLevelItem(0)->text(1), "CV2-MF-16-250/16L");
  const int infoLines = window.AdapterInfoBox->topLevelItemCount();
  window.AdapterCombo->setCurrentIndex(1);
  // setCurrentIndex alone doesn't emit activated, which Qt sends for a user's pick, so the test
  // emits it to run the window's handler.
  emit window.AdapterCombo->activated(1);
  EXPECT_EQ(form.Adapter(), 1);
  EXPECT_FALSE(window.pages->isTabVisible(1)) << "a digital board has no Settings page";
  window.cancelButton->click();
  EXPECT_EQ(window.result(), 2);
  EXPECT_EQ(form.Adapter(), 0);
  EXPECT_EQ(form.choices.type, 0);
  EXPECT_EQ(form.choices.range, 0);
  EXPECT_EQ(window.AdapterInfoBox->topLevelItemCount(), infoLines);
}

// These three clicks reach the form only through OK, where TakeChoices reads the checked ids: mode
// 1 is Differential and stop trigger 2 is Falling edge.
TEST_F(Windows, HardwareSetupOkKeepsTheChoices) {
  THardwareSetup form;
  HardwareSetupWindow window(form);
  window.show();
  window.ModesGroup->button(1)->click();
  window.StopTrgGroup->button(2)->click();
  window.RestartCheck->click();
  window.okButton->click();
  EXPECT_EQ(window.result(), 1);
  EXPECT_EQ(form.choices.mode, 1);
  EXPECT_EQ(form.choices.stopTrigger, 2);
  EXPECT_TRUE(form.choices.gapFree);
}

// Cancel drops the clock tick because the form is written only on OK. The second window starts
// from the unchanged form, clock off and gate on, so a single click there leaves both true.
TEST_F(Windows, CounterSetupStoresItsTwoBoxesOnOk) {
  TTimerSetup form;
  form.externalGate = true;
  CounterSetupWindow window(form);
  window.show();
  EXPECT_EQ(window.windowTitle(), "Counter setup");
  EXPECT_TRUE(window.ExtGate->isChecked());
  Picture(window, "counter_setup.png");
  window.ExtClock->click();
  window.cancelButton->click();
  EXPECT_FALSE(form.externalClock);
  CounterSetupWindow again(form);
  again.show();
  again.ExtClock->click();
  again.okButton->click();
  EXPECT_TRUE(form.externalClock);
  EXPECT_TRUE(form.externalGate);
}

}  // namespace
}  // namespace dlcorvane
