/*
 * Shares one module connection and one acquisition engine among many users by counting them: the
 * first user opens or starts, the last closes or stops. One mutex guards both counts and their
 * handles and is held during the library calls, so a second user waits until the first has
 * finished opening. Enumerate borrows the same connection to read the layer table and build a
 * device for each occupied slot. Every successful Open needs one Close, and every AcquireIOModule
 * one ReleaseIOModule.
 */
#include "OxaNtvnIOModule.h"

#include <algorithm>
#include <cstring>

#include <oxaplugin/OxaOs.h>

#include "OxaNtvnDevice.h"

namespace {
// A library that keeps saying "more" must not hold enumeration for ever: the text cannot hold
// more pieces than this anyway.
constexpr int kMaxPieces = 64;
}  // namespace

COxaNtvnIOModule::COxaNtvnIOModule(const COxaNtvnLibrary* library) : library_(library) {}

COxaNtvnIOModule::~COxaNtvnIOModule() {
  devices_.clear();
  // A module destroyed while a buffered user remains must not leave the engine running.
  {
    // The block ends before the loop below because OpenCount and Close take the same non-recursive
    // lock.
    const std::lock_guard<std::mutex> hold(lock_);
    if (engineUsers_ > 0 && engine_ != 0) library_->StopNvEngine(engine_);
    engineUsers_ = 0;
    engine_ = 0;
  }
  while (OpenCount() > 0) Close(0);
}

// The count rises only on success, so a failed Open must not be paired with a Close. Two
// successful calls make one OpenIOM and a count of 2; the second Close then ends the connection.
int COxaNtvnIOModule::Open() {
  const std::lock_guard<std::mutex> hold(lock_);
  if (openCount_ == 0) {
    const std::string address = OxaNtvnDottedAddress(address_);
    const int handle = library_->OpenIOM(address.c_str(), kPort, kOpenTimeoutMs, 0);
    // Only a positive number is a handle; a negative one is a failure too.
    if (handle <= 0) {
      OxaOsTrace(
          "Error In Initializing Communication with IOM at %s port %d: NvOpenIOM answered %d (no module "
          "answered within %d ms, or the address is not one to reach)\n",
          address.c_str(), kPort, handle, kOpenTimeoutMs);
      return -1;
    }
    handle_ = handle;
  }
  ++openCount_;
  return handle_;
}

void COxaNtvnIOModule::Close(int handle) {
  const std::lock_guard<std::mutex> hold(lock_);
  if (openCount_ > 1) {
    --openCount_;
  } else if (openCount_ == 1) {
    openCount_ = 0;
    // A handle of 0 means the stored one, which is how the destructor closes.
    library_->CloseIOM(handle != 0 ? handle : handle_);
    handle_ = -1;
  }
}

// A failed start still counts as a user and returns 0, so the caller releases either way. Later
// users get that same 0 until the count falls back to zero and a new first user tries again.
int COxaNtvnIOModule::AcquireIOModule() {
  const std::lock_guard<std::mutex> hold(lock_);
  if (engineUsers_ == 0) {
    int engine = 0;
    const int result = library_->StartNvEngine(enginePeriod_, &engine, 0);
    if (result < 0) {
      OxaOsTrace("AcquireIOModule: NvStartEngine error %d\n", result);
      engine = 0;
    }
    engine_ = engine;
  }
  ++engineUsers_;
  return engine_;
}

void COxaNtvnIOModule::ReleaseIOModule() {
  const std::lock_guard<std::mutex> hold(lock_);
  if (engineUsers_ > 1) {
    --engineUsers_;
  } else if (engineUsers_ == 1) {
    engineUsers_ = 0;
    if (engine_ != 0) library_->StopNvEngine(engine_);  // a failed start left nothing to stop
    engine_ = 0;
  }
}

int COxaNtvnIOModule::OpenCount() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return openCount_;
}

int COxaNtvnIOModule::EngineUsers() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return engineUsers_;
}

// The index is a position in the device list, not a slot: with layers in slots 0 and 3 alone,
// index 1 is slot 3.
COxaNtvnDevice* COxaNtvnIOModule::GetDevice(int index) const {
  if (index < 0 || index >= GetNumberOfDevices()) return nullptr;
  return devices_[static_cast<std::size_t>(index)].get();
}

// Compares addresses without dereferencing the argument.
bool COxaNtvnIOModule::HasDevice(const COxaNtvnDevice* device) const {
  return std::any_of(devices_.begin(), devices_.end(), [device](const auto& own) { return own.get() == device; });
}

std::string COxaNtvnIOModule::Capabilities(int handle, int slot) {
  std::string text;
  char piece[kPieceBytes] = {};
  for (int n = 0; n < kMaxPieces; ++n) {
    int more = 0;
    // Clearing both outputs each round keeps a short piece free of the previous one's tail, and
    // ends the loop if the call leaves "more" unset.
    std::memset(piece, 0, sizeof(piece));
    if (library_->CmdGetCapabilities(handle, static_cast<unsigned char>(slot), &more, piece) < 0) break;
    const std::size_t length = strnlen(piece, sizeof(piece));  // an unterminated piece is not over-read
    // A piece is added whole or not at all.
    if (text.size() + length <= COxaNtvnDevice::kTextLimit) text.append(piece, length);
    if (more == 0) break;
  }
  return text;
}

int COxaNtvnIOModule::Enumerate(std::uint32_t address) {
  // Open builds its target from address_, so this must come first.
  address_ = address;
  const int handle = Open();
  if (handle < 0) return -1;
  unsigned char echo[kEchoBytes] = {};
  if (library_->CmdEcho(handle, echo) < 0) {
    OxaOsTrace("NvCmdEcho failed\n");
    Close(handle);
    return -1;
  }
  for (int slot = 0; slot < kSlots; ++slot) {
    const std::size_t at = 20 + 2 * static_cast<std::size_t>(slot);
    // Two bytes per slot, low byte first: 0x05, 0x02 read as model 0x205. Slot 15 uses bytes 50
    // and 51.
    const int model = echo[at] | (echo[at + 1] << 8);
    if (model == 0) continue;
    auto device = std::make_unique<COxaNtvnDevice>(address);
    device->ParseCapabilities(model, slot, Capabilities(handle, slot), this);
    devices_.push_back(std::move(device));
  }
  Close(handle);
  return 0;
}
