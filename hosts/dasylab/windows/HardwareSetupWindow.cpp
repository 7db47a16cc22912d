/*
 * Builds the two setup dialogs in code and carries values between their widgets and the form
 * object the caller passes in. The hardware dialog redraws itself from its form whenever it is
 * shown, and hands its widgets' state back when OK is pressed or another adapter is picked.
 * Closing it any other way has the form restore itself and redraws from that. The counter dialog
 * reads its form once, at construction, and writes it only on OK. Both end with result 1 for OK
 * and 2 for everything else.
 */
#include "HardwareSetupWindow.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace dlcorvane {

namespace {

QString Text(const std::string& s) { return QString::fromUtf8(s.c_str()); }

// Returns the row without a parent, so the caller must add it to a layout; the buttons come back
// through the reference parameters. Both clicks go through the virtual done(), which is where each
// dialog stores or restores its values.
QHBoxLayout* Buttons(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  ok = new QPushButton("OK", dialog);
  ok->setDefault(true);
  cancel = new QPushButton("Cancel", dialog);
  QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->done(1); });
  QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(2); });
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}

// An index with no button gives null from button() and leaves the selection as it was.
void Check(QButtonGroup* group, int index) {
  if (QAbstractButton* b = group->button(index)) b->setChecked(true);
}

// checkedId() is -1 when nothing is selected; that is read as the first choice, 0.
int Checked(QButtonGroup* group) { return std::max(group->checkedId(), 0); }

// Both scroll bars are off, so rows outside the viewport couldn't be reached; Fill must give the
// list a minimum size that holds them all.
QTreeWidget* InfoList(QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setColumnCount(2);
  list->setHeaderHidden(true);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return list;
}

// Each line as a row (name before the tabs, value after), and the list made large enough to
// show every row whole.
void Fill(QTreeWidget* list, const std::vector<std::string>& lines) {
  list->clear();
  for (const std::string& line : lines) {
    const std::size_t tab = line.find('\t');
    // For "Board Name :", two tabs and a value, tab is 12 and value is 14. Without a tab, value is
    // the line's length and the second column gets an empty text. With nothing but tabs after the
    // name, value is npos, and the check below keeps substr from throwing.
    const std::size_t value = tab == std::string::npos ? line.size() : line.find_first_not_of('\t', tab);
    auto* row = new QTreeWidgetItem(list);
    row->setText(0, Text(line.substr(0, tab)).trimmed());
    if (value != std::string::npos) row->setText(1, Text(line.substr(value)));
  }
  list->resizeColumnToContents(0);
  list->resizeColumnToContents(1);
  const int gap = list->fontMetrics().horizontalAdvance(QLatin1String("    "));
  list->setColumnWidth(0, list->columnWidth(0) + gap);
  const int frame = 2 * list->frameWidth();
  // An empty list still gets the height of one text line. With uniform row heights, the hint for
  // row 0 holds for the others.
  const int rows = std::max(list->topLevelItemCount(), 1);
  const int rowHeight = list->topLevelItemCount() > 0 ? list->sizeHintForRow(0) : list->fontMetrics().height();
  list->setMinimumSize(list->columnWidth(0) + list->columnWidth(1) + frame + gap, rows * rowHeight + frame);
}

}  // namespace

// A button's id is its index in items, and that id is the number stored in the form's choices, so
// reordering captions changes what a stored choice means. Cells fill row by row: with two columns,
// item 3 lands in row 1, column 1. The box has no parent until the caller adds it to a layout.
QWidget* HardwareSetupWindow::Group(const char* caption, const std::vector<std::string>& items, int columns,
                                    QButtonGroup*& group) {
  auto* box = new QGroupBox(caption);
  auto* grid = new QGridLayout(box);
  group = new QButtonGroup(box);
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto* radio = new QRadioButton(Text(items[i]), box);
    group->addButton(radio, static_cast<int>(i));
    grid->addWidget(radio, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
  }
  return box;
}

