// The built library's setup dialog in a host with a window system, shown twice through the
// export as a workbook macro would: what the assistant holds lasts from one showing to the next.
// The library stays loaded once loaded, so this has a test program of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <string>
#include <vector>

#include "excel/Host.h"
#include "offscreen_app.h"
#include "registry/registry.h"

namespace {

namespace reg = corvane::registry;

// Each dialog shown is read and cancelled once it is on the screen.
class ReadAndCancel : public QObject {
public:
  std::vector<std::string> speakCaptions;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (event->type() == QEvent::Show && dialog && dialog->isWindow())
      QTimer::singleShot(0, dialog, [this, dialog] {
        const QWidget* speak = dialog->findChild<QWidget*>("SpeakButton");
        speakCaptions.push_back(speak ? speak->property("Caption").toString().toStdString() : "(none)");
        dialog->reject();
      });
    return false;
  }
};

TEST(QuillonLibraryDialog, SpeechTurnedOnByTheIntroductionStaysOnAtTheNextShowing) {
  quillon::testing::MakeApplication();
  ReadAndCancel reader;
  qApp->installEventFilter(&reader);
  reg::Key key;
  ASSERT_EQ(reg::Store().CreateKey(reg::Root::CurrentUser, "SOFTWARE\\Quillon", key), reg::Status::Ok);
  ASSERT_EQ(key.SetDword("FirstTime", 1), reg::Status::Ok);

  excel::Host host;
  host.NewWorkbook();
  std::string error;
  ASSERT_TRUE(host.LoadAddIn(QUILLON_LIBRARY, error)) << error;
  ASSERT_TRUE(host.CallExport("cvSetupDialog", {}, error)) << error;
  ASSERT_TRUE(host.CallExport("cvSetupDialog", {}, error)) << error;
  EXPECT_EQ(reader.speakCaptions, (std::vector<std::string>{" Silence", " Silence"}));
  std::uint32_t first = 9;
  ASSERT_EQ(key.GetDword("FirstTime", first), reg::Status::Ok);
  EXPECT_EQ(first, 0u);
  qApp->removeEventFilter(&reader);
}

}  // namespace
