// Where the emulated boards keep what survives a process: EEPROM images and lock files.
#pragma once

#include <string>

namespace cv::lvrt {

// $CORVANE_STATE_DIR, else ${XDG_STATE_HOME:-~/.local/state}/corvane.
[[nodiscard]] std::string state_dir_from_environment();

// Creates the folder and its parents (mode 0700); false when it cannot.
[[nodiscard]] bool make_state_dir(const std::string& path);

// An open file descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

}  // namespace cv::lvrt
