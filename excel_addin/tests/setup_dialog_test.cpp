// The setup dialog's window offscreen, over the form on the emulated boards: its controls drive
// the form, OK stores the workbook's settings and Cancel stores nothing; one picture per page.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>

#include "BmpList.h"
#include "BubbleHint.h"
#include "DataGrid.h"
#include "PageControl.h"
#include "QuillonFigure.h"
#include "SetupDialog.h"
#include "SpriteControls.h"
#include "addin_fixture.h"
#include "offscreen_app.h"

namespace quillon::testing {
namespace {

class SetupDialogTest : public AddinTest {
protected:
  static void SetUpTestSuite() { MakeApplication(); }
  void Open() {
    registryDir = std::filesystem::path(::testing::TempDir()) / "quillon-dialog-registry";
    std::filesystem::remove_all(registryDir);  // no first-run flag left by an earlier run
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
  // A tool-tip request on a widget, as the application sends it; true: swallowed.
  bool ToolTip(QWidget* w) {
    QHelpEvent e(QEvent::ToolTip, QPoint(1, 1), w->mapToGlobal(QPoint(1, 1)));
    return dialog->eventFilter(w, &e);
  }
  static void Click(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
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

  Click(Find<TAnimatedButton>("OkButton"));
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
  Click(Find<TAnimatedButton>("CancelButton"));
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_FALSE(Stored("AInSampRate"));
  EXPECT_FALSE(Stored("AOutEnabled"));
  EXPECT_EQ(main->Controls.AInSampRate.value, 3000);  // the form keeps it until the next load
}

// Each subsystem's "Task enabled" is a label of its own beside the box, and a click on it
// toggles the box as a click on the box does; a press that ends outside it does nothing.
TEST_F(SetupDialogTest, TheTaskEnabledLabelTogglesItsBox) {
  Open();
  for (const char* name : {"AInEnabled", "AOutEnabled", "DInEnabled", "DOutEnabled", "CntEnabled"}) {
    SCOPED_TRACE(name);
    auto* box = Find<QCheckBox>(name);
    auto* label = Find<QLabel>((std::string(name) + "Label").c_str());
    ASSERT_TRUE(box && label);
    EXPECT_EQ(label->text().toStdString(), "Task enabled");
    EXPECT_EQ(label->buddy(), box);
    EXPECT_TRUE(box->text().isEmpty());
    EXPECT_EQ(label->property("tag"), box->property("tag"));
    const bool was = box->isChecked();
    Click(label);
    EXPECT_EQ(box->isChecked(), !was);
    const QPointF outside(-5, -5);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), label->mapToGlobal(QPointF(1, 1)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, outside, label->mapToGlobal(outside), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(label, &press);
    QApplication::sendEvent(label, &release);
    EXPECT_EQ(box->isChecked(), !was);
  }
  // The form follows the box, and OK stores it.
  const bool dIn = main->Controls.DInEnabled;
  EXPECT_EQ(dIn, Find<QCheckBox>("DInEnabled")->isChecked());
  Click(Find<QLabel>("DInEnabledLabel"));
  EXPECT_EQ(main->Controls.DInEnabled, !dIn);
  Click(Find<TAnimatedButton>("OkButton"));
  EXPECT_EQ(Stored("DInEnabled"), excel::PropertyValue(!dIn));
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
  EXPECT_EQ(Find<QSlider>("AInSampRateBar")->maximum(), 25000);
  EXPECT_EQ(Find<QSlider>("AInSampRateBar")->tickInterval(), 625);
  main->AdapterInfo[std::size_t(main->ActiveAdapter)].analog_out.rate = 120000;
  Find<QSpinBox>("AOutNumChannels")->setValue(2);  // the refresh puts the output bar back at 1/40
  EXPECT_EQ(Find<QSlider>("AOutSampRateBar")->maximum(), 120000);
  EXPECT_EQ(Find<QSlider>("AOutSampRateBar")->tickInterval(), 3000);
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
  Click(Find<TAnimatedButton>("OkButton"));
  EXPECT_EQ(Stored("DOutPort2"), excel::PropertyValue(true));
}

TEST_F(SetupDialogTest, SpeechOnShowsTaggedHintsInTheBubbleUntilItsPause) {
  Open();
  auto* speak = Find<TAnimatedButton>("SpeakButton");
  auto* rate = Find<QSpinBox>("AInSampRate");
  TBubbleHintWindow& bubble = dialog->BubbleHint1().Window();
  EXPECT_TRUE(ToolTip(rate));  // speech off: the form shows no hints at all
  EXPECT_FALSE(bubble.isVisible());
  EXPECT_EQ(speak->Caption().toStdString(), "Tell me ...");
  Click(speak);
  EXPECT_EQ(speak->Caption().toStdString(), " Silence");
  EXPECT_EQ(dialog->cursor().shape(), Qt::WhatsThisCursor);
  EXPECT_TRUE(ToolTip(speak));  // tag 0: no bubble
  EXPECT_FALSE(bubble.isVisible());

  ToolTip(rate->findChild<QLineEdit*>());  // a part of the control speaks for it
  ASSERT_TRUE(bubble.isVisible());
  EXPECT_EQ(bubble.Text(), rate->toolTip());
  // Pinned beside the figure's mouth: its bottom-left corner there, opening left when it fits.
  const QPoint pin = dialog->mapToGlobal(QPoint(58, 120));
  const QRect at = bubble.geometry();
  EXPECT_EQ(at.top() + at.height(), pin.y());
  EXPECT_EQ(bubble.Side() == BubbleSide::Left ? at.left() + at.width() : at.left(), pin.x());
  EXPECT_EQ(bubble.Side() == BubbleSide::Left, pin.x() - at.width() >= 0);
  EXPECT_EQ(dialog->Assistant().HintHidePauseMs, 100u * rate->toolTip().toStdString().size());  // silent: no clips
  // While the hint speaks, the body waits and the mouth moves in front.
  auto* mouth = Find<TAnimIndexImage>("Mouth");
  EXPECT_FALSE(dialog->AnimTimer()->isActive());
  EXPECT_TRUE(dialog->SpeechAnimTimer()->isActive());
  EXPECT_TRUE(mouth->Active());
  EXPECT_EQ(mouth->parentWidget()->children().back(), mouth);
  mouth->Tick();
  dialog->SpeechAnimTimerTimer();  // starts the mouth again from its first frame
  EXPECT_EQ(mouth->GlyphNum(), 0);
  EXPECT_TRUE(mouth->Active());
  const int pause = dialog->SpeechAnimTimer()->interval();
  EXPECT_TRUE(pause >= 200 && pause <= 470 && pause % 10 == 0) << pause;

  dialog->HintHidePauseOver();  // the bubble closes: speech ends, the body goes on
  EXPECT_FALSE(bubble.isVisible());
  EXPECT_FALSE(mouth->Active());
  EXPECT_EQ(mouth->GlyphNum(), 0);
  EXPECT_TRUE(dialog->AnimTimer()->isActive());
  EXPECT_FALSE(dialog->SpeechAnimTimer()->isActive());
  Click(speak);
  EXPECT_EQ(speak->Caption().toStdString(), "Tell me ...");
  EXPECT_EQ(dialog->cursor().shape(), Qt::ArrowCursor);
  dialog->hide();
  EXPECT_FALSE(dialog->AnimTimer()->isActive());
}

TEST_F(SetupDialogTest, AClickOnTheMouthShowsTheCreditsUntilTheBubbleCloses) {
  Open();
  std::vector<QPoint> moves;
  dialog->MoveCursor = [&](const QPoint& at) { moves.push_back(at); };
  auto* mouth = Find<TAnimIndexImage>("Mouth");
  auto* sprite = Find<TIndexedImage>("MainSprite");
  const QString ownHint = sprite->toolTip();
  Click(mouth);  // the form shows no hints: nothing happens
  EXPECT_TRUE(moves.empty());
  EXPECT_FALSE(dialog->BubbleHint1().Window().isVisible());

  Click(Find<TAnimatedButton>("SpeakButton"));
  Click(mouth);
  const QPoint onFigure = dialog->mapToGlobal(QPoint(sprite->mapTo(dialog.get(), QPoint(0, 0)).x() + 1, sprite->height() - 1));
  EXPECT_EQ(moves, std::vector<QPoint>{onFigure});
  EXPECT_EQ(dialog->FigureCursorPoint(), onFigure);
  EXPECT_TRUE(sprite->geometry().contains(sprite->parentWidget()->mapFromGlobal(onFigure)));  // on the figure
  ASSERT_TRUE(dialog->BubbleHint1().Window().isVisible());
  EXPECT_EQ(dialog->BubbleHint1().Window().Text().toStdString(), kCreditsText);
  EXPECT_EQ(Find<TAnimatedButton>("TraspDummy")->toolTip().toStdString(), kCreditsText);
  EXPECT_EQ(sprite->property("tag").toInt(), kCreditsClip);
  EXPECT_TRUE(mouth->Active());

  dialog->HintHidePauseOver();
  EXPECT_EQ(sprite->property("tag").toInt(), 3);
  EXPECT_EQ(sprite->toolTip(), ownHint);
  EXPECT_FALSE(dialog->Assistant().FirstShowPending);
  // The credits button never shows its own hint.
  EXPECT_TRUE(ToolTip(Find<TAnimatedButton>("TraspDummy")));
  EXPECT_FALSE(dialog->BubbleHint1().Window().isVisible());
}

TEST_F(SetupDialogTest, TheAnimTimerPlaysABodyAnimationThenSendsItBack) {
  Open();
  Click(Find<TAnimatedButton>("SpeakButton"));
  dialog->AnimTimerTimer();
  const std::int32_t n = dialog->Assistant().CurrentAnim;
  ASSERT_TRUE(n >= 1 && n <= 4) << n;
  TAnimIndexImage* anim = dialog->Anim(n);
  EXPECT_EQ(anim->objectName(), QString("Anim%1").arg(n));
  EXPECT_EQ(anim->NumGlyphs(), kAnimFrames[n - 1]);
  EXPECT_EQ(anim->Interval(), kAnimInterval[n - 1]);
  ASSERT_TRUE(anim->Active());
  const QObjectList& stage = anim->parentWidget()->children();
  EXPECT_EQ(stage.back(), anim);
  EXPECT_EQ(stage.front(), Find<TAnimIndexImage>("Mouth"));
  const int next = dialog->AnimTimer()->interval();
  EXPECT_TRUE(next >= 10000 && next <= 14000 && next % 1000 == 0) << next;
  // While it plays, hints wait.
  EXPECT_TRUE(ToolTip(Find<QSpinBox>("AInSampRate")));
  EXPECT_FALSE(dialog->BubbleHint1().Window().isVisible());

  const QImage still = anim->grab().toImage();
  std::vector<int> frames{anim->GlyphNum()};
  bool moved = false;
  for (int i = 0; i < 40 && anim->Active(); ++i) {
    anim->Tick();
    if (anim->Active()) frames.push_back(anim->GlyphNum());
    moved = moved || anim->grab().toImage() != still;
  }
  std::vector<int> expected;
  for (int f = 0; f < kAnimFrames[n - 1]; ++f) expected.push_back(f);
  for (int f = kAnimFrames[n - 1] - 2; f >= 0; --f) expected.push_back(f);
  EXPECT_EQ(frames, expected);
  EXPECT_TRUE(moved);
  EXPECT_FALSE(dialog->Assistant().AnimPlaying);
  EXPECT_EQ(anim->parentWidget()->children().front(), anim);  // back behind the still figure
}

// What the bubble shows is what the clip of the control's tag says. A control of tag 0 never
// speaks (the credits button holds the credits for the figure to show).
TEST_F(SetupDialogTest, EveryToolTipIsTheHintItsClipSpeaks) {
  Open();
  int hinted = 0;
  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    if (!w->property("tag").isValid() || w->toolTip().isEmpty()) continue;
    const int tag = w->property("tag").toInt();
    if (tag == 0) continue;
    EXPECT_EQ(w->toolTip().toStdString(), HintText(tag)) << w->objectName().toStdString() << " tag " << tag;
    ++hinted;
  }
  EXPECT_GT(hinted, 0);
}

TEST_F(SetupDialogTest, TheFirstShowingIntroducesTheAssistantOnce) {
  namespace reg = corvane::registry;
  Open();  // no flag at all: nothing, and the next showing asks again
  dialog->hide();
  reg::Key key;
  ASSERT_EQ(reg::Store(registryDir).CreateKey(reg::Root::CurrentUser, "SOFTWARE\\Quillon", key), reg::Status::Ok);
  ASSERT_EQ(key.SetDword("FirstTime", 1), reg::Status::Ok);
  dialog = std::make_unique<TSetupDialog>(*main);
  std::vector<QPoint> moves;
  dialog->MoveCursor = [&](const QPoint& at) { moves.push_back(at); };
  dialog->show();
  EXPECT_EQ(Find<TAnimatedButton>("SpeakButton")->Caption().toStdString(), " Silence");
  EXPECT_EQ(dialog->Assistant().SpriteTag, kWelcomeClip);
  EXPECT_EQ(moves, std::vector<QPoint>{dialog->FigureCursorPoint()});
  ASSERT_TRUE(dialog->BubbleHint1().Window().isVisible());
  EXPECT_EQ(dialog->BubbleHint1().Window().Text().toStdString(), kWelcomeText);
  std::uint32_t v = 9;
  ASSERT_EQ(key.GetDword("FirstTime", v), reg::Status::Ok);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(main->DialogView(), dialog.get());  // the old window going left the new one in place

  // The form keeps the state for the next window: speech stays on, the introduction is over.
  dialog->hide();
  moves.clear();
  dialog = std::make_unique<TSetupDialog>(*main);
  dialog->MoveCursor = [&](const QPoint& at) { moves.push_back(at); };
  dialog->show();
  EXPECT_EQ(Find<TAnimatedButton>("SpeakButton")->Caption().toStdString(), " Silence");
  EXPECT_EQ(dialog->cursor().shape(), Qt::WhatsThisCursor);
  EXPECT_FALSE(main->Assistant.FirstShowPending);
  EXPECT_TRUE(moves.empty());
  EXPECT_FALSE(dialog->BubbleHint1().Window().isVisible());
  EXPECT_EQ(Find<TIndexedImage>("MainSprite")->property("tag").toInt(), 3);
}

// The five subsystems' tabs stand on the right in lines of vertical tabs, every one in view
// with its picture; a click on a tab of an outer line brings that line next to the page.
TEST_F(SetupDialogTest, TheSubsystemTabsStandOnTheRightEachWithItsPicture) {
  Open();
  QApplication::processEvents();
  TPageControl98* pages = dialog->MainPageControl();
  EXPECT_EQ(pages->TabPosition(), TTabPosition::tpRight);
  EXPECT_EQ(pages->DefaultDrawing(), TDefaultDrawingType::ddMode4);
  TabBar98& bar = pages->Tabs();
  ASSERT_EQ(bar.count(), 5);
  EXPECT_GE(bar.Lines(), 2);
  EXPECT_EQ(bar.geometry().right(), pages->width() - 1);
  auto* strip = dialog->findChild<TBmpList*>();
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->Count(), kSpriteCount);
  for (int tab = 0; tab < 5; ++tab) {
    const QRect r = bar.tabRect(tab);
    EXPECT_TRUE(bar.rect().contains(r)) << tab;
    EXPECT_GT(r.height(), r.width()) << tab;
    const TTabSheet98* page = bar.SheetOfTab(tab);
    EXPECT_EQ(page->ImageIndex(), kFirstTabSprite + tab);
    const QImage picture = strip->GetBitmap(page->ImageIndex());
    EXPECT_EQ(picture.size(), QSize(16, 16));
    EXPECT_NE(picture.pixel(8, 8), picture.pixel(0, 0)) << "a picture, not a blank " << tab;
  }
  for (int p = 0; p < 5; ++p) {
    TPageControl98* inner = dialog->InnerPages(Page(p));
    EXPECT_EQ(inner->TabPosition(), TTabPosition::tpTop);
    EXPECT_EQ(inner->DefaultDrawing(), TDefaultDrawingType::ddMode4);
    for (int i = 0; i < inner->PageCount(); ++i) EXPECT_EQ(inner->Page(i)->ImageIndex(), kWorksheetSprite + i);
  }
  const QRect counters = bar.tabRect(4);
  ASSERT_GT(counters.left(), 0);  // an outer line
  const QPointF at = counters.center();
  QMouseEvent press(QEvent::MouseButtonPress, at, bar.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&bar, &press);
  EXPECT_EQ(pages->ActivePage()->objectName(), "TimersTab");
  EXPECT_EQ(main->Controls.activePage, Page::Timers);
  EXPECT_EQ(bar.tabRect(4).left(), 0);

