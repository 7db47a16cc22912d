#include <oxadaq/OxaObject.h>

#include <mutex>
#include <unordered_set>

#include "OxaLiveObjects.h"

namespace OxaDaq {

namespace {

struct CLiveObjects {
  std::mutex lock;
  std::unordered_set<const void*> addresses;
};

// Never destroyed: plug-ins destroy their devices while they are unloaded, which may be after
// the core's own static objects are gone.
CLiveObjects& LiveObjects() {
  static CLiveObjects* objects = new CLiveObjects;
  return *objects;
}

void Register(const COxaObject* object) {
  CLiveObjects& live = LiveObjects();
  const std::lock_guard guard(live.lock);
  live.addresses.insert(object);
}

}  // namespace

// Out of line, so that the vtable and type information of the base live in the core alone.
COxaObject::COxaObject() { Register(this); }
COxaObject::COxaObject(const COxaObject&) : COxaObject() {}

COxaObject::~COxaObject() {
  CLiveObjects& live = LiveObjects();
  const std::lock_guard guard(live.lock);
  live.addresses.erase(this);
}

COxaObject* FindLiveObject(const void* address) {
  if (address == nullptr) return nullptr;
  CLiveObjects& live = LiveObjects();
  const std::lock_guard guard(live.lock);
  // The address is only compared until it is known to be an object's.
  return live.addresses.contains(address) ? static_cast<COxaObject*>(const_cast<void*>(address)) : nullptr;
}

}  // namespace OxaDaq
