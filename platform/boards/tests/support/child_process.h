// Starting a program of the build as a separate process, with its own environment, and talking
// to it through its standard streams.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace cv::test {

// Variables to set (a value) or remove (nullopt) on top of this process's environment.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct Finished {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

class Child {
 public:
  Child(const std::vector<std::string>& argv, const EnvChanges& env = {});
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();  // kills it when still running

  // One line of its standard output, without the newline; "" at end of file.
  std::string read_line();
  void write(const std::string& text);
  void close_input();
  // Waits for it to end and collects what is left of its output.
  Finished wait();

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
};

// Runs a program to its end.
Finished run(const std::vector<std::string>& argv, const EnvChanges& env = {});

}  // namespace cv::test
