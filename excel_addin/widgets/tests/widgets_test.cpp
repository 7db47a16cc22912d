// The components offscreen: what they do with a strip of our own, and one picture of each in
// the build folder.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

#include "BmpList.h"
#include "BubbleHint.h"
#include "DataGrid.h"
#include "PageControl.h"
#include "SpriteControls.h"
#include "jpeg_encoder.h"

namespace quillon {
namespace {

void Picture(QWidget& widget, const char* name) {
  QDir().mkpath(QUILLON_PICTURE_DIR);
  const QString path = QString(QUILLON_PICTURE_DIR) + "/" + name + ".png";
  EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

// A strip drawn here: 19 sprites in a row of 32 x 32 cells, each a coloured disc on its own
// background, the last a seven-frame animation of a growing disc and one a 5-frame button face.
struct Strip {
  QImage picture{32 * 12 + 7 * 24 + 5 * 96, 32, QImage::Format_RGB32};
  std::vector<Rect> rects;
  Strip() {
    picture.fill(QColor(255, 0, 255));  // the see-through colour, at the bottom-left corner
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    int x = 0;
    for (int i = 0; i < 12; ++i, x += 32) {
      painter.setBrush(QColor::fromHsv(i * 30, 200, 230));
      painter.setPen(Qt::NoPen);
      painter.drawEllipse(x + 4, 4, 24, 24);
      rects.push_back(Rect{x, 0, x + 32, 32});
    }
    for (int f = 0; f < 7; ++f) {  // sprite 12: animation frames of 24 x 32
      painter.setBrush(QColor(40, 120, 220));
      const int r = 3 + f * 2;
      painter.drawEllipse(QPoint(x + f * 24 + 12, 16), r, r);
    }
    rects.push_back(Rect{x, 0, x + 7 * 24, 32});
    x += 7 * 24;
    for (int f = 0; f < 5; ++f) {  // sprite 13: a button face lighting up
      QLinearGradient g(x + f * 96, 0, x + f * 96, 32);
      g.setColorAt(0, QColor::fromHsv(120, 60 + f * 40, 255));
      g.setColorAt(1, QColor::fromHsv(120, 200, 120 + f * 20));
      painter.setBrush(g);
      painter.drawRoundedRect(QRect(x + f * 96 + 1, 1, 94, 30), 8, 8);
    }
    rects.push_back(Rect{x, 0, x + 5 * 96, 32});
    while (rects.size() < 19) {  // small tab icons from the discs
      const int i = static_cast<int>(rects.size()) - 14;
      rects.push_back(Rect{i * 32 + 8, 8, i * 32 + 24, 24});
    }
  }
  void Into(TBmpList& list) const {
    list.SetPicture(picture);
    for (const Rect& r : rects) list.Rectangles.Add(r);
    list.Changed();
  }
};

class WidgetsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "quillon_widget_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  Strip strip;
};

TEST_F(WidgetsTest, StripLoadsJpegBitmapAndGifAndRefusesBrokenData) {
  TBmpList list;
  const auto rgb = testing::TestPicture(64, 32);
  ASSERT_TRUE(list.LoadPicture(testing::EncodeJpeg(rgb, 64, 32)));
  EXPECT_EQ(list.Picture().size(), QSize(64, 32));
  for (const char* format : {"BMP", "GIF"}) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!strip.picture.save(&buffer, format)) continue;  // no writer for it here: nothing to read back
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
    ASSERT_TRUE(list.LoadPicture(data)) << format;
    EXPECT_EQ(list.Picture().size(), strip.picture.size()) << format;
  }
  const QImage before = list.Picture();
  std::string error;
  const std::vector<std::uint8_t> junk{0xFF, 0xD8, 0xFF, 0x00, 0x01};
  EXPECT_FALSE(list.LoadPicture(junk, &error));
  EXPECT_FALSE(error.empty());
  const std::vector<std::uint8_t> text{'h', 'e', 'l', 'l', 'o'};
  EXPECT_FALSE(list.LoadPicture(text, &error));
  EXPECT_EQ(list.Picture(), before);
}

TEST_F(WidgetsTest, ImagesFollowTheirStripAndItsIndexRules) {
  auto strip_list = std::make_unique<TBmpList>();
  TIndexedImage image;
  image.SetImageIndex(3);  // before the strip: kept until one comes
  EXPECT_TRUE(image.Picture().isNull());
  strip.Into(*strip_list);
  image.SetBmpList(strip_list.get());
  EXPECT_EQ(image.Picture().size(), QSize(32, 32));
  EXPECT_EQ(image.size(), QSize(32, 32));  // AutoSize
  image.SetImageIndex(18);
  EXPECT_EQ(image.ImageIndex(), 18);
  image.SetImageIndex(19);  // past the 19 sprites: ignored
  EXPECT_EQ(image.ImageIndex(), 18);
  EXPECT_FALSE(image.Picture().isNull());
  image.SetImageIndex(-1);
  EXPECT_TRUE(image.Picture().isNull());
  image.SetImageIndex(5);
  QWidget form;
  form.resize(200, 100);
  TBackground background(&form);
  background.SetBmpList(strip_list.get());
  background.SetImageIndex(19);
  EXPECT_EQ(background.ImageIndex(), -1);
  strip_list.reset();  // the strip goes: its clients drop their sprites
  EXPECT_TRUE(image.Picture().isNull());
}

