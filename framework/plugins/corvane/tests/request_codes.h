// What the emulated driver was asked, for the plug-in's tests.
#pragma once

#include <initializer_list>
#include <vector>

#include "corvane/emulator_control.h"

// The codes of the requests in `log` that are among `wanted`, in order.
inline std::vector<int> CodesAmong(const std::vector<cv::emu::LoggedRequest>& log, std::initializer_list<cv::Request> wanted) {
  std::vector<int> codes;
  for (const cv::emu::LoggedRequest& r : log)
    for (cv::Request w : wanted)
      if (r.code == static_cast<int>(w)) codes.push_back(r.code);
  return codes;
}
