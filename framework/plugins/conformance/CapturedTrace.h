// Standard error sent to a file while an object of this lives, with OXADAQ_TRACE set as given
// (null: unset), so that a test reads what the plug-ins' OS layer traced. Threads started while it
// lives trace into the file too.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class CapturedTrace {
 public:
  explicit CapturedTrace(const char* trace) {
    path_ = std::filesystem::path(std::getenv("TEST_SCRATCH_DIR")) / "trace.txt";
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    saved_ = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
    if (trace != nullptr) setenv("OXADAQ_TRACE", trace, 1);
    else unsetenv("OXADAQ_TRACE");
  }
  ~CapturedTrace() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    unsetenv("OXADAQ_TRACE");
  }
  CapturedTrace(const CapturedTrace&) = delete;
  CapturedTrace& operator=(const CapturedTrace&) = delete;

  // What was traced so far.
  std::string Text() const {
    std::stringstream s;
    s << std::ifstream(path_).rdbuf();
    return s.str();
  }
  // How often `line` was traced so far.
  std::size_t Count(const std::string& line) const {
    const std::string text = Text();
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }

 private:
  std::filesystem::path path_;
  int saved_ = -1;
};
