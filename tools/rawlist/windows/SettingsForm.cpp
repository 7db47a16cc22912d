/*
 * Turns a FormatSettings into widgets and back. The constructor builds the widgets and fills them
 * with Show; Settings later reads them into a new value and leaves the one passed in unchanged.
 * Radio button ids link the two: Show selects by id and Settings returns the checked id. Save and
 * Close only end the dialog, so the caller must test the result and fetch Settings itself.
 */
#include "SettingsForm.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace rawlist {
namespace {

// Fills the grid down each column, with the row count rounded up: five items in two columns give
// (5 + 2 - 1) / 2 = 3 rows, so items 0 to 2 stand in the first column, 3 and 4 in the second. Each
// id is the item's index, so reordering an item list changes what a number in FormatSettings
// means.
template <std::size_t N>
QGroupBox* RadioGroup(const char* title, const std::array<const char*, N>& items, int columns, QButtonGroup*& group,
                      QWidget* parent) {
  auto* box = new QGroupBox(title, parent);
  auto* grid = new QGridLayout(box);
  group = new QButtonGroup(box);
  const int rows = (static_cast<int>(N) + columns - 1) / columns;
  for (std::size_t i = 0; i < N; ++i) {
    auto* radio = new QRadioButton(items[i], box);
    group->addButton(radio, static_cast<int>(i));
    grid->addWidget(radio, static_cast<int>(i) % rows, static_cast<int>(i) / rows);
  }
  return box;
}

}  // namespace

SettingsForm::SettingsForm(const FormatSettings& settings, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Format settings");
  auto* layout = new QVBoxLayout(this);
  auto* groups = new QHBoxLayout;
  groups->addWidget(RadioGroup(" Board generation ", kGenerationItems, 1, generation_, this));
  groups->addWidget(RadioGroup(" Resolution ", kResolutionItems, 1, resolution_, this));
  groups->addWidget(RadioGroup(" Input range ", kRangeItems, 2, range_, this));
  layout->addLayout(groups);

  auto* texts = new QGridLayout;
  texts->addWidget(new QLabel("Number format", this), 0, 0);
  format_ = new QLineEdit(this);
  texts->addWidget(format_, 0, 1);
  texts->addWidget(new QLabel("Samples per read (0 -all)", this), 1, 0);
  samples_ = new QLineEdit(this);
  texts->addWidget(samples_, 1, 1);
  layout->addLayout(texts);

  auto* channelBox = new QGroupBox(" Channels ", this);
  auto* grid = new QGridLayout(channelBox);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  constexpr int kRows = 16;
  // Channels run down blocks of 16 rows, each block a column of boxes and one of gains: channel 37
  // is in row 5, columns 4 and 5.
  for (int c = 0; c < kChannels; ++c) {
    const auto i = static_cast<std::size_t>(c);
    channels_[i] = new QCheckBox(QString::number(c), channelBox);
    gains_[i] = new QComboBox(channelBox);
    // Editable, so that setCurrentText can show a gain that isn't in kGainItems and the user can
    // type one.
    gains_[i]->setEditable(true);
    for (const char* item : kGainItems) gains_[i]->addItem(item);
    grid->addWidget(channels_[i], c % kRows, 2 * (c / kRows));
    grid->addWidget(gains_[i], c % kRows, 2 * (c / kRows) + 1);
  }
  layout->addWidget(channelBox);

  auto* buttons = new QHBoxLayout;
  auto* save = new QPushButton("&Save", this);
  auto* defaults = new QPushButton("&Default", this);
  auto* close = new QPushButton("&Close", this);
  buttons->addStretch();
  for (QPushButton* b : {save, defaults, close}) buttons->addWidget(b);
  layout->addLayout(buttons);
  connect(save, &QPushButton::clicked, this, &QDialog::accept);
  connect(defaults, &QPushButton::clicked, this, [this] { Default(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  // Comes last because Show writes to the widgets created above.
  Show(settings);
}

// generation, resolution and range must be valid indices of their item lists, as button() gives
// null for an id the group lacks.
void SettingsForm::Show(const FormatSettings& s) {
  generation_->button(s.generation)->setChecked(true);
  resolution_->button(s.resolution)->setChecked(true);
  range_->button(s.range)->setChecked(true);
  format_->setText(QString::fromStdString(s.format));
  samples_->setText(QString::fromStdString(s.samples));
  for (std::size_t c = 0; c < kChannels; ++c) {
    channels_[c]->setChecked(s.used[c]);
    gains_[c]->setCurrentText(QString::fromStdString(s.gains[c]));
  }
}

FormatSettings SettingsForm::Settings() const {
  FormatSettings s;
  // checkedId() is -1 when no button is checked; that becomes 0, the first item.
  s.generation = std::max(generation_->checkedId(), 0);
  s.resolution = std::max(resolution_->checkedId(), 0);
  s.range = std::max(range_->checkedId(), 0);
  s.format = format_->text().toStdString();
  s.samples = samples_->text().toStdString();
  for (std::size_t c = 0; c < kChannels; ++c) {
    s.used[c] = channels_[c]->isChecked();
    s.gains[c] = gains_[c]->currentText().toStdString();
  }
  return s;
}

void SettingsForm::Default() { Show(FormatSettings{}); }

}  // namespace rawlist