TEST_F(WidgetsTest, SpritesOverATiledBackground) {
  TBmpList list;
  strip.Into(list);
  QWidget form;
  form.resize(240, 80);
  TBackground background(&form);
  background.SetBmpList(&list);
  background.SetImageIndex(18);
  TIndexedImage still(&form);
  still.SetBmpList(&list);
  still.SetImageIndex(2);
  still.Transparent = true;
  still.move(10, 20);
  TAnimIndexImage anim(&form);
  anim.SetBmpList(&list);
  anim.SetImageIndex(12);
  anim.SetNumGlyphs(7);
  anim.AutoSize = true;
  anim.SetImageIndex(12);
  anim.move(60, 20);
  anim.SetActive(true);
  for (int i = 0; i < 4; ++i) anim.Tick();
  EXPECT_EQ(anim.size(), QSize(24, 32));
  form.show();
  Picture(form, "sprites_on_background");
}

TEST_F(WidgetsTest, AnimatedImagePlaysOnceAndStops) {
  TBmpList list;
  strip.Into(list);
  TAnimIndexImage anim;
  anim.SetBmpList(&list);
  anim.SetImageIndex(12);
  anim.SetNumGlyphs(7);
  anim.SetInterval(105);
  int starts = 0, stops = 0;
  anim.OnStart = [&] { ++starts; };
  anim.OnStop = [&] { ++stops; };
  anim.SetActive(true);
  std::vector<int> frames{anim.GlyphNum()};
  for (anim.Tick(); anim.Active(); anim.Tick()) frames.push_back(anim.GlyphNum());
  EXPECT_EQ(anim.GlyphNum(), 0);
  EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(anim.Interval(), 105);

  // A frame chosen from outside is shown; one the sprite lacks is ignored.
  const QImage first = anim.grab().toImage();
  anim.SetGlyphNum(4);
  EXPECT_EQ(anim.GlyphNum(), 4);
  EXPECT_NE(anim.grab().toImage(), first);
  anim.SetGlyphNum(7);
  EXPECT_EQ(anim.GlyphNum(), 4);
  anim.SetActive(true);  // an activation plays from the first frame
  EXPECT_EQ(anim.GlyphNum(), 0);
}

