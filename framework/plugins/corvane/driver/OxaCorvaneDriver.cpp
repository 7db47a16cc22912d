/*
 * Opens the board driver once and builds a device for each adapter it reports, up to
 * kBoardDevices. Begin runs under beginLock_ and keeps its result for later calls. The devices
 * borrow the API wrapper owned here, so they are destroyed before it.
 */
#include "OxaCorvaneDriver.h"

#include <algorithm>

#include <oxaplugin/OxaOs.h>

using namespace OxaDaq;

namespace OxaCorvane {

COxaCorvaneDriver::COxaCorvaneDriver() : COxaPluginDeviceListDriver("corvane", kBoardDevices) {}

COxaCorvaneDriver::~COxaCorvaneDriver() {
  devices_.clear();  // every subsystem stops its worker before the wrapper goes
}

int COxaCorvaneDriver::Begin(std::unique_ptr<CCorvaneAPI> api) {
  const std::lock_guard<std::mutex> hold(beginLock_);
  // A later call's wrapper is destroyed unused. A failed first attempt is final too, since begun_
  // is set before any work.
  if (begun_) return beginResult_;
  begun_ = true;
  api_ = std::move(api);
  try {
    HANDLE driver = nullptr;
    DWORD adapters = 0;
    (void)api_->CvDriverOpen(&driver, &adapters);
    driverHandle_ = driver;
    adapterCount_ = adapters;
    // The reservation table keeps bytes for the first 256 boards only.
    const DWORD usable = std::min<DWORD>(adapters, static_cast<DWORD>(kBoardDevices));
    for (DWORD n = 0; n < usable; ++n) {
      CvAdapterInfo info{};
      (void)api_->CvGetAdapterInfo(n, &info);
      devices_.push_back(std::make_unique<COxaCorvaneDevice>(api_.get(), n, info));
    }
  } catch (const ECorvane& error) {
    OxaOsTrace("OxaCorvaneDriver: %s\n", error.text);
    devices_.clear();
    // Still null when CvDriverOpen itself threw, as the member is set only after that call
    // returns.
    if (driverHandle_ != nullptr) {
      try {
        (void)api_->CvDriverClose(driverHandle_);
      } catch (const ECorvane&) {
        // Nothing more to give back.
      }
    }
    driverHandle_ = nullptr;
    beginResult_ = OXADAQ_ERR_DEVICE_NOT_FOUND;
    return beginResult_;
  }
  beginResult_ = OXADAQ_SUCCESS;
  return beginResult_;
}

const char* COxaCorvaneDriver::GetName() { return "Corvane"; }

}  // namespace OxaCorvane
