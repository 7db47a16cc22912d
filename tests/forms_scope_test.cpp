// The two calling forms of the board API carry the same names with other arguments. A host may
// hold one of them in its global scope (linked, preloaded, or loaded with RTLD_GLOBAL); every
// library of ours must still reach the form it was linked with. This program links neither form:
// each CTest entry makes one of them global (FORMS_SCOPE_GLOBAL) before a test loads the users
// of the other, as their hosts load them, and drives a call that goes wrong on the other form.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "corvane/emulator_control.h"
#include "cvaqlv32/cvaqlv32.h"
#include "dasylab/DlabDriver.h"
#include "support/emulated_boards.h"
#include "support/wait_until.h"
#include "vee/VeeRecord.h"

namespace {

using namespace std::chrono_literals;

using test_support::WaitUntil;

bool Requested(int code) {
  for (const auto& r : cv::emu::request_log())
    if (r.code == code) return true;
  return false;
}

class FormInGlobalScope : public test_support::EmulatedBoards {
 protected:
  FormInGlobalScope() : EmulatedBoards("0x111,0x14B") {}
  static void SetUpTestSuite() {
    const char* global = std::getenv("FORMS_SCOPE_GLOBAL");
    ASSERT_NE(global, nullptr) << "FORMS_SCOPE_GLOBAL names the form to make global";
    ASSERT_NE(dlopen(global, RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
  }

  // A library as a host loads it: locally, by path.
  struct Local {
    explicit Local(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Local() {
      if (handle != nullptr) dlclose(handle);
    }
    template <typename F>
    F* Get(const char* name) const {
      return reinterpret_cast<F*>(handle != nullptr ? dlsym(handle, name) : nullptr);
    }
    void* handle;
  };
};

// The LabVIEW library beside a host that holds the Windows form.
using CFormUsers = FormInGlobalScope;

TEST_F(CFormUsers, LabviewDspCounterIsProgrammedStartedAndRead) {
  Local lv(CVAQLV32_PATH);
  ASSERT_NE(lv.handle, nullptr) << dlerror();
  auto* config = lv.Get<decltype(CVDspCtConfig)>("CVDspCtConfig");
  auto* start = lv.Get<decltype(CVDspCtStart)>("CVDspCtStart");
  auto* read = lv.Get<decltype(CVDspCtRead)>("CVDspCtRead");
  auto* stop = lv.Get<decltype(CVDspCtStop)>("CVDspCtStop");
  ASSERT_TRUE(config && start && read && stop);
  // Counter 0 counting its input, which runs at 1 kHz.
  ASSERT_TRUE(cv::emu::set_dsp_timer_input(0, 0, 1000.0));
  ASSERT_EQ(config(1, 0, 0, 2, 0, 0xFFFFFF, 0, 0), 0);
  ASSERT_EQ(start(1, 0), 0);
  std::uint32_t before = 0, after = 0;
  ASSERT_EQ(read(1, 0, &before), 0);
  cv::emu::advance_clock(100ms);
  ASSERT_EQ(read(1, 0, &after), 0);
  EXPECT_NE(after, before) << "the counter counts its input";
  EXPECT_EQ(stop(1, 0), 0);
}

// The Windows form's users beside a host that holds the C form.
using WindowsFormUsers = FormInGlobalScope;

TEST_F(WindowsFormUsers, VeeDriverWritesAndReadsTheDigitalPort) {
  Local vee(HPCORVANE_PATH);
  ASSERT_NE(vee.handle, nullptr) << dlerror();
  vee::ClearRecord();
  const std::int32_t h = vee.Get<std::int32_t(std::int32_t)>("OpenAdapter")(0);
  vee.Get<void(std::int32_t)>("DigitalInit")(h);
  vee.Get<void(std::int32_t, std::int32_t, std::int32_t)>("PutDigitalData")(h, 0, 0x5A);
  EXPECT_EQ(cv::emu::digital_state(0)->output_word, 0x5Au);
  EXPECT_EQ(vee.Get<std::int32_t(std::int32_t, std::int32_t)>("GetDigitalData")(h, 0),
            std::int32_t(cv::emu::digital_state(0)->input_word));
  EXPECT_TRUE(vee::RaisedErrors().empty());
  vee.Get<void(std::int32_t)>("StopMeas")(h);
  vee.Get<void(std::int32_t)>("CloseAdapter")(h);
}

TEST_F(WindowsFormUsers, DasylabDriverMeasuresAnalogInput) {
  dlab::BoardDriver driver;
  std::string error;
  ASSERT_TRUE(driver.Load(DLCORVANE_PATH, &error)) << error;
  ASSERT_EQ(driver.InitDevice(), 1) << driver.ErrorCode();
  auto s = driver.Struct();
  s.Put<std::int32_t>(dlab::drv::kSettings + 4, 0);
  s.SetAiEnabled(0, true);
  s.Put<std::uint32_t>(dlab::drv::kInputBlock, 100);
  s.Put<double>(dlab::drv::kSampleRate, 20000.0);
  const auto& drv = driver.Calls();
  ASSERT_EQ(drv.TestStruct(), 1) << driver.ErrorCode();
  ASSERT_EQ(drv.StartMeas(), 1) << driver.ErrorCode();
  ASSERT_TRUE(WaitUntil([] { return Requested(544); })) << "the transfer starts";
  cv::emu::advance_clock(50ms);
  EXPECT_TRUE(WaitUntil([&] { return drv.GetInputBufStatus() == 1; })) << "a block comes in";
  EXPECT_EQ(drv.StopMeas(), 1);
  driver.Unload();
}

}  // namespace
