/*
 * Shows a message as a modal QMessageBox and turns the button pressed back into the notifier's
 * answer. A call on the application's thread opens the box directly; a call from another thread
 * queues a closure there and blocks on a future until the box is answered. Without a QApplication
 * the message goes to the standard error notifier. The scoped installer swaps the current notifier
 * for its own and puts the earlier one back.
 */
#include "vcl/QtNotifier.h"

#include <future>
#include <memory>
#include <mutex>

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace vcl {
namespace {

QMessageBox::StandardButtons ButtonsOf(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok: return QMessageBox::Ok;
    case Buttons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::AbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case Buttons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case Buttons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case Buttons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
  }
  // A value that matches no case still gets a box with a button to close it.
  return QMessageBox::Ok;
}

int AnswerOf(int button, Buttons buttons) {
  switch (button) {
    case QMessageBox::Ok: return AnswerOk;
    case QMessageBox::Cancel: return AnswerCancel;
    case QMessageBox::Abort: return AnswerAbort;
    case QMessageBox::Retry: return AnswerRetry;
    case QMessageBox::Ignore: return AnswerIgnore;
    case QMessageBox::Yes: return AnswerYes;
    case QMessageBox::No: return AnswerNo;
  }
  // Closed without a button: what Escape gives on such a box.
  return buttons == Buttons::Ok ? AnswerOk : buttons == Buttons::YesNo ? AnswerNo : AnswerCancel;
}

QMessageBox::Icon IconOf(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning: return QMessageBox::Warning;
    case MessageKind::Error: return QMessageBox::Critical;
    case MessageKind::Confirmation: return QMessageBox::Question;
    case MessageKind::Information: break;
  }
  return QMessageBox::Information;
}

int ShowBox(const Message& message) {
  // The active window becomes the parent, so the box is modal over it; with none active the box
  // stands alone.
  QMessageBox box(IconOf(message.kind), QString::fromStdString(message.caption), QString::fromStdString(message.text),
                  ButtonsOf(message.buttons), QApplication::activeWindow());
  box.setObjectName("vclMessageBox");
  return AnswerOf(box.exec(), message.buttons);
}

}  // namespace

int QtNotifier::Show(const Message& message) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr) return StderrNotifier().Show(message);
  // Queueing to its own thread and then waiting would block the very loop that has to show the
  // box.
  if (QThread::currentThread() == app->thread()) return ShowBox(message);
  // The message and the answer cross under locks of our own rather than through Qt's blocking
  // call, so that every hand-over is one the thread checker sees.
  struct Handover {
    std::mutex mutex;
    Message message;
    std::promise<int> answer;
  };
  // Shared by the waiting caller and the queued closure, so it lives until the last of them lets
  // go.
  auto handover = std::make_shared<Handover>();
  {
    std::lock_guard lock(handover->mutex);
    handover->message = message;
  }
  std::future<int> answer = handover->answer.get_future();
  QMetaObject::invokeMethod(
      app,
      [handover] {
        Message shown;
        {
          std::lock_guard lock(handover->mutex);
          // Copied out so that the lock is not held while the box is open.
          shown = handover->message;
        }
        handover->answer.set_value(ShowBox(shown));
      },
      Qt::QueuedConnection);
  // Returns only after the application's event loop has run the closure and the user has answered.
  return answer.get();
}

// The replaced notifier is saved before the body installs the new one; nested scopes must
// therefore end in reverse order.
ScopedQtNotifier::ScopedQtNotifier() : previous_(&CurrentNotifier()) { InstallNotifier(&notifier_); }

ScopedQtNotifier::~ScopedQtNotifier() { InstallNotifier(previous_); }

}  // namespace vcl
