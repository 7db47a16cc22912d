/*
 * Builds the logger's main window and passes what happens between its widgets and the two models.
 * Buttons, spin edits and the timer call the logger; RefreshState then reads the logger's state
 * back into the buttons, the rate box and the labels, so the widgets follow the model and don't
 * decide for themselves. A run starts the timer, each timeout goes through TimerTick, and a tick
 * that ends the run also stops the timer. During start the settings are loaded first, then the
 * dialog is made, then the logger takes the settings over.
 */
#include "windows/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "windows/AboutBox.h"
#include "windows/ChartView.h"
#include "windows/SettingsDialog.h"
#include "windows/TCoupleLabel.h"
#include "vcl/Notifier.h"

namespace kelvra {

namespace {

void Information(const char* caption, const char* text) {
  vcl::ShowMessage(vcl::MessageKind::Information, caption, text);
}

}  // namespace

// logger_ is built from *settings_, so settings_ has to be declared before it. Spin edits and the
// rate box get their first values before their signals are connected, so those values don't reach
// the logger as changes.
MainWindow::MainWindow(LvAnalogIn* library, std::string iniName, std::function<void()> step)
    : settings_(std::make_unique<SettingsModel>(library, std::move(iniName))),
      logger_(std::make_unique<Logger>(library, *settings_)) {
  setWindowTitle(Logger::kCaption);
  setObjectName("MainForm");
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  // The button row.
  auto* buttons = new QHBoxLayout;
  run_ = ToolButton("Run", "Run acquisition", true);
  stop_ = ToolButton("Stop", "Stop acquisition", true);
  // A button group is exclusive by default: checking one button releases the other, which
  // RefreshState relies on when it only ever checks.
  auto* runStop = new QButtonGroup(this);
  runStop->addButton(run_);
  runStop->addButton(stop_);
  stop_->setChecked(true);
  auto* print = ToolButton("Print", "Print the window", false);
  auto* help = ToolButton("Help", "Quick help", false);
  auto* about = ToolButton("About", "About the program", false);
  auto* exit = ToolButton("Exit", "Exit the program", false);
  enable_ = ToolButton("Enable", "Disable changes", true);
  disable_ = ToolButton("Disable", "Enable changes", true);
  enable_->setObjectName("sbtnEnable");
  disable_->setObjectName("sbtnDisable");
  auto* changes = new QButtonGroup(this);
  changes->addButton(enable_);
  changes->addButton(disable_);
  disable_->setChecked(true);
  nvrk8_ = new QCheckBox("NV-RK-8", central);
  nvrk8_->setObjectName("cbxNVRK8");
  nvrk8_->setStatusTip("Set if NV-RK-8 rack (1/10 scale) is used");
  nvrk8_->setToolTip(nvrk8_->statusTip());
  for (QWidget* w : std::initializer_list<QWidget*>{run_, stop_, print, help, about, exit, enable_, disable_, nvrk8_})
    buttons->addWidget(w);
  buttons->addStretch();
  auto* banks = new QButtonGroup(this);
  for (int b = 0; b < 4; ++b) {
    banks_[static_cast<std::size_t>(b)] =
        ToolButton(QString("Bank %1").arg(b), "Select sisteen channels bank number for show it in rack display", true);
    banks_[static_cast<std::size_t>(b)]->setObjectName(QString("sbtnBank%1").arg(b));
    // The id is the bank number that idClicked hands to SetBank.
    banks->addButton(banks_[static_cast<std::size_t>(b)], b);
    buttons->addWidget(banks_[static_cast<std::size_t>(b)]);
  }
  banks_[0]->setChecked(true);
  layout->addLayout(buttons);

  // The rack: four columns of channel number and display.
  auto* rack = new QGridLayout;
  // Filled column by column, each display taking two grid columns: k = 6 goes to row 2, its number
  // in column 2 and its label in column 3. A label is tied to place k in the bank, not to a fixed
  // channel.
  for (int k = 0; k < kBankSize; ++k) {
    auto* number = new QLabel(QString::number(k), central);
    number->setObjectName(QString("lblChannel%1").arg(k));
    number->setMinimumWidth(28);
    number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* label = new TCoupleLabel(logger_->Display(k), central);
    label->setObjectName(QString("TCoupleLabel%1").arg(k + 1));
    numbers_[static_cast<std::size_t>(k)] = number;
    labels_[static_cast<std::size_t>(k)] = label;
    rack->addWidget(number, k % 4, (k / 4) * 2);
    rack->addWidget(label, k % 4, (k / 4) * 2 + 1);
  }
  layout->addLayout(rack);

  chart_ = new ChartView(logger_->Chart(), central);
  chart_->SetUnits([this](int series) { return QString::fromUtf8(logger_->ChartUnit(series)); });
  layout->addWidget(chart_, 1);
  auto* chartRow = new QHBoxLayout;
  for (int s = 1; s <= ChartModel::kSeries; ++s) {
    auto* spin = new QSpinBox(central);
    spin->setObjectName(QString("SpinEdit%1").arg(s));
    spin->setRange(0, kMaxChannels - 1);
    spin->setValue(s - 1);
    spins_[static_cast<std::size_t>(s - 1)] = spin;
    chartRow->addWidget(new QLabel(ChartView::kSeriesTitles[s - 1], central));
    chartRow->addWidget(spin);
    connect(spin, &QSpinBox::valueChanged, this, [this, s](int channel) {
      if (!applying_) logger_->SetDisplayChannel(s, channel);
    });
  }
  chartRow->addStretch();
  chartRow->addWidget(new QLabel("Rate", central));
  rate_ = new QComboBox(central);
  rate_->setObjectName("cbxRate");
  for (const RateItem& item : kRates) rate_->addItem(item.caption);
  rate_->setCurrentIndex(1);
  chartRow->addWidget(rate_);
  layout->addLayout(chartRow);
  setCentralWidget(central);
  statusBar()->setObjectName("StatusLine");
  BuildMenus();

  // Run and Stop listen to clicked, which setChecked() doesn't emit, so RefreshState can move the
  // pressed button without starting or stopping anything.
  connect(run_, &QToolButton::clicked, this, [this] { RunAcquisition(); });
  connect(stop_, &QToolButton::clicked, this, [this] { StopAcquisition(); });
  connect(print, &QToolButton::clicked, this, [this] {
    QPrintDialog dialog(&printer_, this);
    if (dialog.exec() == QDialog::Accepted) PrintTo(printer_);
  });
  connect(help, &QToolButton::clicked, this, [] { Information("Quick help", Logger::kHowToUse); });
  connect(about, &QToolButton::clicked, this, [this] { about_->exec(); });
  connect(exit, &QToolButton::clicked, this, &QWidget::close);
  // toggled also fires when Disable is pressed, because the group then releases Enable; this one
  // connection covers both directions.
  connect(enable_, &QToolButton::toggled, this, [this](bool down) {
    logger_->SetChangesEnabled(down);
    RefreshState();
  });
  connect(nvrk8_, &QCheckBox::toggled, this, [this](bool on) { logger_->SetRackScaledByTen(on); });
  connect(banks, &QButtonGroup::idClicked, this, [this](int bank) { SetBank(bank); });
  connect(rate_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (applying_) return;
    logger_->SetRate(index);
    timer_.setInterval(logger_->IntervalMs());
    chart_->update();
  });
  connect(&timer_, &QTimer::timeout, this, [this] { TimerTick(MomentNow()); });
  settings_->onBoardChanged = [this] { RefreshState(); };
  settings_->onChannelsChanged = [this] { SetBank(logger_->Bank()); };
  timer_.setInterval(logger_->IntervalMs());
  if (step) step();

