// The program with a stub Java launcher on PATH and the registry in the test's own folder; the
// window offscreen, its picture into the build folder.
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include "ExampleBrowser.h"
#include "WarningForm.h"
#include "registry/registry.h"
#include "run_program.h"
#include "vcl/Shell.h"

namespace {

namespace fs = std::filesystem;
namespace reg = corvane::registry;
using tools::test::RecordedArguments;

class Exbrowse : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tools::test::ScratchFolder("exbrowse");
    (void)reg::Store().DeleteTree(reg::Root::LocalMachine, "Software");
  }
  tools::test::ProgramRun Run(const std::vector<std::string>& args = {}, const std::string& display = "",
                              const std::string& root = "") {
    fs::remove(dir_ / "started");
    return tools::test::RunProgram(EXBROWSE_PATH, args, dir_,
                                   {"PATH=" + (dir_ / "bin").string(), "QT_QPA_PLATFORM=" + display, "DISPLAY=",
                                    "CVROOT=" + root});
  }
  static void Vee(const char* key, const char* user, const char* base) {
    reg::Key k;
    ASSERT_EQ(reg::Store().CreateKey(reg::Root::LocalMachine, key, k), reg::Status::Ok);
    if (user != nullptr) {
      ASSERT_EQ(k.SetString("UserDir", user), reg::Status::Ok);
    }
    if (base != nullptr) {
      ASSERT_EQ(k.SetString("BaseDir", base), reg::Status::Ok);
    }
  }
  fs::path dir_;
};

TEST_F(Exbrowse, TheBrowserGetsTheVeeFoldersAndTheRoot) {
  tools::test::WriteStub(dir_ / "bin", exbrowse::kJavaLauncher, dir_ / "started", 0);
  const std::string root = (dir_ / "corvane root").string();
  // Neither version: "C:\" twice; CVROOT not set: an empty root.
  EXPECT_EQ(Run().exitCode, 0);
  EXPECT_EQ(RecordedArguments(dir_ / "started"),
            (std::vector<std::string>{"-DCVROOT=", "cveb", "C:\\", "delaminator", "C:\\"}));
  // 5.0 only, with blanks in its folders: each stays one argument.
  Vee(exbrowse::kVee5Key, "/home/vee 5/user", "/opt/vee 5");
  EXPECT_EQ(Run({}, "", root).exitCode, 0);
  EXPECT_EQ(RecordedArguments(dir_ / "started"),
            (std::vector<std::string>{"-DCVROOT=" + root, "cveb", "/home/vee 5/user", "delaminator", "/opt/vee 5"}));
  // 6.0 as well: it comes first; a value it lacks is empty, not taken from 5.0.
  Vee(exbrowse::kVee6Key, "/home/vee6", nullptr);
  EXPECT_EQ(Run({}, "", root).exitCode, 0);
  EXPECT_EQ(RecordedArguments(dir_ / "started"),
            (std::vector<std::string>{"-DCVROOT=" + root, "cveb", "/home/vee6", "delaminator", ""}));
  // Values of any length come whole.
  const std::string longDir = "/" + std::string(4000, 'd');
  Vee(exbrowse::kVee6Key, longDir.c_str(), "/b");
  EXPECT_EQ(Run().exitCode, 0);
  EXPECT_EQ(RecordedArguments(dir_ / "started")[2], longDir);
}

TEST_F(Exbrowse, WithoutJavaTheWarningStays) {
  // No launcher on PATH: the window comes up (offscreen) until it is closed.
  const auto shown = Run({"--quit-after", "300"}, "offscreen");
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  // Without a display the hint goes to standard error.
  const auto headless = Run();
  EXPECT_EQ(headless.exitCode, 1);
  EXPECT_NE(headless.err.find(exbrowse::kHint), std::string::npos);
  EXPECT_EQ(Run({"extra"}).exitCode, 2);
}

TEST_F(Exbrowse, TheWarningFormAndItsDownload) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "exbrowse_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  vcl::RecordingShell shell;
  exbrowse::WarningForm form;
  form.show();
  EXPECT_EQ(form.windowTitle().toStdString(), exbrowse::kCaption);
  EXPECT_EQ(form.objectName(), "cv_warning");
  const fs::path pictures = EXBROWSE_PICTURE_DIR;
  fs::create_directories(pictures);
  EXPECT_TRUE(form.grab().save(QString::fromStdString((pictures / "cv_warning.png").string())));
  form.DownloadButton()->click();
  const auto requests = shell.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].verb, "open");
  EXPECT_EQ(requests[0].target, exbrowse::kDownloadPage);
  EXPECT_FALSE(form.isVisible());
}

}  // namespace
