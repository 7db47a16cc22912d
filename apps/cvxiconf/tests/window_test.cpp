/*
 * Drives the real window over emulated boards and checks that its widgets and its model agree.
 * Changes go in through the combos and the update button, and their effect is read back from the
 * widgets, the model and the EEPROM.
 */
#include "windows/ConfiguratorWindow.h"

#include <filesystem>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "configurator_fixture.h"

namespace cvxiconf::test {
namespace {

class WindowTest : public ConfiguratorFixture {
 protected:
  // Qt needs one application object before the first widget. It keeps references to argc and argv,
  // so these are static and outlive the call.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "cvxiconf_window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
  }
};

TEST_F(WindowTest, RowsMirrorTheBoardsAndTheCombosDriveTheModel) {
  // Two boards for three rows, so that the last row has to stay hidden.
  UseBoards("0x211,0x24B");
  SetWords(0, {{150, 9}, {152, 10}, {154, 7}});
  ConfiguratorWindow window;
  window.show();
  EXPECT_EQ(window.windowTitle(), "DIZE Configurator");
  EXPECT_EQ(window.Combo(0, Signal::CvStartIn)->objectName(), "b1_CV_START_IN");
  EXPECT_EQ(window.Combo(0, Signal::XtrigIn)->count(), 10);
  EXPECT_EQ(window.Combo(0, Signal::CvStartIn)->count(), 9);
  EXPECT_EQ(window.Combo(0, Signal::CvStartIn)->currentText(), "PXI_TRIG1");
  EXPECT_EQ(window.Combo(0, Signal::XtrigIn)->currentText(), "PXI_STAR");
  EXPECT_EQ(window.BoardLabel(1)->text().toStdString(), "S/N " + cv::emu::board_serial(1));
  // isVisible is true only while the window itself is shown, which is why show comes first.
  EXPECT_TRUE(window.Combo(1, Signal::ClStartOut)->isVisible());
  EXPECT_FALSE(window.Combo(2, Signal::ClStartOut)->isVisible());
  EXPECT_FALSE(window.BoardLabel(2)->isVisible());

  // Board 2's CL START OUT onto board 1's CV START OUT line: refused and set back.
  window.Combo(1, Signal::ClStartOut)->setCurrentIndex(window.Combo(0, Signal::CvStartOut)->currentIndex());
  EXPECT_EQ(window.Combo(1, Signal::ClStartOut)->currentText(), "DISABLED");
  EXPECT_EQ(Texts(), std::vector<std::string>{"Outputs cannot share PXI lines"});
  // The combo's index is the item number: 8 is PXI_TRIG7, stored below as code 15.
  window.Combo(1, Signal::CvStartOut)->setCurrentIndex(8);
  EXPECT_EQ(window.Model().Item(1, Signal::CvStartOut), 8);

  window.UpdateButton()->click();
  EXPECT_EQ(RoutingWords(1), (std::vector<WORD>{0, 0, 15, 0, 0}));
  EXPECT_EQ(RoutingWords(0), (std::vector<WORD>{9, 0, 10, 0, 7}));

  const std::filesystem::path pictures = CVXICONF_PICTURE_DIR;
  std::filesystem::create_directories(pictures);
  EXPECT_TRUE(window.grab().save(QString::fromStdString((pictures / "cvxiconf.png").string())));

  // The reservation is checked while the window object still exists, so closing it must release
  // the boards without waiting for its destructor.
  window.close();  // FormClose frees the boards
  EXPECT_EQ(cv::emu::reservation(0, DigitalIn).holder, cv::emu::Holder::None);
}

}  // namespace
}  // namespace cvxiconf::test
