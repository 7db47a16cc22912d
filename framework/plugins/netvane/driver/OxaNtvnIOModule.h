// One Netvane I/O module: its connection, shared by every session on its layers, its
// acquisition engine, shared by the buffered ones, and one device per populated layer slot.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OxaNtvnLibrary.h"

class COxaNtvnDevice;

class COxaNtvnIOModule {
 public:
  static constexpr int kPort = 6334;
  static constexpr int kOpenTimeoutMs = 2000;
  static constexpr int kSlots = 16;
  static constexpr std::size_t kEchoBytes = 530;
  static constexpr std::size_t kPieceBytes = 514;

  explicit COxaNtvnIOModule(const COxaNtvnLibrary* library);
  virtual ~COxaNtvnIOModule();
  COxaNtvnIOModule(const COxaNtvnIOModule&) = delete;
  COxaNtvnIOModule& operator=(const COxaNtvnIOModule&) = delete;

  // Asks the module which layers it holds and builds their devices; the connection is open only
  // meanwhile. 0, or -1 when the module does not answer.
  int Enumerate(std::uint32_t address);

  // The connection, opened by its first user and closed by its last: the handle, or -1.
  int Open();
  void Close(int handle);
  // The engine, started by its first user and stopped by its last: the engine handle (0 when
  // it could not be started).
  int AcquireIOModule();
  void ReleaseIOModule();

  [[nodiscard]] COxaNtvnDevice* GetDevice(int index) const;
  [[nodiscard]] int GetNumberOfDevices() const { return static_cast<int>(devices_.size()); }
  [[nodiscard]] bool HasDevice(const COxaNtvnDevice* device) const;
  [[nodiscard]] std::uint32_t Address() const { return address_; }
  [[nodiscard]] const COxaNtvnLibrary& Library() const { return *library_; }

  // For the tests' view of the reference counts.
  [[nodiscard]] int OpenCount() const;
  [[nodiscard]] int EngineUsers() const;

 private:
  // The slot's capability text, piece by piece, cut at COxaNtvnDevice::kTextLimit characters.
  std::string Capabilities(int handle, int slot);

  const COxaNtvnLibrary* library_;
  std::uint32_t address_ = 0;
  std::vector<std::unique_ptr<COxaNtvnDevice>> devices_;
  mutable std::mutex lock_;  // the counts and handles below
  int openCount_ = 0;
  int handle_ = -1;
  int engineUsers_ = 0;
  int enginePeriod_ = 1000;
  int engine_ = 0;
};
