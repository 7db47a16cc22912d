// The base of the device objects: the engine's interfaces an object talks to, its adapter, and
// the operations on engine properties that the device classes share.
#pragma once

#include <string>
#include <vector>

#include "BoardTable.h"
#include "com/com.h"
#include "toolbox/interfaces.h"

namespace corvane {

class DaqComObject {
 public:
  DaqComObject() = default;
  DaqComObject(const DaqComObject&) = delete;
  DaqComObject& operator=(const DaqComObject&) = delete;

 protected:
  ~DaqComObject() = default;

  // Takes the engine's containers and puts the identity of the board; false (after the message
  // "Interface Setup Error") when the engine lacks one of them.
  bool OpenDeviceBase(IUnknown* engine, LONG adapter);

  HRESULT PutHardwareInfo(const char* name, const VARIANT& value, IPropContainer* container);
  // Selector 1, 2 or 3 sets read-only, read-only while running or hidden; anything else clears
  // all three.
  HRESULT CreateRangedProperty(const char* name, double initial, double minimum, double maximum,
                               IPropContainer* container, LONG user, int selector);
  HRESULT SetPropertyRange(const char* name, double minimum, double maximum, IPropContainer* container, LONG user);
  HRESULT BindProperty(const char* name, LONG user, IPropContainer* container);
  HRESULT SetEnumValues(const char* name, LONG user, IPropContainer* container, const std::vector<std::string>& names);
  HRESULT PutPropertyValue(const char* name, const VARIANT& value, IPropContainer* container);

  AdapterEntry& Entry() const { return Boards().entries[static_cast<std::size_t>(adapter_)]; }
  HANDLE AdapterHandle() const { return Boards().handles[static_cast<std::size_t>(adapter_)]; }

  com::ComPtr<IUnknown> engine_;
  com::ComPtr<IDaqEngine> daqEngine_;
  com::ComPtr<IPropContainer> hwInfo_;
  com::ComPtr<IPropContainer> device_;
  com::ComPtr<IChannelList> channels_;
  DWORD error_ = 0;
  LONG adapter_ = 0;
  bool configured_ = false;  // the object holds its board subsystem
  bool open_ = false;        // opened on an adapter of the table (not a bare class instance)
};

// Puts a hardware-information value into the container through the member's IPropValue.
HRESULT PutMember(IPropContainer* container, const char* name, const VARIANT& value);
// A safe array of doubles as a variant.
com::Variant DoubleList(const std::vector<double>& values);

}  // namespace corvane
