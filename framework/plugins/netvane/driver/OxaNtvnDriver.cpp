/*
 * Keeps one module per address and enumerates it on the first request for its devices. GetDevice
 * and GetNumberOfDevices go through EnsureModule, which may wait for an enumeration, while Module
 * and IsOwnDevice look only at what is already in the map. lock_ guards the maps and the library
 * pointer and is released during an enumeration; a mutex per address makes requests for the same
 * module wait instead.
 */
#include "OxaNtvnDriver.h"

using namespace OxaDaq;

COxaNtvnDriver::COxaNtvnDriver() : COxaPluginDriverOf("ntvn", kNetvaneSlots) {}

COxaNtvnDriver::~COxaNtvnDriver() {
  const std::lock_guard<std::mutex> hold(lock_);
  modules_.clear();
}

void COxaNtvnDriver::SetLibrary(const COxaNtvnLibrary* library) {
  const std::lock_guard<std::mutex> hold(lock_);
  library_ = library;
}

COxaNtvnIOModule* COxaNtvnDriver::EnsureModule(std::uint32_t hostAddress) {
  std::unique_lock<std::mutex> hold(lock_);
  if (const auto found = modules_.find(hostAddress); found != modules_.end()) return found->second.get();
  if (library_ == nullptr) return nullptr;
  std::shared_ptr<std::mutex>& slot = gates_[hostAddress];
  if (!slot) slot = std::make_shared<std::mutex>();
  // This copy keeps the mutex alive for those waiting on it after its entry is erased from gates_.
  const std::shared_ptr<std::mutex> gate = slot;
  const COxaNtvnLibrary* library = library_;
  // lock_ has to be free before waiting on the gate, as the gate's holder takes lock_ again to
  // store its module.
  hold.unlock();

  const std::lock_guard<std::mutex> own(*gate);
  hold.lock();
  // A request for the same address that came first has made the module meanwhile.
  if (const auto found = modules_.find(hostAddress); found != modules_.end()) return found->second.get();
  hold.unlock();
  auto module = std::make_unique<COxaNtvnIOModule>(library);
  const bool answered = module->Enumerate(hostAddress) == 0;
  hold.lock();
  // After a failed enumeration a later request may have put a new gate here, which a waiter on the
  // old one must not erase.
  if (const auto g = gates_.find(hostAddress); g != gates_.end() && g->second == gate) gates_.erase(g);
  if (!answered) return nullptr;
  return modules_.emplace(hostAddress, std::move(module)).first->second.get();
}

// Modules stay in the map until the driver goes, so a module found is kept while it is used.
COxaDevice* COxaNtvnDriver::GetDevice(std::uint32_t hostAddress, int index) {
  const COxaNtvnIOModule* module = EnsureModule(hostAddress);
  return module == nullptr ? nullptr : module->GetDevice(index);
}

int COxaNtvnDriver::GetNumberOfDevices(std::uint32_t hostAddress) {
  const COxaNtvnIOModule* module = EnsureModule(hostAddress);
  return module == nullptr ? 0 : module->GetNumberOfDevices();
}

const char* COxaNtvnDriver::GetName() { return "Ntvn"; }

COxaNtvnIOModule* COxaNtvnDriver::Module(std::uint32_t hostAddress) {
  const std::lock_guard<std::mutex> hold(lock_);
  const auto found = modules_.find(hostAddress);
  return found == modules_.end() ? nullptr : found->second.get();
}

bool COxaNtvnDriver::IsOwnDevice(const COxaDevice* device) {
  const std::lock_guard<std::mutex> hold(lock_);
  // No cast is tried on a pointer that is not one of ours.
  for (const auto& [address, module] : modules_) {
    for (int i = 0; i < module->GetNumberOfDevices(); ++i)
      if (module->GetDevice(i) == device) return true;
  }
  return false;
}
