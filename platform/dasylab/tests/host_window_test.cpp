// The host's time-base dialog offscreen: what it lists and what OK hands to the host.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "DlabHostWindow.h"
#include "dasylab/DlabHost.h"

namespace {

TEST(DlabHostWindow, TimeBaseDialogHandsValidChangesToTheHost) {
  // QApplication keeps referring to argc and argv, so they are locals that outlive it.
  int argc = 1;
  char name[] = "dlab_host_window_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  dlab::Host host;
  static std::vector<DlabTimeBaseRecord> notified;
  ASSERT_TRUE(host.RegisterTimeBase("OxaDaq: simu://Dev0/AI", 300, "simu://127.0.0.1/Dev0",
                                    [](const DlabTimeBaseRecord* r) { notified.push_back(*r); }));

  for (const bool ok : {false, true}) {
    // Queued before the dialog exists: RunTimeBaseDialog blocks in its own event loop, and the
    // timer fires inside it, when the dialog is the active modal widget.
    QTimer::singleShot(0, [ok] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      auto* table = dialog->findChild<QTableWidget*>("timeBases");
      ASSERT_NE(table, nullptr);
      // Two built-in time bases and the registered one, which is therefore in row 2.
      ASSERT_EQ(table->rowCount(), 3);
      EXPECT_EQ(table->item(2, 1)->text(), "OxaDaq: simu://Dev0/AI");
      EXPECT_FALSE(table->item(2, 1)->flags() & Qt::ItemIsEditable);
      table->item(2, 2)->setText("256");
      table->item(2, 3)->setText("0.002");
      table->item(1, 2)->setText("0");  // no time base: left as it was
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(dlab::RunTimeBaseDialog(host), ok ? 1 : 0);
  }
  // Both rounds made the same edits, but only OK may hand them over, so the callback ran once.
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0].id, 300u);
  EXPECT_EQ(notified[0].blockSize, 256u);
  EXPECT_DOUBLE_EQ(notified[0].sampleDistance, 0.002);
  // The 0 typed into row 1 was dropped while the valid edit of row 2 went through: each row is
  // judged separately.
  EXPECT_EQ(host.FindTimeBase(1)->record.blockSize, 1u);
}

}  // namespace
