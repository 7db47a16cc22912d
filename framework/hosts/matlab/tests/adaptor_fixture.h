// Registers the adaptor as an installer would (loading it by path and calling its entry point),
// and removes the registration again after the suite.
#pragma once

#include "registered_server.h"
#include "toolbox/engine.h"

namespace oxadaqm_test {

inline constexpr char kAdaptorLibrary[] = OXADAQM_LIBRARY;

// A pair of doubles, as BufferingConfig and the ranges are set.
inline com::Variant Pair(double a, double b) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, 2);
  com::SafeArrayData<double> d(psa);
  d[0] = a;
  d[1] = b;
  return com::Variant::Array(psa, VT_R8);
}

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