HardwareSetupWindow::HardwareSetupWindow(THardwareSetup& form, QWidget* parent) : QDialog(parent), form_(form) {
  setWindowTitle("Hardware setup");
  auto* layout = new QVBoxLayout(this);
  pages = new QTabWidget(this);
  layout->addWidget(pages);

  settingsPage_ = new QWidget;
  auto* settings = new QGridLayout(settingsPage_);
  settings->addWidget(Group(" Type ", {"Bipolar", "Unipolar"}, 2, TypesGroup), 0, 0);
  // Fixes how many range buttons exist. ShowRanges later only renames them, so a longer list of
  // captions would not add buttons.
  settings->addWidget(Group(" Range ", THardwareSetup::RangeItems(0), 2, RangesGroup), 0, 1);
  settings->addWidget(Group(" Acquisition start ", {"Continuous", "Internal timebase", "External clock"}, 1,
                            CvStartGroup), 1, 0);
  settings->addWidget(Group(" Channel list start ", {"Continuous", "Internal clock", "External clock"}, 1,
                            ChanStartGroup), 1, 1);
  settings->addWidget(Group(" Mode ", {"Single-Ended", "Differential"}, 2, ModesGroup), 2, 0, 1, 2);
  settings->addWidget(Group(" Start trigger ", {"None", "Rising edge", "Falling edge"}, 1, StartTrgGroup), 3, 0);
  settings->addWidget(Group(" Stop trigger ", {"None", "Rising edge", "Falling edge"}, 1, StopTrgGroup), 3, 1);
  FrameSkipCheck = new QCheckBox("Ignore buffer overflow", settingsPage_);
  RestartCheck = new QCheckBox("Gap-free mode", settingsPage_);
  settings->addWidget(FrameSkipCheck, 4, 0);
  settings->addWidget(RestartCheck, 4, 1);

  auto* boardPage = new QWidget;
  auto* board = new QVBoxLayout(boardPage);
  board->addWidget(new QLabel("Driver information:", boardPage));
  DriverInfo = InfoList(boardPage);
  board->addWidget(DriverInfo);
  board->addWidget(new QLabel("Adapter information:", boardPage));
  AdapterInfoBox = InfoList(boardPage);
  board->addWidget(AdapterInfoBox);
  board->addWidget(new QLabel("Select active adapter:", boardPage));
  AdapterCombo = new QComboBox(boardPage);
  AdapterCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  AdapterCombo->setToolTip("Select one of the installed adapters");
  board->addWidget(AdapterCombo);

  // Board becomes tab 0 and Settings tab 1. addTab also takes over both pages, which were created
  // without a parent.
  pages->addTab(boardPage, "Board");
  pages->addTab(settingsPage_, "Settings");
  layout->addLayout(Buttons(this, okButton, cancelButton));

  Fill(DriverInfo, form_.DriverInfo());
  for (const std::string& item : form_.AdapterItems()) AdapterCombo->addItem(Text(item));
  // The Type group's click and the Mode group's refill the Range captions.
  connect(TypesGroup, &QButtonGroup::idClicked, this, [this](int id) {
    // Stored at once rather than on OK, because RangeItems() takes no argument and has to find the
    // new type in the form.
    form_.choices.type = id;
    ShowRanges();
  });
  connect(ModesGroup, &QButtonGroup::idClicked, this, [this](int) { ShowRanges(); });
  connect(AdapterCombo, &QComboBox::activated, this, [this](int item) {
    // The widgets are read first so that the form holds the current selections when it changes
    // adapter. activated comes from user picks only, so the setCurrentIndex in ShowBoard doesn't
    // start this handler again.
    TakeChoices();
    form_.AdapterComboChange(item);
    ShowBoard();
  });
  ShowBoard();
  ShowChoices();
}

void HardwareSetupWindow::ShowRanges() {
  const std::vector<std::string> items = form_.RangeItems();
  for (std::size_t i = 0; i < items.size(); ++i)
    if (QAbstractButton* b = RangesGroup->button(static_cast<int>(i))) b->setText(Text(items[i]));
}

// Setting a button's state from code doesn't emit idClicked, so the Type handler stays quiet here
// and the range captions need their own refresh at the end.
void HardwareSetupWindow::ShowChoices() {
  const HardwareChoices& c = form_.choices;
  Check(TypesGroup, c.type);
  Check(RangesGroup, c.range);
  Check(CvStartGroup, c.acquisitionStart);
  Check(ChanStartGroup, c.channelListStart);
  Check(ModesGroup, c.mode);
  Check(StartTrgGroup, c.startTrigger);
  Check(StopTrgGroup, c.stopTrigger);
  FrameSkipCheck->setChecked(c.ignoreOverflow);
  RestartCheck->setChecked(c.gapFree);
  ShowRanges();
}

void HardwareSetupWindow::TakeChoices() {
  HardwareChoices& c = form_.choices;
  c.type = Checked(TypesGroup);
  c.range = Checked(RangesGroup);
  c.acquisitionStart = Checked(CvStartGroup);
  c.channelListStart = Checked(ChanStartGroup);
  c.mode = Checked(ModesGroup);
  c.startTrigger = Checked(StartTrgGroup);
  c.stopTrigger = Checked(StopTrgGroup);
  c.ignoreOverflow = FrameSkipCheck->isChecked();
  c.gapFree = RestartCheck->isChecked();
}

// A negative adapter number leaves the combo's selection alone. The Settings tab is hidden rather
// than removed, so its widgets keep their state and the tab indexes don't shift.
void HardwareSetupWindow::ShowBoard() {
  Fill(AdapterInfoBox, form_.AdapterInfo());
  if (form_.Adapter() >= 0) AdapterCombo->setCurrentIndex(form_.Adapter());
  pages->setTabVisible(pages->indexOf(settingsPage_), form_.SettingsVisible());
}

// FormShow runs before the redraw so that the widgets show the form as it stands after that call.
void HardwareSetupWindow::showEvent(QShowEvent* event) {
  form_.FormShow();
  ShowBoard();
  ShowChoices();
  if (form_.SettingsVisible()) pages->setCurrentWidget(settingsPage_);
  QDialog::showEvent(event);
}

// Escape and the window's close button arrive here through reject() with 0, so anything other than
// 1 counts as Cancel and is reported as 2. After the form restores itself the widgets are redrawn,
// so they don't keep the abandoned selections.
void HardwareSetupWindow::done(int result) {
  if (result == 1) {
    TakeChoices();
  } else {
    form_.CancelClose();
    ShowBoard();
    ShowChoices();
  }
  QDialog::done(result == 1 ? 1 : 2);
}

CounterSetupWindow::CounterSetupWindow(TTimerSetup& form, QWidget* parent) : QDialog(parent), form_(form) {
  setWindowTitle("Counter setup");
  auto* layout = new QVBoxLayout(this);
  ExtClock = new QCheckBox(" Use external clocking", this);
  ExtGate = new QCheckBox(" Use external gate", this);
  layout->addWidget(ExtClock);
  layout->addWidget(ExtGate);
  layout->addLayout(Buttons(this, okButton, cancelButton));
  ExtClock->setChecked(form_.externalClock);
  ExtGate->setChecked(form_.externalGate);
}

// The form isn't touched before OK, so Cancel has nothing to undo.
void CounterSetupWindow::done(int result) {
  if (result == 1) {
    form_.externalClock = ExtClock->isChecked();
    form_.externalGate = ExtGate->isChecked();
  }
  QDialog::done(result == 1 ? 1 : 2);
}

}  // namespace dlcorvane
