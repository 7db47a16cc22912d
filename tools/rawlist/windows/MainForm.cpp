/*
 * Builds the reader's window and passes work between its widgets and model_. The model sees
 * nothing the user typed or ticked until TakeFields copies it over, so the handlers that convert,
 * read on, save or open the options call TakeFields first. Convert and the next-block button then
 * call ShowView, which fetches the model's lines and caption back. During a run the caption
 * watcher paints progress straight into the group's title.
 */
#include "MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "SettingsForm.h"
#include "vcl/Notifier.h"

namespace rawlist {

MainForm::MainForm(QWidget* parent) : QWidget(parent) {
  setWindowTitle(kMainCaption);
  auto* layout = new QVBoxLayout(this);
  auto* files = new QGridLayout;
  // Adds one row and stores the new edit through the reference, which is how bin_, format_ and
  // save_ get set. The click handler captures a copy of the pointer, so it doesn't depend on this
  // call's locals.
  const auto field = [&](int row, const char* label, const std::string& text, bool open, QLineEdit*& edit) {
    files->addWidget(new QLabel(label, this), row, 0);
    edit = new QLineEdit(QString::fromStdString(text), this);
    files->addWidget(edit, row, 1);
    auto* browse = new QPushButton("...", this);
    browse->setFixedWidth(32);
    files->addWidget(browse, row, 2);
    connect(browse, &QPushButton::clicked, this, [this, edit, open, row] {
      const QString chosen = open ? QFileDialog::getOpenFileName(this, QString(), row == 0 ? QString::fromStdString(ProposedStreamFile()) : edit->text())
                                  : QFileDialog::getSaveFileName(this, QString(), edit->text());
      if (chosen.isEmpty()) return;
      edit->setText(chosen);
      // The new path must be in the model before ReloadFormat, which takes no argument.
      if (edit == format_) {
        TakeFields();
        model_.ReloadFormat();
      }
    });
  };
  field(0, "Binary file", model_.paths.binFile, true, bin_);
  field(1, "Format file", model_.paths.formatFile, true, format_);
  field(2, "Output file", model_.paths.saveFile, false, save_);
  layout->addLayout(files);

  output_ = new QGroupBox(kOutputCaption, this);
  auto* outputLayout = new QVBoxLayout(output_);
  view_ = new QPlainTextEdit(output_);
  view_->setReadOnly(true);
  view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  view_->setMinimumSize(520, 260);
  outputLayout->addWidget(view_);
  layout->addWidget(output_, 1);

  auto* boxes = new QHBoxLayout;
  toFile_ = new QCheckBox("To file", this);
  asScans_ = new QCheckBox("Show as scans", this);
  captions_ = new QCheckBox("Captions", this);
  for (QCheckBox* b : {toFile_, asScans_, captions_}) {
    b->setChecked(true);
    boxes->addWidget(b);
  }
  boxes->addStretch();
  layout->addLayout(boxes);

  auto* buttons = new QHBoxLayout;
  convert_ = new QPushButton("C&onvert", this);
  next_ = new QPushButton("Read next block", this);
  auto* save = new QPushButton("&Save", this);
  auto* options = new QPushButton("&Options...", this);
  auto* close = new QPushButton("&Close", this);
  auto* help = new QPushButton("Help", this);
  for (QPushButton* b : {convert_, next_, save, options, close, help}) buttons->addWidget(b);
  layout->addLayout(buttons);

  connect(convert_, &QPushButton::clicked, this, [this] {
    TakeFields();
    model_.Convert();
    ShowView();
  });
  connect(next_, &QPushButton::clicked, this, [this] {
    TakeFields();
    model_.ReadNextBlock();
    ShowView();
  });
  connect(save, &QPushButton::clicked, this, [this] {
    TakeFields();
    model_.Save();
  });
  connect(options, &QPushButton::clicked, this, [this] { ShowOptions(); });
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  connect(help, &QPushButton::clicked, this,
          [] { vcl::ShowMessage(vcl::MessageKind::Information, kApplicationTitle, HelpText()); });

  // The progress caption, repainted a few times a second while a run holds the window thread.
  repainted_.start();
  model_.SetCaptionWatcher([this](const std::string& caption) {
    // After a paint, a caption at 60 ms is dropped and one at 120 ms is shown; kOutputCaption
    // passes whatever the time.
    if (caption == kOutputCaption || repainted_.elapsed() >= 100) {
      output_->setTitle(QString::fromStdString(caption));
      // Draws at once, where update() would wait for the event loop.
      output_->repaint();
      repainted_.restart();
    }
  });
  ShowView();
}

void MainForm::TakeFields() {
  model_.paths = {bin_->text().toStdString(), format_->text().toStdString(), save_->text().toStdString()};
  model_.toFile = toFile_->isChecked();
  model_.asScans = asScans_->isChecked();
  model_.captions = captions_->isChecked();
}

void MainForm::ShowView() {
  QString text;
  for (const std::string& line : model_.ViewLines()) {
    text += QString::fromStdString(line);
    text += '\n';
  }
  // Lines "a" and "b" give "a\nb\n"; without the chop the view would end in an empty line.
  if (!text.isEmpty()) text.chop(1);
  view_->setPlainText(text);
  output_->setTitle(QString::fromStdString(model_.OutputCaption()));
}

// exec() blocks until the dialog closes, and form is still alive afterwards to be read. Only
// acceptance passes its values to the model; closing it drops the edits.
void MainForm::ShowOptions() {
  TakeFields();
  SettingsForm form(model_.Format(), this);
  if (form.exec() == QDialog::Accepted) model_.SaveFormat(form.Settings());
}

// The Close button arrives here too, through QWidget::close. The model gets the final field values
// before its Close(), and the event is accepted in every case, so nothing here keeps the window
// open.
void MainForm::closeEvent(QCloseEvent* event) {
  TakeFields();
  model_.Close();
  event->accept();
}

}  // namespace rawlist
