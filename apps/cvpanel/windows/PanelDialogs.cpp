/*
 * Builds the applet's dialogs. Two of them work on a ControlPanel held by reference, which
 * therefore has to outlive them. The main dialog takes the board tree and the driver's facts once,
 * while it is constructed, and opens the settings and about dialogs from its buttons. The settings
 * dialog reads the transfer mode on construction and writes it only in accept, so Cancel drops the
 * choice. Widgets made without a parent get one through the layouts and are deleted with their
 * dialog.
 */
#include "windows/PanelDialogs.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "vcl/Notifier.h"
#include "vcl/Shell.h"

namespace cvpanel {
namespace {

// The tree's images, drawn here: a board, a board of an unknown kind, a fact.
QIcon TreeIcon(int image) {
  QPixmap pixmap(20, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  switch (image) {
    case kKnownBoard:
    case kUnknownBoard:
      p.setBrush(image == kKnownBoard ? QColor(0, 120, 60) : QColor(150, 150, 150));
      p.setPen(Qt::black);
      p.drawRect(1, 3, 17, 10);
      p.setBrush(Qt::black);
      // Five contacts along the lower edge, at x = 4, 7, 10, 13 and 16.
      for (int x = 4; x < 17; x += 3) p.drawRect(x, 13, 1, 2);
      if (image == kUnknownBoard) p.drawText(QRect(1, 3, 17, 10), Qt::AlignCenter, "?");
      break;
    default:
      p.setBrush(QColor(40, 80, 200));
      p.setPen(Qt::NoPen);
      p.drawEllipse(7, 5, 6, 6);
      break;
  }
  return QIcon(pixmap);
}

}  // namespace

// Opening this dialog is not free of effects: ReadTransferMode may create the registry keys or
// repair a value out of range before any button is pressed.
DriverSettingsDialog::DriverSettingsDialog(ControlPanel& panel, QWidget* parent) : QDialog(parent), panel_(panel) {
  setWindowTitle("Driver Settings");
  auto* top = new QVBoxLayout(this);
  auto* box = new QGroupBox("&Transfer Mode");
  auto* radios = new QVBoxLayout(box);
  const char* texts[] = {"Use &Normal Mode", "Use &Fast Transfers", "Use Bus &Mastering", "Use &Bus Mastering (short burst)"};
  auto* group = new QButtonGroup(this);
  // Texts, buttons_ and kModeButtons run in parallel, with the index being the mode; reordering
  // one alone would store a different mode from the one shown.
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i] = new QRadioButton(texts[i]);
    group->addButton(buttons_[i], kModeButtons[i]);
    radios->addWidget(buttons_[i]);
  }
  top->addWidget(box);
  auto* row = new QHBoxLayout;
  auto* ok = new QPushButton("OK");
  auto* cancel = new QPushButton("Cancel");
  row->addWidget(ok);
  row->addWidget(cancel);
  top->addLayout(row);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // For a negative stored value the id is 0, Button finds nothing and all radios stay unchecked.
  if (QRadioButton* selected = Button(panel_.ReadTransferMode())) selected->setChecked(true);
}

QRadioButton* DriverSettingsDialog::Button(int id) const {
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    if (kModeButtons[i] == id) return buttons_[i];
  return nullptr;
}

// Passes on the checked button's id, not the mode: the third radio gives 1030, which
// WriteTransferMode stores as 2. With none checked the id stays 0 and nothing is written.
void DriverSettingsDialog::accept() {
  int selected = 0;
  for (std::size_t i = 0; i < buttons_.size() && selected == 0; ++i)
    if (buttons_[i]->isChecked()) selected = kModeButtons[i];
  panel_.WriteTransferMode(selected);
  QDialog::accept();
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About Corvane");
  auto* top = new QHBoxLayout(this);
  QPixmap picture(64, 64);
  picture.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the label takes the pixmap.
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 120, 60));
    p.drawRoundedRect(4, 14, 56, 36, 5, 5);
    p.setPen(QPen(Qt::white, 2));
    p.drawText(QRect(4, 14, 56, 36), Qt::AlignCenter, "OXA");
  }
  auto* image = new QLabel;
  image->setPixmap(picture);
  top->addWidget(image);
  auto* texts = new QVBoxLayout;
  texts->addWidget(new QLabel("OXA Instruments\nCorvane data acquisition boards"));
  const char* captions[] = {"Web site", "Support", "Frequently asked questions"};
  for (int i = 0; i < 3; ++i) {
    auto* link = new QLabel(QString("<a href=\"%1\">%2</a>").arg(kLinks[static_cast<std::size_t>(i)], captions[i]));
    // The label only emits the signal, as opening external links is off by default in QLabel. The
    // index is captured by value because the loop variable is gone by the time of a click.
    connect(link, &QLabel::linkActivated, this, [i] { OpenLink(i); });
    texts->addWidget(link);
  }
  auto* ok = new QPushButton("OK");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  texts->addWidget(ok);
  top->addLayout(texts);
}

