/*
 * Shows a worksheet host in a Qt window and, for unattended runs, answers the modal dialogs that
 * come up. The host's menu commands, the Setup button and typed statements all act on the one Host
 * passed by reference; afterwards Changed prints the message boxes and help requests gathered
 * meanwhile and refills the module list. The time-base dialog is a free function, which
 * RunHostWindow lends to the host as a callback for as long as the window runs. CloseUnattended
 * stands apart from the window: its timer works on whichever modal widget is active, so it can be
 * started before the window exists.
 */
#include "DlabHostWindow.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "dasylab/DlabDriver.h"
#include "dasylab/DlabHost.h"
#include "dasylab/DlabScript.h"
#include "dasylab/DlabWorksheet.h"

namespace dlab {
namespace {

constexpr std::uint32_t kSetupMessage = 103;

}  // namespace

int RunTimeBaseDialog(Host& host) {
  QDialog dialog(QApplication::activeWindow());
  dialog.setObjectName("timeBaseDialog");
  dialog.setWindowTitle("Time Bases");
  auto* layout = new QVBoxLayout(&dialog);
  auto* table = new QTableWidget(0, 4, &dialog);
  table->setObjectName("timeBases");
  table->setHorizontalHeaderLabels({"Id", "Name", "Block size", "Sample distance (s)"});
  table->horizontalHeader()->setStretchLastSection(true);
  // Row n of the table and records[n] describe the same time base, because both grow in one pass.
  // Sorting the table would break this pairing, which the loop after OK relies on.
  std::vector<DlabTimeBaseRecord> records;
  for (const auto& [id, base] : host.TimeBases()) {
    const int row = table->rowCount();
    table->insertRow(row);
    // Id and name are locked because only columns 2 and 3 are read back; the record is found by
    // row, not by the id shown.
    auto fixed = [](const QString& text) {
      auto* item = new QTableWidgetItem(text);
      item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      return item;
    };
    table->setItem(row, 0, fixed(QString::number(id)));
    table->setItem(row, 1, fixed(QString::fromStdString(base.name)));
    table->setItem(row, 2, new QTableWidgetItem(QString::number(base.record.blockSize)));
    // Twelve significant digits instead of Qt's default six, so that a distance such as
    // 0.00012345678 is shown, and read back, in full.
    table->setItem(row, 3, new QTableWidgetItem(QString::number(base.record.sampleDistance, 'g', 12)));
    records.push_back(base.record);
  }
  table->resizeColumnsToContents();
  layout->addWidget(table);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.resize(560, 300);
  // Nothing has reached the host up to here: the edits live in the table, so Cancel, Escape and
  // closing the dialog have nothing to undo.
  if (dialog.exec() != QDialog::Accepted) return 0;
  for (int row = 0; row < table->rowCount(); ++row) {
    // The flags tell unreadable text from a real 0. The distance is tested as !(distance > 0.0)
    // because that also refuses NaN, which would pass a test for <= 0.0.
    bool sizeOk = false, distanceOk = false;
    const uint blockSize = table->item(row, 2)->text().toUInt(&sizeOk);
    const double distance = table->item(row, 3)->text().toDouble(&distanceOk);
    // The whole record is copied so that the fields the table does not show go back to the host
    // with their old values.
    DlabTimeBaseRecord record = records[static_cast<std::size_t>(row)];
    // What cannot be a time base is left as it was.
    if (!sizeOk || blockSize == 0 || !distanceOk || !(distance > 0.0)) continue;
    if (record.blockSize == blockSize && record.sampleDistance == distance) continue;
    record.blockSize = blockSize;
    record.sampleDistance = distance;
    host.ChangeTimeBase(record);
  }
  return 1;
}

namespace {

// Connects only to lambdas and member pointers and declares no signals of its own, so it does
// without Q_OBJECT. The host is held by reference and has to outlive the window; the child widgets
// belong to their Qt parents.
class HostWindow : public QMainWindow {
 public:
  // The menu bar is built once, from the host's menu as it is at this moment. ShowModules comes
  // last because it needs the list widget in place.
  HostWindow(Host& host, const std::string& title, const std::string& output) : host_(host) {
    setObjectName("hostWindow");
    setWindowTitle(QString::fromStdString("dlab-host: " + title));
    AddMenu(menuBar(), host_.MainMenu());
    if (host_.Driver().Loaded()) {
      // The board driver's dialogs, as the host's hardware menu opens them.
      QMenu* driver = menuBar()->addMenu("&Driver");
      driver->addAction("&Hardware Setup...", this, [this] { host_.Driver().Calls().ShowDialog(1, 0); });
      // The arguments are the kind of dialog and the counter, as in the script's "dialog 4 2". The
      // counter is captured by value, since the loop variable is gone by the time the action is
      // triggered.
      for (std::int32_t counter = 0; counter < 3; ++counter)
        driver->addAction(QString("&Counter %1 Setup...").arg(counter), this,
                          [this, counter] { host_.Driver().Calls().ShowDialog(4, counter); });
    }
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    modules_ = new QListWidget(central);
    modules_->setObjectName("modules");
    connect(modules_, &QListWidget::itemDoubleClicked, this, [this] { Setup(); });
    layout->addWidget(modules_);
    auto* row = new QHBoxLayout;
    // Only the first pair spells out its type; the bare braces after it take theirs from the list
    // type deduced there.
    for (const auto& [text, action] : {std::pair<const char*, void (HostWindow::*)()>{"Setup...", &HostWindow::Setup},
                                       {"Run 3 Cycles", &HostWindow::RunThree},
                                       {"Report", &HostWindow::Report}}) {
      auto* button = new QPushButton(text, central);
      connect(button, &QPushButton::clicked, this, action);
      row->addWidget(button);
    }
    layout->addLayout(row);
    statement_ = new QLineEdit(central);
    statement_->setObjectName("statement");
    statement_->setPlaceholderText("a worksheet statement, e.g. module ai2 OXA:OXADAQ_AI outputs 1");
    connect(statement_, &QLineEdit::returnPressed, this, [this] {
      Run(statement_->text().toStdString());
      statement_->clear();
    });
    layout->addWidget(statement_);
    output_ = new QPlainTextEdit(central);
    output_->setObjectName("output");
    output_->setReadOnly(true);
    output_->setPlainText(QString::fromStdString(output));
    layout->addWidget(output_);
    setCentralWidget(central);
    resize(640, 480);
    ShowModules();
  }

