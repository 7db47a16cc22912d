/*
 * Builds the six-page window and runs one background worker each for analog input, analog output,
 * digital input, digital output and the counters. A Start handler locks the settings that are
 * fixed for the run, creates the worker, lets Prepare attach the failure and end callbacks, and
 * then resumes it. Results return through Post, which queues them for the window's thread together
 * with the number of the run, so that leftovers of an earlier run are dropped. A Stop handler
 * destroys the worker and then calls the matching ThreadDone method, which also runs when a worker
 * ends by itself. The session owns the board and is given StopAll as its way to end all five.
 */
#include "windows/MainForm.h"

#include <algorithm>
#include <random>

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "vcl/Format.h"
#include "vcl/Notifier.h"
#include "windows/Views.h"

namespace probex {
namespace {

constexpr int kScopeWidth = 400, kScopeHeight = 250;
constexpr int kTraceWidth = 400, kTraceHeight = 86;

QString Text(const std::string& s) { return QString::fromStdString(s); }

// The range is set before the position because a slider limits its value to the range in force:
// with Qt's default maximum of 99, a start value of 100000 would become 99.
QSlider* Bar(QWidget* parent, const char* name, int minimum, int maximum, int position) {
  auto* bar = new QSlider(Qt::Horizontal, parent);
  bar->setObjectName(name);
  bar->setRange(minimum, maximum);
  bar->setValue(position);
  return bar;
}

QLineEdit* Field(QWidget* parent, const char* name) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  field->setReadOnly(true);
  return field;
}

QPushButton* Button(QWidget* parent, const char* name, const char* text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  return button;
}

// The layout and the button group must exist before SetItems, which adds to both, and Select needs
// the buttons that SetItems makes. The result holds only pointers; the widgets belong to their Qt
// parents.
RadioGroup Radios(QWidget* parent, const QString& name, const QString& title, const std::vector<std::string>& items,
                  int selected) {
  RadioGroup g;
  g.box = new QGroupBox(title, parent);
  g.box->setObjectName(name);
  g.box->setLayout(new QVBoxLayout);
  g.buttons = new QButtonGroup(g.box);
  g.SetItems(items);
  g.Select(selected);
  return g;
}

std::array<QLabel*, 8> Lamps(QWidget* parent, QHBoxLayout* row, const char* prefix) {
  std::array<QLabel*, 8> lamps{};
  // Running from 7 down to 0 puts the highest bit at the left of the row, as a binary number is
  // written, while the array stays indexed by bit number for ShowBits.
  for (int bit = 7; bit >= 0; --bit) {
    auto* lamp = new QLabel(parent);
    lamp->setObjectName(QString("%1%2").arg(prefix).arg(bit));
    lamp->setPixmap(BitImage(false));
    lamp->setToolTip(QString::number(bit));
    lamps[static_cast<std::size_t>(bit)] = lamp;
    row->addWidget(lamp);
  }
  return lamps;
}

}  // namespace

// Gives -1 when no button is checked, so callers that use the result as an array index raise it to
// 0 first.
int RadioGroup::Index() const { return buttons->checkedId(); }

// An index without a button, such as -1, leaves the selection as it was. Checking a button from
// code does not emit idClicked, so the click handlers do not run from here.
void RadioGroup::Select(int index) {
  if (QAbstractButton* b = buttons->button(index)) b->setChecked(true);
}

// Buttons that exist are only relabelled and so keep their id and checked state; further items get
// new buttons whose id is their position. A list shorter than the group leaves the remaining
// buttons untouched.
void RadioGroup::SetItems(const std::vector<std::string>& items) {
  const QList<QAbstractButton*> old = buttons->buttons();
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    if (i < old.size()) {
      old[i]->setText(Text(items[static_cast<std::size_t>(i)]));
      continue;
    }
    auto* radio = new QRadioButton(Text(items[static_cast<std::size_t>(i)]), box);
    buttons->addButton(radio, i);
    box->layout()->addWidget(radio);
  }
}

// Lets a worker's thread hand work to the window's thread. The run number is compared when the
// call is delivered, not when it is queued: a value queued in run 3 is dropped if run 4 has begun
// by then. Because the comparison happens on the window's thread, generation_ needs no lock.
template <class Call>
void TMain::Post(Worker worker, std::uint64_t generation, Call call) {
  QMetaObject::invokeMethod(
      this,
      [this, worker, generation, call = std::move(call)]() mutable {
        if (generation_[worker] == generation) call();
      },
      Qt::QueuedConnection);
}