TEST_F(WidgetsTest, AnimatedButtonRunsWithTheMouseAndGreysWhenDisabled) {
  TBmpList list;
  strip.Into(list);
  QWidget form;
  form.resize(120, 50);
  TAnimatedButton button(&form);
  button.SetBmpList(&list);
  button.SetImageIndex(13);
  button.SetNumGlyphs(5);
  button.SetCaption("OK");
  button.resize(96, 32);
  button.MouseEntered();
  while (button.GlyphNum() != 4) button.Tick();
  EXPECT_TRUE(button.Selected());
  Picture(form, "animated_button_selected");
  button.MouseLeft();
  while (button.GlyphNum() != 0) button.Tick();
  EXPECT_FALSE(button.Selected());
  button.setEnabled(false);
  const QImage& grey = button.WorkingFrames();
  const QRgb p = grey.pixel(48, 16);
  EXPECT_EQ(qRed(p), qGreen(p));
  EXPECT_EQ(qGreen(p), qBlue(p));
  Picture(form, "animated_button_disabled");
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// A progress notice paints the image at once, before the event loop would, and reaches
// OnProgress, but only with IncrementalDisplay.
TEST_F(WidgetsTest, IncrementalDisplayPaintsEachProgressAndPassesItOn) {
  TBmpList list;
  strip.Into(list);
  TIndexedImage image;
  image.SetBmpList(&list);
  image.SetImageIndex(1);
  image.show();
  QApplication::processEvents();
  PaintCounter counter;
  image.installEventFilter(&counter);
  std::vector<TProgressNotice> passed;
  image.OnProgress = [&](TIndexedImage* sender, const TProgressNotice& notice) {
    EXPECT_EQ(sender, &image);
    passed.push_back(notice);
  };
  image.SetImageIndex(7);  // a new look, waiting for the event loop
  const TProgressNotice notice{TProgressStage::psRunning, 40, true, QRect(0, 0, 32, 12), "rows"};
  image.Progress(notice);
  EXPECT_EQ(counter.paints, 0);
  EXPECT_TRUE(passed.empty());
  image.IncrementalDisplay = true;
  image.Progress(notice);
  EXPECT_EQ(counter.paints, 1);
  ASSERT_EQ(passed.size(), 1u);
  EXPECT_EQ(passed[0].stage, TProgressStage::psRunning);
  EXPECT_EQ(passed[0].percent_done, 40);
  EXPECT_TRUE(passed[0].redraw_now);
  EXPECT_EQ(passed[0].rect, notice.rect);
  EXPECT_EQ(passed[0].message, "rows");
  image.removeEventFilter(&counter);
}

// The button's published settings: its size from a frame, its interval, either way of a run
// asked for by name, a frame chosen, a push and a selection set from outside.
TEST_F(WidgetsTest, AnimatedButtonTakesItsSettingsFromOutside) {
  TBmpList list;
  strip.Into(list);
  QWidget form;
  form.resize(120, 50);
  TAnimatedButton button(&form);
  EXPECT_EQ(button.Interval(), 30);
  button.SetInterval(45);
  EXPECT_EQ(button.Interval(), 45);
  button.SetBmpList(&list);
  button.SetImageIndex(13);
  EXPECT_EQ(button.size(), QSize(5 * 96, 32));  // one frame of a one-frame sprite: all of it
  button.SetNumGlyphs(5);
  EXPECT_EQ(button.size(), QSize(96, 32));
  TAnimatedButton fixed;
  fixed.AutoSize = false;
  fixed.SetBmpList(&list);
  fixed.SetImageIndex(13);
  EXPECT_EQ(fixed.size(), QSize(32, 32));

  int starts = 0, stops = 0;
  button.OnStart = [&] { ++starts; };
  button.OnStop = [&] { ++stops; };
  const auto run = [&] {
    std::vector<int> frames;
    while (stops == 0) {
      button.Tick();
      frames.push_back(button.GlyphNum());
    }
    return frames;
  };
  button.SetDirection(TDirection::dirForward);
  EXPECT_EQ(run(), (std::vector<int>{1, 2, 3, 4}));
  const QImage lit = button.grab().toImage();
  stops = 0;
  button.SetDirection(TDirection::dirBackward);
  EXPECT_EQ(button.Direction(), TDirection::dirBackward);
  EXPECT_EQ(run(), (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(starts, 2);
  EXPECT_FALSE(button.Selected());  // a run asked for by name selects nothing
  Picture(form, "animated_button_backward");
  EXPECT_NE(button.grab().toImage(), lit);

  // Turning round mid-run goes back from where the run is, as one run.
  stops = 0;
  button.SetDirection(TDirection::dirForward);
  button.Tick();
  button.Tick();
  button.SetDirection(TDirection::dirBackward);
  EXPECT_EQ(run(), (std::vector<int>{1, 0}));
  EXPECT_EQ(starts, 3);
  // Turned round before its first frame: the run ends as it began.
  stops = 0;
  button.SetSelected(true);
  button.SetSelected(false);
  EXPECT_EQ(starts, 4);
  EXPECT_EQ(stops, 1);

  button.SetGlyphNum(3);
  EXPECT_EQ(button.GlyphNum(), 3);
  button.SetGlyphNum(5);  // the sprite has no sixth frame
  EXPECT_EQ(button.GlyphNum(), 3);
  EXPECT_EQ(button.grab().toImage(), [&] {
    TAnimatedButton third(&form);
    third.SetBmpList(&list);
    third.SetImageIndex(13);
    third.SetNumGlyphs(5);
    third.SetGlyphNum(3);
    return third.grab().toImage();
  }());
  button.SetGlyphNum(0);

  // A push button shows its last frame while pushed; deselecting it lets go of the push.
  button.PushButton = true;
  const QImage resting = button.grab().toImage();
  button.SetSelected(true);
  button.SetPushed(true);
  EXPECT_TRUE(button.Pushed());
  EXPECT_EQ(button.grab().toImage(), lit);
  Picture(form, "animated_button_pushed");
  button.SetSelected(false);
  EXPECT_FALSE(button.Pushed());
  EXPECT_FALSE(button.Selected());
  EXPECT_EQ(button.grab().toImage(), resting);  // the run had not left frame 0
}

TEST_F(WidgetsTest, PageControlKeepsTabIndexesAndDrawsTurnedTabs) {
  TBmpList list;
  strip.Into(list);
  TPageControl98 control;
  control.resize(420, 260);
  control.SetBmpList(&list);
  control.SetDefaultDrawing(TDefaultDrawingType::ddMode4);
  control.SetTabPosition(TTabPosition::tpRight);
  const char* captions[] = {"Analog In", "Analog Out", "Digital I/O", "Counter"};
  for (int i = 0; i < 4; ++i) {
    TTabSheet98* page = control.AddPage(captions[i]);
    page->SetImageIndex(14 + i);
    page->SetColor(QColor::fromHsv(40 + i * 60, 40, 250));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QString("Settings of ") + captions[i]));
  }
  control.Page(1)->SetTabVisible(false);
  EXPECT_EQ(control.Page(2)->TabIndex(), 1);
  EXPECT_EQ(control.Tabs().count(), 3);
  control.show();
  // Vertical tabs on the right, in as many lines as the side needs, every one in view.
  TabBar98& bar = control.Tabs();
  EXPECT_EQ(bar.geometry().right(), control.width() - 1);
  for (int tab = 0; tab < bar.count(); ++tab) {
    EXPECT_TRUE(bar.rect().contains(bar.tabRect(tab))) << tab;
    EXPECT_GT(bar.tabRect(tab).height(), bar.tabRect(tab).width()) << tab;
  }
  control.SetTabStyle(TTabStyle::tsIE4FlatButtons);
  EXPECT_EQ(control.TabStyle(), TTabStyle::tsDefault);
  control.SetActivePage(control.Page(3));
  control.SelectNextPage(true);
  EXPECT_EQ(control.ActivePage(), control.Page(0));
  control.SelectNextPage(false);
  EXPECT_EQ(control.ActivePage(), control.Page(3));
  EXPECT_THROW(control.Page(0)->SetPageIndex(4), SheetIndexError);
  control.Page(0)->SetPageIndex(3);
  EXPECT_EQ(control.Page(3)->Caption(), "Analog In");
  Picture(control, "page_control_right_tabs");
}

void ClickTab(TabBar98& bar, int tab, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QPointF at = bar.tabRect(tab).center();
  QMouseEvent press(QEvent::MouseButtonPress, at, bar.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, modifiers);
  QApplication::sendEvent(&bar, &press);
}

// Owner-drawn tabs are as wide as their caption in the page's tab font (20 more at the bottom)
// and their picture with 4 pixels; nothing else.
TEST_F(WidgetsTest, OwnerDrawnTabsMeasureTheirCaptionAndPictureOnly) {
  TBmpList list;
  strip.Into(list);
  for (const TTabPosition position : {TTabPosition::tpTop, TTabPosition::tpBottom}) {
    for (const bool pictures : {false, true}) {
      TPageControl98 control;
      control.resize(400, 160);
      control.SetBmpList(&list);
      control.SetTabPosition(position);
      int widest = 0;
      for (const char* caption : {"&Analog", "Digital I/O", "Counter"}) {
        TTabSheet98* page = control.AddPage(caption);
        page->TabFont.setPixelSize(13);
        if (pictures) page->SetImageIndex(14);  // 16 x 16
        widest = std::max(widest, QFontMetrics(page->TabFont).horizontalAdvance(QString::fromStdString(CaptionText(caption))));
      }
      const int expected = widest + (position == TTabPosition::tpBottom ? 20 : 0) + (pictures ? 16 + 4 : 0);
      EXPECT_EQ(control.Tabs().TabSize().width, expected) << pictures;
    }
  }
}

// The platform's tab properties the page control publishes: fixed tab sizes, one scrolling line
// or several, and the lines before the selected tab's on the far side.
TEST_F(WidgetsTest, PageControlTakesTheTabLinesAndSizesItIsSet) {
  TPageControl98 control;
  control.resize(250, 200);
  for (int i = 0; i < 5; ++i) (new QVBoxLayout(control.AddPage(QString("Page %1").arg(i + 1))))->addWidget(new QLabel("Settings"));
  control.SetActivePage(control.Page(0));
  control.show();
  TabBar98& bar = control.Tabs();
  const int measured = bar.TabSize().height;
  control.SetTabWidth(80);
  control.SetTabHeight(measured + 6);
  EXPECT_EQ(bar.TabSize().width, 80);
  EXPECT_EQ(bar.TabSize().height, measured + 6);
  EXPECT_EQ(bar.tabRect(0).size(), QSize(80, measured + 6));

  // One line by default: it scrolls, and a page chosen past its end comes into view.
  EXPECT_FALSE(control.MultiLine());
  EXPECT_EQ(bar.Lines(), 1);
  EXPECT_TRUE(bar.Scrolls());
  control.SetActivePage(control.Page(4));
  EXPECT_GT(bar.FirstInView(), 0);
  EXPECT_GE(bar.tabRect(4).left(), 0);
  EXPECT_LE(bar.tabRect(4).right(), control.width() - 1 - kTabScrollerWidth);
  bar.Scroll(-bar.FirstInView());
  EXPECT_EQ(bar.FirstInView(), 0);
  EXPECT_EQ(bar.tabRect(0).left(), 0);

  control.SetMultiLine(true);
  EXPECT_EQ(bar.Lines(), 2);  // three tabs of 80 to a line of 250
  EXPECT_FALSE(bar.Scrolls());
  EXPECT_FALSE(bar.OnFarSide(0));
  const QRect client = control.ActivePage()->parentWidget()->geometry();

  // The selected tab's line stays by the page; the line before it goes below the page.
  control.SetScrollOpposite(true);
  EXPECT_TRUE(control.MultiLine());
  for (int tab = 0; tab < 3; ++tab) {
    EXPECT_TRUE(bar.OnFarSide(tab)) << tab;
    EXPECT_GT(bar.tabRect(tab).top(), control.ActivePage()->parentWidget()->geometry().bottom()) << tab;
  }
  EXPECT_FALSE(bar.OnFarSide(4));
  EXPECT_LT(bar.tabRect(4).bottom(), control.ActivePage()->parentWidget()->geometry().top());
  EXPECT_EQ(control.ActivePage()->parentWidget()->geometry().height(), client.height());
  Picture(control, "page_control_scroll_opposite");
  // A click on a tab of the far side selects it; its line comes back by the page.
  ClickTab(bar, 1);
  EXPECT_EQ(control.ActivePage(), control.Page(1));
  EXPECT_FALSE(bar.OnFarSide(1));
  EXPECT_EQ(bar.OppositeThickness(), 0);

  control.SetMultiLine(false);
  EXPECT_FALSE(control.ScrollOpposite());
  EXPECT_EQ(bar.Lines(), 1);
  control.SetTabWidth(-5);
  EXPECT_EQ(control.TabWidth(), 0);
}


// Every side, style and drawing mode in one picture: page controls with tabs on each side,
// buttons and flat buttons on plain tab controls, tabs drawn as the platform draws them, and
// tabs marked by OnDrawTab and widened by OnMeasureTab.
TEST_F(WidgetsTest, TabControlsInEveryStyleAndPosition) {
  TBmpList list;
  strip.Into(list);
  QWidget form;
  form.resize(640, 560);
  const auto page_control = [&](int x, int y, TTabPosition position, TDefaultDrawingType mode) {
    auto* control = new TPageControl98(&form);
    control->setGeometry(x, y, 310, 130);
    control->SetBmpList(&list);
    control->SetDefaultDrawing(mode);
    control->SetTabPosition(position);
    const char* captions[] = {"&Analog", "&Digital", "&Counter"};
    for (int i = 0; i < 3; ++i) {
      TTabSheet98* page = control->AddPage(captions[i]);
      page->SetImageIndex(14 + i);
      page->SetColor(QColor::fromHsv(40 + i * 70, 45, 250));
      (new QVBoxLayout(page))->addWidget(new QLabel(QString("Page ") + QString::number(i + 1)));
    }
    control->SetActivePage(control->Page(1));
    return control;
  };
  TPageControl98* top = page_control(5, 5, TTabPosition::tpTop, TDefaultDrawingType::ddMode4);
  page_control(325, 5, TTabPosition::tpBottom, TDefaultDrawingType::ddMode1);
  page_control(5, 145, TTabPosition::tpLeft, TDefaultDrawingType::ddMode2);
  page_control(325, 145, TTabPosition::tpRight, TDefaultDrawingType::ddMode4);

  const auto tab_control = [&](int x, int y, TTabStyle style) {
    auto* control = new TCustomTabControl98(&form);
    control->setGeometry(x, y, 310, 80);
    control->SetBmpList(&list);
    control->SetTabStyle(style);
    for (const char* caption : {"Volt", "Raw", "FFT", "J-°C"}) control->AddTab(QString::fromUtf8(caption), 14 + control->TabCount());
    (new QVBoxLayout(control->Client()))->addWidget(new QLabel("Client area"));
    return control;
  };
  TCustomTabControl98* buttons = tab_control(5, 285, TTabStyle::tsButtons);
  TCustomTabControl98* flat = tab_control(325, 285, TTabStyle::tsIE4FlatButtons);
  EXPECT_EQ(buttons->TabStyle(), TTabStyle::tsButtons);
  EXPECT_EQ(flat->TabStyle(), TTabStyle::tsIE4FlatButtons);
  EXPECT_EQ(buttons->TabIndex(), 0);  // the first tab added
  int changes = 0;
  bool allow = true;
  buttons->OnChange = [&] { ++changes; };
  buttons->OnChanging = [&] { return allow; };
  ClickTab(buttons->Tabs(), 2);
  EXPECT_EQ(buttons->TabIndex(), 2);
  allow = false;
  ClickTab(buttons->Tabs(), 1);
  EXPECT_EQ(buttons->TabIndex(), 2);
  EXPECT_EQ(changes, 1);
  allow = true;
  buttons->SetMultiSelect(true);
  ClickTab(buttons->Tabs(), 0, Qt::ControlModifier);  // pressed beside the selected one
  EXPECT_EQ(buttons->TabIndex(), 2);
  EXPECT_EQ(buttons->Tabs().Pressed(), std::set<int>{0});
  ClickTab(flat->Tabs(), 3, Qt::ControlModifier);  // no multi-selection: it selects
  EXPECT_EQ(flat->TabIndex(), 3);
  EXPECT_EQ(buttons->Tabs().tabRect(1).left(), buttons->Tabs().tabRect(0).right() + 1 + kTabButtonGap);

  // Tabs drawn as the platform draws them, the label forced left; OnDrawTab is for owner drawing.
  TPageControl98* plain = page_control(5, 375, TTabPosition::tpTop, TDefaultDrawingType::ddMode4);
  plain->SetDrawStyle(TTabDrawStyle::tdDefault);
  plain->SetTabJustification(TTabJustification::tjLeftText);
  TPageControl98* marked = page_control(325, 375, TTabPosition::tpTop, TDefaultDrawingType::ddMode4);
  std::vector<std::pair<int, bool>> drawn;
  const auto mark = [&](TCustomTabControl98& control, int tab, const QRect& r, bool active, QPainter& canvas) {
    drawn.emplace_back(control.DrawStyle() == TTabDrawStyle::tdDefault ? -1 : tab, active);
    canvas.fillRect(QRect(r.right() - 8, r.top() + 3, 5, 5), active ? Qt::red : Qt::darkGray);
  };
  plain->OnDrawTab = mark;
  marked->OnDrawTab = mark;
  marked->OnMeasureTab = [](TCustomTabControl98&, int, int& width, int&) { width = 96; };
  marked->SetTabStyle(TTabStyle::tsDefault);  // a style change measures the tabs again
  EXPECT_EQ(marked->Tabs().TabSize().width, 96);
  form.show();
  const QImage picture = form.grab().toImage();
  Picture(form, "tab_styles");
  std::sort(drawn.begin(), drawn.end());
  drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
  EXPECT_EQ(drawn, (std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {2, false}}));

  // The page's colour reaches the frame beside the page, not on the tabs' side.
  const QRect page = top->Page(1)->geometry().translated(top->Page(1)->parentWidget()->mapTo(&form, QPoint()));
  const QRgb page_colour = top->Page(1)->Color().rgb();
  EXPECT_EQ(picture.pixel(page.left() - 1, page.center().y()), page_colour);
  EXPECT_EQ(picture.pixel(page.center().x(), page.bottom() + 2), page_colour);
  EXPECT_EQ(picture.pixel(page.center().x() + 60, page.top() - 1), top->Color().rgb());
}

