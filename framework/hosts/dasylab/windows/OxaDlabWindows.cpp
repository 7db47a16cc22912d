// The extension's window layer: its dialogs and message boxes as Qt widgets over the plain
// dialog models. They run within the host's call, on its thread, in the host's QApplication
// when it has one.
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "OxaDlabDeviceList.h"
#include "OxaDlabDialogModels.h"
#include "OxaDlabHardwareSetupWindow.h"
#include "OxaDlabModuleSetup.h"
#include "OxaDlabText.h"
#include "OxaDlabUi.h"
#include "vcl/QtHost.h"

namespace oxadl {
namespace {

// The host's application, else one made once and kept for the process's life (the library
// stays loaded with Qt).
QApplication* Application() { return vcl::HostApplication(); }

// Wires both buttons to the dialog's own accept and reject, so exec() returns Accepted only
// through OK. The dialog owns the box; callers use the returned pointer to reach the OK button and
// switch it on and off.
QDialogButtonBox* OkCancel(QDialog& dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  return buttons;
}

// "Add Device...": OK only for a valid address.
bool AskAddress(QWidget* parent, std::string& address) {
  // The dialog lives on the stack and its children are parented to it, so everything goes when the
  // function returns.
  QDialog dialog(parent);
  dialog.setObjectName("addressDialog");
  dialog.setWindowTitle("Netvane module IP Address");
  auto* layout = new QVBoxLayout(&dialog);
  auto* edit = new QLineEdit(Text(AddressModel::LastAddress()), &dialog);
  edit->setObjectName("address");
  // Fifteen characters hold the longest dotted IPv4 address: four groups of three digits and three
  // dots, as in 255.255.255.255.
  edit->setMaxLength(15);
  layout->addWidget(edit);
  QDialogButtonBox* buttons = OkCancel(dialog);
  layout->addWidget(buttons);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  auto check = [edit, ok] { ok->setEnabled(AddressModel::Valid(edit->text().toStdString())); };
  QObject::connect(edit, &QLineEdit::textChanged, &dialog, check);
  // textChanged reports later edits only, so the text the field starts with has to be checked once
  // by hand.
  check();
  // The caller's address is written only after OK; on Cancel it keeps its old value.
  if (dialog.exec() != QDialog::Accepted) return false;
  address = edit->text().toStdString();
  return true;
}

// Shows the model's nodes as a tree and lets the model decide what may be added or chosen. Widgets
// hold no state of their own beyond each item's node index; every change of the current item goes
// through Select, which passes that index to the model and then sets the buttons.
class ChannelGroupDialog : public QDialog {
 public:
  explicit ChannelGroupDialog(std::int32_t kind) : model_(Devices(), kind) {
    setObjectName("channelGroupDialog");
    setWindowTitle("Select Channel Group");
    resize(360, 420);
    auto* layout = new QVBoxLayout(this);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName("groups");
    tree_->setHeaderHidden(true);
    tree_->setIconSize(QSize(16, 16));
    layout->addWidget(tree_);
    add_ = new QPushButton("Add Device...", this);
    add_->setObjectName("addDevice");
    layout->addWidget(add_);
    QDialogButtonBox* buttons = OkCancel(*this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    // Connected after both buttons exist, since Select uses add_ and ok_, and before Fill, which
    // may already change the current item.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { Select(item); });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
      if (model_.AcceptsDoubleClick(NodeOf(item))) accept();
    });
    connect(add_, &QPushButton::clicked, this, [this] { AddDevice(); });
    Fill();
    // Puts the model and both buttons in the state for no selection, whether or not Fill raised a
    // signal.
    Select(nullptr);
  }
  const std::optional<std::string>& Chosen() const { return model_.Chosen(); }

 private:
  // Gives the node index that Fill stored in the item, or -1 when there is no item.
  static int NodeOf(const QTreeWidgetItem* item) { return item != nullptr ? item->data(0, Qt::UserRole).toInt() : -1; }

  QIcon IconOf(ChannelGroupTree::NodeKind kind) const {
    switch (kind) {
      case ChannelGroupTree::NodeKind::kDriver: return style()->standardIcon(QStyle::SP_DriveHDIcon);
      case ChannelGroupTree::NodeKind::kHost: return style()->standardIcon(QStyle::SP_DriveNetIcon);
      case ChannelGroupTree::NodeKind::kDevice: return style()->standardIcon(QStyle::SP_ComputerIcon);
      case ChannelGroupTree::NodeKind::kGroup: break;
    }
    return style()->standardIcon(QStyle::SP_FileIcon);
  }

