/*
 * Shows the wizard's texts, failures and questions through vcl::ShowMessage; Confirm takes every
 * answer other than AnswerYes as a no.
 */
#include "Messages.h"

#include "vcl/Notifier.h"

namespace initvals {

void ShowText(const std::string& text) { vcl::ShowMessage(vcl::MessageKind::Information, kTitle, text); }

void ShowFailure(const std::exception& failure) { vcl::ShowMessage(vcl::MessageKind::Error, kTitle, failure.what()); }

bool Confirm(const std::string& question) {
  return vcl::ShowMessage(vcl::MessageKind::Confirmation, "Confirm", question, vcl::Buttons::YesNo) == vcl::AnswerYes;
}

}  // namespace initvals
