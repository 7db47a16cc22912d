// A bound host whose worksheet uses Dev0's analog input and Dev1's digital input, as modules
// attached to them would.
#pragma once

#include "OxaDlabSessions.h"
#include "bound_host.h"

class DevicesInUseTest : public BoundHostTest {
 protected:
  void SetUp() override {
    BoundHostTest::SetUp();
    ai = oxadl::Attach("simu://127.0.0.1/Dev0/AI0:15", 0);
    di = oxadl::Attach("simu://127.0.0.1/Dev1/DI0", 2);
    ASSERT_TRUE(ai != nullptr && di != nullptr);
    ai->useHardwareClock = 1;
    ai->timeout = 2000;
    ai->numberOfFrames = 8;
  }
  void TearDown() override {
    oxadl::Detach(ai, "simu://127.0.0.1/Dev0/AI0:15");
    oxadl::Detach(di, "simu://127.0.0.1/Dev1/DI0");
    BoundHostTest::TearDown();
  }
  oxadl::SubsystemState* ai = nullptr;
  oxadl::SubsystemState* di = nullptr;
};
