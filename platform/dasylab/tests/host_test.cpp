#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <thread>

#include "dasylab/DlabHost.h"

namespace {

using dlab::Host;

std::intptr_t LookUp(Host& host, std::uint32_t message, const char* name) {
  return DlabSendMessage(host.MainWindow(), message, 0, reinterpret_cast<std::intptr_t>(name));
}

TEST(DlabHost, AnswersEveryNameOfItsTableAndZeroForOthersOrWithheldOnes) {
  Host host;
  const auto variables = host.Names(Host::NameKind::Variable);
  const auto functions = host.Names(Host::NameKind::Function);
  EXPECT_EQ(variables.size(), 60u);
  EXPECT_EQ(functions.size(), 102u);
  for (const std::string& name : variables) EXPECT_NE(LookUp(host, WM_DLAB_GETVARIABLE, name.c_str()), 0) << name;
  for (const std::string& name : functions) EXPECT_NE(LookUp(host, WM_DLAB_GETFUNCTION, name.c_str()), 0) << name;
  // A name is a variable or a function, not both.
  EXPECT_EQ(LookUp(host, WM_DLAB_GETFUNCTION, "MainMenu"), 0);
  EXPECT_EQ(LookUp(host, WM_DLAB_GETVARIABLE, "StopExperiment"), 0);
  EXPECT_EQ(LookUp(host, WM_DLAB_GETFUNCTION, "NoSuchFunction"), 0);
  EXPECT_EQ(LookUp(host, WM_DLAB_GETFUNCTION, nullptr), 0);
  EXPECT_EQ(LookUp(host, 12345, "StopExperiment"), 0);

  host.Withhold("StopExperiment");
  EXPECT_EQ(LookUp(host, WM_DLAB_GETFUNCTION, "StopExperiment"), 0);
  host.Restore("StopExperiment");
  EXPECT_NE(LookUp(host, WM_DLAB_GETFUNCTION, "StopExperiment"), 0);
  EXPECT_EQ(host.LookUps().back().name, "StopExperiment");
  // "&" names give addresses the extension may read; MainMenu is the host's menu bar.
  EXPECT_EQ(LookUp(host, WM_DLAB_GETVARIABLE, "MainMenu"), reinterpret_cast<std::intptr_t>(host.MainMenu()));
  EXPECT_EQ(LookUp(host, WM_DLAB_GETVARIABLE, "DezTrenn"), '.');
  auto* serialOpt = reinterpret_cast<std::uint8_t*>(LookUp(host, WM_DLAB_GETVARIABLE, "&SerialOpt"));
  EXPECT_EQ(serialOpt[634], 0);
}

TEST(DlabHost, LinkedVariablesAreWrittenWithinTheSizeTheExtensionGave) {
  Host host;
  auto define = reinterpret_cast<DlabDefineDllVariableFn>(LookUp(host, WM_DLAB_GETFUNCTION, "DefineDllVariable"));
  std::uint8_t storage[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  ASSERT_TRUE(define("bExperimentIsPaused", storage, 2));
  EXPECT_FALSE(define(nullptr, storage, 2));
  EXPECT_FALSE(define("x", nullptr, 2));
  EXPECT_TRUE(host.SetLinked<std::uint32_t>("bExperimentIsPaused", 0x01020304u));
  EXPECT_EQ(storage[0], 0x04);
  EXPECT_EQ(storage[1], 0x03);
  EXPECT_EQ(storage[2], 0xAA);
  EXPECT_FALSE(host.SetLinked<int>("notLinked", 1));
}

TEST(DlabHost, FunctionsCalledFromAnotherThreadAreRefusedAndRecorded) {
  Host host;
  auto size = reinterpret_cast<DlabGetTimeBaseBlockSizeFn>(LookUp(host, WM_DLAB_GETFUNCTION, "GetTimeBaseBlockSize"));
  EXPECT_EQ(size(0), 512u);
  std::uint32_t answer = 99;
  std::thread([&] { answer = size(0); }).join();
  EXPECT_EQ(answer, 0u);
  ASSERT_EQ(host.Faults().size(), 1u);
  EXPECT_NE(host.Faults()[0].find("another thread"), std::string::npos);
  // Memory the host did not hand out is not freed.
  auto freeMemory = reinterpret_cast<DlabNewDoMemFreeFn>(LookUp(host, WM_DLAB_GETFUNCTION, "NewDoMemFree"));
  int local = 0;
  freeMemory(&local);
  EXPECT_EQ(host.Faults().size(), 2u);
}

TEST(DlabHost, TimeBasesRegisteredByExtensionsAreNotifiedOfHostChanges) {
  Host host;
  static DlabTimeBaseRecord seen{};
  auto reg = reinterpret_cast<DlabRegisterTimeBaseFn>(LookUp(host, WM_DLAB_GETFUNCTION, "RegisterTimeBase"));
  auto set = reinterpret_cast<DlabSetTimeBaseFn>(LookUp(host, WM_DLAB_GETFUNCTION, "SetTimeBase"));
  auto distance =
      reinterpret_cast<DlabGetTimeBaseSampleDistanceFn>(LookUp(host, WM_DLAB_GETFUNCTION, "GetTimeBaseSampleDistance"));
  auto unreg = reinterpret_cast<DlabUnregisterTimeBaseFn>(LookUp(host, WM_DLAB_GETFUNCTION, "UnregisterTimeBase"));
  ASSERT_TRUE(reg("OxaDaq: simu://Dev0/AI", 300, "simu://127.0.0.1/Dev0",
                  [](const DlabTimeBaseRecord* r) { seen = *r; }, 0));
  EXPECT_FALSE(reg("again", 300, "", nullptr, 0));
  const DlabTimeBaseRecord record{300, 1, 512, 2, 0.001, {0, 0}};
  ASSERT_TRUE(set(&record));
  EXPECT_DOUBLE_EQ(distance(300), 0.001);
  ASSERT_TRUE(host.ChangeTimeBase(DlabTimeBaseRecord{300, 0, 256, 2, 0.002, {0, 0}}));
  EXPECT_EQ(seen.blockSize, 256u);
  EXPECT_DOUBLE_EQ(seen.sampleDistance, 0.002);
  EXPECT_TRUE(unreg(300));
  EXPECT_FALSE(unreg(300));
  EXPECT_DOUBLE_EQ(distance(300), 0.0);
}

TEST(DlabHost, RefusesFilesThatAreNoExtension) {
  Host host;
  std::string error;
  EXPECT_FALSE(host.LoadExtension("/nonexistent/ext.so", &error));
  EXPECT_FALSE(error.empty());
  // A shared object without the two entry points (the desktop library itself) is closed again.
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&DlabCreateMenu), &info), 0);
  EXPECT_FALSE(host.LoadExtension(info.dli_fname, &error));
  EXPECT_NE(error.find("SetupDlabDLL"), std::string::npos);
  EXPECT_EQ(host.UnloadExtension(), 0);
}

}  // namespace
