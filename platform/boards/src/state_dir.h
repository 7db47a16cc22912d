// Where the emulated boards keep what survives a process: EEPROM images and lock files.
#pragma once

#include <string>

#include "platform_files/safe_files.h"

namespace cv::lvrt {

using corvane::files::UniqueFd;

// $CORVANE_STATE_DIR, else ${XDG_STATE_HOME}/corvane, else <home>/.local/state/corvane, with the
// home folder from $HOME or the user database. Never the current directory: relative values of
// the last two are passed over, a relative CORVANE_STATE_DIR is returned for
// prepare_state_dir to refuse, and "" when no home folder is known.
[[nodiscard]] std::string state_dir_from_environment();

// Makes the folder and its parents (mode 0700) and checks that nobody else can plant or replace
// files in it. "" when it can be used, else why not.
[[nodiscard]] std::string prepare_state_dir(const std::string& path);

// The same check for a reader, which makes nothing: "" also when the folder is not there yet
// (nothing has been stored in it).
[[nodiscard]] std::string check_state_dir(const std::string& path);

}  // namespace cv::lvrt