template <class W>
void TMain::Prepare(W& worker, Worker kind) {
  // The number is raised before the callbacks copy it. Without this, the queued end notice of a
  // previous run could arrive after a new Start and unlock the controls of the run in progress.
  const std::uint64_t generation = ++generation_[kind];
  // Shown on this thread: a box on the worker's thread would wait for this one, which may be
  // joining the worker.
  worker.SetOnFailure([this, kind, generation](const std::string& text) {
    Post(kind, generation, [text] { vcl::ShowMessage(vcl::MessageKind::Error, kApplicationTitle, text); });
  });
  worker.SetOnTerminate([this, kind, generation] {
    // The end is queued as well, since the methods below touch widgets and the worker pointers,
    // which belong to the window's thread. They do not destroy the worker; it is kept until Stop,
    // the next Start or StopAll.
    Post(kind, generation, [this, kind] {
      switch (kind) {
        case kAin: AInThreadDone(); break;
        case kAout: AOutThreadDone(); break;
        case kDin: DInThreadDone(); break;
        case kDout: DOutThreadDone(); break;
        default: CounterThreadDone(); break;
      }
    });
  });
}

TMain::TMain(std::optional<std::string> argument, QWidget* parent) : QWidget(parent) {
  setObjectName("TMain");
  setWindowTitle(kTitle);
  pages_ = new QTabWidget(this);
  // The order here must match kPageNames and the Page values, because tabs are named, shown and
  // selected by position alone.
  pageWidgets_ = {BuildInformation(), BuildAnalogIn(), BuildAnalogOut(), BuildDigitalIn(), BuildDigitalOut(),
                  BuildCounters()};
  for (int p = 0; p < kPages; ++p) pages_->addTab(pageWidgets_[static_cast<std::size_t>(p)], kPageNames[static_cast<std::size_t>(p)]);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_);

  // The session gets its way to stop the workers before it opens a board. ShowBoard comes after
  // both, as it needs the widgets of every page and the board the session chose.
  session_.SetStopWorkers([this] { StopAll(); });
  session_.Open(argument);
  ShowBoard();
  ShowPage(Page::Information);
}

// Covers a window destroyed without a close event. The child widgets are still alive in this body,
// so StopAll can set their buttons.
TMain::~TMain() { Closing(); }

bool TMain::PageShown(Page page) const { return pages_->isTabVisible(static_cast<int>(page)); }

void TMain::ShowPage(Page page) { pages_->setCurrentIndex(static_cast<int>(page)); }

// Counts the workers still held, which includes one that has ended by itself but has not been
// destroyed yet.
int TMain::RunningWorkers() const {
  return (ain_ != nullptr) + (aout_ != nullptr) + (din_ != nullptr) + (dout_ != nullptr) + (counter_ != nullptr);
}

// --- Pages ---------------------------------------------------------------------------------------

QWidget* TMain::BuildInformation() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  numAdapters = new QLabel("Number of adapters installed: 0", page);
  numAdapters->setObjectName("NumAdapters");
  boardCombo = new QComboBox(page);
  boardCombo->setObjectName("BoardCombo");
  auto* refresh = Button(page, "RefreshBtn", "Refresh");
  infoMemo = new QPlainTextEdit(page);
  infoMemo->setObjectName("InfoMemo");
  infoMemo->setReadOnly(true);
  infoMemo->setStyleSheet("QPlainTextEdit { color: lime; background: black; }");
  infoMemo->setTabStopDistance(40);
  auto* row = new QHBoxLayout;
  row->addWidget(boardCombo, 1);
  row->addWidget(refresh);
  layout->addWidget(numAdapters);
  layout->addLayout(row);
  layout->addWidget(infoMemo, 1);
  connect(refresh, &QPushButton::clicked, this, [this] { RefreshBtnClick(); });
  // The activated signal comes only from a choice by the user, so refilling the list in ShowBoard
  // does not lead back here.
  connect(boardCombo, &QComboBox::activated, this, [this] { RefreshBtnClick(); });
  return page;
}

