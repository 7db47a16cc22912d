// What the wizard's window tests share: the test program's QApplication, typing into an edit,
// and the pictures in the build folder.
#pragma once

#include <filesystem>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

namespace initvals::test {

inline void EnsureApplication() {
  static int argc = 1;
  static char name[] = "initvals_window_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

// What typing the whole text into an edit does.
inline void Type(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  emit edit->textEdited(text);
}

inline void SavePicture(QWidget* widget, const std::string& name) {
  const std::filesystem::path pictures = INITVALS_PICTURE_DIR;
  std::filesystem::create_directories(pictures);
  EXPECT_TRUE(widget->grab().save(QString::fromStdString((pictures / (name + ".png")).string()))) << name;
}

}  // namespace initvals::test
