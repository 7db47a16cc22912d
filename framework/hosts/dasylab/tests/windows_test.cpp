// The window layer offscreen: each dialog driven through its widgets while the extension's call
// waits in it, what it answers, and a picture of it in the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <oxadaq/OxaError.h>

#include "OxaDlabDialogModels.h"
#include "OxaDlabSessions.h"
#include "OxaDlabUi.h"
#include "bound_host.h"
#include "window_driving.h"

namespace {

using oxadl::Ui;

// Searches every level of the tree, since devices and groups sit below their drivers. The text
// must match whole, the first match wins, and null means none.
QTreeWidgetItem* ItemNamed(QTreeWidget& tree, const QString& text) {
  const QList<QTreeWidgetItem*> found = tree.findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.front();
}

class WindowsTest : public BoundHostTest {};

TEST_F(WindowsTest, TheWindowLayerServesAndMakesOneApplication) {
  ASSERT_NE(oxadl::WindowUi(), nullptr);
  // Ui() hands out the same object as WindowUi(), which is why the tests below reach the real
  // dialogs through Ui().
  EXPECT_EQ(&Ui(), oxadl::WindowUi());
  QCoreApplication* app = QCoreApplication::instance();
  ASSERT_NE(qobject_cast<QApplication*>(app), nullptr);
  // A second call must reuse the application, as Qt allows only one per process.
  oxadl::WindowUi();
  EXPECT_EQ(QCoreApplication::instance(), app);
}

TEST_F(WindowsTest, ErrorDialogShowsTheThreeTexts) {
  const oxadl::ErrorReport report{"Go_OXADAQ_AI", OxaDaq::OXADAQ_ERR_BAD_RESOURCE, "src\\OxaDaqAI", 120};
  const oxadl::ErrorDialogTexts texts = oxadl::ErrorTexts(report);
  bool shown = false;
  // Armed before the call that opens the dialog, because that call returns only once the dialog is
  // closed; the timer fires inside the dialog's own event loop. The flag shows that the lambda
  // really ran.
  WhenOpen([&](QWidget& dialog) {
    shown = true;
    EXPECT_EQ(dialog.windowTitle(), "OXADAQ Error message");
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    for (const auto& [name, text] : {std::pair{"reason", texts.reason}, {"place", texts.place}, {"version", texts.version}}) {
      auto* label = dialog.findChild<QLabel*>(name);
      ASSERT_NE(label, nullptr) << name;
      EXPECT_EQ(label->text().toStdString(), text);
    }
    EXPECT_EQ(texts.place, "File OxaDaqAI, Line 120");
    Picture(dialog, "error_dialog");
    Press(dialog, QDialogButtonBox::Ok);
  });
  Ui().ShowErrorReport(nullptr, report);
  EXPECT_TRUE(shown);
}

TEST_F(WindowsTest, MessageBoxShowsTextCaptionAndIcon) {
  bool shown = false;
  WhenOpen([&](QWidget& widget) {
    shown = true;
    auto* box = qobject_cast<QMessageBox*>(&widget);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "OxaDaq");
    EXPECT_EQ(box->text(), "There is no OxaDaq module in the current worksheet");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    Picture(*box, "message_box");
    // This click ends the wait, and the call below then answers DLAB_IDOK.
    box->button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(Ui().MessageBox(nullptr, "There is no OxaDaq module in the current worksheet", "OxaDaq",
                            DLAB_MB_OK | DLAB_MB_ICONERROR),
            DLAB_IDOK);
  EXPECT_TRUE(shown);
}

TEST_F(WindowsTest, ChannelGroupDialogAnswersTheFreeGroupChosen) {
  // Attaching takes the analog input group of Dev0, so the dialog has a used group to refuse. The
  // Detach at the end gives it back under the same resource name.
  oxadl::SubsystemState* state = oxadl::Attach("simu://127.0.0.1/Dev0/AI0:15", 0);
  ASSERT_NE(state, nullptr);
  WhenOpen([&](QWidget& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Select Channel Group");
    auto* tree = dialog.findChild<QTreeWidget*>("groups");
    auto* add = dialog.findChild<QPushButton*>("addDevice");
    auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    ASSERT_TRUE(tree != nullptr && add != nullptr);
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_FALSE(add->isEnabled());
    // A driver's item allows adding a device but is no group, so it is not what OK waits for.
    tree->setCurrentItem(ItemNamed(*tree, "Netvane"));
    EXPECT_TRUE(add->isEnabled());
    // The used group of Dev0 neither enables OK nor closes on a double click.
    QTreeWidgetItem* dev0 = ItemNamed(*tree, "Simulator")->child(0);
    ASSERT_NE(dev0, nullptr);
    tree->setCurrentItem(dev0->child(0));
    EXPECT_FALSE(ok->isEnabled());
    // The signal is emitted directly in place of a real double click; the dialog must still be
    // open afterwards.
    emit tree->itemDoubleClicked(dev0->child(0), 0);
    EXPECT_TRUE(dialog.isVisible());
    // Child 1 of the simulator is Dev1, whose first group is free; its resource is what the call
    // returns below.
    QTreeWidgetItem* dev1 = ItemNamed(*tree, "Simulator")->child(1);
    tree->setCurrentItem(dev1->child(0));
    EXPECT_TRUE(ok->isEnabled());
    Picture(dialog, "select_channel_group");
    ok->click();
  });
  EXPECT_EQ(Ui().ChooseChannelGroup(nullptr, 0), "simu://127.0.0.1/Dev1/AI0:15");

  // Cancel gives no value at all, which a caller can tell from an empty name.
  WhenOpen([&](QWidget& dialog) { Press(dialog, QDialogButtonBox::Cancel); });
  EXPECT_EQ(Ui().ChooseChannelGroup(nullptr, 0), std::nullopt);
  EXPECT_EQ(oxadl::Detach(state, "simu://127.0.0.1/Dev0/AI0:15"), 0);
}

TEST_F(WindowsTest, AddDeviceAsksAnAddressAndOffersItsGroups) {
  // The address dialog starts with the last address used, so setting it here fixes the text the
  // edit must show.
  oxadl::AddressModel::LastAddress() = "127.0.0.8";
  WhenOpen([&](QWidget& dialog) {
    auto* tree = dialog.findChild<QTreeWidget*>("groups");
    tree->setCurrentItem(ItemNamed(*tree, "Netvane"));
    // The inner driver is armed before the click on addDevice, since that click returns only after
    // the address dialog closes. By the time it runs, the address dialog is the active modal
    // widget.
    WhenOpen([&](QWidget& address) {
      EXPECT_EQ(address.windowTitle(), "Netvane module IP Address");
      auto* edit = address.findChild<QLineEdit*>("address");
      auto* ok = address.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
      EXPECT_EQ(edit->text(), "127.0.0.8");
      // An address without its last number keeps OK disabled; completing it enables OK again.
      edit->setText("127.0.0.");
      EXPECT_FALSE(ok->isEnabled());
      edit->setText("127.0.0.9");
      EXPECT_TRUE(ok->isEnabled());
      Picture(address, "address_dialog");
      ok->click();
    });
    dialog.findChild<QPushButton*>("addDevice")->click();
    QTreeWidgetItem* host = ItemNamed(*tree, "127.0.0.9");
    ASSERT_NE(host, nullptr);
    // The added module becomes the current item, with its two devices below it.
    EXPECT_EQ(tree->currentItem(), host);
    ASSERT_EQ(host->childCount(), 2);
    tree->setCurrentItem(host->child(1)->child(0));
    Press(dialog, QDialogButtonBox::Ok);
  });
  EXPECT_EQ(Ui().ChooseChannelGroup(nullptr, 0), "ntvn://127.0.0.9/Dev1/AI0:7");
  // The module also joined the shared device list, with Dev0 in it although a group of Dev1 was
  // chosen.
  EXPECT_NE(oxadl::Devices().FindByResource("ntvn://127.0.0.9/Dev0"), nullptr);
}

}  // namespace