QWidget* TMain::BuildAnalogIn() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  auto* frequency = new QGroupBox(" Sample rate ", page);
  frequency->setObjectName("FrequencyGroup");
  auto* fl = new QHBoxLayout(frequency);
  // The position counts thousands of samples a second: 22 stands for 22,000. The maximum is
  // replaced by the board's own limit in ShowBoard and again whenever the channel count changes.
  freqSlider = Bar(frequency, "FreqSlider", 1, 1220, 22);
  freqEdit = Field(frequency, "FreqEdit");
  fl->addWidget(freqSlider, 1);
  fl->addWidget(freqEdit);
  totalChan = new QSpinBox(page);
  totalChan->setObjectName("TotalChan");
  totalChan->setRange(1, kMaxChannels);
  activeChan = new QSpinBox(page);
  activeChan->setObjectName("ActiveChan");
  activeChan->setRange(0, kMaxChannels - 1);
  modesGroup = Radios(page, "ModesGroup", "Modes", {"Single-Ended", "Differential"}, 0);
  typesGroup = Radios(page, "TypesGroup", "Types", {"Unipolar", "Bipolar"}, 1);
  const auto ranges = RangeItems(true);
  rangesGroup = Radios(page, "RangesGroup", "Ranges", {ranges[0], ranges[1]}, 1);
  // These first labels settle how many gain buttons there are; ShowBoard puts the board's gains on
  // them.
  const auto gains = GainItems(0.0f);
  gainGroup = Radios(page, "GainGroup", "Gain", {gains.begin(), gains.end()}, 0);
  startAInBtn = Button(page, "StartAInBtn", "Start");
  stopAinBtn = Button(page, "StopAinBtn", "Stop");
  stopAinBtn->setEnabled(false);
  analogPaintBox = new ScopeView(kScopeWidth, kScopeHeight, page);
  analogPaintBox->setObjectName("AnalogPaintBox");

  auto* channels = new QGridLayout;
  channels->addWidget(new QLabel("Channels", page), 0, 0);
  channels->addWidget(totalChan, 0, 1);
  channels->addWidget(new QLabel("Active channel", page), 1, 0);
  channels->addWidget(activeChan, 1, 1);
  auto* groups = new QHBoxLayout;
  for (QGroupBox* box : {modesGroup.box, typesGroup.box, rangesGroup.box, gainGroup.box}) groups->addWidget(box);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(startAInBtn);
  buttons->addWidget(stopAinBtn);
  grid->addWidget(frequency, 0, 0, 1, 2);
  grid->addLayout(channels, 1, 0);
  grid->addLayout(buttons, 1, 1);
  grid->addLayout(groups, 2, 0, 1, 2);
  grid->addWidget(analogPaintBox, 3, 0, 1, 2, Qt::AlignCenter);

  // Handlers are connected after the start values are set, so building the page triggers none of
  // them and each finds its widgets in place.
  connect(freqSlider, &QSlider::valueChanged, this, [this] { FreqSliderChange(); });
  connect(totalChan, &QSpinBox::valueChanged, this, [this] { TotalChanChange(); });
  // The channel on view may change during a run, unlike the channel count, so it goes straight to
  // the worker if there is one.
  connect(activeChan, &QSpinBox::valueChanged, this, [this](int channel) {
    if (ain_) ain_->SetActiveChannel(static_cast<std::uint32_t>(channel));
  });
  connect(typesGroup.buttons, &QButtonGroup::idClicked, this, [this] { TypesGroupClick(); });
  connect(startAInBtn, &QPushButton::clicked, this, [this] { StartAInBtnClick(); });
  connect(stopAinBtn, &QPushButton::clicked, this, [this] { StopAinBtnClick(); });
  return page;
}

QWidget* TMain::BuildAnalogOut() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  aOutFrequency = Bar(page, "AOutFrequency", 1, 200000, 100000);
  outFreqEdit = Field(page, "OutFreqEdit");
  // Written by hand because the bar's handler, which normally keeps this text in step, is not
  // connected yet.
  outFreqEdit->setText("100000");
  maxAOut = new QLabel("200000", page);
  maxAOut->setObjectName("MaxAOut");
  grid->addWidget(new QLabel("Output rate (S/s)", page), 0, 0);
  grid->addWidget(aOutFrequency, 0, 1);
  grid->addWidget(outFreqEdit, 0, 2);
  grid->addWidget(maxAOut, 0, 3);
  const std::vector<std::string> waves(kWaveNames.begin(), kWaveNames.end());
  for (int c = 0; c < 2; ++c) {
    const auto k = static_cast<std::size_t>(c);
    chanAmp[k] = Bar(page, c == 0 ? "Chan0Amp" : "Chan1Amp", 1, 20, 10);
    chanFunc[k] = Radios(page, QString("Chan%1Func").arg(c), QString("Channel %1").arg(c), waves, 0);
    grid->addWidget(new QLabel(QString("Channel %1 amplitude").arg(c), page), 1 + c, 0);
    grid->addWidget(chanAmp[k], 1 + c, 1, 1, 3);
    grid->addWidget(chanFunc[k].box, 3, c * 2, 1, 2);
    // A change to either channel rebuilds the words for both, since they share one output buffer.
    connect(chanAmp[k], &QSlider::valueChanged, this, [this] { FillOutputBuffer(); });
    connect(chanFunc[k].buttons, &QButtonGroup::idClicked, this, [this] { FillOutputBuffer(); });
  }
  startAOutBtn = Button(page, "StartAOutBtn", "Start");
  stopAOutBtn = Button(page, "StopAOutBtn", "Stop");
  stopAOutBtn->setEnabled(false);
  grid->addWidget(startAOutBtn, 4, 0);
  grid->addWidget(stopAOutBtn, 4, 1);
  grid->setRowStretch(5, 1);
  connect(aOutFrequency, &QSlider::valueChanged, this, [this] { AOutFrequencyChange(); });
  connect(startAOutBtn, &QPushButton::clicked, this, [this] { StartAOutBtnClick(); });
  connect(stopAOutBtn, &QPushButton::clicked, this, [this] { StopAOutBtnClick(); });
  return page;
}