  // Rebuilds all items from the model. A parent must come before its children in Nodes(), because
  // items holds only the nodes already made: with node 0 at the root and node 1 naming parent 0,
  // node 1 is placed under items[0].
  void Fill() {
    tree_->clear();
    std::vector<QTreeWidgetItem*> items;
    for (const ChannelGroupTree::Node& node : model_.Nodes()) {
      auto* item = node.parent < 0 ? new QTreeWidgetItem(tree_) : new QTreeWidgetItem(items[static_cast<std::size_t>(node.parent)]);
      item->setText(0, Text(node.text));
      item->setIcon(0, IconOf(node.kind));
      // Before the push_back, the size of items equals this node's index in Nodes().
      item->setData(0, Qt::UserRole, static_cast<int>(items.size()));
      // Only the colour changes here; the item can still be selected, and the model decides
      // whether OK is enabled for it.
      if (node.inUse) item->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
      items.push_back(item);
    }
    tree_->expandAll();
  }

  // The model has to take the selection first, as both button states are asked for that selection.
  void Select(QTreeWidgetItem* item) {
    model_.Select(NodeOf(item));
    add_->setEnabled(model_.AddEnabled());
    ok_->setEnabled(model_.OkEnabled());
  }

  // A cancelled address or a non-zero result from the model ends here, without rebuilding the
  // tree.
  void AddDevice() {
    std::string address;
    if (!AskAddress(this, address) || model_.AddDevicesAt(address) != 0) return;
    // The index still fits after Fill, which numbers the items in the order of the same model's
    // nodes. Making the item current raises currentItemChanged, so Select updates the model and
    // the buttons too.
    const int host = model_.Find(ChannelGroupTree::NodeKind::kHost, address);
    Fill();
    for (QTreeWidgetItemIterator it(tree_); *it != nullptr; ++it)
      if (NodeOf(*it) == host) tree_->setCurrentItem(*it);
  }

  ChannelGroupTree model_;
  QTreeWidget* tree_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* ok_ = nullptr;
};

class ErrorDialog : public QDialog {
 public:
  // The texts are copied into the labels, so they need to last only until the constructor returns.
  explicit ErrorDialog(const ErrorDialogTexts& texts) {
    setObjectName("errorDialog");
    setWindowTitle("OXADAQ Error message");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Possible Reason:", this));
    for (const auto& [name, text] : {std::pair{"reason", &texts.reason}, {"place", &texts.place}, {"version", &texts.version}}) {
      auto* label = new QLabel(Text(*text), this);
      label->setObjectName(name);
      label->setTextInteractionFlags(Qt::TextSelectableByMouse);
      layout->addWidget(label);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
  }
};

class WindowsUi final : public OxaDlabUi {
 public:
  // Only the error icon bit of type is looked at. The box has a single OK button, so the answer is
  // DLAB_IDOK however it is closed.
  std::int32_t MessageBox(HWND, const std::string& text, const std::string& caption, std::uint32_t type) override {
    QMessageBox box((type & DLAB_MB_ICONERROR) != 0 ? QMessageBox::Critical : QMessageBox::NoIcon, Text(caption),
                    Text(text), QMessageBox::Ok);
    box.setObjectName("messageBox");
    box.exec();
    return DLAB_IDOK;
  }
  std::int32_t HardwareSetup(HWND owner) override { return RunHardwareSetup(owner); }
  std::optional<std::string> ChooseChannelGroup(HWND, std::int32_t kind) override {
    ChannelGroupDialog dialog(kind);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Chosen();
  }
  std::int32_t ModuleSetup(DlabModule* module, std::int32_t kind) override { return RunModuleSetup(module, kind); }
  void ShowErrorReport(HWND, const ErrorReport& report) override {
    ErrorDialog dialog(ErrorTexts(report));
    dialog.exec();
  }
};

}  // namespace

// The one WindowsUi is made on the first call and shared by later ones. Callers must expect null,
// which they get when there is no application to show widgets in.
OxaDlabUi* WindowUi() {
  static WindowsUi ui;
  return Application() != nullptr ? &ui : nullptr;
}

}  // namespace oxadl
