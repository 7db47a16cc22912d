/*
 * Shows a 16-bit value as a row of check boxes with its hexadecimal text, in two modal dialogs on
 * a common base. In one the boxes are the input, in the other a voltage is and the boxes only
 * display. Input goes to the dialog's model first and ShowBits then draws the model's state, so
 * the widgets hold no value of their own. The caller's value is changed only when the dialog is
 * accepted.
 */
#include "ValueDialogWindows.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace initvals {
namespace {

bool Labelled(int bit) { return bit % 4 == 0 || bit % 4 == 3; }  // 0, 3, 4, 7, 8, 11, 12, 15

}  // namespace

// Cancel is connected here but OK is left to the derived dialogs, because one of them has to check
// its input before closing.
BitsDialog::BitsDialog(QWidget* parent, const char* objectName, const char* caption, bool boxesEnabled) : QDialog(parent) {
  setObjectName(objectName);
  setWindowTitle(caption);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  for (int bit = kValueBits - 1; bit >= 0; --bit) {
    // The highest bit comes first, as in a written binary number: bit 15 is in column 0 and bit 0
    // in column 15.
    const int column = kValueBits - 1 - bit;
    if (Labelled(bit)) grid->addWidget(new QLabel(QString::number(bit), this), 0, column, Qt::AlignCenter);
    auto* box = new QCheckBox(this);
    box->setObjectName(QString("cbx%1").arg(bit));
    box->setEnabled(boxesEnabled);
    boxes_[static_cast<std::size_t>(bit)] = box;
    grid->addWidget(box, 1, column, Qt::AlignCenter);
  }
  auto* hexRow = new QHBoxLayout;
  hexRow->addWidget(new QLabel("Hex Value", this));
  hex_ = new QLabel("0000", this);
  hex_->setObjectName("lblHexValue");
  QFont bold = hex_->font();
  bold.setBold(true);
  hex_->setFont(bold);
  hexRow->addWidget(hex_);
  hexRow->addStretch();
  layout->addLayout(hexRow);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ok_ = new QPushButton("&Ok", this);
  ok_->setDefault(true);
  cancel_ = new QPushButton("&Cancel", this);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void BitsDialog::AddRow(QWidget* row) {
  // The cast relies on the constructor's QVBoxLayout. The buttons are its last item, so inserting
  // at count() - 1 puts the row just above them.
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  layout->insertWidget(layout->count() - 1, row);
}

void BitsDialog::ShowBits(const BitsModel& model) {
  // setChecked does not emit clicked, so showing the bits does not run BoxClicked again.
  for (int bit = 0; bit < kValueBits; ++bit) boxes_[static_cast<std::size_t>(bit)]->setChecked(model.Checked(bit));
  hex_->setText(QString::fromStdString(model.HexValue()));
}

SetStateDialog::SetStateDialog(QWidget* parent) : BitsDialog(parent, "frmSetState", PortDialogModel::kCaption, true) {
  auto* note = new QLabel(PortDialogModel::kNote, this);
  AddRow(note);
  for (QCheckBox* box : boxes_) connect(box, &QCheckBox::clicked, this, [this] { BoxClicked(); });
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

void SetStateDialog::BoxClicked() {
  // All boxes are read anew on each click, so the model takes the complete value and not a single
  // changed bit.
  std::array<bool, kValueBits> checked{};
  for (int bit = 0; bit < kValueBits; ++bit) checked[static_cast<std::size_t>(bit)] = boxes_[static_cast<std::size_t>(bit)]->isChecked();
  model_.SetBoxes(checked);
  ShowBits(model_);
}

bool SetStateDialog::EditPortValue(int port, std::uint32_t& value) {
  setWindowTitle(QString::fromStdString(PortDialogModel::CaptionFor(port)));
  // The dialog is reused, so the bits left from the last port must be replaced before it is shown.
  model_.SetBits(value);
  ShowBits(model_);
  if (exec() != QDialog::Accepted) return false;
  value = model_.Value();
  return true;
}

SetDacDialog::SetDacDialog(QWidget* parent) : BitsDialog(parent, "frmSetDAC", DacDialogModel::kCaption, false) {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel("Voltage", row));
  voltage_ = new QLineEdit(DacDialogModel::kZeroVolts, row);
  voltage_->setObjectName("edtDAC");
  layout->addWidget(voltage_);
  layout->addStretch();
  AddRow(row);
  connect(voltage_, &QLineEdit::textEdited, this, [this](const QString& text) {
    model_.VoltageChanged(text.toStdString());
    ShowBits(model_);
  });
  // editingFinished comes with Enter or when the edit loses the focus, so a bad voltage is caught
  // even before OK is pressed.
  connect(voltage_, &QLineEdit::editingFinished, this, [this] { Left(); });
  connect(ok_, &QPushButton::clicked, this, [this] {
    if (Left()) accept();
  });
}

// Takes the text as it stands and lets the model check it. If it is refused, the model's own text
// goes back into the edit, which gets the focus, and false keeps the dialog open.
bool SetDacDialog::Left() {
  model_.VoltageChanged(voltage_->text().toStdString());
  const bool fine = model_.VoltageLeft();
  // Drawn after the check, so the bits match the value the model holds once VoltageLeft is done.
  ShowBits(model_);
  if (!fine) {
    voltage_->setText(QString::fromStdString(model_.VoltageText()));
    voltage_->setFocus();
  }
  return fine;
}

bool SetDacDialog::EditDacValue(int dac, std::uint32_t& code) {
  setWindowTitle(QString::fromStdString(DacDialogModel::CaptionFor(dac)));
  model_.Open(code);
  voltage_->setText(QString::fromStdString(model_.VoltageText()));
  ShowBits(model_);
  if (exec() != QDialog::Accepted) return false;
  code = model_.Value();
  return true;
}

}  // namespace initvals
