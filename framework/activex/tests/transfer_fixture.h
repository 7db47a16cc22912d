// Sessions, streams and automation arrays for the tests of the data transfers.
#pragma once

#include "ax_fixture.h"

namespace oxadaqax_test {

using com::Variant;

constexpr int kScansPerFrame = 100;
// 1,500 s of scans at 1,000 scans/s, as long as the test program may run: a test thread that a
// busy machine holds up between Start and a read cannot overrun the ring, however long it waits.
constexpr int kFrames = 15000;

inline com::ComPtr<IOxaDataStream> StreamOf(IOxaSession* s) {
  com::ComPtr<IOxaDataStream> stream;
  EXPECT_EQ(s->GetDataStream(stream.Put()), S_OK);
  return stream;
}

// A running session on the given channels: buffered with frames of 100 scans, or simple I/O.
enum class Kind { AI, AO, DI, DO, CO };
inline com::ComPtr<IOxaSession> Running(Kind kind, const char* resource, bool buffered) {
  com::ComPtr<IOxaSession> s = NewSession();
  com::Bstr r(resource);
  switch (kind) {
    case Kind::AI: EXPECT_EQ(s->CreateAIChannel(r.Get(), -10.0, 10.0, OxaAIChannelInputModeSingleEnded), S_OK); break;
    case Kind::AO: EXPECT_EQ(s->CreateAOChannel(r.Get()), S_OK); break;
    case Kind::DI: EXPECT_EQ(s->CreateDIChannel(r.Get()), S_OK); break;
    case Kind::DO: EXPECT_EQ(s->CreateDOChannel(r.Get()), S_OK); break;
    case Kind::CO:
      EXPECT_EQ(s->CreateCOChannel(r.Get(), OxaCounterSourceClock, OxaCounterModeGeneratePulse, OxaCounterGateInternal, 10, 10, 0),
                S_OK);
      break;
  }
  if (buffered) {
    EXPECT_EQ(StreamOf(s.Get())->SetNumberOfFrames(kFrames), S_OK);
    EXPECT_EQ(s->ConfigureTimingForBufferedIO(kScansPerFrame, OxaTimingClockSourceInternal, 1000.0, OxaDigitalEdgeRising,
                                              OxaTimingDurationContinuous),
              S_OK);
  } else {
    EXPECT_EQ(s->ConfigureTimingForSimpleIO(), S_OK);
  }
  EXPECT_EQ(s->Start(), S_OK);
  return s;
}

// An array of the given element type and counts (first dimension first), filled in memory order.
template <class T>
com::SafeArray Array(VARTYPE vt, std::initializer_list<ULONG> counts, const std::vector<T>& values = {}) {
  com::SafeArray a(vt, counts);
  EXPECT_TRUE(a);
  com::SafeArrayData<T> data(a.Get());
  for (std::size_t i = 0; i < values.size() && i < com::ElementCount(a.Get()); ++i) data[i] = values[i];
  return a;
}

struct Shape {
  VARTYPE vt = VT_EMPTY;
  std::vector<ULONG> counts;
  bool operator==(const Shape&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Shape& s) {
  os << "vt " << s.vt << " [";
  for (ULONG c : s.counts) os << " " << c;
  return os << " ]";
}

inline Shape ShapeOf(SAFEARRAY* a) {
  Shape s;
  if (!a) return s;
  EXPECT_EQ(SafeArrayGetVartype(a, &s.vt), S_OK);
  for (UINT d = 1; d <= SafeArrayGetDim(a); ++d) {
    LONG low = -1, high = -1;
    EXPECT_EQ(SafeArrayGetLBound(a, d, &low), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a, d, &high), S_OK);
    EXPECT_EQ(low, 0);
    s.counts.push_back(static_cast<ULONG>(high - low + 1));
  }
  return s;
}

template <class T>
std::vector<T> Elements(SAFEARRAY* a) {
  com::SafeArrayData<T> data(a);
  return std::vector<T>(data.data(), data.data() + com::ElementCount(a));
}

// The argument a client leaves out.
inline Variant Omitted() {
  Variant v;
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

}  // namespace oxadaqax_test
