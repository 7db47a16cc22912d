// Registers the adaptor as an installer would (loading it by path and calling its entry point),
// and removes the registration again after the suite.
#pragma once

#include "registered_server.h"
#include "toolbox/engine.h"

namespace oxadaqm_test {

inline constexpr char kAdaptorLibrary[] = OXADAQM_LIBRARY;

class AdaptorTest : public test_support::RegisteredServer<kAdaptorLibrary> {
 protected:
  void SetUp() override {
    RegisteredServer::SetUp();
    ASSERT_EQ(toolbox::CreateAdaptor("Oxadaqm.Adaptor", adaptor), S_OK);
  }
  void TearDown() override {
    adaptor.Reset();
    RegisteredServer::TearDown();
  }

  com::ComPtr<ImwAdaptor> adaptor;
};

}  // namespace oxadaqm_test