// While the window exists a new side or transparency shows the next page (the previous from the
// last) and then the active one again.
TEST_F(WidgetsTest, PageControlLaysItsPageOutAnewWhenItsTabsMove) {
  TPageControl98 control;
  control.resize(300, 160);
  for (const char* caption : {"a", "b", "c"}) control.AddPage(caption);
  std::vector<int> shown;
  int asked = 0;
  control.OnChanging = [&] { return ++asked > 0; };
  control.OnChange = [&] { shown.push_back(control.ActivePage()->PageIndex()); };
  control.SetTabPosition(TTabPosition::tpBottom);  // no window yet
  EXPECT_TRUE(shown.empty());
  control.show();
  control.SetTabPosition(TTabPosition::tpLeft);
  EXPECT_EQ(shown, (std::vector<int>{1, 0}));
  control.SetTabPosition(TTabPosition::tpLeft);  // no change
  control.SetTransparent(false);
  EXPECT_EQ(shown.size(), 2u);
  control.SetActivePage(control.Page(2));
  shown.clear();
  control.SetTransparent(true);
  EXPECT_EQ(shown, (std::vector<int>{1, 2}));
  EXPECT_EQ(asked, 5);
  control.SetTabStyle(TTabStyle::tsButtons);  // other styles renew no page
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(WidgetsTest, AltWithACaptionsAcceleratorActivatesItsPage) {
  QWidget form;
  form.resize(320, 200);
  auto* control = new TPageControl98(&form);
  control->setGeometry(0, 0, 320, 160);
  for (const char* caption : {"&Analog", "&Digital", "Co&unter"}) control->AddPage(caption);
  auto* edit = new QLineEdit(control->Page(0));
  auto* outside = new QLineEdit(&form);
  outside->move(0, 170);
  form.show();
  const auto alt = [](QWidget* to, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::AltModifier);
    QApplication::sendEvent(to, &press);
  };
  alt(edit, Qt::Key_U);
  EXPECT_EQ(control->ActivePage(), control->Page(2));
  alt(outside, Qt::Key_D);  // anywhere in the window
  EXPECT_EQ(control->ActivePage(), control->Page(1));
  alt(outside, Qt::Key_X);
  EXPECT_EQ(control->ActivePage(), control->Page(1));
  control->Page(0)->SetTabVisible(false);
  alt(outside, Qt::Key_A);
  EXPECT_EQ(control->ActivePage(), control->Page(1));
  QWidget other;  // another window's keys are not this control's
  auto* there = new QLineEdit(&other);
  other.show();
  alt(there, Qt::Key_U);
  EXPECT_EQ(control->ActivePage(), control->Page(1));
  control->hide();
  alt(outside, Qt::Key_U);
  EXPECT_EQ(control->ActivePage(), control->Page(1));
}

