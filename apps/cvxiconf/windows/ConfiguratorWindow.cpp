/*
 * Lays out one row of routing combos per board and keeps it in step with model_. A user's choice
 * travels through Changed to the model's Select, and a refused choice puts the combo back on the
 * model's item. In the other direction Refresh copies labels, items and visibility from the model,
 * with signals blocked so that its own changes do not come back as choices.
 */
#include "ConfiguratorWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace cvxiconf {

ConfiguratorWindow::ConfiguratorWindow(QWidget* parent) : QWidget(parent) {
  setObjectName("Form1");
  setWindowTitle(kTitle);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  for (Signal s : kAllSignals) {
    auto* header = new QLabel(QString::fromUtf8(Header(s).data(), static_cast<int>(Header(s).size())), this);
    header->setAlignment(Qt::AlignCenter);
    // Column 0 and row 0 are kept for labels and headers, so signal s of board b sits in column s
    // + 1 of row b + 1.
    grid->addWidget(header, 0, static_cast<int>(s) + 1);
  }
  for (int b = 0; b < kBoards; ++b) {
    labels_[b] = new QLabel(this);
    labels_[b]->setObjectName(QString("Label%1").arg(b + 1));
    labels_[b]->setMinimumWidth(110);
    grid->addWidget(labels_[b], b + 1, 0);
    for (Signal s : kAllSignals) {
      auto* combo = new QComboBox(this);
      combo->setObjectName(QString::fromStdString(ComboName(b, s)));
      for (const std::string& item : Items(s)) combo->addItem(QString::fromStdString(item));
      // Connected after the items are in: the first item added to an empty combo moves its index
      // from -1 to 0, which would otherwise reach the model as a choice.
      connect(combo, &QComboBox::currentIndexChanged, this, [this, b, s](int item) { Changed(b, s, item); });
      combos_[b][static_cast<int>(s)] = combo;
      grid->addWidget(combo, b + 1, static_cast<int>(s) + 1);
    }
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  update_ = new QPushButton("UPDATE", this);
  update_->setObjectName("Button1");
  auto* quit = new QPushButton("QUIT", this);
  quit->setObjectName("Button2");
  buttons->addWidget(update_);
  buttons->addWidget(quit);
  layout->addLayout(buttons);
  connect(update_, &QPushButton::clicked, this, [this] { model_.Update(); });
  connect(quit, &QPushButton::clicked, this, &QWidget::close);

  // The model starts only now because Refresh writes its rows into labels and combos that must
  // already exist.
  model_.Start();
  Refresh();
}

void ConfiguratorWindow::Refresh() {
  for (int b = 0; b < kBoards; ++b) {
    const BoardRow& row = model_.Board(b);
    labels_[b]->setText(QString::fromStdString(row.label));
    labels_[b]->setVisible(row.shown);
    for (Signal s : kAllSignals) {
      QComboBox* combo = Combo(b, s);
      const QSignalBlocker quiet(combo);
      combo->setCurrentIndex(row.items[static_cast<int>(s)]);
      combo->setVisible(row.shown);
    }
  }
}

void ConfiguratorWindow::Changed(int board, Signal s, int item) {
  if (model_.Select(board, s, item)) return;
  // Without the blocker, putting the old item back would call Changed again.
  const QSignalBlocker quiet(Combo(board, s));
  Combo(board, s)->setCurrentIndex(model_.Item(board, s));
}

void ConfiguratorWindow::closeEvent(QCloseEvent* event) {
  // QUIT calls close(), so it arrives here just like the window's own close button.
  model_.Close();
  event->accept();
}

}  // namespace cvxiconf