QWidget* TMain::BuildDigitalIn() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* bits = new QHBoxLayout;
  inBit = Lamps(page, bits, "InBit");
  hexIn = Field(page, "HexIn");
  decimalIn = Field(page, "DecimalIn");
  bits->addWidget(hexIn);
  bits->addWidget(decimalIn);
  digitalPaintBox = new DigitalTraceView(kTraceWidth, kTraceHeight, page);
  digitalPaintBox->setObjectName("DigitalPaintBox");
  digInpFreq = Bar(page, "DigInpFreq", 100, 1000, static_cast<int>(kDefaultDigitalRate));
  startDInBtn = Button(page, "StartDInBtn", "Start");
  stopDInBtn = Button(page, "StopDInBtn", "Stop");
  stopDInBtn->setEnabled(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(new QLabel("Rate", page));
  buttons->addWidget(digInpFreq, 1);
  buttons->addWidget(startDInBtn);
  buttons->addWidget(stopDInBtn);
  layout->addLayout(bits);
  layout->addWidget(digitalPaintBox, 0, Qt::AlignCenter);
  layout->addLayout(buttons);
  layout->addStretch(1);
  // The rate bar stays usable during a run, and the worker takes the new rate without a restart.
  connect(digInpFreq, &QSlider::valueChanged, this, [this](int rate) {
    if (din_) din_->SetRate(static_cast<std::uint32_t>(rate));
  });
  connect(startDInBtn, &QPushButton::clicked, this, [this] { StartDInBtnClick(); });
  connect(stopDInBtn, &QPushButton::clicked, this, [this] { StopDInBtnClick(); });
  return page;
}

QWidget* TMain::BuildDigitalOut() {
  auto* page = new QWidget;
  auto* layout = new QGridLayout(page);
  auto* bits = new QHBoxLayout;
  outBit = Lamps(page, bits, "OutBit");
  hexOut = Field(page, "HexOut");
  decimalOut = Field(page, "DecimalOut");
  bits->addWidget(hexOut);
  bits->addWidget(decimalOut);
  digOutFreq = Bar(page, "DigOutFreq", 100, 1000, static_cast<int>(kDefaultDigitalRate));
  randomValue = Bar(page, "RandomValue", 0, 255, 255);
  startDOutBtn = Button(page, "StartDOutBtn", "Start");
  stopDOutBtn = Button(page, "StopDOutBtn", "Stop");
  stopDOutBtn->setEnabled(false);
  layout->addLayout(bits, 0, 0, 1, 2);
  layout->addWidget(new QLabel("Rate", page), 1, 0);
  layout->addWidget(digOutFreq, 1, 1);
  layout->addWidget(new QLabel("Random limit", page), 2, 0);
  layout->addWidget(randomValue, 2, 1);
  layout->addWidget(startDOutBtn, 3, 0);
  layout->addWidget(stopDOutBtn, 3, 1);
  layout->setRowStretch(4, 1);
  connect(digOutFreq, &QSlider::valueChanged, this, [this](int rate) {
    if (dout_) dout_->SetRate(static_cast<std::uint32_t>(rate));
  });
  // The limit is atomic because the output worker reads it on its own thread while the slider
  // writes it here.
  connect(randomValue, &QSlider::valueChanged, this, [this](int limit) { randomLimit_.store(limit); });
  connect(startDOutBtn, &QPushButton::clicked, this, [this] { StartDOutBtnClick(); });
  connect(stopDOutBtn, &QPushButton::clicked, this, [this] { StopDOutBtnClick(); });
  return page;
}

