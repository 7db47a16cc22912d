/*
 * Puts the voltmeter on screen with Qt, while readings, options and texts stay in the Voltmeter
 * model. The timer and the controls that affect the display call the model first and then Refresh,
 * which copies the model's texts into labels and fields and schedules a repaint of the meter. The
 * meter asks the model for its picture only when it paints. The constructor builds and connects
 * the widgets before it starts the model, and the timer runs only if that start succeeds. Closing
 * stops the timer and then the model, whose last reading stays available to the caller.
 */
#include "windows/TensixDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace tensix {
namespace {

// Sizes are in pixels, not points, so the text keeps its proportion to the meter's fixed pixel
// geometry whatever the screen's resolution.
QFont DialogFont(int pixels, int weight) {
  QFont font("Arial");
  font.setPixelSize(pixels);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

}  // namespace

// Keeps a reference to the model, not a copy, so each repaint shows the model's state at that
// moment.
MeterWidget::MeterWidget(const Voltmeter& model, QWidget* parent) : QWidget(parent), model_(model) {
  setFixedSize(MeterGeometry::kWidth, MeterGeometry::kHeight);
}

void MeterWidget::paintEvent(QPaintEvent*) {
  using G = MeterGeometry;
  QPixmap image(G::kWidth, G::kHeight);
  image.fill(Qt::black);
  {
    // The inner block ends this painter before the finished image is drawn onto the widget.
    QPainter p(&image);
    // For example, the axis at dialog y 139 lands at 139 - 70 = 69 in the 75-pixel-high image.
    p.translate(-G::kLeft, -G::kTop);  // the numbers are the dialog's
    const MeterPicture m = model_.Meter();
    p.setPen(QPen(Qt::gray));
    // A one-pixel outline covers one pixel more than the width and height given, so the - 1 keeps
    // its right and bottom edges inside the image.
    p.drawRect(G::kLeft, G::kTop, G::kWidth - 1, G::kHeight - 1);
    p.setPen(Qt::white);
    p.setFont(DialogFont(10, 800));
    // drawText takes the y of the baseline, not of the text's top; the added term moves the text
    // down accordingly.
    p.drawText(306, 80 + 10, "DC");
    p.drawText(306, 97 + 10, "V");
    p.setFont(DialogFont(10, 600));
    p.drawText(9, 73 + 10, QString::fromStdString(m.caption));
    p.setPen(QPen(QColor(0, 200, 0), 1, Qt::DotLine));
    p.drawLine(G::kAxisLeft, G::kAxisY, G::kAxisRight, G::kAxisY);
    p.setPen(QPen(QColor(0, 200, 0)));
    for (int x : {G::kAxisLeft, G::kAxisMid, G::kAxisRight}) p.drawLine(x, G::kTickTop, x, G::kTickBottom);
    p.setPen(Qt::white);
    p.setFont(DialogFont(24, 600));
    p.drawText(22, 95 + 20, QString::fromStdString(m.value));
    p.setPen(QPen(Qt::cyan));
    p.drawLine(m.markerFrom, G::kMarkerY, m.markerTo, G::kMarkerY);
    // The end ticks keep the marker visible when minimum and maximum fall on the same x, as after
    // a restart.
    p.drawLine(m.markerFrom, G::kMarkerTickTop, m.markerFrom, G::kMarkerTickBottom);
    p.drawLine(m.markerTo, G::kMarkerTickTop, m.markerTo, G::kMarkerTickBottom);
    // The flat cap ends the bar exactly at its value; a square cap would add half the pen width,
    // 3.5 pixels, at each end. 4 V in the bipolar 10-V range is 0.4 of full scale, so the bar runs
    // from 168 to about 168 + 0.4 * 156 = 230.
    p.setPen(QPen(QColor(240, 240, 0), G::kBarWidth, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(m.barFrom, G::kBarY, m.barTo, G::kBarY);
  }
  QPainter(this).drawPixmap(0, 0, image);
}

CTensixAboutDlg::CTensixAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(kAboutCaption);
  auto* layout = new QHBoxLayout(this);
  QPixmap picture(48, 48);  // a small meter of our own
  picture.fill(Qt::transparent);
  {
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(30, 30, 30));
    p.drawRoundedRect(2, 8, 44, 32, 4, 4);
    p.setPen(QPen(QColor(240, 240, 0), 3));
    p.drawLine(24, 34, 36, 16);
  }
  auto* image = new QLabel;
  image->setPixmap(picture);
  layout->addWidget(image);
  auto* texts = new QVBoxLayout;
  texts->addWidget(new QLabel(kCaption));
  texts->addWidget(new QLabel("OXA Corvane data acquisition"));
  auto* ok = new QPushButton("OK");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  texts->addWidget(ok);
  layout->addLayout(texts);
}

CTensixDlg::CTensixDlg(CTensixBoard& board, QWidget* parent) : QDialog(parent), model_(board) {
  setWindowTitle(kCaption);
  auto* top = new QVBoxLayout(this);
  boardText_ = new QLabel;
  top->addWidget(boardText_);

  auto* meterFrame = new QGroupBox;
  auto* meterLayout = new QVBoxLayout(meterFrame);
  meter_ = new MeterWidget(model_, meterFrame);
  meterLayout->addWidget(meter_);
  top->addWidget(meterFrame);

  auto* middle = new QHBoxLayout;
  auto* grid = new QGridLayout;
  auto* channelGroup = new QButtonGroup(this);
  for (int i = 0; i < kChannels; ++i) {
    auto* radio = new QRadioButton;
    auto* edit = new QLineEdit;
    edit->setReadOnly(true);
    edit->setMinimumWidth(96);
    channels_[static_cast<std::size_t>(i)] = radio;
    values_[static_cast<std::size_t>(i)] = edit;
    // The id is the position within the bank, 0 to 15, not the board's channel number: with bank 1
    // selected, id 2 is captioned Ch:18.
    channelGroup->addButton(radio, i);
    // Two columns of eight, each a radio and its field: i = 10 goes to row 2, with the radio in
    // grid column 2 and the field in 3.
    grid->addWidget(radio, i % 8, (i / 8) * 2);
    grid->addWidget(edit, i % 8, (i / 8) * 2 + 1);
  }
  channels_[0]->setChecked(true);
  // idClicked fires on clicks but not on setChecked, so setting the initial buttons from code
  // doesn't reach the model.
  connect(channelGroup, &QButtonGroup::idClicked, this, [this](int id) {
    model_.SelectChannel(id);
    model_.Display();
    Refresh();
  });
  middle->addLayout(grid);

  auto* options = new QVBoxLayout;
  // The button ids 0 and 1 are passed straight to the setter, so the order of a and b must match
  // the values SetRange and SetPolarity take.
  auto radioPair = [&](const char* title, const char* a, const char* b, std::array<QRadioButton*, 2>& buttons,
                       void (Voltmeter::*set)(int)) {
    auto* box = new QGroupBox(title);
    auto* l = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    for (int k = 0; k < 2; ++k) {
      buttons[static_cast<std::size_t>(k)] = new QRadioButton(k == 0 ? a : b);
      group->addButton(buttons[static_cast<std::size_t>(k)], k);
      l->addWidget(buttons[static_cast<std::size_t>(k)]);
    }
    // Captures the setter by value because the handler outlives this call; a reference to the
    // parameter would dangle.
    connect(group, &QButtonGroup::idClicked, this, [this, set](int id) {
      (model_.*set)(id);
      model_.Display();
      Refresh();
    });
    options->addWidget(box);
  };
  radioPair("Range", "5V Range", "10V Range", range_, &Voltmeter::SetRange);
  radioPair("Polarity", "Unipolar", "Bipolar", polarity_, &Voltmeter::SetPolarity);
  range_[static_cast<std::size_t>(model_.Range())]->setChecked(true);
  polarity_[static_cast<std::size_t>(model_.Polarity())]->setChecked(true);

  freeze_ = new QCheckBox("Freeze");
  // The model flips its flag instead of taking the box's state; the two agree because both start
  // off and each toggle flips once.
  connect(freeze_, &QCheckBox::toggled, this, [this] { model_.ToggleFreeze(); });
  options->addWidget(freeze_);
  raw_ = new QCheckBox("Show raw data");
  connect(raw_, &QCheckBox::toggled, this, [this] {
    model_.ToggleRaw();
    model_.Display();
    Refresh();
  });
  options->addWidget(raw_);

  bank_ = new QSpinBox;
  bank_->setDisplayIntegerBase(10);
  bankText_ = new QLabel;
  connect(bank_, &QSpinBox::valueChanged, this, [this](int bank) {
    model_.SetBank(bank);
    Refresh();
  });
  options->addWidget(bank_);
  options->addWidget(bankText_);
  options->addStretch();
  middle->addLayout(options);
  top->addLayout(middle);

  auto* hint = new QLabel("Click on channel field to\n swith between channels");
  top->addWidget(hint);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton("OK");
  auto* about = new QPushButton("About ");
  update_ = new QPushButton("Update");
  buttons->addWidget(ok);
  buttons->addWidget(about);
  buttons->addWidget(update_);
  top->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(about, &QPushButton::clicked, this, [this] { CTensixAboutDlg(this).exec(); });
  systemMenu_ = new QMenu(this);
  systemMenu_->addAction("Mi&nimize", this, &QWidget::showMinimized);
  systemMenu_->addAction("&Close", this, &QDialog::reject);
  systemMenu_->addSeparator();
  QAction* aboutItem = systemMenu_->addAction("&About tensix...");
  aboutItem->setData(kAboutCommand);
  connect(aboutItem, &QAction::triggered, this, [this] { (void)OnSysCommand(kAboutCommand); });
  auto* menuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
  connect(menuKey, &QShortcut::activated, this, [this] { systemMenu_->popup(mapToGlobal(QPoint(0, 0))); });
  connect(update_, &QPushButton::clicked, this, [this] {
    model_.Update();
    Refresh();
  });

  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &CTensixDlg::OnTimer);
  // Comes after the layouts are in place, so the spin box already has the dialog as parent and
  // showing it can't open a separate window.
  if (model_.Start()) {
    bank_->setVisible(model_.BankControlShown());
    // Banks count from 0, so a 64-channel board with four banks gets 0 to 3.
    bank_->setRange(0, model_.Banks() - 1);
    bank_->setValue(0);
    timer_->start(kTimerMs);
  } else {
    bank_->setVisible(false);
  }
  // Needed after a failed start too, since the board label then says that no analog input board
  // was found.
  Refresh();
}

