// A host with the extension bound in-process, and no INI file beside the program at first.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "OxaDlabDeviceList.h"
#include "dasylab/DlabHost.h"

extern "C" std::int32_t SetupDlabDLL(HWND);
extern "C" std::int32_t FinishDlabDLL();

class BoundHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(oxadl::DeviceList::IniPath());
    host = std::make_unique<dlab::Host>();
    ASSERT_EQ(SetupDlabDLL(host->MainWindow()), 1);
  }
  void TearDown() override {
    EXPECT_EQ(FinishDlabDLL(), 1);
    host.reset();
    std::filesystem::remove(oxadl::DeviceList::IniPath());
  }

  std::unique_ptr<dlab::Host> host;
};