TEST_F(WidgetsTest, GridAppendsRowsByKeyAndLimitsItsColumnsToTheirLists) {
  TExDataGrid grid;
  TExDataGridModel& model = grid.Grid();
  model.SetColCount(3);
  model.SetRowCountMin(4);
  model.SetOptions(static_cast<unsigned>(TExDataGridOption::dgoAppendRow));
  const char* titles[] = {"Channel", "Range", "Type"};
  const std::vector<std::vector<std::string>> lists{{"0", "1", "2", "3"}, {"+-10 V", "+-5 V", "0..10 V"}, {"Single ended", "Differential"}};
  for (int c = 0; c < 3; ++c) {
    model.Column(c).Title().SetCaption(titles[c]);
    model.Column(c).PickList = lists[static_cast<std::size_t>(c)];
    model.Column(c).LimitToList = true;
  }
  for (int r = 1; r < 4; ++r) {
    model.SetCell(0, r, std::to_string(r - 1));
    model.SetCell(1, r, "+-10 V");
    model.SetCell(2, r, "Differential");
  }
  model.Column(0).SetFormat(TColumnFormat::cfNumber);
  model.Column(0).DisplayMask = "00";
  grid.Refresh();
  EXPECT_EQ(grid.model()->index(0, 0).data().toString(), "00");  // the run time's mask formatting
  grid.resize(360, 160);
  EXPECT_EQ(grid.model()->rowCount(), 3);
  grid.setCurrentIndex(grid.model()->index(2, 0));
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(&grid, &down);
  EXPECT_EQ(model.RowCount(), 5);
  EXPECT_EQ(grid.model()->rowCount(), 4);
  EXPECT_EQ(grid.currentIndex().row(), 3);
  QImage tile(24, 24, QImage::Format_RGB32);
  tile.fill(QColor(245, 248, 255));
  QPainter(&tile).fillRect(0, 0, 12, 12, QColor(232, 238, 252));
  grid.SetBGImage(tile);
  grid.show();
  Picture(grid, "data_grid");
}

