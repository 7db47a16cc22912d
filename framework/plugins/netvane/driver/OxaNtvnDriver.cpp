#include "OxaNtvnDriver.h"

using namespace OxaDaq;

COxaNtvnDriver::COxaNtvnDriver() : COxaPluginDriver("ntvn", kNetvaneSlots) {}

COxaNtvnDriver::~COxaNtvnDriver() {
  const std::lock_guard<std::mutex> hold(lock_);
  modules_.clear();
}

void COxaNtvnDriver::SetLibrary(const COxaNtvnLibrary* library) {
  const std::lock_guard<std::mutex> hold(lock_);
  library_ = library;
}

COxaNtvnIOModule* COxaNtvnDriver::EnsureModule(std::uint32_t hostAddress) {
  if (const auto found = modules_.find(hostAddress); found != modules_.end()) return found->second.get();
  if (library_ == nullptr) return nullptr;
  auto module = std::make_unique<COxaNtvnIOModule>(library_);
  if (module->Enumerate(hostAddress) != 0) return nullptr;
  return modules_.emplace(hostAddress, std::move(module)).first->second.get();
}

COxaDevice* COxaNtvnDriver::GetDevice(std::uint32_t hostAddress, int index) {
  const std::lock_guard<std::mutex> hold(lock_);
  const COxaNtvnIOModule* module = EnsureModule(hostAddress);
  return module == nullptr ? nullptr : module->GetDevice(index);
}

int COxaNtvnDriver::GetNumberOfDevices(std::uint32_t hostAddress) {
  const std::lock_guard<std::mutex> hold(lock_);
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

IOxaDaqDriverSession* COxaNtvnDriver::GetSubsystem(COxaDevice* device, int kind) {
  return static_cast<COxaNtvnDevice*>(device)->Subsystem(kind);
}
