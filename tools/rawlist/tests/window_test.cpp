// The two forms offscreen: the widgets drive the model, a picture of each into the build
// folder; and the program's command line over a file made here.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "Converter.h"
#include "MainForm.h"
#include "SettingsForm.h"
#include "stream_files.h"
#include "vcl/Notifier.h"

namespace rawlist {
namespace {

namespace fs = std::filesystem;
using tools::test::CrLfLines;
using tools::test::WriteWords;

// Fixture for the widget tests: one QApplication for the suite, and a helper that saves a form's
// picture and fails the test if it cannot be written.
class Forms : public ::testing::Test {
 protected:
  // Qt needs the application object before the first widget. It keeps a reference to argc and uses
  // argv for as long as it lives, hence the statics; the object itself is never deleted.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "rawlist_window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
  }
  static void Picture(QWidget& w, const char* name) {
    const fs::path pictures = RAWLIST_PICTURE_DIR;
    fs::create_directories(pictures);
    EXPECT_TRUE(w.grab().save(QString::fromStdString((pictures / name).string())));
  }
};

TEST_F(Forms, TheMainFormConvertsIntoItsViewAndTheSettingsFormEditsTheFormat) {
  const fs::path dir = tools::test::ScratchFolder("rawlist-forms");
  // rawlist.ini in the configuration folder points at files of this test.
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
  // 40 words for two channels make the 20 scans counted below. The largest, 39 * 97 = 3783, still
  // fits in 12 bits.
  std::vector<std::uint16_t> words;
  for (int i = 0; i < 40; ++i) words.push_back(static_cast<std::uint16_t>((i * 97) & 0x0FFF));
  WriteWords(dir / "in.bin", words);
  {
    // This model exists only to write the paths: Close puts them into the settings file that the
    // form's own model reads on construction. It must come after the environment variable is set
    // and before the form is made.
    MainModel setup;
    setup.paths = {(dir / "in.bin").string(), (dir / "in.fmt").string(), (dir / "out.txt").string()};
    setup.Close();
  }
  MainForm form;
  form.show();
  EXPECT_EQ(form.windowTitle().toStdString(), kMainCaption);
  EXPECT_EQ(form.View()->toPlainText().toStdString(), kFirstViewLine);
  EXPECT_EQ(form.OutputGroup()->title().toStdString(), kOutputCaption);

  // No channel in the new format file yet.
  vcl::RecordingNotifier boxes;
  // The file in.fmt does not exist yet. The model takes that for a format without channels, so the
  // click ends in a message and not in a conversion.
  form.ConvertButton()->click();
  ASSERT_EQ(boxes.Messages().size(), 1u);
  EXPECT_EQ(boxes.Messages()[0].text, "No channels selected");

  SettingsForm settings(form.Model().Format());
  settings.show();
  EXPECT_EQ(settings.windowTitle(), "Format settings");
  settings.ChannelBox(0)->setChecked(true);
  settings.ChannelBox(3)->setChecked(true);
  settings.GainBox(3)->setCurrentText("3");
  settings.Generation()->button(0)->setChecked(true);
  settings.FormatEdit()->setText("0.000");
  Picture(settings, "settings.png");
  // The edits reach the model here, through SaveFormat; until then they are only in the settings
  // form's widgets.
  form.Model().SaveFormat(settings.Settings());
  EXPECT_EQ(form.Model().Format().ChannelList(), (std::vector<int>{0, 3}));
  EXPECT_EQ(form.Model().Format().Gains()[3], 1) << "a gain of 3 is saved as 1";
  // Default resets the widgets alone. The model keeps the format saved above, so the conversion
  // below still runs with channels 0 and 3.
  settings.Default();
  EXPECT_FALSE(settings.ChannelBox(0)->isChecked());
  EXPECT_EQ(settings.GainBox(3)->currentText(), "1");

  // With the file output off, the values themselves go to the view and can be counted there.
  form.ToFileBox()->setChecked(false);
  form.ConvertButton()->click();
  const QStringList lines = form.View()->toPlainText().split('\n');
  // Four lines of dashes, generation, resolution and range, two of channels, 20 scans, then the
  // closing dashes and the count.
  ASSERT_EQ(lines.size(), 4 + 2 + 20 + 2);
  EXPECT_EQ(lines[4].toStdString(), " Channel 0  Gain 1");
  EXPECT_EQ(lines.last().toStdString(), "20 scan(s).");
  // The first run read all 40 samples, so the next block starts at the file's end and reports no
  // scans.
  form.NextBlockButton()->click();
  EXPECT_EQ(form.View()->toPlainText().split('\n').last().toStdString(), "0 scan(s).") << "the file is done";
  EXPECT_EQ(form.OutputGroup()->title().toStdString(), kOutputCaption);
  Picture(form, "main.png");
  form.close();
  EXPECT_EQ(MainModel().paths.binFile, (dir / "in.bin").string()) << "Close keeps the paths";
}

// The command line over a file made here.
TEST(CommandLine, ConvertsOnceAndPrintsTheView) {
  const fs::path dir = tools::test::ScratchFolder("rawlist-cli");
  FormatSettings s;
  s.used[0] = s.used[1] = true;
  s.range = 3;
  s.format = "0.000";
  WriteFormatFile((dir / "f.fmt").string(), s);
  WriteWords(dir / "in.bin", {0x0800, 0x07FF, 0x0000, 0x0400});
  auto run = tools::test::RunProgram(RAWLIST_PATH, {"--convert", "in.bin", "f.fmt", "out.txt"}, dir);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kDashes) + "\nGeneration Corvane\nResolution 12 bit\nRange +/-10 V\n Channel 0  Gain 1\n"
                     " Channel 1  Gain 1\nConversion complete. File out.txt saved.\n" + kDashes + "\n2 scan(s).\n");
  // Two channels turn the four words into two lines. The last word, 0x0400 ^ 0x0800 = 3072, gives
  // 3072 * 20 / 4095 - 10 = 5.004 V.
  EXPECT_EQ(CrLfLines(dir / "out.txt"), (std::vector<std::string>{"-10.000,10.000", "0.002,5.004"}));
  // A failed conversion shows in the exit code and on the error output, where a script can notice
  // it.
  run = tools::test::RunProgram(RAWLIST_PATH, {"--convert", "missing.bin", "f.fmt", "out.txt"}, dir);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Cannot open file \"missing.bin\""), std::string::npos) << run.err;
  // A format file that is not there is said so, not taken for one without channels.
  for (const char* format : {"missing.fmt", "."}) {
    // The folder "." is tried too because on some systems a directory can be opened as a stream;
    // the program's test for a regular file is what turns it away.
    run = tools::test::RunProgram(RAWLIST_PATH, {"--convert", "in.bin", format, "out.txt"}, dir);
    EXPECT_EQ(run.exitCode, 1) << format;
    EXPECT_EQ(run.err, std::string("rawlist: cannot read the format file ") + format + "\n");
  }
}

}  // namespace
}  // namespace rawlist
