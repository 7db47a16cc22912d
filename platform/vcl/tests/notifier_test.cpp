/*
 * Checks that ShowMessage goes to whichever notifier is current. Constructing a RecordingNotifier
 * makes it current and destroying it brings back the one before, so recorders nest like scopes;
 * with none in place the message goes to standard error.
 */
#include "vcl/Notifier.h"

#include <gtest/gtest.h>

namespace {

TEST(Notifier, RecordsMessagesAndAnswersFromItsQueue) {
  vcl::RecordingNotifier recorder;
  recorder.QueueAnswer(vcl::AnswerNo);
  EXPECT_EQ(vcl::ShowMessage(vcl::MessageKind::Confirmation, "Board", "Overwrite?", vcl::Buttons::YesNo), vcl::AnswerNo);
  // The one queued answer went to the call above, so with the queue empty this call falls back to
  // AnswerOk, the affirmative button of its OkCancel pair.
  EXPECT_EQ(vcl::ShowMessage(vcl::MessageKind::Error, "Board", "Failed", vcl::Buttons::OkCancel), vcl::AnswerOk);
  const auto messages = recorder.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].kind, vcl::MessageKind::Confirmation);
  EXPECT_EQ(messages[0].text, "Overwrite?");
  EXPECT_EQ(messages[1].caption, "Board");
  EXPECT_EQ(messages[1].buttons, vcl::Buttons::OkCancel);
}

TEST(Notifier, RecordersNestAndRestoreTheStandardErrorOne) {
  vcl::Notifier* outside = &vcl::CurrentNotifier();
  {
    vcl::RecordingNotifier outer;
    {
      vcl::RecordingNotifier inner;
      vcl::ShowMessage(vcl::MessageKind::Information, "c", "t");
      EXPECT_EQ(inner.Messages().size(), 1u);
      EXPECT_TRUE(outer.Messages().empty());
    }
    EXPECT_EQ(&vcl::CurrentNotifier(), &outer);
  }
  EXPECT_EQ(&vcl::CurrentNotifier(), outside);
  testing::internal::CaptureStderr();
  EXPECT_EQ(vcl::ShowMessage(vcl::MessageKind::Warning, "Caption", "Text", vcl::Buttons::RetryCancel), vcl::AnswerRetry);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption (warning): Text\n");
}

}  // namespace
