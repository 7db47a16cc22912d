/*
 * Builds the calibration page and keeps it in step with the Wizard model it shares with the main
 * window. Edits of cells and of the value go straight to the model as text, while selections and
 * buttons go through the window's Run. Refresh carries data the other way, from the model's
 * CalibrationPage into the widgets, with refreshing_ set so that its own changes are not taken for
 * the user's.
 */
#include "CalibrationPageWindow.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace initvals {
namespace {

// The cells take four characters, as the page's hexadecimal edits do.
class WordDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The base class picks the editor widget, so the limit is applied only if that widget is a line
  // edit. Four hexadecimal digits are one 16-bit word.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) edit->setMaxLength(4);
    return editor;
  }
};

}  // namespace

// The connections are made last, so filling the grid and setting the ranges here cannot call into
// the model.
CalibrationPageWindow::CalibrationPageWindow(WizardWindow& window)
    : HiddenPage(&window), window_(window), model_(window.Model()) {
  setObjectName("tshCalibrationArea");
  auto* layout = new QHBoxLayout(this);
  grid_ = new QTableWidget(kGridRows, kGridColumns, this);
  grid_->setObjectName("grdCalibrationArea");
  // The view does not take ownership of its delegate; the grid as parent is what deletes it.
  grid_->setItemDelegate(new WordDelegate(grid_));
  for (int c = 0; c < kGridColumns; ++c)
    grid_->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromStdString(GridColumnHeader(c))));
  for (int r = 0; r < kGridRows; ++r) {
    grid_->setVerticalHeaderItem(r, new QTableWidgetItem(QString::fromStdString(GridRowHeader(r))));
    // Each cell needs its item from the start, because the cellChanged handler and Refresh use
    // item() without checking for null.
    for (int c = 0; c < kGridColumns; ++c) grid_->setItem(r, c, new QTableWidgetItem);
  }
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid_->horizontalHeader()->setDefaultSectionSize(64);
  grid_->setMinimumWidth(330);
  layout->addWidget(grid_);

  auto* side = new QVBoxLayout;
  auto* group = new QGroupBox(" Calibration DACs Control ", this);
  auto* controls = new QGridLayout(group);
  chip_ = new QSpinBox(group);
  chip_->setObjectName("sedtCalDAC");
  // The ranges keep the chip and DAC numbers passed to the model within its table.
  chip_->setRange(0, kCalibrationChips - 1);
  dac_ = new QSpinBox(group);
  dac_->setObjectName("sedtCalDACNum");
  dac_->setRange(0, kCalibrationDacs - 1);
  value_ = new QLineEdit("00", group);
  value_->setObjectName("CalDACValue");
  // Two hexadecimal digits make the one byte a calibration DAC takes.
  value_->setMaxLength(2);
  set_ = new QPushButton("Se&t", group);
  set_->setObjectName("btnCalDACset");
  set_->setToolTip("Individual Cal DAC update");
  updateAll_ = new QPushButton("&Update all calibration DACs", group);
  updateAll_->setObjectName("btnUpdateAll");
  controls->addWidget(new QLabel("Chip #", group), 0, 0);
  controls->addWidget(chip_, 0, 1);
  controls->addWidget(new QLabel("DAC #", group), 1, 0);
  controls->addWidget(dac_, 1, 1);
  controls->addWidget(new QLabel("Value", group), 2, 0);
  controls->addWidget(value_, 2, 1);
  controls->addWidget(set_, 2, 2);
  controls->addWidget(updateAll_, 3, 0, 1, 3);
  auto* note = new QLabel("Calibration DAC support is valid only for CV2-AO-x boards. ", group);
  note->setWordWrap(true);
  controls->addWidget(note, 4, 0, 1, 3);
  side->addWidget(group);
  side->addStretch();
  auto* buttons = new QHBoxLayout;
  auto* read = new QPushButton("&Read", this);
  read->setObjectName("btnCalRead");
  write_ = new QPushButton("&Write", this);
  write_->setObjectName("btnCalWrite");
  buttons->addWidget(read);
  buttons->addWidget(write_);
  side->addLayout(buttons);
  layout->addLayout(side);

  connect(grid_, &QTableWidget::cellChanged, this, [this](int row, int column) {
    // The text is stored unchecked; a cell that is not hexadecimal is reported when the area is
    // written.
    if (!refreshing_) model_.SetCell(row, column, grid_->item(row, column)->text().toStdString());
  });
  // One handler serves both spin boxes and passes both numbers, since a DAC is identified by chip
  // and number together.
  const auto selected = [this] {
    if (!refreshing_) window_.Run([&] { model_.SelectCalibrationDac(chip_->value(), dac_->value()); });
  };
  connect(chip_, &QSpinBox::valueChanged, this, selected);
  connect(dac_, &QSpinBox::valueChanged, this, selected);
  // textEdited reports only the user's typing, so this connection needs no refreshing_ check.
  connect(value_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.SetCalibrationValue(text.toStdString()); });
  // The result can be dropped: on a bad text the model has already shown its message and put the
  // value back to "00".
  connect(set_, &QPushButton::clicked, this, [this] { window_.Run([&] { (void)model_.SetCalibrationDac(); }); });
  connect(updateAll_, &QPushButton::clicked, this, [this] { window_.Run([&] { (void)model_.UpdateAllCalibrationDacs(); }); });
  connect(read, &QPushButton::clicked, this, [this] { window_.Run([&] { model_.ReadImage(); }); });
  connect(write_, &QPushButton::clicked, this, [this] { window_.Run([&] { (void)model_.WriteCalibrationArea(); }); });
}

void CalibrationPageWindow::Refresh() {
  // Without the flag each setText would be stored back as an edit, and setting the chip would
  // select the new chip with the old DAC number before dac_ is updated.
  refreshing_ = true;
  const CalibrationPage& page = model_.Calibration();
  for (int r = 0; r < kGridRows; ++r)
    for (int c = 0; c < kGridColumns; ++c)
      grid_->item(r, c)->setText(QString::fromStdString(page.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]));
  chip_->setValue(page.chip);
  dac_->setValue(page.dac);
  // Setting an unchanged text would move the cursor to the end while the user is typing.
  if (value_->text().toStdString() != page.value) value_->setText(QString::fromStdString(page.value));
  refreshing_ = false;
}

}  // namespace initvals