 private:
  // The host's menu as it stands, with what extensions inserted; items without a registered
  // handler are shown disabled.
  void AddMenu(QWidget* into, HMENU menu) {
    const std::int32_t count = DlabGetMenuItemCount(menu);
    for (std::int32_t i = 0; i < count; ++i) {
      // Zeroed, so the text reads as empty if nothing is written to it.
      char text[256] = {};
      DlabGetMenuString(menu, i, text, sizeof text);
      const std::uint32_t flags = DlabGetMenuItemFlags(menu, i);
      if ((flags & DLAB_MF_SEPARATOR) != 0) {
        // Only a QMenu takes separators; directly on the menu bar they are left out.
        if (auto* list = qobject_cast<QMenu*>(into)) list->addSeparator();
      } else if ((flags & DLAB_MF_POPUP) != 0) {
        // The submenu is filled by recursion and then added through its menuAction, because `into`
        // may be the menu bar or a menu and both take actions as plain widgets.
        auto* popup = new QMenu(QString::fromUtf8(text), into);
        AddMenu(popup, DlabGetSubMenu(menu, i));
        into->addAction(popup->menuAction());
      } else {
        const std::uint32_t id = DlabGetMenuItemID(menu, i);
        auto* action = new QAction(QString::fromUtf8(text), into);
        action->setEnabled(host_.MenuCommands().count(id) != 0);
        connect(action, &QAction::triggered, this, [this, id] {
          host_.RunMenuCommand(id);
          Changed();
        });
        into->addAction(action);
      }
    }
  }

  // The module chosen stays chosen (the first one at the start), so that "Setup..." opens it.
  void ShowModules() {
    // Read before clear(), which loses the current row. It is -1 when nothing is chosen, and
    // becomes 0 here.
    const int row = std::max(modules_->currentRow(), 0);
    modules_->clear();
    for (DlabModule* module : host_.Sheet().Modules())
      modules_->addItem(QString::fromStdString(host_.Sheet().LabelOf(module) + "  (" + module->name + ")"));
    // If row 4 was chosen and only four modules remain, row 3 is taken; an empty list gives -1,
    // which is no selection.
    modules_->setCurrentRow(std::min(row, modules_->count() - 1));
  }

  // The list row doubles as an index into Modules(), which works because ShowModules fills the
  // list in that same order. The range check covers a list without a selection.
  DlabModule* Selected() const {
    const int row = modules_->currentRow();
    const std::vector<DlabModule*> modules = host_.Sheet().Modules();
    return row >= 0 && row < static_cast<int>(modules.size()) ? modules[static_cast<std::size_t>(row)] : nullptr;
  }

  void Setup() {
    if (DlabModule* module = Selected()) {
      host_.Sheet().Send(module, kSetupMessage);
      Changed();
    }
  }

  // Goes through the script reader, so starting, cycling, stopping and their messages are those of
  // a typed "run 3".
  void RunThree() { Run("run 3"); }

  void Run(const std::string& statement) {
    std::istringstream in(statement);
    std::ostringstream out;
    std::string error;
    if (!RunScript(host_, in, out, error)) out << error << "\n";
    Append(out.str());
    Changed();
  }

