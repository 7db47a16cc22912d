// The setup dialog's window offscreen, over the form on the emulated boards: its controls drive
// the form, OK stores the workbook's settings and Cancel stores nothing; one picture per page.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <cstdlib>
#include <filesystem>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include "DataGrid.h"
#include "PageControl.h"
#include "SetupDialog.h"
#include "addin_fixture.h"
#include "offscreen_app.h"

namespace quillon::testing {
namespace {

class SetupDialogTest : public AddinTest {
protected:
  static void SetUpTestSuite() { MakeApplication(); }
  void Open() {
    registryDir = std::filesystem::path(::testing::TempDir()) / "quillon-dialog-registry";
    std::filesystem::create_directories(registryDir);
    std::filesystem::permissions(registryDir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    ::setenv("CORVANE_REGISTRY_DIR", registryDir.c_str(), 1);
    Create();
    dialog = std::make_unique<TSetupDialog>(*main);
    main->FormShow();
    dialog->Sync();
    dialog->show();
  }
  void TearDown() override {
    dialog.reset();
    AddinTest::TearDown();
  }
  template <class W>
  W* Find(const char* name) {
    W* w = dialog->findChild<W*>(name);
    EXPECT_TRUE(w) << name;
    return w;
  }
  std::optional<excel::PropertyValue> Stored(const std::string& name) {
    std::optional<excel::PropertyValue> v;
    host.WithActiveWorkbook([&](excel::Workbook* book) {
      if (excel::Property* p = book->FindProperty(name)) v = p->value;
    });
    return v;
  }
  std::unique_ptr<TSetupDialog> dialog;
  std::filesystem::path registryDir;
};

TEST_F(SetupDialogTest, OkStoresWhatTheControlsShow) {
  Open();
  EXPECT_TRUE(dialog->AnimTimer()->isActive());
  EXPECT_EQ(dialog->AnimTimer()->interval(), 10000);
  EXPECT_EQ(dialog->width(), 459);
  EXPECT_EQ(dialog->height(), 443);
  Find<QSpinBox>("AInSampRate")->setValue(2000);
  auto* points = Find<QSpinBox>("AInPoints");
  points->setValue(1);
  points->stepUp();  // 11 becomes 10
  EXPECT_EQ(points->value(), 10);
  auto* col = Find<QLineEdit>("StartCol1");
  col->setText("ZZ");
  emit col->editingFinished();
  EXPECT_EQ(col->text().toStdString(), " A");
  col->setText("C");  // a one-letter label is written with its space
  emit col->editingFinished();
  EXPECT_EQ(col->text().toStdString(), " A");
  Find<QToolButton>("RxSpinButton2Top")->click();
  EXPECT_EQ(Find<QLineEdit>("StartCol2")->text().toStdString(), " B");
  Find<QRadioButton>("AInUpdateMode2")->click();
  Find<QRadioButton>("TypesGroup1")->click();  // unipolar: the range captions follow
  EXPECT_EQ(Find<QRadioButton>("RangesGroup1")->text().toStdString(), " 0-10 V");
  Find<QCheckBox>("DInEnabled")->click();
  Find<QRadioButton>("Timer1Mode1")->click();
  EXPECT_TRUE(Find<QComboBox>("Timer1Type")->isEnabled());
  EXPECT_FALSE(Find<QComboBox>("Timer0Type")->isEnabled());

  Find<QPushButton>("OkButton")->click();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(Stored("AInSampRate"), excel::PropertyValue(std::int32_t(2000)));
  EXPECT_EQ(Stored("AInPoints"), excel::PropertyValue(std::int32_t(10)));
  EXPECT_EQ(Stored("AInStartCol"), excel::PropertyValue(std::string(" A")));
  EXPECT_EQ(Stored("AOutStartCol"), excel::PropertyValue(std::string(" B")));
  EXPECT_EQ(Stored("AInUpdateMode"), excel::PropertyValue(std::int32_t(2)));
  EXPECT_EQ(Stored("TypesGroup"), excel::PropertyValue(std::int32_t(1)));
  EXPECT_EQ(Stored("DInEnabled"), excel::PropertyValue(true));
}

TEST_F(SetupDialogTest, CancelStoresNothing) {
  Open();
  ASSERT_FALSE(Stored("AInSampRate"));
  Find<QSpinBox>("AInSampRate")->setValue(3000);
  Find<QCheckBox>("AOutEnabled")->click();
  Find<QPushButton>("CancelButton")->click();
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_FALSE(Stored("AInSampRate"));
  EXPECT_FALSE(Stored("AOutEnabled"));
  EXPECT_EQ(main->Controls.AInSampRate.value, 3000);  // the form keeps it until the next load
}

TEST_F(SetupDialogTest, ChannelCountAndBoardChangeReachTheWindow) {
  Open();
  main->AdapterInfo[std::size_t(main->ActiveAdapter)].analog_in.rate = 100000;
  auto* count = Find<QSpinBox>("AInNumChannels");
  count->setValue(1);
  Find<QSpinBox>("AInSampRate")->setValue(50000);
  count->setValue(4);
  EXPECT_EQ(Find<QSpinBox>("AInSampRate")->maximum(), 25000);
  EXPECT_EQ(Find<QSpinBox>("AInSampRate")->value(), 25000);
  auto* grid = Find<TExDataGrid>("ChanListGrid");
  EXPECT_EQ(grid->Grid().RowCount(), 5);
  EXPECT_EQ(grid->Grid().Column(1).PickList, main->AInRangePicks());

  auto* board = Find<QComboBox>("Board");
  emit board->activated(1);  // the digital-I/O board: no analog tabs
  EXPECT_EQ(main->Controls.boardIndex, 1);
  EXPECT_FALSE(dialog->MainPageControl()->Page(0)->TabVisible());
  EXPECT_NE(dialog->MainPageControl()->ActivePage(), dialog->MainPageControl()->Page(0));
}

TEST_F(SetupDialogTest, PortBoxClicksFollowTheInterlock) {
  Open();
  emit Find<QComboBox>("Board")->activated(1);
  auto* in2 = Find<QCheckBox>("DInPort2");
  auto* out2 = Find<QCheckBox>("DOutPort2");
  ASSERT_TRUE(in2->isEnabled());
  in2->click();
  EXPECT_EQ(in2->checkState(), Qt::Checked);
  EXPECT_EQ(out2->checkState(), Qt::PartiallyChecked);
  out2->click();
  EXPECT_EQ(out2->checkState(), Qt::Checked);
  EXPECT_EQ(in2->checkState(), Qt::PartiallyChecked);
  Find<QPushButton>("OkButton")->click();
  EXPECT_EQ(Stored("DOutPort2"), excel::PropertyValue(true));
}

TEST_F(SetupDialogTest, SpeakButtonTogglesAndTagZeroStaysQuiet) {
  Open();
  auto* speak = Find<QPushButton>("SpeakButton");
  EXPECT_EQ(speak->text().toStdString(), "Tell me ...");
  speak->click();
  EXPECT_EQ(speak->text().toStdString(), " Silence");
  EXPECT_TRUE(dialog->Assistant().SpeechOn);
  // A tool-tip request on a control without a tag is swallowed; one with a tag goes on.
  QHelpEvent onSpeak(QEvent::ToolTip, QPoint(1, 1), speak->mapToGlobal(QPoint(1, 1)));
  EXPECT_TRUE(dialog->eventFilter(speak, &onSpeak));
  auto* rate = Find<QSpinBox>("AInSampRate");
  QHelpEvent onRate(QEvent::ToolTip, QPoint(1, 1), rate->mapToGlobal(QPoint(1, 1)));
  EXPECT_FALSE(dialog->eventFilter(rate, &onRate));
  EXPECT_EQ(dialog->Assistant().HintHidePauseMs, 100u * rate->toolTip().toStdString().size());  // silent: no clips
  // While the hint speaks, the body waits and the mouth moves; the timers follow.
  EXPECT_FALSE(dialog->AnimTimer()->isActive());
  EXPECT_TRUE(dialog->SpeechAnimTimer()->isActive());
  speak->click();
  EXPECT_EQ(speak->text().toStdString(), "Tell me ...");
  dialog->hide();
  EXPECT_FALSE(dialog->AnimTimer()->isActive());
}

// What the bubble shows is what the clip of the control's tag says.
TEST_F(SetupDialogTest, EveryToolTipIsTheHintItsClipSpeaks) {
  Open();
  int hinted = 0;
  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    if (!w->property("tag").isValid() || w->toolTip().isEmpty()) continue;
    const int tag = w->property("tag").toInt();
    EXPECT_EQ(w->toolTip().toStdString(), HintText(tag)) << w->objectName().toStdString() << " tag " << tag;
    ++hinted;
  }
  EXPECT_GT(hinted, 0);
}

TEST_F(SetupDialogTest, TheFirstShowingIntroducesTheAssistantOnce) {
  namespace reg = corvane::registry;
  Open();
  dialog->hide();
  reg::Key key;
  ASSERT_EQ(reg::Store(registryDir).CreateKey(reg::Root::CurrentUser, "SOFTWARE\\Quillon", key), reg::Status::Ok);
  ASSERT_EQ(key.SetDword("FirstTime", 1), reg::Status::Ok);
  dialog = std::make_unique<TSetupDialog>(*main);
  dialog->show();
  EXPECT_EQ(Find<QPushButton>("SpeakButton")->text().toStdString(), " Silence");
  EXPECT_EQ(dialog->Assistant().SpriteTag, kWelcomeClip);
  std::uint32_t v = 9;
  ASSERT_EQ(key.GetDword("FirstTime", v), reg::Status::Ok);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(main->DialogView(), dialog.get());  // the old window going left the new one in place
}

TEST_F(SetupDialogTest, PicturesOfEveryPage) {
  Open();
  QDir().mkpath(QUILLON_PICTURE_DIR);
  TPageControl98* pages = dialog->MainPageControl();
  for (int p = 0; p < pages->PageCount(); ++p) {
    pages->SetActivePage(pages->Page(p));
    TPageControl98* inner = dialog->InnerPages(Page(p));
    for (int i = 0; i < inner->PageCount(); ++i) {
      inner->SetActivePage(inner->Page(i));
      QApplication::processEvents();
      const QString path = QString(QUILLON_PICTURE_DIR "/setup-%1.png").arg(inner->Page(i)->objectName());
      EXPECT_TRUE(dialog->grab().save(path)) << path.toStdString();
    }
  }
}

}  // namespace
}  // namespace quillon::testing
