/*
 * Builds the service page's edits and keeps them in step with the model, which holds all the
 * values. Typing goes to the model at once, and what the model makes of it comes back into the
 * same edit or the label beside it. Read and Write run through the window, whose refresh then
 * brings the model's values back into the controls. The page itself does no parsing or storing.
 */
#include "ServicePageWindow.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace initvals_v1 {
namespace {

// The constructor turns each table position into an enumerator, so names and captions must stay in
// the order of HexField and TextField.
constexpr const char* kHexNames[kHexFields] = {"edtADCFifoSize", "edtCLFifoSize", "edtFirstUseDate", "edtRevision",
                                               "edtFWModeSelect"};
constexpr const char* kHexCaptions[kHexFields] = {"ADC/DAC FIFO Size Byte", "CL FIFO Size Byte", "First Use Date",
                                                  "Revision", "FW Mode Select"};
constexpr const char* kTextNames[kTextFields] = {"edtSerNum", "edtManDate", "edtCalDate"};
constexpr const char* kTextCaptions[kTextFields] = {"Serial Number", "Manufacture Date", "Calibration Date"};
constexpr const char* kLabelNames[kTextFields] = {"lblSerialNumber", "lblManufactureDate", "lblCalibrationDate"};

}  // namespace

ServicePageWindow::ServicePageWindow(initvals::WizardWindow& window, OlderWizard& model)
    : HiddenPage(&window), model_(model) {
  setObjectName("tshCalibrationArea");
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  for (int f = 0; f < kHexFields; ++f) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(kHexNames[f]);
    edit->setMaxLength(MaxLength(static_cast<HexField>(f)));
    edit->setFixedWidth(96);
    hex_[static_cast<std::size_t>(f)] = edit;
    grid->addWidget(new QLabel(kHexCaptions[f], this), f, 0);
    grid->addWidget(edit, f, 1);
    // textEdited is raised for typing and not for setText, so Refresh does not feed its own values
    // back into the model. The model may return another text, as "12Z" in the revision becomes
    // "00000000", and the edit must show it.
    connect(edit, &QLineEdit::textEdited, this, [this, f, edit](const QString& text) {
      initvals::ShowInEdit(edit, model_.SetServiceHex(static_cast<HexField>(f), text.toStdString()));
    });
  }
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  for (int f = 0; f < kTextFields; ++f) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(kTextNames[f]);
    edit->setMaxLength(MaxLength(static_cast<TextField>(f)));
    auto* label = new QLabel(this);
    label->setObjectName(kLabelNames[f]);
    label->setFont(fixed);
    text_[static_cast<std::size_t>(f)] = edit;
    labels_[static_cast<std::size_t>(f)] = label;
    const int row = kHexFields + f;
    grid->addWidget(new QLabel(kTextCaptions[f], this), row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(label, row, 2);
    connect(edit, &QLineEdit::textEdited, this, [this, f, label](const QString& text) {
      // Latin-1 gives one byte per character, which the label's byte count relies on; in UTF-8 an
      // accented letter would take two of the stored places.
      model_.SetServiceText(static_cast<TextField>(f), text.toLatin1().toStdString());
      // Typing does not pass through Run, so no refresh follows and the label has to be set here.
      label->setText(QString::fromStdString(model_.Service().label[static_cast<std::size_t>(f)]));
    });
  }
  layout->addLayout(grid);
  layout->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* read = new QPushButton("&Read", this);
  read->setObjectName("btnCalRead");
  auto* write = new QPushButton("&Write", this);
  write->setObjectName("btnCalWrite");
  buttons->addWidget(read);
  buttons->addWidget(write);
  layout->addLayout(buttons);
  // The captured reference is to the window itself, not to the constructor's parameter, and the
  // window is the page's parent. Run refreshes after the handler, so values just read appear
  // without a further call.
  connect(read, &QPushButton::clicked, this, [&window, this] { window.Run([&] { model_.ReadImage(); }); });
  connect(write, &QPushButton::clicked, this, [&window, this] { window.Run([&] { (void)model_.Write(); }); });
}

void ServicePageWindow::Refresh() {
  const ServicePage& page = model_.Service();
  for (std::size_t f = 0; f < kHexFields; ++f) initvals::ShowInEdit(hex_[f], page.hex[f]);
  for (std::size_t f = 0; f < kTextFields; ++f) {
    initvals::ShowInEdit(text_[f], page.text[f]);
    // The label is taken from the model and not made from the text, so a serial number read with
    // zero bytes at its end still shows them.
    labels_[f]->setText(QString::fromStdString(page.label[f]));
  }
}

}  // namespace initvals_v1
