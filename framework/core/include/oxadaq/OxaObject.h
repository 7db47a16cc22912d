// Common base of the framework objects that clients hold by handle: sessions, channels, devices,
// timing, triggers, data streams and resource parsers. Its only job is the virtual destructor and
// the run-time type that handle checks test.
#pragma once

#include <oxadaq/OxaDaqExport.h>

namespace OxaDaq {

class OXADAQ_API COxaObject {
 public:
  COxaObject();
  COxaObject(const COxaObject&) = default;
  COxaObject& operator=(const COxaObject&) = default;
  virtual ~COxaObject();
};

}  // namespace OxaDaq