QWidget* TMain::BuildCounters() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  for (int c = 0; c < kCounters; ++c) {
    const auto k = static_cast<std::size_t>(c);
    auto* box = new QGroupBox(QString("Counter %1").arg(c), page);
    auto* inner = new QGridLayout(box);
    outGroup[k] = Radios(box, QString("OutGroup%1").arg(c), "Output", {"Square Wave", "Impulse"}, 0);
    extClock[k] = new QCheckBox("Ext. clock", box);
    extClock[k]->setObjectName(QString("ExtClock%1").arg(c));
    extGate[k] = new QCheckBox("Ext. gate", box);
    extGate[k]->setObjectName(QString("ExtGate%1").arg(c));
    cntFreq[k] = Bar(box, "CntFreq", 1, 32767, 50);
    cntFreq[k]->setObjectName(QString("CntFreq%1").arg(c));
    value[k] = new QLabel("0", box);
    value[k]->setObjectName(QString("Value%1").arg(c));
    inner->addWidget(outGroup[k].box, 0, 0, 2, 1);
    inner->addWidget(extClock[k], 0, 1);
    inner->addWidget(extGate[k], 1, 1);
    inner->addWidget(cntFreq[k], 2, 0, 1, 2);
    inner->addWidget(new QLabel("Value", box), 3, 0);
    inner->addWidget(value[k], 3, 1);
    grid->addWidget(box, 0, c);
    // The output kind and the frequency bar share a handler that writes every counter again, so it
    // need not know which control changed.
    connect(outGroup[k].buttons, &QButtonGroup::idClicked, this, [this] { OutGroupClick(); });
    connect(cntFreq[k], &QSlider::valueChanged, this, [this] { OutGroupClick(); });
  }
  startCOBtn = Button(page, "StartCOBtn", "Start");
  stopCOBtn = Button(page, "StopCOBtn", "Stop");
  stopCOBtn->setEnabled(false);
  grid->addWidget(startCOBtn, 1, 0);
  grid->addWidget(stopCOBtn, 1, 1);
  grid->setRowStretch(2, 1);
  connect(startCOBtn, &QPushButton::clicked, this, [this] { StartCOBtnClick(); });
  connect(stopCOBtn, &QPushButton::clicked, this, [this] { StopCOBtnClick(); });
  return page;
}

// --- Information -----------------------------------------------------------------------------

void TMain::RefreshBtnClick() {
  // An empty list has the current index -1; the session is then asked for board 0.
  session_.Refresh(std::max(boardCombo->currentIndex(), 0));
  ShowBoard();
}

// Brings every page in line with the session's board: list, memo, visible tabs, gains and bar
// limits. It runs at start-up and after each refresh.
void TMain::ShowBoard() {
  const QSignalBlocker block(boardCombo);
  boardCombo->clear();
  for (const std::string& entry : session_.BoardList()) boardCombo->addItem(Text(entry));
  // A selection outside the list clears the box: with no boards the test 0 < 0 fails and -1 is
  // set.
  boardCombo->setCurrentIndex(session_.Selected() < boardCombo->count() ? session_.Selected() : -1);
  numAdapters->setText(Text(session_.AdaptersLabel()));
  QString memo;
  for (const std::string& line : session_.Memo()) memo += Text(line) + "\n";
  infoMemo->setPlainText(memo);

  const CvAdapterInfo& info = session_.Info();
  const auto shown = session_.Pages();
  for (int p = 0; p < kPages; ++p) pages_->setTabVisible(p, shown[static_cast<std::size_t>(p)]);
  const auto gains = GainItems(info.analog_in.gains[1]);
  gainGroup.SetItems({gains.begin(), gains.end()});
  gainGroup.Select(0);
  const BarLimits rate = RateBarLimits(info.analog_in.rate, 1);
  freqSlider->setMaximum(rate.maximum);
  freqSlider->setTickInterval(rate.tick);
  const BarLimits output = OutputRateBarLimits(info.analog_out.rate);
  aOutFrequency->setMaximum(output.maximum);
  aOutFrequency->setTickInterval(output.tick);
  maxAOut->setText(QString::number(output.maximum));
  // A board that reports 0 channels still gets a maximum of 1, which keeps the count valid and the
  // rate limits computable.
  totalChan->setMaximum(static_cast<int>(std::clamp<std::uint32_t>(info.analog_in.channels, 1, kMaxChannels)));
  // Called directly, because lowering a maximum emits no valueChanged when the present value still
  // fits. It also replaces the one-channel rate limit set above with the one for the chosen count.
  TotalChanChange();
}

// --- Analog input ----------------------------------------------------------------------------

