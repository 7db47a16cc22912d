// The applet library as a control panel loads it: by name, its one export, message by message.
#include <dlfcn.h>

#include <cstring>

#include <gtest/gtest.h>

#include "cvpanel/cpl.h"

namespace {

TEST(Applet, AnswersTheControlPanelsMessages) {
  void* library = dlopen(CVPANEL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto applet = reinterpret_cast<CPlAppletFunction>(dlsym(library, "CPlApplet"));
  ASSERT_NE(applet, nullptr);
  EXPECT_EQ(dlsym(library, "_ZN7cvpanel12ControlPanelD1Ev"), nullptr);  // nothing else is exported

  EXPECT_EQ(applet(nullptr, CPL_INIT, 0, 0), 1);
  EXPECT_EQ(applet(nullptr, CPL_GETCOUNT, 0, 0), 1);
  NewCplInfo info;
  std::memset(&info, 0x5A, sizeof info);
  EXPECT_EQ(applet(nullptr, CPL_NEWINQUIRE, 0, reinterpret_cast<intptr_t>(&info)), 0);
  EXPECT_EQ(info.size, sizeof(NewCplInfo));
  EXPECT_EQ(info.flags, 0u);
  EXPECT_EQ(info.help_context, 0u);
  EXPECT_EQ(info.applet_data, 0);
  EXPECT_EQ(info.icon, 127u);
  EXPECT_STREQ(info.name, "Corvane");
  EXPECT_STREQ(info.info, "OXA Corvane Applet");
  EXPECT_STREQ(info.help_file, "");
  EXPECT_EQ(applet(nullptr, CPL_NEWINQUIRE, 0, 0), 0);  // no record: nothing written
  for (uint32_t other : {0u, static_cast<uint32_t>(CPL_INQUIRE), static_cast<uint32_t>(CPL_SELECT),
                         static_cast<uint32_t>(CPL_STOP), static_cast<uint32_t>(CPL_EXIT), 99u})
    EXPECT_EQ(applet(nullptr, other, 0, 0), 0) << other;
  EXPECT_EQ(dlclose(library), 0);
}

// A control panel loads the applet, opens it and unloads it each time a user opens it: what a
// turn makes must go with it (the leak checker counts at exit what no loaded library still holds).
TEST(Applet, LeavesNothingBehindWhenUnloadedAfterEachOpening) {
  for (int turn = 0; turn < 3; ++turn) {
    void* library = dlopen(CVPANEL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto applet = reinterpret_cast<CPlAppletFunction>(dlsym(library, "CPlApplet"));
    ASSERT_NE(applet, nullptr);
    EXPECT_EQ(applet(nullptr, CPL_INIT, 0, 0), 1);
    EXPECT_EQ(applet(nullptr, CPL_DBLCLK, 0, 0), 0);  // no display: the tree goes to standard output
    EXPECT_EQ(applet(nullptr, CPL_EXIT, 0, 0), 0);
    EXPECT_EQ(dlclose(library), 0);
  }
}

}  // namespace