  void Report() {
    std::ostringstream out;
    PrintReport(host_, out);
    Append(out.str());
  }

  // Message boxes and help the extension asked for since the last look (there is no help
  // viewer), then the modules anew.
  void Changed() {
    // The counters are positions in the host's lists, so those lists must only grow. With 2 shown
    // and 5 present, entries 2 to 4 are printed and the counter ends at 5.
    const auto& boxes = host_.MessageBoxes();
    for (; boxesShown_ < boxes.size(); ++boxesShown_)
      Append("message box: " + boxes[boxesShown_].caption + ": " + boxes[boxesShown_].text + "\n");
    const auto& help = host_.HelpRequests();
    for (; helpShown_ < help.size(); ++helpShown_)
      Append("help: " + help[helpShown_].file + ", topic " + std::to_string(help[helpShown_].data) + "\n");
    ShowModules();
  }

  void Append(const std::string& text) {
    // appendPlainText starts a new paragraph itself, so a trailing newline would leave a blank
    // line.
    if (!text.empty()) output_->appendPlainText(QString::fromStdString(text).trimmed());
  }

  Host& host_;
  QListWidget* modules_ = nullptr;
  QLineEdit* statement_ = nullptr;
  QPlainTextEdit* output_ = nullptr;
  // Both counters start at 0, so requests made before the window opened appear with the first
  // Changed.
  std::size_t boxesShown_ = 0;
  std::size_t helpShown_ = 0;
};

// The button a user presses to accept a dialog: its button box's OK, else its default button.
QPushButton* OkButton(QDialog& dialog) {
  for (auto* box : dialog.findChildren<QDialogButtonBox*>())
    if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) return ok;
  for (auto* button : dialog.findChildren<QPushButton*>())
    if (button->isDefault()) return button;
  return nullptr;
}

// A dialog whose OK waits for a choice (a new module's channel group) gets the first item of
// its lists that OK takes; the item's text, or "" when none does.
std::string ChooseFirst(QDialog& dialog, const QPushButton& ok) {
  // Setting the current item runs directly connected selection handlers at once, so the state of
  // OK can be read straight after. The iterator also descends into child items, so a group heading
  // that OK refuses is passed over for an entry below it.
  for (auto* tree : dialog.findChildren<QTreeWidget*>()) {
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
      tree->setCurrentItem(*it);
      if (ok.isEnabled()) return (*it)->text(0).toStdString();
    }
  }
  for (auto* list : dialog.findChildren<QListWidget*>()) {
    for (int row = 0; row < list->count(); ++row) {
      list->setCurrentRow(row);
      if (ok.isEnabled()) return list->item(row)->text().toStdString();
    }
  }
  return {};
}

// What a user who takes what a dialog offers does: OK, after the first choice OK accepts where
// it waits for one; a message box, or a dialog whose OK takes nothing, gets its cancel answer.
void Answer(QWidget& modal) {
  const std::string title = "\"" + modal.windowTitle().toStdString() + "\"";
  auto* dialog = qobject_cast<QDialog*>(&modal);
  if (dialog == nullptr) {
    std::cout << "closed " << title << std::endl;
    modal.close();
    return;
  }
  // A null button sends a message box to the reject branch even though it has an OK.
  QPushButton* ok = qobject_cast<QMessageBox*>(dialog) != nullptr ? nullptr : OkButton(*dialog);
  std::string choice;
  if (ok != nullptr && !ok->isEnabled()) choice = ChooseFirst(*dialog, *ok);
  if (ok != nullptr && ok->isEnabled()) {
    // Printed and flushed before the click, because the click may open another dialog or run
    // further code before it returns.
    std::cout << "accepted " << title << (choice.empty() ? "" : " with \"" + choice + "\"") << std::endl;
    ok->click();
  } else {
    std::cout << "cancelled " << title << std::endl;
    dialog->reject();
  }
}

}  // namespace

// The timer repeats and answers one dialog per tick, so dialogs that follow each other are handled
// in turn: at 200 ms with two of them, the ticks at 200 and 400 answer and the one at 600 quits.
// It also fires inside a dialog's own event loop.
void CloseUnattended(int milliseconds) {
  auto* timer = new QTimer(QApplication::instance());
  QObject::connect(timer, &QTimer::timeout, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      Answer(*modal);
    } else {
      QApplication::quit();
    }
  });
  timer->start(milliseconds);
}

void RunHostWindow(Host& host, const std::string& title, const std::string& output) {
  host.SetTimeBaseDialog([&host](HWND, std::int32_t) { return RunTimeBaseDialog(host); });
  HostWindow window(host, title, output);
  window.show();
  QApplication::exec();
  // Taken out again once the loop ends, so the host, which outlives the window, stops opening this
  // dialog.
  host.SetTimeBaseDialog(nullptr);
}

}  // namespace dlab
