// The notifier of window programs and of libraries hosted by one: a QMessageBox on the window
// thread. From another thread the box is handed to the window thread, and the caller waits for
// the answer (so a thread that the window thread waits for must not show one). Without a
// QApplication it writes to standard error as the default notifier does.
#pragma once

#include "vcl/Notifier.h"

namespace vcl {

class QtNotifier final : public Notifier {
 public:
  int Show(const Message& message) override;
};

// Installs a QtNotifier for its lifetime and restores the notifier it replaced.
class ScopedQtNotifier {
 public:
  ScopedQtNotifier();
  ~ScopedQtNotifier();
  ScopedQtNotifier(const ScopedQtNotifier&) = delete;
  ScopedQtNotifier& operator=(const ScopedQtNotifier&) = delete;

 private:
  QtNotifier notifier_;
  Notifier* previous_;
};

}  // namespace vcl
