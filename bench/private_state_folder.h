// The emulated boards' claims in a state folder of the bench's own, made in /tmp and removed at
// the end: a board another program holds in the shared folder would refuse a bench's open. Made
// before the board API is loaded or the boards configured; a folder already named in
// CORVANE_STATE_DIR is kept.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

class PrivateStateFolder {
 public:
  explicit PrivateStateFolder(const std::string& program) {
    if (const char* set = std::getenv("CORVANE_STATE_DIR"); set != nullptr && *set != '\0') return;
    std::string name = "/tmp/" + program + ".XXXXXX";
    if (mkdtemp(name.data()) == nullptr) return;
    path_ = name;
    setenv("CORVANE_STATE_DIR", name.c_str(), 1);
  }
  PrivateStateFolder(const PrivateStateFolder&) = delete;
  PrivateStateFolder& operator=(const PrivateStateFolder&) = delete;
  ~PrivateStateFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::string path_;
};

}  // namespace bench
