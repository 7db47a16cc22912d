/*
 * Chooses the state folder from the environment and vets it before use. Writers go through
 * prepare_state_dir, which may create the folder, and readers through check_state_dir, which does
 * not; both return an empty string for success and a reason otherwise.
 */
#include "state_dir.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>

namespace cv::lvrt {
namespace {

bool absolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string check(const std::string& path, bool create) {
  if (path.empty()) return "no state folder: CORVANE_STATE_DIR is unset and no home folder is known";
  std::string problem = corvane::files::check_private_folder(path, create);
  return problem.empty() ? problem : "state folder unusable: " + problem;
}

}  // namespace

std::string state_dir_from_environment() {
  if (const char* dir = std::getenv("CORVANE_STATE_DIR"); dir != nullptr && *dir != '\0') return dir;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); absolute(xdg)) return std::string(xdg) + "/corvane";
  const std::string home = corvane::files::home_folder();
  return home.empty() ? std::string() : home + "/.local/state/corvane";
}

std::string prepare_state_dir(const std::string& path) { return check(path, true); }

std::string check_state_dir(const std::string& path) {
  struct stat st {};
  // Only a missing folder counts as empty. Other stat failures, and relative paths, go on to
  // check.
  if (absolute(path.c_str()) && ::stat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
  return check(path, false);
}

}  // namespace cv::lvrt
