// Message boxes of the VCL-era programs and libraries. Who shows them is chosen once per
// process: a window program installs the Qt notifier (a message box on the window thread); a
// library loaded by a host without windows keeps the default, which writes to standard error;
// tests install a RecordingNotifier and answer each message.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace vcl {

enum class MessageKind { Information, Warning, Error, Confirmation };

// The buttons offered and the answer given use the Windows message-box numbers, since the
// callers compare answers with them.
enum class Buttons { Ok = 0, OkCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5 };
enum Answer : int { AnswerOk = 1, AnswerCancel = 2, AnswerAbort = 3, AnswerRetry = 4, AnswerIgnore = 5, AnswerYes = 6, AnswerNo = 7 };

struct Message {
  MessageKind kind = MessageKind::Information;
  std::string caption;
  std::string text;
  Buttons buttons = Buttons::Ok;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows the message and returns the answer; callable from any thread.
  virtual int Show(const Message& message) = 0;
};

// The notifier in force; never null. Installing null restores the standard-error one. The
// caller keeps ownership and keeps the notifier alive while it is installed.
Notifier& CurrentNotifier();
void InstallNotifier(Notifier* notifier);

// Shows through the notifier in force.
int ShowMessage(MessageKind kind, const std::string& caption, const std::string& text, Buttons buttons = Buttons::Ok);

// Writes "caption: text" to standard error and answers the first button of the set.
class StderrNotifier final : public Notifier {
 public:
  int Show(const Message& message) override;
};

// Keeps every message and answers from a queue of answers (the first button of the set once
// the queue is empty). Installs itself for its lifetime.
class RecordingNotifier final : public Notifier {
 public:
  RecordingNotifier();
  ~RecordingNotifier() override;
  int Show(const Message& message) override;

  void QueueAnswer(int answer);
  std::vector<Message> Messages() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
  std::vector<int> answers_;
  Notifier* previous_;
};

// The answer a box with these buttons gives when nobody is there to press one.
int DefaultAnswer(Buttons buttons);

}  // namespace vcl
