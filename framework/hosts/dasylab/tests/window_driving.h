// Driving the window layer's dialogs offscreen while the extension's call waits in them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>

namespace {

// Runs `drive` on the dialog the extension's call opens, once that call waits in it.
inline void WhenOpen(std::function<void(QWidget&)> drive) {
  QTimer::singleShot(0, [drive = std::move(drive)] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    drive(*dialog);
  });
}

inline void Picture(QWidget& dialog, const char* name) {
  std::filesystem::create_directories(OXADL_PICTURE_DIR);
  const std::string path = std::string(OXADL_PICTURE_DIR) + "/" + name + ".png";
  EXPECT_TRUE(dialog.grab().save(QString::fromStdString(path)));
  EXPECT_TRUE(std::filesystem::file_size(path) > 0);
}

inline void Press(QWidget& dialog, QDialogButtonBox::StandardButton which) {
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  buttons->button(which)->click();
}

}  // namespace