// A negative index turns into a huge one in the cast, so at rejects it as well. The shell's result
// is dropped: a link that does not open goes unreported.
void AboutDialog::OpenLink(int link) { (void)vcl::CurrentShell().Open(kLinks.at(static_cast<std::size_t>(link))); }

PanelDialog::PanelDialog(ControlPanel& panel, QWidget* parent) : QDialog(parent), panel_(panel) {
  setWindowTitle("Corvane Control Panel");
  auto* top = new QVBoxLayout(this);
  top->addWidget(new QLabel("Corvane Boards Installed"));
  tree_ = new QTreeWidget;
  tree_->setHeaderHidden(true);
  tree_->setMinimumSize(360, 260);
  QTreeWidgetItem* root = nullptr;
  for (const TreeItem& item : panel_.BoardTree()) {
    auto* node = new QTreeWidgetItem(QStringList{QString::fromStdString(item.text)});
    node->setIcon(0, TreeIcon(item.image));
    // Turns the flat list into a tree: each child goes under the last root seen, so depths 0, 1,
    // 1, 0, 1 give two roots with two children and one. A child that came before any root would
    // become a root itself.
    if (item.depth == 0 || root == nullptr) {
      tree_->addTopLevelItem(node);
      root = node;
    } else {
      root->addChild(node);
    }
  }
  tree_->expandAll();
  top->addWidget(tree_);

  group_ = new QGroupBox("Driver Information");
  auto* grid = new QGridLayout(group_);
  const char* labels[] = {"Version:", "Build Type:", "Build Timestamp:"};
  const DriverFacts facts = panel_.Driver();
  const std::string values[] = {facts.version, facts.build, facts.stamp};
  for (int i = 0; i < 3; ++i) {
    grid->addWidget(new QLabel(labels[i]), i, 0);
    // Trimming removes the line break that ends the version text.
    fields_[static_cast<std::size_t>(i)] = new QLabel(QString::fromStdString(values[i]).trimmed());
    grid->addWidget(fields_[static_cast<std::size_t>(i)], i, 1);
  }
  group_->setEnabled(facts.enabled);
  top->addWidget(group_);

  auto* row = new QHBoxLayout;
  auto* close = new QPushButton("&Close");
  close->setDefault(true);
  auto* about = new QPushButton("&About");
  auto* settings = new QPushButton("&Driver Settings");
  row->addWidget(close);
  row->addWidget(about);
  row->addWidget(settings);
  top->addLayout(row);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // The dialog is a temporary that lives until exec returns, so each click builds a new one.
  connect(about, &QPushButton::clicked, this, [this] { AboutDialog(this).exec(); });
  connect(settings, &QPushButton::clicked, this, &PanelDialog::OpenDriverSettings);
}

// Maps ids 1002, 1003 and 1004 to version, build type and timestamp; other ids give null.
QLabel* PanelDialog::Field(int id) const {
  return id >= 1002 && id <= 1004 ? fields_[static_cast<std::size_t>(id - 1002)] : nullptr;
}

// The warning comes before the settings dialog is constructed, since construction alone can
// already write the mode.
void PanelDialog::OpenDriverSettings() {
  if (vcl::ShowMessage(vcl::MessageKind::Information, kCaption, kSettingsWarning, vcl::Buttons::OkCancel) !=
      vcl::AnswerOk)
    return;
  DriverSettingsDialog(panel_, this).exec();
}

}  // namespace cvpanel
