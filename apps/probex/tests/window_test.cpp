// The window offscreen on emulated boards: pages by board class, every page's worker running at
// once while the pages switch, a picture of each page with live data, and a close that leaves
// no worker and no reservation behind.
#include "windows/MainForm.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include "corvane/corvane32.h"
#include "emulated_boards.h"
#include "vcl/Notifier.h"
#include "wait_until.h"
#include "windows/Views.h"

namespace probex::test {
namespace {

using namespace std::chrono_literals;

// Moves the manual clock on a frame at a time while it lives (a frame every 10 ms at most), and
// only while the analog input has left less than half its ring unread, so that the ring never
// fills however slowly a busy machine runs the worker. The window's workers wait in real time for
// what the emulator makes (the analog input gives up after 10 s without a frame): a test that
// held the clock while it looks at the window would see them fail.
class ClockFeeder {
 public:
  ClockFeeder(const AnalogInputGeometry& g, std::uint32_t rate)
      : thread_([this, unreadAtMost = std::uint64_t{g.scansPerFrame} * (g.frames / 2),
                 frame = std::chrono::nanoseconds(std::uint64_t{g.scansPerFrame} * 1000000000ull / rate + 1)] {
          std::unique_lock lock(mutex_);
          while (!stopped_.wait_for(lock, 10ms, [this] { return stop_; }))
            if (cv::emu::input_scans_waiting(0, kAnalogIn) < unreadAtMost) cv::emu::advance_clock(frame);
        }) {}
  ClockFeeder(const ClockFeeder&) = delete;
  ClockFeeder& operator=(const ClockFeeder&) = delete;
  ~ClockFeeder() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

class WindowTest : public test_support::EmulatedBoards {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "probex_window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
  }
  // Processes the window's queue until `done` (the workers post from their threads).
  static bool Until(const std::function<bool()>& done) {
    return test_support::WaitUntil([&] {
      QApplication::processEvents();
      return done();
    });
  }
  static void Picture(TMain& window, Page page, const char* name) {
    window.ShowPage(page);
    QApplication::processEvents();
    const std::filesystem::path pictures = PROBEX_PICTURE_DIR;
    std::filesystem::create_directories(pictures);
    EXPECT_TRUE(window.grab().save(QString::fromStdString((pictures / name).string()))) << name;
  }
  vcl::RecordingNotifier notifier_;
};

TEST_F(WindowTest, EveryPageRunsAtOnceWithLiveDataAndTheCloseLeavesNothingRunning) {
  UseBoards("0x111,0x14E");
  TMain window(std::string("0"));
  window.resize(820, 640);
  window.show();
  EXPECT_EQ(window.windowTitle(), "Corvane simple test");
  for (int p = 0; p < kPages; ++p) EXPECT_TRUE(window.PageShown(static_cast<Page>(p))) << p;
  EXPECT_EQ(window.numAdapters->text(), "Number of adapters installed: 2");
  EXPECT_EQ(window.boardCombo->count(), 2);
  EXPECT_TRUE(window.infoMemo->toPlainText().startsWith("Driver info"));
  Picture(window, Page::Information, "probex-information.png");

  // The scope: a known signal on channel 0.
  cv::emu::AnalogSignal signal;
  signal.amplitude = 4.0;
  signal.period = 440.0;
  ASSERT_TRUE(cv::emu::set_analog_signal(0, 0, signal));
  window.ShowPage(Page::AnalogIn);
  window.startAInBtn->click();
  EXPECT_FALSE(window.startAInBtn->isEnabled());
  EXPECT_FALSE(window.totalChan->isEnabled());
  EXPECT_TRUE(window.stopAinBtn->isEnabled());
  const AnalogInputGeometry g = ComputeAnalogInputGeometry(0x1, 22000, 1, 400, window.Session().AnalogInFifo());
  // A frame at a time as the scope reads them, until the window is closed, however long the test
  // takes to look at it.
  const ClockFeeder feeder(g, 22000);

  // The generator, the digital pollers (the output loops back to the input) and the counters.
  window.ShowPage(Page::AnalogOut);
  window.chanAmp[1]->setValue(20);
  window.startAOutBtn->click();
  window.ShowPage(Page::DigitalOut);
  window.startDOutBtn->click();
  window.ShowPage(Page::DigitalIn);
  window.startDInBtn->click();
  window.ShowPage(Page::Counters);
  for (QCheckBox* gate : window.extGate) gate->setChecked(true);
  window.startCOBtn->click();
  EXPECT_EQ(window.RunningWorkers(), 5);
  EXPECT_FALSE(window.extGate[0]->isEnabled());

  ASSERT_TRUE(Until([&] {
    return window.analogPaintBox->Traces() > 0 && !window.hexIn->text().isEmpty() &&
           window.value[0]->text() != "0" && !window.decimalOut->text().isEmpty();
  }));
  EXPECT_TRUE(window.hexIn->text().startsWith("0x"));
  EXPECT_TRUE(cv::emu::analog_output_codes(0).size() >= 2);
  for (int kind = 1; kind <= 5; ++kind) EXPECT_TRUE(Held(0, static_cast<std::uint32_t>(kind))) << kind;
  // The active channel can change while the scope runs (one channel: it stays 0).
  window.activeChan->setValue(0);
  Picture(window, Page::AnalogIn, "probex-analog-in.png");
  Picture(window, Page::AnalogOut, "probex-analog-out.png");
  Picture(window, Page::DigitalIn, "probex-digital-in.png");
  Picture(window, Page::DigitalOut, "probex-digital-out.png");
  Picture(window, Page::Counters, "probex-counters.png");

  // A stop gives the page back; the others go on.
  window.stopDOutBtn->click();
  EXPECT_TRUE(window.startDOutBtn->isEnabled());
  EXPECT_FALSE(window.stopDOutBtn->isEnabled());
  EXPECT_FALSE(Held(0, 4));
  EXPECT_EQ(window.RunningWorkers(), 4);

  window.close();
  EXPECT_EQ(window.RunningWorkers(), 0);
  for (int kind = 1; kind <= 5; ++kind) EXPECT_FALSE(Held(0, static_cast<std::uint32_t>(kind))) << kind;
  QApplication::processEvents();  // what the workers queued last is dropped
  EXPECT_TRUE(notifier_.Messages().empty()) << notifier_.Messages()[0].text;
}

TEST_F(WindowTest, RefreshStopsTheWorkersAndTheBoardsClassPicksThePages) {
  UseBoards("0x111,0x14B");
  TMain window;
  window.show();
  window.startDInBtn->click();
  window.startCOBtn->click();
  ASSERT_EQ(window.RunningWorkers(), 2);
  // The second board, a digital one: every worker stops first, only "Information" stays.
  window.boardCombo->setCurrentIndex(1);
  window.RefreshBtnClick();
  EXPECT_EQ(window.RunningWorkers(), 0);
  EXPECT_TRUE(window.startDInBtn->isEnabled());
  EXPECT_TRUE(window.startCOBtn->isEnabled());
  EXPECT_FALSE(Held(0, 3));
  EXPECT_TRUE(window.PageShown(Page::Information));
  for (Page p : {Page::AnalogIn, Page::AnalogOut, Page::DigitalIn, Page::DigitalOut, Page::Counters})
    EXPECT_FALSE(window.PageShown(p));
  // Back on the first board: its channels bound the rate bar (1,250,000 S/s on 4 channels: 312).
  window.boardCombo->setCurrentIndex(0);
  window.RefreshBtnClick();
  EXPECT_TRUE(window.PageShown(Page::Counters));
  window.totalChan->setValue(4);
  const std::uint32_t rate = window.Session().Info().analog_in.rate;
  EXPECT_EQ(window.freqSlider->maximum(), RateBarLimits(rate, 4).maximum);
  EXPECT_EQ(window.activeChan->maximum(), 3);
  window.freqSlider->setValue(window.freqSlider->maximum() + 100);
  EXPECT_EQ(window.freqSlider->value(), window.freqSlider->maximum()) << "no rate past the bar";
  EXPECT_EQ(window.freqEdit->text().toInt(), window.freqSlider->maximum() * 1000);
  window.typesGroup.Select(0);
  window.typesGroup.buttons->button(0)->click();
  EXPECT_EQ(window.rangesGroup.buttons->button(1)->text(), "0-10 V");
  EXPECT_TRUE(notifier_.Messages().empty());
}

TEST_F(WindowTest, WithoutABoardEveryStartFailsAndNoWorkerStays) {
  UseBoards("0x111");
  TMain window(std::string("5"));
  window.show();
  EXPECT_EQ(window.numAdapters->text(), "Adapter not found or driver not started");
  ASSERT_EQ(notifier_.Messages().size(), 1u);
  notifier_.Clear();
  window.startAInBtn->click();
  window.startDInBtn->click();
  ASSERT_TRUE(Until([&] { return notifier_.Messages().size() == 2 && window.startAInBtn->isEnabled() && window.startDInBtn->isEnabled(); }));
  for (const vcl::Message& m : notifier_.Messages()) {
    EXPECT_EQ(m.caption, "Simple test");
    EXPECT_EQ(m.text, "CvAdapterAcquireSubsystem failed with unknown error");
  }
  window.close();
  EXPECT_EQ(window.RunningWorkers(), 0);
}

}  // namespace
}  // namespace probex::test
