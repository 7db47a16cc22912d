#include "state_dir.h"

#include <cstdlib>

namespace cv::lvrt {
namespace {

bool absolute(const char* path) { return path != nullptr && path[0] == '/'; }

}  // namespace

std::string state_dir_from_environment() {
  if (const char* dir = std::getenv("CORVANE_STATE_DIR"); dir != nullptr && *dir != '\0') return dir;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); absolute(xdg)) return std::string(xdg) + "/corvane";
  const std::string home = corvane::files::home_folder();
  return home.empty() ? std::string() : home + "/.local/state/corvane";
}

std::string prepare_state_dir(const std::string& path) {
  if (path.empty()) return "no state folder: CORVANE_STATE_DIR is unset and no home folder is known";
  std::string problem = corvane::files::check_private_folder(path, true);
  return problem.empty() ? problem : "state folder unusable: " + problem;
}

}  // namespace cv::lvrt
