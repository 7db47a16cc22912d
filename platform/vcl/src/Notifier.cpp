/*
 * Sends user messages to the installed notifier, or to standard error when none is installed.
 * ShowMessage looks the notifier up on each call and returns its answer. RecordingNotifier
 * installs itself while it lives, storing messages and replaying queued answers.
 */
#include "vcl/Notifier.h"

#include <atomic>
#include <cstdio>

namespace vcl {
namespace {

StderrNotifier& StandardError() {
  static StderrNotifier notifier;
  return notifier;
}

std::atomic<Notifier*>& InstalledNotifier() {
  static std::atomic<Notifier*> installed{nullptr};
  return installed;
}

const char* KindWord(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning: return "warning";
    case MessageKind::Error: return "error";
    case MessageKind::Confirmation: return "question";
    case MessageKind::Information: break;
  }
  return "information";
}

}  // namespace

// A null pointer means none is installed. The pointer is not owned, so an installed notifier must
// outlive its use.
Notifier& CurrentNotifier() {
  Notifier* notifier = InstalledNotifier().load(std::memory_order_acquire);
  return notifier ? *notifier : StandardError();
}

void InstallNotifier(Notifier* notifier) { InstalledNotifier().store(notifier, std::memory_order_release); }

int ShowMessage(MessageKind kind, const std::string& caption, const std::string& text, Buttons buttons) {
  return CurrentNotifier().Show(Message{kind, caption, text, buttons});
}

// The answer given when nobody can be asked, always one that the button set offers.
int DefaultAnswer(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok:
    case Buttons::OkCancel: return AnswerOk;
    case Buttons::AbortRetryIgnore: return AnswerAbort;
    case Buttons::YesNoCancel:
    case Buttons::YesNo: return AnswerYes;
    case Buttons::RetryCancel: return AnswerRetry;
  }
  return AnswerOk;
}

int StderrNotifier::Show(const Message& message) {
  std::fprintf(stderr, "%s (%s): %s\n", message.caption.c_str(), KindWord(message.kind), message.text.c_str());
  return DefaultAnswer(message.buttons);
}

// Swaps itself in and keeps the old pointer in one atomic step. Nested recorders must end in
// reverse order, or the restore brings back the wrong one.
RecordingNotifier::RecordingNotifier() : previous_(InstalledNotifier().exchange(this)) {}

RecordingNotifier::~RecordingNotifier() { InstalledNotifier().store(previous_); }

int RecordingNotifier::Show(const Message& message) {
  std::lock_guard lock(mutex_);
  messages_.push_back(message);
  // Queued answers are used up oldest first; after that the default applies.
  if (answers_.empty()) return DefaultAnswer(message.buttons);
  const int answer = answers_.front();
  answers_.erase(answers_.begin());
  return answer;
}

void RecordingNotifier::QueueAnswer(int answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}

// Returns a copy made under the lock, so later messages do not alter it.
std::vector<Message> RecordingNotifier::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

void RecordingNotifier::Clear() {
  std::lock_guard lock(mutex_);
  messages_.clear();
  answers_.clear();
}

}  // namespace vcl
