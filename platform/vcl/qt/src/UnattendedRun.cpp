#include "vcl/UnattendedRun.h"

#include <charconv>
#include <cstring>
#include <iostream>

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace vcl {

namespace {
QtMessageHandler g_previousHandler = nullptr;
}  // namespace

void QuietOffscreenWarnings() {
  static const bool installed = [] {
    g_previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
      if (type == QtWarningMsg && text == QLatin1String("This plugin does not support propagateSizeHints()")) return;
      if (g_previousHandler != nullptr) {
        g_previousHandler(type, context, text);
      } else {
        std::cerr << qPrintable(qFormatLogMessage(type, context, text)) << std::endl;
      }
    });
    return true;
  }();
  (void)installed;
}

void CloseWindowsAfter(QApplication& app, int milliseconds) {
  QuietOffscreenWarnings();
  auto* timer = new QTimer(&app);
  QObject::connect(timer, &QTimer::timeout, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      modal->close();
    } else {
      QApplication::closeAllWindows();
    }
  });
  timer->start(milliseconds);
}

bool ParseQuitAfter(int argc, char** argv, int& milliseconds) {
  milliseconds = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quit-after") != 0 || i + 1 >= argc) return false;
    const char* text = argv[++i];
    const auto [end, error] = std::from_chars(text, text + std::strlen(text), milliseconds);
    if (error != std::errc{} || *end != '\0' || milliseconds <= 0) return false;
  }
  return true;
}

}  // namespace vcl
