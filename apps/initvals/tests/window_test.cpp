// The newer build's window over emulated boards: the widgets drive the wizard, and one picture
// of each page and dialog goes into the build folder.
#include "windows/WizardWindow.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include "window_helpers.h"
#include "windows/CalibrationPageWindow.h"
#include "windows/ValueDialogWindows.h"
#include "wizard_fixture.h"

namespace initvals::test {
namespace {

// Runs `inside` on the modal dialog that `open` brings up.
void WithModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inside) {
  bool seen = false;
  // The timer is queued before the dialog opens because open() blocks in the dialog's own event
  // loop, and that loop is what fires it. For the same reason `inside` has to end the dialog, or
  // open() does not return.
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    // A failed assertion here leaves only the lambda; `seen` then stays false and the check after
    // open() fails as well.
    ASSERT_NE(modal, nullptr);
    seen = true;
    inside(modal);
  });
  open();
  EXPECT_TRUE(seen);
}

class WindowTest : public WizardFixture {
 protected:
  // Qt needs its application object before the first widget is made, so it is created ahead of the
  // suite's tests.
  static void SetUpTestSuite() { EnsureApplication(); }
};

// One continuous session: the boards, edits and dialogs build on the state left by the steps
// before, so their order matters.
TEST_F(WindowTest, PagesFollowTheBoardAndWriteWhatTheyShow) {
  Wizard model(NewerLayout());
  model.SetHiddenPage(true);
  WizardWindow window(model);
  auto* calibration = new CalibrationPageWindow(window);
  window.SetHiddenPage(calibration, "Calibration Area");
  ASSERT_TRUE(window.Start());
  window.resize(760, 560);
  window.show();
  EXPECT_EQ(window.windowTitle().toStdString(), kTitle);
  EXPECT_EQ(window.Book()->tabText(2), "Calibration Area");
  EXPECT_TRUE(window.Book()->isTabVisible(2));
  EXPECT_EQ(window.Boards()->count(), 5);
  EXPECT_TRUE(window.Memo()->toPlainText().startsWith("Driver info\n"));
  // Every board's report keeps each line on one line, and scrolls sideways in a memo narrower
  // than its lines.
  window.Memo()->setMinimumWidth(0);
  // A fixed width sets both the minimum and the maximum, which is why both are set again after the
  // loop.
  window.Memo()->setFixedWidth(300);
  int widest = 0;
  for (int b = 0; b < window.Boards()->count(); ++b) {
    window.Boards()->setCurrentIndex(b);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // to make the window change boards.
    emit window.Boards()->activated(b);
    // Pending events are run first so that the new text is laid out before its lines are counted.
    QApplication::processEvents();
    for (QTextBlock block = window.Memo()->document()->begin(); block.isValid(); block = block.next())
      EXPECT_EQ(block.layout()->lineCount(), 1) << "board " << b << " breaks \"" << block.text().toStdString() << "\"";
    // A scroll bar maximum above zero means that the text is wider than the memo.
    widest = std::max(widest, window.Memo()->horizontalScrollBar()->maximum());
  }
  EXPECT_GT(widest, 0) << "no report is wider than the memo, or it cannot scroll sideways";
  window.Memo()->setMaximumWidth(QWIDGETSIZE_MAX);
  window.Memo()->setMinimumWidth(560);
  window.Boards()->setCurrentIndex(0);
  emit window.Boards()->activated(0);
  SavePicture(&window, "initvals-information");

  // An eight-port board: its directions and values, written.
  window.Boards()->setCurrentIndex(1);
  emit window.Boards()->activated(1);
  window.Book()->setCurrentIndex(1);
  EXPECT_TRUE(window.DioPanel()->isVisible());
  EXPECT_FALSE(window.AoPanel()->isVisible());
  EXPECT_TRUE(window.PortEdit(7)->isEnabled());
  // Snapshot of board 1's EEPROM, against which the write is compared further down.
  const std::vector<WORD> before = Eeprom(1);
  Type(window.PortEdit(2), "G");
  EXPECT_EQ(window.PortEdit(2)->text(), "0");
  // The whole list is compared, so this also shows that starting and walking through the boards
  // raised no message.
  EXPECT_EQ(Texts(), std::vector<std::string>{kHexOnly});
  Type(window.PortEdit(2), "5a");
  window.Direction(6, true)->click();
  SavePicture(&window, "initvals-startup-digital");

  // The port dialog on A5A5: its boxes, Cancel leaves the edit.
  Type(window.PortEdit(3), "A5A5");
  WithModal([&] { window.PortButton(3)->click(); },
            [&](QWidget* modal) {
              auto& dialog = window.PortDialog();
              EXPECT_EQ(modal, &dialog);
              EXPECT_EQ(dialog.windowTitle(), "Initial Port3 Output Value");
              for (int bit = 0; bit < 16; ++bit) EXPECT_EQ(dialog.Box(bit)->isChecked(), ((0xA5A5 >> bit) & 1) != 0) << bit;
              // Setting bit 1 turns A5A5 into A5A7, which Cancel must then discard.
              dialog.Box(1)->click();
              EXPECT_EQ(dialog.HexLabel()->text(), "A5A7");
              SavePicture(&dialog, "initvals-port-dialog");
              dialog.CancelButton()->click();
            });
  EXPECT_EQ(window.PortEdit(3)->text(), "A5A5");
  // The dialog starts again from the edit: clearing bit 0 gives A5A4, whereas a leftover A5A7
  // would have given A5A6.
  WithModal([&] { window.PortButton(3)->click(); }, [&](QWidget*) {
    window.PortDialog().Box(0)->click();
    window.PortDialog().OkButton()->click();
  });
  EXPECT_EQ(window.PortEdit(3)->text(), "A5A4");
  window.WriteButton()->click();
  // Word 22 of this board's known image is 0x2016. Its port bits 0x12 stay, port 6 adds 0x08, and
  // with the fixed bits the result is 0xFF9E.
  const WORD high = static_cast<WORD>(0xFF84 | (before[22] & 0x1B) | 0x08);
  // Port p's value is in word 37 + p, so ports 2 and 3 change words 39 and 40. The exact map also
  // proves that the untouched ports were written back unchanged.
  EXPECT_EQ(Changed(before, Eeprom(1)), (std::map<int, WORD>{{21, 0xFF9B}, {22, high}, {39, 0x005A}, {40, 0xA5A4}}));

  // An analog-output board: the DAC dialog takes a voltage.
  window.Boards()->setCurrentIndex(4);
  emit window.Boards()->activated(4);
  EXPECT_TRUE(window.AoPanel()->isVisible());
  EXPECT_TRUE(window.ResetButton()->isVisible());
  WithModal([&] { window.DacButton(9)->click(); },
            [&](QWidget*) {
              auto& dialog = window.DacDialog();
              EXPECT_EQ(dialog.windowTitle(), "Initial DAC9 Output Value");
              // -5 V is code 16384, or 4000 in hexadecimal. The boxes only display it here and
              // cannot be clicked.
              Type(dialog.VoltageEdit(), "-5");
              EXPECT_EQ(dialog.HexLabel()->text(), "4000");
              EXPECT_FALSE(dialog.Box(0)->isEnabled());
              SavePicture(&dialog, "initvals-dac-dialog");
              dialog.OkButton()->click();
            });
  EXPECT_EQ(window.DacEdit(9)->text(), "4000");
  SavePicture(&window, "initvals-startup-analog");

  // The calibration page: Set sends the DAC's word and changes its cell.
  window.Book()->setCurrentIndex(2);
  calibration->Chip()->setValue(3);
  calibration->Dac()->setValue(5);
  Type(calibration->Value(), "7F");
  // Clearing the log leaves only the requests that Set itself sends.
  cv::emu::clear_request_log();
  calibration->SetButton()->click();
  EXPECT_EQ(FirstWords(4, kCalDacWrite), std::vector<std::uint32_t>{0x757F});
  // Chip 3, DAC 5 is byte 3 * 8 + 5 = 29, the low half of word 35, which the grid shows at row 3,
  // column 2. Only the cell's ending is compared because the high half belongs to DAC 4.
  EXPECT_TRUE(calibration->Grid()->item(3, 2)->text().endsWith("7F"));
  SavePicture(&window, "initvals-calibration");

  window.close();
  // Closing the window must give up the calibration subsystem, which is held while the board is
  // open.
  EXPECT_EQ(cv::emu::reservation(4, CalDiag).holder, cv::emu::Holder::None);
}

}  // namespace
}  // namespace initvals::test
