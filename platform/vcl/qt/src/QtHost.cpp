/*
 * Gives callers the process's one Qt application, made on first need; its argc and argv are static
 * because QApplication keeps referring to them.
 */
#include "vcl/QtHost.h"

#include <QApplication>

namespace vcl {

QApplication* HostApplication() {
  // Null when the existing instance is a QCoreApplication without windows; no second one is made
  // beside it.
  if (QCoreApplication::instance() != nullptr) return qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!HasDisplay()) return nullptr;
  static int argc = 1;
  static char name[] = "corvane";
  static char* argv[] = {name, nullptr};
  static QApplication* made = new QApplication(argc, argv);
  return made;
}

}  // namespace vcl
