/*
 * Builds the wizard's main window and mirrors the Wizard model in it. User input is passed to the
 * model, and Refresh copies the model's state back into the board list, the report, the startup
 * page and the hidden page. The edits, buttons and radio groups are indexed by port or DAC number,
 * which the handlers capture when they are made. Start must succeed before there is a board to
 * show, and closing the window closes the model's board.
 */
#include "WizardWindow.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ValueDialogWindows.h"

namespace initvals {
namespace {

constexpr int kDacsPerTab = 32;
constexpr int kHexLength = 4;
// The order matters: an item's position is its button id, which is cast directly to ResetMode and
// back.
constexpr const char* kResetItems[] = {"User", "0h0000", "0h8000", "0hFFFF"};

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Four digits are enough for one 16-bit EEPROM word, the unit in which port and DAC values are
// stored.
QLineEdit* HexEdit(QWidget* parent, const QString& name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setMaxLength(kHexLength);
  edit->setFixedWidth(56);
  return edit;
}

}  // namespace

// Leaves an edit alone if it already shows the text, which keeps the cursor in place while the
// user types. For "a5a5" the model returns the same text and nothing happens; for "12G" it returns
// "0", which replaces the typed text with signals blocked.
void ShowInEdit(QLineEdit* edit, const std::string& text) {
  if (edit->text().toStdString() == text) return;
  const QSignalBlocker quiet(edit);
  edit->setText(Q(text));
}

WizardWindow::WizardWindow(Wizard& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("frmMain");
  setWindowTitle(kTitle);
  auto* layout = new QVBoxLayout(this);
  book_ = new QTabWidget(this);
  book_->addTab(MakeInformationPage(), "Adapter information");
  book_->addTab(MakeStartupPage(), "Startup State Configuration");
  layout->addWidget(book_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* close = new QPushButton("&Close", this);
  close->setObjectName("btnClose");
  auto* help = new QPushButton("&Help", this);
  help->setObjectName("btnHelp");
  buttons->addWidget(close);
  buttons->addWidget(help);
  layout->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  connect(help, &QPushButton::clicked, this, [this] { model_.Help(); });
  // Made once, after the window, and reused.
  portDialog_ = new SetStateDialog(this);
  dacDialog_ = new SetDacDialog(this);
}

WizardWindow::~WizardWindow() = default;

QWidget* WizardWindow::MakeInformationPage() {
  auto* page = new QWidget(book_);
  auto* layout = new QVBoxLayout(page);
  boards_ = new QComboBox(page);
  boards_->setObjectName("cmbBoards");
  layout->addWidget(boards_);
  memo_ = new QPlainTextEdit(page);
  memo_->setObjectName("memInfo");
  memo_->setReadOnly(true);
  memo_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  memo_->setStyleSheet("QPlainTextEdit { color: black; background: lime; }");
  // The report separates labels and values with tabs, so a stop is set to eight characters. The
  // width comes from the fixed font, which has to be set first.
  memo_->setTabStopDistance(memo_->fontMetrics().horizontalAdvance(' ') * 8);
  memo_->setMinimumSize(560, 360);
  // A report of aligned columns: a long line ("Channels :" of a multifunction board) scrolls
  // sideways rather than breaking under its own label.
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  layout->addWidget(memo_);
  // activated is sent only for a choice made by the user, so filling the list in Refresh does not
  // select a board. The row is the board number, as boards in use keep their row.
  connect(boards_, &QComboBox::activated, this, [this](int index) { Run([&] { model_.SelectBoard(index); }); });
  return page;
}

QWidget* WizardWindow::MakeStartupPage() {
  auto* page = new QWidget(book_);
  auto* layout = new QVBoxLayout(page);
  auto* header = new QGridLayout;
  const auto readOnly = [&](const char* name, const char* caption, int column) {
    auto* edit = new QLineEdit(page);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    header->addWidget(new QLabel(caption, page), 0, column);
    header->addWidget(edit, 1, column);
    return edit;
  };
  serial_ = readOnly("edtSerialnumber", "Serial number", 0);
  manufactured_ = readOnly("edtManufactureDate", "Manufacture date", 1);
  calibrated_ = readOnly("edtCalibrationDate", "Calibration date", 2);
  layout->addLayout(header);
  // Both panels are built whatever the board; RefreshStartupPage decides which of them is visible
  // each time a board is shown.
  pnlDio_ = MakeDioPanel();
  pnlAo_ = MakeAoPanel();
  layout->addWidget(pnlDio_);
  layout->addWidget(pnlAo_);
  resetControls_ = MakeResetControls();
  layout->addWidget(resetControls_);
  layout->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  read_ = new QPushButton("&Read", page);
  read_->setObjectName("btnRead");
  write_ = new QPushButton("&Write", page);
  write_->setObjectName("btnWrite");
  buttons->addWidget(read_);
  buttons->addWidget(write_);
  layout->addLayout(buttons);
  connect(read_, &QPushButton::clicked, this, [this] { Run([&] { model_.ReadImage(); }); });
  // Write returns false when the user answers No, which needs no further action here.
  connect(write_, &QPushButton::clicked, this, [this] { Run([&] { (void)model_.Write(); }); });
  return page;
}

QWidget* WizardWindow::MakeDioPanel() {
  auto* panel = new QWidget(this);
  panel->setObjectName("pnlDIO");
  auto* grid = new QGridLayout(panel);
  for (int p = 0; p < kPorts; ++p) {
    auto* group = new QGroupBox(QString("Port %1").arg(p), panel);
    group->setObjectName(QString("rgrpDir%1").arg(p));
    auto* radios = new QHBoxLayout(group);
    directions_[static_cast<std::size_t>(p)] = new QButtonGroup(group);
    // The ids 0 for output and 1 for input are relied on by the click handler and by Direction.
    for (const auto& [item, caption] : {std::pair{0, "Output"}, std::pair{1, "Input"}}) {
      auto* radio = new QRadioButton(caption, group);
      radios->addWidget(radio);
      directions_[static_cast<std::size_t>(p)]->addButton(radio, item);
    }
    connect(directions_[static_cast<std::size_t>(p)], &QButtonGroup::idClicked, this,
            [this, p](int item) { model_.SetPortInput(p, item == 1); });
    portEdits_[static_cast<std::size_t>(p)] = HexEdit(panel, QString("edtVal%1").arg(p));
    portButtons_[static_cast<std::size_t>(p)] = new QPushButton(QString("Port %1 Value").arg(p), panel);
    portButtons_[static_cast<std::size_t>(p)]->setObjectName(QString("btnSet%1").arg(p));
    // Four ports to a column block, each block three grid columns wide for direction, edit and
    // button. Port 5 gets row 1 and columns 3 to 5.
    const int row = p % 4, column = (p / 4) * 3;
    grid->addWidget(group, row, column);
    grid->addWidget(portEdits_[static_cast<std::size_t>(p)], row, column + 1);
    grid->addWidget(portButtons_[static_cast<std::size_t>(p)], row, column + 2);
    connect(portEdits_[static_cast<std::size_t>(p)], &QLineEdit::textEdited, this, [this, p](const QString& text) {
      // The model may answer with a different text than the one typed, so its answer is put back
      // into the edit.
      ShowInEdit(PortEdit(p), model_.SetPortText(p, text.toStdString()));
    });
    connect(portButtons_[static_cast<std::size_t>(p)], &QPushButton::clicked, this, [this, p] {
      // The model turns the edit's text into a number and back, and calls the dialog in between
      // only to let the user change that number.
      Run([&] { model_.EditPort(p, [this](int port, std::uint32_t& value) { return portDialog_->EditPortValue(port, value); }); });
    });
  }
  return panel;
}

// Makes the button and edit pairs for DACs first to first + count - 1. They are appended to the
// shared lists, so the grids must be made in ascending order from DAC 0 for a list index to equal
// the DAC number.
QWidget* WizardWindow::MakeDacGrid(int first, int count) {
  auto* grid = new QWidget(this);
  auto* layout = new QGridLayout(grid);
  constexpr int kRows = 8;
  for (int d = first; d < first + count; ++d) {
    auto* button = new QPushButton(QString("DAC%1").arg(d), grid);
    button->setObjectName(QString("btnDAC%1").arg(d));
    auto* edit = HexEdit(grid, QString("edtDAC%1").arg(d));
    // The position counts from the grid's own start, eight rows to a column pair. On a grid
    // starting at 32, DAC 41 has i = 9 and gets row 1, columns 2 and 3.
    const int i = d - first;
    layout->addWidget(button, i % kRows, (i / kRows) * 2);
    layout->addWidget(edit, i % kRows, (i / kRows) * 2 + 1);
    dacButtons_.push_back(button);
    dacEdits_.push_back(edit);
    connect(edit, &QLineEdit::textEdited, this, [this, d](const QString& text) {
      ShowInEdit(DacEdit(d), model_.SetDacText(d, text.toStdString()));
    });
    connect(button, &QPushButton::clicked, this, [this, d] {
      Run([&] { model_.EditDac(d, [this](int dac, std::uint32_t& code) { return dacDialog_->EditDacValue(dac, code); }); });
    });
  }
  return grid;
}

// Up to 32 DACs fit on one plain grid, and aoTabs_ is then left unset, which RefreshStartupPage
// checks. With 64 there are two tabs, "Channels 0-31" and "Channels 32-63".
QWidget* WizardWindow::MakeAoPanel() {
  const int dacs = model_.layout().dacEdits;
  if (dacs <= kDacsPerTab) {
    QWidget* panel = MakeDacGrid(0, dacs);
    panel->setObjectName("pnlAO");
    return panel;
  }
  auto* panel = new QWidget(this);
  panel->setObjectName("pnlAO");
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  aoTabs_ = new QTabWidget(panel);
  aoTabs_->setObjectName("pcAOSettings");
  // Each tab takes a full 32 DACs, so the layout's count has to be a multiple of 32.
  for (int first = 0; first < dacs; first += kDacsPerTab)
    aoTabs_->addTab(MakeDacGrid(first, kDacsPerTab), QString("Channels %1-%2").arg(first).arg(first + kDacsPerTab - 1));
  layout->addWidget(aoTabs_);
  return panel;
}

QGroupBox* WizardWindow::MakeResetControls() {
  auto* group = new QGroupBox(this);
  auto* layout = new QHBoxLayout(group);
  auto* label = new QLabel("User value", group);
  label->setObjectName("lblUserValue");
  userValue_ = HexEdit(group, "edtUserValue");
  reset_ = new QPushButton("Reset", group);
  reset_->setObjectName("btnReset");
  auto* modes = new QGroupBox("Reset mode", group);
  modes->setObjectName("rgrpResetMode");
  auto* radios = new QHBoxLayout(modes);
  resetMode_ = new QButtonGroup(modes);
  for (int i = 0; i < 4; ++i) {
    auto* radio = new QRadioButton(kResetItems[i], modes);
    radios->addWidget(radio);
    resetMode_->addButton(radio, i);
  }
  layout->addWidget(label);
  layout->addWidget(userValue_);
  layout->addWidget(modes);
  layout->addWidget(reset_);
  layout->addStretch();
  connect(userValue_, &QLineEdit::textEdited, this,
          [this](const QString& text) { ShowInEdit(userValue_, model_.SetUserValue(text.toStdString())); });
  // The button ids are the positions in kResetItems, so the clicked id converts directly to the
  // mode.
  connect(resetMode_, &QButtonGroup::idClicked, this, [this](int mode) { model_.SetResetMode(static_cast<ResetMode>(mode)); });
  connect(reset_, &QPushButton::clicked, this, [this] { Run([&] { model_.ResetDacs(); }); });
  return group;
}

QRadioButton* WizardWindow::Direction(int port, bool input) const {
  // The cast holds because MakeDioPanel puts only radio buttons into these groups.
  return static_cast<QRadioButton*>(directions_[static_cast<std::size_t>(port)]->button(input ? 1 : 0));
}

void WizardWindow::SetHiddenPage(HiddenPage* page, const QString& caption) {
  hidden_ = page;
  const int index = book_->addTab(page, caption);
  // The tab's visibility is read once, here, so the model's switch has to be set before this call.
  book_->setTabVisible(index, model_.HiddenPage());
}

bool WizardWindow::Start() {
  // On false nothing has been filled in, and the caller must not show the window.
  if (!model_.Start()) return false;
  Refresh();
  return true;
}

void WizardWindow::Refresh() {
  {
    // Clearing and refilling changes the current index several times; the list's signals are
    // blocked until the selected row is set again.
    const QSignalBlocker quiet(boards_);
    boards_->clear();
    for (const std::string& entry : model_.Entries()) boards_->addItem(Q(entry));
    boards_->setCurrentIndex(model_.Selected());
  }
  QString info;
  for (const std::string& line : model_.Info()) {
    QString text = Q(line);
    // A line ending in "\r\n" keeps one newline and gets another below, which gives the empty line
    // between blocks.
    text.replace("\r\n", "\n");
    info += text + "\n";
  }
  memo_->setPlainText(info);
  RefreshStartupPage();
  // The page is refreshed even while its tab is hidden, so it does not depend on the tab's
  // visibility.
  if (hidden_ != nullptr) hidden_->Refresh();
}

void WizardWindow::RefreshStartupPage() {
  const StartupPage& page = model_.Page();
  pnlDio_->setVisible(page.panel == Panel::Dio);
  pnlAo_->setVisible(page.panel == Panel::Ao);
  resetControls_->setVisible(page.resetShown);
  write_->setEnabled(page.writeEnabled);
  for (int p = 0; p < kPorts; ++p) {
    const auto i = static_cast<std::size_t>(p);
    const bool enabled = page.portEnabled[i];
    // The radios' parent is the port's group box; disabling it greys the title along with both
    // choices.
    for (QAbstractButton* radio : directions_[i]->buttons()) radio->parentWidget()->setEnabled(enabled);
    // The group is exclusive, so checking one direction unchecks the other.
    Direction(p, page.portInput[i])->setChecked(true);
    portEdits_[i]->setEnabled(enabled);
    portButtons_[i]->setEnabled(enabled);
    ShowInEdit(portEdits_[i], page.portText[i]);
  }
  // The number of edits depends on the layout, so the loop runs over the widgets made and takes
  // the page's entries with the same index.
  for (std::size_t d = 0; d < dacEdits_.size(); ++d) {
    dacEdits_[d]->setEnabled(page.dacEnabled[d]);
    dacButtons_[d]->setEnabled(page.dacEnabled[d]);
    ShowInEdit(dacEdits_[d], page.dacText[d]);
  }
  if (aoTabs_ != nullptr) {
    // The first tab stays visible for each board; the further ones appear only if the board's DACs
    // need more than one.
    for (int t = 1; t < aoTabs_->count(); ++t) aoTabs_->setTabVisible(t, page.dacTabs > 1);
    // Goes back to the first tab, since the one last used may just have been hidden.
    if (page.dacTabs == 1) aoTabs_->setCurrentIndex(0);
  }
  ShowInEdit(userValue_, page.userValue);
  resetMode_->button(static_cast<int>(page.resetMode))->setChecked(true);
  ShowInEdit(serial_, page.serial);
  ShowInEdit(manufactured_, page.manufactureDate);
  ShowInEdit(calibrated_, page.calibrationDate);
}

void WizardWindow::closeEvent(QCloseEvent* event) {
  // The Close button ends up here too, through QWidget::close, so the board's reservation is
  // released whichever way the window is closed.
  model_.Close();
  event->accept();
}

}  // namespace initvals