// Typing into the open list searches by the characters typed, on the grid's clock: a second
// later they still add up, after more than two seconds they start afresh.
TEST_F(WidgetsTest, GridPickListSearchGathersTypedCharactersUntilAPause) {
  TExDataGrid grid;
  TExDataGridModel& model = grid.Grid();
  model.SetColCount(1);
  model.Column(0).PickList = {"alpha", "beta", "bravo", "charlie"};
  auto now = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
  model.Clock = [&] { return now; };
  grid.Refresh();
  grid.resize(200, 120);
  grid.show();
  for (const bool limited : {false, true}) {
    model.Column(0).LimitToList = limited;
    grid.setCurrentIndex(grid.model()->index(0, 0));
    grid.edit(grid.currentIndex());
    auto* editor = grid.findChild<TExDataGridInplaceEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->showPopup();
    QAbstractItemView* list = editor->view();
    const auto type = [&](int key, const QString& text, std::chrono::milliseconds after) {
      now += after;
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
      QApplication::sendEvent(list, &press);
      return list->currentIndex().row();
    };
    EXPECT_EQ(type(Qt::Key_B, "b", {}), 1) << limited;
    EXPECT_EQ(type(Qt::Key_R, "r", std::chrono::milliseconds(1000)), 2);  // "br"
    EXPECT_EQ(editor->Search().Text(), "br");
    EXPECT_EQ(type(Qt::Key_C, "c", std::chrono::milliseconds(2001)), 3);  // "c" alone
    EXPECT_EQ(type(Qt::Key_Backspace, "", {}), 3);
    EXPECT_EQ(editor->Search().Text(), "");
    EXPECT_EQ(type(Qt::Key_A, "a", {}), 0);
    EXPECT_EQ(type(Qt::Key_Z, "z", {}), 0);  // "az" begins no item: the selection stays
    EXPECT_EQ(type(Qt::Key_Escape, "", {}), 0);
    EXPECT_EQ(editor->Search().Text(), "");
    editor->showPopup();
    (void)type(Qt::Key_B, "b", std::chrono::milliseconds(10));
    (void)type(Qt::Key_R, "r", std::chrono::milliseconds(10));
    (void)type(Qt::Key_Return, "\r", {});  // takes the item
    EXPECT_EQ(editor->currentText(), "bravo");
    // Leaving the cell takes it in.
    emit grid.itemDelegate()->commitData(editor);
    emit grid.itemDelegate()->closeEditor(editor);
    EXPECT_EQ(model.Cell(0, 1), "bravo");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    model.SetCell(0, 1, "");
  }
}

