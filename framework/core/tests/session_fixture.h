// Sessions against the scripted driver, which each test puts into the driver registry under
// "objtest" as the loader puts a plug-in's driver.
#pragma once

#include <gtest/gtest.h>

#include <oxadaq/OxaException.h>
#include <oxadaq/OxaSession.h>

#include "OxaPluginLoader.h"
#include "objects_test_driver.h"

namespace session_test {

using namespace OxaDaq;
using objects_test::CTestDriver;
using objects_test::CTestDriverSession;
using objects_test::Op;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { DriverRegistry()["objtest"] = CDriverEntry{-1, &driver, "objtest"}; }
  void TearDown() override { DriverRegistry().erase("objtest"); }

  CTestDriverSession* Subsystem(int device, int kind) { return driver.SubsystemOf(device, kind); }

  CTestDriver driver;
};

// The code a call throws; 0 when it throws nothing.
template <typename Call>
int CodeOf(Call call) {
  try {
    call();
  } catch (const COxaException& e) {
    return e.GetError();
  }
  return 0;
}

}  // namespace session_test
