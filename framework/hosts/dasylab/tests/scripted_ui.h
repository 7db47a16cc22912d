// A UI service for in-process tests: answers the channel-group dialog from a script, records the
// error dialogs, and leaves every other dialog as a user who presses OK at once would.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "OxaDlabUi.h"

class ScriptedUi final : public oxadl::OxaDlabUi {
 public:
  std::deque<std::string> choices;
  std::vector<oxadl::ErrorReport> errors;
  std::int32_t MessageBox(HWND, const std::string&, const std::string&, std::uint32_t) override { return 1; }
  std::int32_t HardwareSetup(HWND) override { return 0; }
  std::optional<std::string> ChooseChannelGroup(HWND, std::int32_t) override {
    if (choices.empty()) return std::nullopt;
    std::string chosen = choices.front();
    choices.pop_front();
    return chosen;
  }
  std::int32_t ModuleSetup(DlabModule*, std::int32_t) override { return 1; }
  void ShowErrorReport(HWND, const oxadl::ErrorReport& report) override { errors.push_back(report); }
};