void TMain::TotalChanChange() {
  const int total = totalChan->value();
  if (total <= 0) return;
  // Channels count from 0, so a total of 4 allows 0 to 3. The view goes back to channel 0, which
  // exists for any total.
  activeChan->setMaximum(total - 1);
  activeChan->setValue(0);
  // The limit depends on how many channels are scanned, so it is worked out again for the new
  // total. Lowering the maximum also pulls the bar down if it stood higher.
  const BarLimits rate = RateBarLimits(session_.Info().analog_in.rate, static_cast<std::uint32_t>(total));
  freqSlider->setMaximum(rate.maximum);
  freqSlider->setTickInterval(rate.tick);
  // Needed even if the bar did not move, since no signal would then refresh the text.
  FreqSliderChange();
}

// Uses the same factor of 1000 as StartAInBtnClick, so the text shows the rate the worker will
// get.
void TMain::FreqSliderChange() { freqEdit->setText(QString::number(freqSlider->value() * 1000)); }

// Index 1 is Bipolar. Only the labels of the two ranges change; the chosen position is carried
// over.
void TMain::TypesGroupClick() {
  const auto items = RangeItems(typesGroup.Index() == 1);
  const int kept = rangesGroup.Index();
  rangesGroup.SetItems({items[0], items[1]});
  rangesGroup.Select(kept);
}

// The controls locked here are copied into the parameters once, so a change during the run would
// have no effect. The active channel is left open because the worker accepts it at any time.
void TMain::StartAInBtnClick() {
  for (QWidget* w : std::initializer_list<QWidget*>{startAInBtn, freqSlider, modesGroup.box, typesGroup.box,
                                                   rangesGroup.box, gainGroup.box, totalChan})
    w->setEnabled(false);
  stopAinBtn->setEnabled(true);
  AnalogInputParams p;
  p.adapter = session_.Adapter();
  p.boardClass = session_.Info().board_class;
  p.fifoSize = session_.AnalogInFifo();
  p.rate = static_cast<std::uint32_t>(freqSlider->value()) * 1000;
  p.activeChannel = static_cast<std::uint32_t>(activeChan->value());
  p.channels = static_cast<std::uint32_t>(totalChan->value());
  // The index is -1 if no button is checked; raising it to 0 falls back to the first choice here
  // and in the three table lookups below.
  p.gainIndex = static_cast<std::uint32_t>(std::max(gainGroup.Index(), 0));
  p.modeBits = kModeBits[static_cast<std::size_t>(std::max(modesGroup.Index(), 0))];
  p.typeBits = kTypeBits[static_cast<std::size_t>(std::max(typesGroup.Index(), 0))];
  p.rangeBits = kRangeBits[static_cast<std::size_t>(std::max(rangesGroup.Index(), 0))];
  p.scope = {0, 0, analogPaintBox->width(), analogPaintBox->height()};
  // The old worker is destroyed first. Assigning the new one directly would construct it while the
  // old one still existed.
  ain_.reset();
  ain_ = std::make_unique<TAnalogInput>(p);
  Prepare(*ain_, kAin);
  // Copied after Prepare has raised it. The trace callback must carry its own copy, as generation_
  // itself is read only on the window's thread.
  const std::uint64_t generation = generation_[kAin];
  ain_->SetOnTrace([this, generation](const ScopeFrame& frame) {
    // The frame is captured by value because the queued call runs after the callback has returned
    // and its reference may no longer be valid.
    Post(kAin, generation, [this, frame] { analogPaintBox->ShowTrace(frame); });
  });
  // If the thread cannot be started, the Stop path destroys the worker and gives the controls
  // back.
  if (!ain_->Resume()) StopAinBtnClick();
}

// The pointer is cleared before AInThreadDone looks at it; in the other order the Stop button
// would stay enabled with no worker behind it.
void TMain::StopAinBtnClick() {
  ain_.reset();
  AInThreadDone();
}

// Serves both ways a run can end. After Stop the pointer is null and Stop is disabled. A worker
// that ended by itself is still held, so Stop remains available and destroys it when pressed.
void TMain::AInThreadDone() {
  for (QWidget* w : std::initializer_list<QWidget*>{startAInBtn, freqSlider, modesGroup.box, typesGroup.box,
                                                   rangesGroup.box, gainGroup.box, totalChan})
    w->setEnabled(true);
  stopAinBtn->setEnabled(ain_ != nullptr);
}

// --- Analog output ---------------------------------------------------------------------------

void TMain::AOutFrequencyChange() {
  outFreqEdit->setText(QString::number(aOutFrequency->value()));
  if (aout_) aout_->SetRate(static_cast<std::uint32_t>(aOutFrequency->value()));
}