// Covers a dialog destroyed without being closed. After a normal close this is the second Stop, so
// Stop must tolerate being repeated.
CTensixDlg::~CTensixDlg() { model_.Stop(); }

bool CTensixDlg::TimerRunning() const { return timer_->isActive(); }

// Commands 16 to 31 open the about box: 17 & ~0xF is 16, while 32 stays 32 and returns false. The
// call returns only once the box is closed, but its event loop keeps the timer ticking meanwhile.
bool CTensixDlg::OnSysCommand(int command) {
  // The low four bits of a system command are the system's own.
  if ((command & ~0xF) != kAboutCommand) return false;
  CTensixAboutDlg(this).exec();
  return true;
}

void CTensixDlg::contextMenuEvent(QContextMenuEvent* event) { systemMenu_->popup(event->globalPos()); }

void CTensixDlg::OnTimer() {
  model_.Tick();
  Refresh();
}

// Accept and reject both end here, so OK, Escape and the menu's Close release the board alike. The
// timer stops first so that no tick reads after the release.
void CTensixDlg::done(int result) {
  timer_->stop();
  model_.Stop();
  QDialog::done(result);
}

void CTensixDlg::Refresh() {
  // A read error takes the place of the board text until a later reading clears it.
  boardText_->setText(QString::fromStdString(model_.ReadError().empty() ? model_.BoardText() : model_.ReadError()));
  bankText_->setText(QString::fromStdString(model_.BankText()));
  for (int i = 0; i < kChannels; ++i) {
    channels_[static_cast<std::size_t>(i)]->setText(QString::fromStdString(model_.ChannelCaption(i)));
    channels_[static_cast<std::size_t>(i)]->setEnabled(model_.ChannelExists(i));
    values_[static_cast<std::size_t>(i)]->setText(QString::fromStdString(model_.ValueText(i)));
  }
  meter_->update();
}

}  // namespace tensix