  auto* speak = Find<TAnimatedButton>("SpeakButton");  // its face follows the speech
  EXPECT_EQ(speak->ImageIndex(), kTellMeSprite);
  Click(speak);
  EXPECT_EQ(speak->ImageIndex(), kSilenceSprite);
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

// The assistant standing, in the middle of a body animation, and speaking a hint with its bubble
// (a window of its own, drawn over the dialog's picture where it stands).
TEST_F(SetupDialogTest, PicturesOfTheAssistant) {
  Open();
  QDir().mkpath(QUILLON_PICTURE_DIR);
  const auto save = [&](const char* name) {
    QApplication::processEvents();
    QPixmap shot = dialog->grab();
    TBubbleHintWindow& bubble = dialog->BubbleHint1().Window();
    if (bubble.isVisible()) {
      QPainter painter(&shot);
      painter.drawPixmap(dialog->mapFromGlobal(bubble.geometry().topLeft()), bubble.grab());
    }
    const QString path = QString(QUILLON_PICTURE_DIR "/assistant-%1.png").arg(name);
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
  };
  save("still");
  auto* strip = dialog->findChild<TBmpList*>();
  ASSERT_TRUE(strip);
  EXPECT_TRUE(strip->Picture().save(QUILLON_PICTURE_DIR "/assistant-strip.png"));
  for (std::int32_t n = 1; n <= 4; ++n) {
    TAnimIndexImage* anim = dialog->Anim(n);
    anim->raise();
    anim->SetActive(true);
    for (int f = 0; f < kAnimFrames[n - 1] - 1; ++f) anim->Tick();  // its last frame
    save(QString("anim%1").arg(n).toUtf8().constData());
    while (anim->Active()) anim->Tick();
  }
  // At the screen's left edge the bubble opens to the right of the figure, over the pages.
  dialog->move(0, dialog->y());
  Click(Find<TAnimatedButton>("SpeakButton"));
  ToolTip(Find<QSpinBox>("AInUpdateRate"));
  EXPECT_EQ(dialog->BubbleHint1().Window().Side(), BubbleSide::Right);
  auto* mouth = Find<TAnimIndexImage>("Mouth");
  for (int f = 0; f < 3; ++f) mouth->Tick();
  auto* speak = Find<TAnimatedButton>("SpeakButton");
  speak->MouseEntered();  // the button lit under the mouse that clicked it
  for (int f = 0; f < kButtonFrames; ++f) speak->Tick();
  EXPECT_EQ(speak->GlyphNum(), kButtonFrames - 1);
  save("speaking");
}

}  // namespace
}  // namespace quillon::testing