// Builds the words for both channels from the present bars and buttons and publishes them; a
// running worker writes them at its next round. The probex:: prefix is needed because this member
// hides the free function of the same name.
void TMain::FillOutputBuffer() {
  auto channel = [&](int c) {
    const auto k = static_cast<std::size_t>(c);
    return OutputChannel{chanAmp[k]->value(), static_cast<Wave>(std::max(chanFunc[k].Index(), 0))};
  };
  feed_.Publish(probex::FillOutputBuffer(tables_, session_.Info().board_class, scale_, channel(0), channel(1)));
}

void TMain::StartAOutBtnClick() {
  startAOutBtn->setEnabled(false);
  aOutFrequency->setEnabled(false);
  stopAOutBtn->setEnabled(true);
  aout_.reset();
  aout_ = std::make_unique<TAnalogOutput>(session_.Adapter());
  Prepare(*aout_, kAout);
  // Scale and tables must be ready before the buffer is filled, and the buffer is published before
  // Resume, so the worker's first write already has words in this board's format and resolution.
  scale_ = OutputScaleFor(session_.Info().analog_out.bits);
  tables_ = BuildWaveTables();
  FillOutputBuffer();
  aout_->SetRate(static_cast<std::uint32_t>(aOutFrequency->value()));
  aout_->SetBoardClass(session_.Info().board_class);
  // The worker gets only a pointer, so feed_ has to outlive it; StopAll destroys the worker when
  // the session stops its workers.
  aout_->SetFeed(&feed_);
  if (!aout_->Resume()) StopAOutBtnClick();
}

void TMain::StopAOutBtnClick() {
  aout_.reset();
  AOutThreadDone();
}

void TMain::AOutThreadDone() {
  startAOutBtn->setEnabled(true);
  aOutFrequency->setEnabled(true);
  stopAOutBtn->setEnabled(aout_ != nullptr);
}

// --- Digital input and output ------------------------------------------------------------------

void TMain::ShowBits(const std::array<QLabel*, 8>& lamps, std::uint32_t v) {
  // Lamp number equals bit number: 0xA5 lights 7, 5, 2 and 0. Bits above the eighth appear only in
  // the text fields.
  for (std::size_t bit = 0; bit < lamps.size(); ++bit) lamps[bit]->setPixmap(BitImage(((v >> bit) & 1u) != 0));
}

// Shows one reading in every form: 0xA5 becomes 165 and 0x00A5, lights its lamps and is passed on
// to the trace. It runs on the window's thread, queued by Post.
void TMain::ShowDigitalInput(std::uint16_t v) {
  decimalIn->setText(QString::number(v));
  hexIn->setText(Text("0x" + vcl::IntToHex(v, 4)));
  ShowBits(inBit, v);
  digitalPaintBox->Draw(v);
}

void TMain::ShowDigitalOutput(std::uint32_t v) {
  decimalOut->setText(QString::number(v));
  hexOut->setText(Text("0x" + vcl::IntToHex(v, 4)));
  ShowBits(outBit, v);
}

void TMain::StartDInBtnClick() {
  startDInBtn->setEnabled(false);
  stopDInBtn->setEnabled(true);
  din_.reset();
  din_ = std::make_unique<TDigitalInput>(session_.Adapter());
  Prepare(*din_, kDin);
  const std::uint64_t generation = generation_[kDin];
  din_->SetRate(static_cast<std::uint32_t>(digInpFreq->value()));
  // The callback runs on the worker's side and touches no widget; it only queues the value,
  // copied, for the window.
  din_->SetOnValue([this, generation](std::uint16_t v) { Post(kDin, generation, [this, v] { ShowDigitalInput(v); }); });
  if (!din_->Resume()) StopDInBtnClick();
}

void TMain::StopDInBtnClick() {
  din_.reset();
  DInThreadDone();
}

// The rate bar needs no unlocking here because starting the input never locks it.
void TMain::DInThreadDone() {
  startDInBtn->setEnabled(true);
  stopDInBtn->setEnabled(din_ != nullptr);
}

void TMain::StartDOutBtnClick() {
  startDOutBtn->setEnabled(false);
  stopDOutBtn->setEnabled(true);
  dout_.reset();
  dout_ = std::make_unique<TDigitalOutput>(session_.Adapter());
  Prepare(*dout_, kDout);
  const std::uint64_t generation = generation_[kDout];
  dout_->SetRate(static_cast<std::uint32_t>(digOutFreq->value()));
  // NextOutputValue: a random value below the limit (0 when the limit is 0).
  dout_->SetSource([this, random = std::minstd_rand(std::random_device{}())]() mutable {
    // Read once into a local, so the test and the remainder use the same limit. With two reads,
    // the slider could reach 0 in between and cause a division by zero. A limit of 255 yields 0 to
    // 254, and a limit of 1 only 0.
    const int limit = randomLimit_.load();
    return limit > 0 ? static_cast<std::uint32_t>(random() % static_cast<unsigned>(limit)) : 0u;
  });
  dout_->SetOnValue([this, generation](std::uint32_t v) { Post(kDout, generation, [this, v] { ShowDigitalOutput(v); }); });
  if (!dout_->Resume()) StopDOutBtnClick();
}

