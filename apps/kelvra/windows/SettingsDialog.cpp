/*
 * Builds the settings window in code and moves values between its widgets and a SettingsModel it
 * holds by reference, so the model must outlive the dialog. The constructor creates both pages,
 * connects the signals and then calls LoadFromModel, which fills the widgets. Most edits stay in
 * the widgets until Ok copies them back and asks the model to accept them. The device number is
 * the exception: a change reaches the model at once, and ShowBoard rereads the board's details.
 * The loading_ flag separates values set by code from values set by the user.
 */
#include "windows/SettingsDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "vcl/Notifier.h"

namespace kelvra {

namespace {

// Builds a titled box with one radio button per item and returns the button group, which the box
// owns. N is deduced from the item array, so a new item needs no change here.
template <std::size_t N>
QButtonGroup* RadioGroup(QWidget* owner, QBoxLayout* into, const char* title, const std::array<const char*, N>& items,
                         const char* name) {
  auto* box = new QGroupBox(title, owner);
  box->setObjectName(name);
  auto* layout = new QVBoxLayout(box);
  auto* group = new QButtonGroup(box);
  for (std::size_t i = 0; i < N; ++i) {
    auto* button = new QRadioButton(QString::fromUtf8(items[i]), box);
    // The id is the item's index, so checkedId() and button(id) work directly with the indices
    // kept in the model. Without an explicit id Qt would hand out negative ones.
    group->addButton(button, static_cast<int>(i));
    layout->addWidget(button);
  }
  layout->addStretch();
  into->addWidget(box);
  return group;
}

// Runs parallel to kInfoNames, to info_ and to the texts array in ShowBoard: entry 2 is "Serial
// number:", shown in lblBrdNum and filled from info.brdNum. A new row has to go into all four at
// the same position.
constexpr const char* kInfoCaptions[] = {"Manufacture date:", "Calibration date:", "Serial number:", "Board type:",
                                         "Analog inputs:",    "Analog outputs:",   "Digital I/O:",   "Counters:",
                                         "AI rate (S/s):",    "AO rate (S/s):",    "Gains:"};
constexpr const char* kInfoNames[] = {"lblMftDate", "lblCaldate", "lblBrdNum", "lblBrdType", "lblAInum", "lblAOnum",
                                      "lnlDIOnum",  "lblUCTnum",  "lblAIrate", "lblAOrate",  "lblGains"};

}  // namespace

SettingsDialog::SettingsDialog(SettingsModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setWindowTitle(SettingsModel::kCaption);
  setObjectName("frmSettings");
  auto* layout = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  layout->addWidget(pages_);

  // "Board"
  auto* board = new QWidget(pages_);
  auto* boardLayout = new QVBoxLayout(board);
  auto* top = new QFormLayout;
  edtDevNum_ = new QSpinBox(board);
  edtDevNum_->setObjectName("edtDevNum");
  // Setting the range lifts the spin box from its initial 0 to 1. No handler is connected yet, so
  // the model does not see that change.
  edtDevNum_->setRange(1, kMaxBoard);
  edtDevNum_->setToolTip("Number of device at bus specified (beginning from 1)");
  top->addRow("Device number", edtDevNum_);
  top->addRow(new QLabel("Bus type      PCI", board));
  boardLayout->addLayout(top);
  auto* information = new QGroupBox(" Device information ", board);
  auto* form = new QFormLayout(information);
  for (std::size_t i = 0; i < info_.size(); ++i) {
    info_[i] = new QLabel("...", information);
    info_[i]->setObjectName(kInfoNames[i]);
    form->addRow(kInfoCaptions[i], info_[i]);
  }
  boardLayout->addWidget(information);
  pages_->addTab(board, "Board");

  // "Acquisition"
  auto* acquisition = new QWidget(pages_);
  auto* acquisitionLayout = new QVBoxLayout(acquisition);
  auto* resolutionRow = new QHBoxLayout;
  resolutionRow->addWidget(new QLabel("Resolution", acquisition));
  cbxResolution_ = new QComboBox(acquisition);
  cbxResolution_->setObjectName("cbxResolution");
  // The item order matters, because the model stores the resolution as the index in this list.
  for (const char* item : kResolutionItems) cbxResolution_->addItem(item);
  resolutionRow->addWidget(cbxResolution_);
  resolutionRow->addStretch();
  acquisitionLayout->addLayout(resolutionRow);

  auto* logBox = new QGroupBox(" Log file settings ", acquisition);
  auto* logLayout = new QVBoxLayout(logBox);
  auto* nameRow = new QHBoxLayout;
  edtLogName_ = new QLineEdit(logBox);
  edtLogName_->setObjectName("edtLogName");
  auto* browse = new QPushButton("...", logBox);
  browse->setFixedWidth(32);
  nameRow->addWidget(edtLogName_);
  nameRow->addWidget(browse);
  logLayout->addLayout(nameRow);
  auto* logRow = new QHBoxLayout;
  rbxLogChannels_ = RadioGroup(logBox, logRow, "", SettingsModel::kLogItems, "rbxLogChannels");
  auto* checks = new QVBoxLayout;
  cbxIncludeHeader_ = new QCheckBox("Include header information ", logBox);
  cbxAppendExist_ = new QCheckBox("Append exist file", logBox);
  checks->addWidget(cbxIncludeHeader_);
  checks->addWidget(cbxAppendExist_);
  checks->addStretch();
  logRow->addLayout(checks);
  logLayout->addLayout(logRow);
  acquisitionLayout->addWidget(logBox);

  auto* groups = new QHBoxLayout;
  rbxCoupleType_ = RadioGroup(acquisition, groups, " Couple type for all channels ", SettingsModel::kTypeItems,
                              "rbxCoupleType");
  rbxCoupleMode_ = RadioGroup(acquisition, groups, " Measurement mode ", SettingsModel::kModeItems, "rbxCoupleMode");
  rbxCoupleRange_ = RadioGroup(acquisition, groups, " Input range ", SettingsModel::kRangeItems, "rbxCoupleRange");
  acquisitionLayout->addLayout(groups);
  pages_->addTab(acquisition, "Acquisition");

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ok_ = new QPushButton("OK", this);
  auto* cancel = new QPushButton("Cancel", this);
  auto* help = new QPushButton("&Help", this);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  layout->addLayout(buttons);

  // Written to the model immediately, since the information labels must describe the newly chosen
  // board. Ok therefore does not copy the device number, and Cancel does not put the old one back.
  // During LoadFromModel the handler returns early, so loading never writes to the model.
  connect(edtDevNum_, &QSpinBox::valueChanged, this, [this](int board) {
    if (loading_) return;
    model_.SetBoardNumber(board);
    ShowBoard();
  });
  connect(browse, &QPushButton::clicked, this, [this] { ChooseLogName(); });
  connect(ok_, &QPushButton::clicked, this, [this] { Ok(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this,
          [] { vcl::ShowMessage(vcl::MessageKind::Information, "Help", SettingsModel::kHelp); });
  LoadFromModel();
}

// Can be called again before each showing; it overwrites edits that were not confirmed with OK.
void SettingsDialog::LoadFromModel() {
  loading_ = true;
  edtDevNum_->setValue(model_.BoardNumber());
  cbxResolution_->setCurrentIndex(model_.global.resolution);
  edtLogName_->setText(QString::fromStdString(model_.global.logName));
  cbxIncludeHeader_->setChecked(model_.global.includeHeader);
  cbxAppendExist_->setChecked(model_.global.appendExist);
  // button() returns null for an id without a button, so each of these four model indices must lie
  // within its item list.
  rbxLogChannels_->button(model_.logChannels)->setChecked(true);
  rbxCoupleType_->button(model_.coupleType)->setChecked(true);
  rbxCoupleMode_->button(model_.coupleMode)->setChecked(true);
  rbxCoupleRange_->button(model_.coupleRange)->setChecked(true);
  loading_ = false;
  // Called explicitly because the spin box handler was muted while loading_ was set.
  ShowBoard();
}

// The pointers refer to members of the local info, which lives until the loop has copied every
// text into its label.
void SettingsDialog::ShowBoard() {
  const SettingsModel::InfoLabels info = model_.Info();
  const std::string* texts[] = {&info.mftDate, &info.calDate, &info.brdNum, &info.brdType, &info.aiNum, &info.aoNum,
                                &info.dioNum,  &info.uctNum,  &info.aiRate, &info.aoRate,  &info.gains};
  for (std::size_t i = 0; i < info_.size(); ++i) info_[i]->setText(QString::fromStdString(*texts[i]));
}

// Copies the widgets into the model first and validates afterwards, so a refused OK leaves the new
// values in the model and the dialog open. LoadFromModel has checked a button in each group, and
// an exclusive group cannot be emptied by clicking, so checkedId() does not return -1 here.
void SettingsDialog::Ok() {
  model_.global.resolution = cbxResolution_->currentIndex();
  model_.global.logName = edtLogName_->text().toStdString();
  model_.global.includeHeader = cbxIncludeHeader_->isChecked();
  model_.global.appendExist = cbxAppendExist_->isChecked();
  model_.logChannels = rbxLogChannels_->checkedId();
  model_.coupleType = rbxCoupleType_->checkedId();
  model_.coupleMode = rbxCoupleMode_->checkedId();
  model_.coupleRange = rbxCoupleRange_->checkedId();
  // Index 0 is the "Board" page, the first tab added; the model is told whether OK was pressed
  // there. Adding a tab before it would change this argument.
  if (model_.Ok(pages_->currentIndex() == 0)) accept();
}

// Changes only the line edit; the model receives the name when Ok runs.
void SettingsDialog::ChooseLogName() {
  QFileDialog dialog(this, "Select log file for save acquisition results", edtLogName_->text(),
                     "All files (*.*);;Log files (*.log);;Text files (*.txt)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // A name typed without an extension gets this one: "run1" becomes "run1.log".
  dialog.setDefaultSuffix("log");
  // The proposed file name is the same each time, whatever the line edit holds.
  dialog.selectFile("tcouple.log");
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    edtLogName_->setText(dialog.selectedFiles().front());
}

}  // namespace kelvra