  // The settings dialog reads the settings and the board at its creation; the window then takes
  // the chart's channels and the rate from it.
  settings_->FormCreate();
  settingsDialog_ = new SettingsDialog(*settings_, this);
  logger_->TakeSettings();
  // Setting the widgets emits their change signals. The flag makes the handlers ignore them, so
  // values just loaded aren't sent back to the logger as if the user had picked them.
  applying_ = true;
  for (int s = 1; s <= ChartModel::kSeries; ++s) spins_[static_cast<std::size_t>(s - 1)]->setValue(logger_->DisplayChannel(s));
  rate_->setCurrentIndex(logger_->Rate());
  applying_ = false;
  timer_.setInterval(logger_->IntervalMs());
  SetBank(0);
  if (step) step();
  about_ = new AboutBox(this);
  if (step) step();
  RefreshState();
}

// The members, models included, are destroyed before the base class deletes the child widgets. The
// callbacks are therefore cleared here, while both sides still exist.
MainWindow::~MainWindow() {
  timer_.stop();
  // The labels go with the window; they must not hear from the models meanwhile.
  for (int k = 0; k < kBankSize; ++k) logger_->Display(k).SetOnChanged({});
  settings_->onBoardChanged = {};
  settings_->onChannelsChanged = {};
}

QToolButton* MainWindow::ToolButton(const QString& text, const QString& hint, bool checkable) {
  auto* button = new QToolButton(this);
  button->setText(text);
  button->setToolTip(hint);
  button->setStatusTip(hint);
  button->setCheckable(checkable);
  button->setAutoRaise(false);
  return button;
}

void MainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  runAction_ = file->addAction("&Run", this, [this] { RunAcquisition(); });
  stopAction_ = file->addAction("&Stop...", this, [this] { StopAcquisition(); });
  file->addAction("&View log");
  // The dialogs share printer_, so what is chosen in the page setup holds for the next print, from
  // the menu or the button.
  file->addAction("&Print", this, [this] {
    QPrintDialog dialog(&printer_, this);
    if (dialog.exec() == QDialog::Accepted) PrintTo(printer_);
  });
  file->addAction("P&rint Setup...", this, [this] {
    QPageSetupDialog dialog(&printer_, this);
    dialog.exec();
  });
  file->addAction("E&xit", this, &QWidget::close);
  QMenu* tools = menuBar()->addMenu("&Tools");
  tools->addAction("&Settings", this, [this] { SettingsClick(); });
  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction("&Quick Help", this, [] { Information("Quick help", Logger::kHowToUse); });
  help->addAction("&About...", this, [this] { about_->exec(); });
}

void MainWindow::SetBank(int bank) {
  logger_->SetBank(bank);
  // Uses the bank the logger reports rather than the argument, so numbers and pressed button match
  // the model: bank 1 gives 16 to 31.
  for (int k = 0; k < kBankSize; ++k)
    numbers_[static_cast<std::size_t>(k)]->setText(QString::number(logger_->Bank() * kBankSize + k));
  if (QAbstractButton* b = banks_[static_cast<std::size_t>(logger_->Bank())]; !b->isChecked()) b->setChecked(true);
  RefreshLabels();
}

// The click has already pressed the Run button. If Run returns false the timer isn't started, and
// RefreshState presses Stop again; if a run is under way, nothing is restarted.
void MainWindow::RunAcquisition() {
  if (!logger_->Running() && logger_->Run(MomentNow())) {
    timer_.setInterval(logger_->IntervalMs());
    timer_.start();
  }
  RefreshState();
}

// Can be called with no run under way: Stop on the logger is skipped and only the widgets are
// refreshed.
void MainWindow::StopAcquisition() {
  timer_.stop();
  if (logger_->Running()) logger_->Stop();
  RefreshState();
}

void MainWindow::TimerTick(const Moment& now) {
  // The timer runs on through the tick, so that ticks come at the rate picked: stopped and
  // started again after it, the next would wait a whole interval more after each read. A
  // message box of the tick runs its own event loop: a tick due meanwhile is left out.
  if (ticking_) return;
  ticking_ = true;
  (void)logger_->Tick(now);
  ticking_ = false;
  // Counts the ticks passed to the logger; one left out above has already returned.
  ++ticks_;
  chart_->update();
  RefreshState();  // a tick that stopped the acquisition stops the timer
}

void MainWindow::SettingsClick() {
  if (logger_->Running()) {
    Information("Information", Logger::kStopFirst);
    return;
  }
  // Loaded at each opening, because the dialog is created once and kept, and could otherwise show
  // values from an earlier visit.
  settingsDialog_->LoadFromModel();
  settingsDialog_->exec();
  RefreshState();
}

void MainWindow::PrintTo(QPrinter& printer) {
  QPainter painter(&printer);
  const QRect page = painter.viewport();
  // Fits the window to the page without distortion: 900 x 640 on a page of 4500 x 6000 gives 4500
  // x 3200, from the page's top left corner. setWindow then maps widget coordinates onto that
  // area, so render() draws as on screen.
  const QSize size = this->size().scaled(page.size(), Qt::KeepAspectRatio);
  painter.setViewport(page.x(), page.y(), size.width(), size.height());
  painter.setWindow(rect());
  render(&painter);
}

// Brings the widgets in line with the logger and can be called at any time after construction. It
// is also the place where the timer stops once the logger has ended a run by itself, for example
// after a read error.
void MainWindow::RefreshState() {
  const bool running = logger_->Running();
  if (!running && !stop_->isChecked()) stop_->setChecked(true);
  if (running && !run_->isChecked()) run_->setChecked(true);
  if (!running) timer_.stop();
  rate_->setEnabled(logger_->RateEnabled());
  // Starts at 1 because bank 0 is left enabled whatever the board has.
  for (int b = 1; b < 4; ++b) banks_[static_cast<std::size_t>(b)]->setEnabled(logger_->BankEnabled(b));
  for (TCoupleLabel* label : labels_) label->setEnabled(logger_->DisplaysEnabled());
  RefreshLabels();
}

// Each label reads its display again, so this is needed after a change of bank as well as after a
// tick.
void MainWindow::RefreshLabels() {
  for (TCoupleLabel* label : labels_) label->Refresh();
}

}  // namespace kelvra
