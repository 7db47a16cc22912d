// The one application object of a test program that makes windows or sounds.
#pragma once

#include <QApplication>

namespace quillon::testing {

inline void MakeApplication() {
  static int argc = 1;
  static char name[] = "quillon_dialog_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

}  // namespace quillon::testing
