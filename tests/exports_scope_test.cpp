// Two of our libraries carry one export name with different meanings: CVDIOConfig (the LabVIEW
// function library and the HP VEE driver) and CVTSEQStreamConvert (the LabVIEW function library
// and the stream converter). A program linked to one of them must call that one, also where its
// host holds the other in its global scope, loaded first. Each case runs in a process of its own
// (a library made global stays so): the other library loaded RTLD_GLOBAL, then the program's part
// that links one, loaded as a host loads it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* global;  // the library the host holds in its global scope
  const char* user;    // the program's part, linked to the other library
  const char* call;    // its function that calls the shared name
  int ours;            // what that function answers when the call reached its own library
};

// In the child: what the user's function answered, as the exit code 0 when it is `ours`.
[[noreturn]] void RunCase(const Case& c) {
  setenv("CORVANE_BOARDS", "0x14B", 1);
  if (dlopen(c.global, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    _exit(2);
  }
  void* user = dlopen(c.user, RTLD_NOW | RTLD_LOCAL);
  auto* call = user != nullptr ? reinterpret_cast<int (*)()>(dlsym(user, c.call)) : nullptr;
  if (call == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    _exit(2);
  }
  const int answered = call();
  std::fprintf(stderr, "%s answered %d\n", c.call, answered);
  std::fflush(stderr);
  _exit(answered == c.ours ? 0 : 1);
}

TEST(SharedExportNames, EachProgramCallsTheLibraryItWasLinkedWith) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Case cases[] = {
      {HPCORVANE_PATH, LV_USER_PATH, "ConfigureDigitalLines", 1},
      {CVAQLV32_PATH, VEE_USER_PATH, "ConfigureUnopenedAdapter", 1},
      {STEPCONV_PATH, LV_USER_PATH, "ConvertMissingStream", -10240},
      {CVAQLV32_PATH, STEPCONV_USER_PATH, "ConvertMissingStream", -10854},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(RunCase(c), ::testing::ExitedWithCode(0), "") << c.user << " beside " << c.global << " global";
  }
}

}  // namespace
