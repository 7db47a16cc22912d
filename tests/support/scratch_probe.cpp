// Shows what a test program run by hand is given (see scratch_environment.cpp): prints its
// TEST_SCRATCH_DIR and what its set-up left there, then ends as its argument says ("abort": by
// SIGABRT, as a sanitizer's report ends a run; else normally).
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  const char* folder = std::getenv("TEST_SCRATCH_DIR");
  std::cout << "folder " << (folder != nullptr ? folder : "") << "\n";
  std::ifstream prepared(std::string(folder != nullptr ? folder : "") + "/registry/prepared");
  std::string line;
  std::getline(prepared, line);
  std::cout << "prepared " << line << std::endl;
  if (argc > 1 && std::strcmp(argv[1], "abort") == 0) std::abort();
  return 0;
}
