/*
 * Runs the Qt notifier without an application, then with message boxes opened from the window
 * thread and from a worker. ShowMessage blocks until its box is answered, so each box test first
 * arms a timer that reads the box and clicks a button from within the event loop.
 */
#include <atomic>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include "vcl/QtHost.h"
#include "vcl/QtNotifier.h"
#include "vcl/UnattendedRun.h"

namespace {

// Presses a button of the box that comes up, once it is there.
void PressWhenShown(QMessageBox::StandardButton button, std::string* caption, std::string* text) {
  // On the heap because it must outlive this function, which returns before the box opens. It
  // deletes itself after the click, through deleteLater since its own signal is still being
  // delivered.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    *caption = box->windowTitle().toStdString();
    *text = box->text().toStdString();
    box->button(button)->click();
    timer->deleteLater();
  });
  timer->start(1);
}

// Has to run before any test that calls App(), because the application made there stays for the
// rest of the process.
TEST(QtNotifier, WithoutAnApplicationItWritesToStandardError) {
  vcl::ScopedQtNotifier notifier;
  testing::internal::CaptureStderr();
  EXPECT_EQ(vcl::ShowMessage(vcl::MessageKind::Error, "DIZE Configurator", "CvDriverOpen failed with 5", vcl::Buttons::YesNo),
            vcl::AnswerYes);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "DIZE Configurator (error): CvDriverOpen failed with 5\n");
}

QApplication& App() { return *vcl::HostApplication(); }

TEST(QtNotifier, AHostApplicationIsMadeOnceWhenTheHostHasNone) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  QApplication* made = vcl::HostApplication();
  ASSERT_NE(made, nullptr);  // the tests run offscreen
  EXPECT_EQ(made, QCoreApplication::instance());
  EXPECT_EQ(vcl::HostApplication(), made);
}

TEST(QtNotifier, ABoxOnTheWindowThreadAnswersWithTheButtonPressed) {
  App();
  vcl::ScopedQtNotifier notifier;
  std::string caption;
  std::string text;
  PressWhenShown(QMessageBox::No, &caption, &text);
  EXPECT_EQ(vcl::ShowMessage(vcl::MessageKind::Confirmation, "Wizard", " Write data to the EEPROM ?", vcl::Buttons::YesNo),
            vcl::AnswerNo);
  EXPECT_EQ(caption, "Wizard");
  EXPECT_EQ(text, " Write data to the EEPROM ?");
}

TEST(QtNotifier, AnotherThreadsBoxIsShownOnTheWindowThread) {
  App();
  vcl::ScopedQtNotifier notifier;
  std::string caption;
  std::string text;
  PressWhenShown(QMessageBox::Retry, &caption, &text);
  std::atomic<int> answer{0};
  QEventLoop loop;
  std::thread worker([&] {
    answer = vcl::ShowMessage(vcl::MessageKind::Warning, "Worker", "Buffer overrun", vcl::Buttons::RetryCancel);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // The loop must run before the join: the worker's box is shown on this thread, so joining first
  // would leave both threads waiting for each other.
  loop.exec();
  worker.join();
  EXPECT_EQ(answer, vcl::AnswerRetry);
  EXPECT_EQ(text, "Buffer overrun");
}

}  // namespace