void TMain::StopDOutBtnClick() {
  dout_.reset();
  DOutThreadDone();
}

void TMain::DOutThreadDone() {
  startDOutBtn->setEnabled(true);
  stopDOutBtn->setEnabled(dout_ != nullptr);
}

// --- Counters ----------------------------------------------------------------------------------

void TMain::StartCOBtnClick() {
  startCOBtn->setEnabled(false);
  // Clock and gate sources are handed over once before Resume, so their boxes are locked for the
  // run. The output kind and frequency stay open, as OutGroupClick can write them to a running
  // counter.
  for (int c = 0; c < kCounters; ++c) {
    extClock[static_cast<std::size_t>(c)]->setEnabled(false);
    extGate[static_cast<std::size_t>(c)]->setEnabled(false);
  }
  stopCOBtn->setEnabled(true);
  counter_.reset();
  counter_ = std::make_unique<TCounter>(session_.Adapter());
  Prepare(*counter_, kCounter);
  const std::uint64_t generation = generation_[kCounter];
  for (int c = 0; c < kCounters; ++c) {
    const auto k = static_cast<std::size_t>(c);
    counter_->SetClock(c, ClockBits(c, extClock[k]->isChecked()));
    counter_->SetGate(c, GateBits(c, extGate[k]->isChecked()));
  }
  counter_->SetOnDisplay([this, generation](const std::array<std::uint32_t, kCounters>& values) {
    Post(kCounter, generation, [this, values] { ShowCounterValues(values); });
  });
  // Modes and divisors are written once the worker reports the counters as configured. The call is
  // queued because OutGroupClick reads widgets.
  counter_->SetOnConfigured([this, generation] { Post(kCounter, generation, [this] { OutGroupClick(); }); });
  if (!counter_->Resume()) StopCOBtnClick();
}

// The bars and buttons also work with no run in progress; their values then wait for the next
// start, whose configured callback brings them here.
void TMain::OutGroupClick() {
  if (!counter_) return;
  for (int c = 0; c < kCounters; ++c) {
    const auto k = static_cast<std::size_t>(c);
    // The mode comes first because the word that WriteCounter sends includes it. Anything but
    // index 1, including -1 for no choice, means square wave.
    counter_->SetMode(c, outGroup[k].Index() == 1 ? kImpulse : kSquareWave);
    counter_->WriteCounter(c, CounterDivisor(cntFreq[k]->value()));
  }
}

void TMain::ShowCounterValues(const std::array<std::uint32_t, kCounters>& values) {
  for (std::size_t c = 0; c < values.size(); ++c) value[c]->setText(QString::number(values[c]));
}

// As on the other pages, the worker goes first, so that CounterThreadDone finds a null pointer and
// disables Stop.
void TMain::StopCOBtnClick() {
  counter_.reset();
  CounterThreadDone();
}

void TMain::CounterThreadDone() {
  startCOBtn->setEnabled(true);
  for (int c = 0; c < kCounters; ++c) {
    extClock[static_cast<std::size_t>(c)]->setEnabled(true);
    extGate[static_cast<std::size_t>(c)]->setEnabled(true);
  }
  stopCOBtn->setEnabled(counter_ != nullptr);
}

// --- Close -------------------------------------------------------------------------------------

void TMain::StopAll() {
  // All five workers are destroyed before the run numbers change: until a worker has ended it can
  // still queue calls, and those must carry a number that is about to become stale.
  ain_.reset();
  aout_.reset();
  din_.reset();
  dout_.reset();
  counter_.reset();
  // What the stopped workers had queued is dropped; their pages take their controls back.
  for (std::uint64_t& g : generation_) ++g;
  // Called directly, since the end notices the workers queued are among the calls just dropped.
  // With every pointer null, all Start buttons come back and all Stop buttons go off.
  AInThreadDone();
  AOutThreadDone();
  DInThreadDone();
  DOutThreadDone();
  CounterThreadDone();
}

void TMain::Closing() {
  // Closing is reached from the close event and again from the destructor. The flag is set before
  // the session is closed, so a second call returns at once.
  if (closed_) return;
  closed_ = true;
  session_.Close();
}

// The session is closed before the event is accepted, and the close is never refused.
void TMain::closeEvent(QCloseEvent* event) {
  Closing();
  event->accept();
}

}  // namespace probex
