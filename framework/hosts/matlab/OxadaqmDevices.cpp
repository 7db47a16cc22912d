#include "OxadaqmDevices.h"

namespace oxadaqm {

HRESULT FrameworkDevice::Open(IUnknown* engine, OxaDaq::COxaDevice* device) {
  if (!device) return E_POINTER;
  std::lock_guard lock(lock_);
  device_ = device;
  return BindEngine(engine);
}

HRESULT FrameworkDevice::SetProperty(LONG user, VARIANT* value) {
  if (!value) return E_POINTER;
  std::lock_guard lock(lock_);
  PropertyHandle* handle = HandleOf(user);
  if (!handle) return S_OK;  // a property this device keeps no handle on
  return handle->Load(*value);
}

}  // namespace oxadaqm