// Columns in colours and fonts of their own, a title font, a cell marked by OnDrawCell, a menu
// on one column and an edit mask set by OnGetEditMask.
TEST_F(WidgetsTest, GridDrawsItsColumnsLookAndCarriesTheirMenusAndMasks) {
  TExDataGrid grid;
  TExDataGridModel& model = grid.Grid();
  model.SetColCount(3);
  model.SetRowCount(5);
  const char* titles[] = {"Channel", "Range", "Type"};
  for (int c = 0; c < 3; ++c) model.Column(c).Title().SetCaption(titles[c]);
  model.Column(0).SetColor(0xFFF4C0);
  model.Column(0).SetFont(TFont{"", 0, 0x804000, true});
  model.Column(0).SetAlignment(TAlignment::taCenter);
  model.Column(1).SetColor(0xD8ECFF);
  model.Column(1).SetFont(TFont{"", 11, 0x000080, false, true});
  model.Column(1).Title().SetFont(TFont{"", 11, 0xA00000, true});
  model.Column(2).SetAlignment(TAlignment::taRightJustify);
  model.Column(2).Title().SetAlignment(TAlignment::taRightJustify);
  for (int r = 1; r < 5; ++r) {
    model.SetCell(0, r, std::to_string(r - 1));
    model.SetCell(1, r, r % 2 ? "+-10 V" : "0..5 V");
    model.SetCell(2, r, r == 2 ? "FFT" : "Volt");
  }
  std::set<std::pair<int, int>> drawn;
  grid.OnDrawCell = [&](int col, int row, QPainter& painter, const QRect& rect, CellState) {
    drawn.insert({col, row});
    if (col == 2 && model.Cell(col, row) == "FFT") {  // a corner mark over the grid's drawing
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(220, 0, 0));
      painter.drawPolygon(QPolygon({rect.topLeft(), rect.topLeft() + QPoint(8, 0), rect.topLeft() + QPoint(0, 8)}));
    }
  };
  grid.Refresh();
  grid.resize(330, 140);
  grid.show();
  const QImage picture = grid.grab().toImage();
  Picture(grid, "data_grid_columns");
  EXPECT_TRUE(drawn.count({0, 0}) && drawn.count({1, 0}));  // the titles
  EXPECT_TRUE(drawn.count({1, 3}) && drawn.count({2, 2}));
  const auto colour_at = [&](const QImage& image, int col, int view_row) {
    const QRect cell = grid.visualRect(grid.model()->index(view_row, col)).translated(grid.viewport()->pos());
    return image.pixelColor(cell.right() - 2, cell.bottom() - 2);
  };
  EXPECT_EQ(colour_at(picture, 0, 1), QColor(0xFF, 0xF4, 0xC0));
  EXPECT_EQ(colour_at(picture, 1, 2), QColor(0xD8, 0xEC, 0xFF));
  grid.DefaultDrawing = false;  // the cell is OnDrawCell's alone
  drawn.clear();
  const QImage bare = grid.grab().toImage();
  EXPECT_TRUE(drawn.count({0, 1}));
  EXPECT_NE(colour_at(bare, 0, 1), QColor(0xFF, 0xF4, 0xC0));
  grid.DefaultDrawing = true;

  TPopupMenu menu;
  menu.addAction("Fill down");
  model.Column(1).PopupMenu = &menu;
  const auto release_at = [&](int col) {
    const QPoint at = grid.visualRect(grid.model()->index(1, col)).center();
    QMouseEvent release(QEvent::MouseButtonRelease, at, grid.viewport()->mapToGlobal(at), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grid.viewport(), &release);
  };
  release_at(0);
  EXPECT_FALSE(menu.isVisible());
  menu.AutoPopup = false;
  release_at(1);
  EXPECT_FALSE(menu.isVisible());
  menu.AutoPopup = true;
  release_at(1);
  EXPECT_TRUE(menu.isVisible());
  EXPECT_EQ(menu.PopupComponent, &grid);
  menu.hide();

  model.Column(0).EditMask = "99";
  model.OnGetEditMask = [](int, int row, std::string& mask) {
    if (row == 3) mask = "9";
  };
  for (const auto& [view_row, mask] : {std::pair{1, "99"}, std::pair{2, "9"}}) {
    grid.setCurrentIndex(grid.model()->index(view_row, 0));
    grid.edit(grid.currentIndex());
    auto* editor = grid.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->inputMask(), mask);
    delete editor;  // the view lets go of an editor that is destroyed
  }
}

