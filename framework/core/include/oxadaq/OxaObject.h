// Common base of the framework objects that clients hold by handle: sessions, channels, devices,
// timing, triggers, data streams and resource parsers. Its only job is the virtual destructor and
// the run-time type that handle checks test. Every object is known to the core while it lives, so
// that the flat interface can refuse an address that is not one.
#pragma once

#include <oxadaq/OxaDaqExport.h>

namespace OxaDaq {

class OXADAQ_API COxaObject {
 public:
  COxaObject();
  COxaObject(const COxaObject&);
  COxaObject& operator=(const COxaObject&) = default;
  virtual ~COxaObject();
};

}  // namespace OxaDaq