TEST_F(WidgetsTest, BubbleHintOpensAtTheFixedPointAndTellsItsHidingOnce) {
  QWidget form;
  form.setGeometry(300, 200, 400, 300);
  form.show();
  TBubbleHint hint;
  hint.SetMainForm(&form);
  TBubbleHint::Settings().FixedLeft = 58;
  TBubbleHint::Settings().FixedTop = 120;
  int stops = 0;
  TBubbleHint::OnStopHint() = [&](TBubbleHintWindow*) { ++stops; };
  hint.ShowHint(&form, "Sets the number of scans acquired per second.", QPoint(10, 10));
  TBubbleHintWindow& window = hint.Window();
  ASSERT_TRUE(window.isVisible());
  const QPoint corner = form.mapToGlobal(QPoint(58, 120));
  EXPECT_EQ(window.geometry().bottom() + 1, corner.y());
  EXPECT_EQ(window.Side(), BubbleSide::Left);
  EXPECT_EQ(window.geometry().right() + 1, corner.x());
  Picture(window, "bubble_hint");
  window.move(window.pos() + QPoint(3, 0));
  EXPECT_EQ(stops, 0);
  window.hide();
  EXPECT_EQ(stops, 1);
  TBubbleHint::OnStopHint() = nullptr;
  TBubbleHint::Settings() = BubbleHintSettings{};
}

}  // namespace
}  // namespace quillon
