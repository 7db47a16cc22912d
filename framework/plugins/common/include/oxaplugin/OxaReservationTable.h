// The subsystem reservation table that every process loading one plug-in shares: one byte per
// device index and subsystem kind, 1 while some session of some process holds that subsystem.
//
// The bytes live in a small file, "$OXADAQ_RUNTIME_DIR/oxadaq-resv-<name>" (default directory
// /dev/shm), mapped shared. The first process to open it (it gets an exclusive flock) zeroes it;
// every process keeps a shared flock while it has the table. So a byte left set by a process
// that died stays set while any other process has the table, and is gone for the next first
// process, as a data section shared by a library's processes would be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

enum class OxaReservation : std::uint8_t {
  Ok,
  Busy,       // Acquire only: the byte was already set; nothing changed
  BadDevice,  // device index outside 0 .. devices-1 (checked first)
  BadKind,    // kind outside 0 .. kinds-1
};

class COxaReservationTable {
 public:
  // `name` names the plug-in's table: 1 to 64 of a-z, 0-9, '-' and '_'. When the shared file
  // cannot be used (bad name, unusable directory, a file of another size in use) the table is
  // private to this process and a trace says why: reservations still work within the process.
  COxaReservationTable(std::string_view name, std::int32_t devices, std::int32_t kinds);
  ~COxaReservationTable();
  COxaReservationTable(const COxaReservationTable&) = delete;
  COxaReservationTable& operator=(const COxaReservationTable&) = delete;

  // One atomic test-and-set of the byte of (device, kind).
  [[nodiscard]] OxaReservation Acquire(std::int32_t device, std::int32_t kind);
  // Clears the byte whoever set it; releasing a free byte is Ok too.
  [[nodiscard]] OxaReservation Release(std::int32_t device, std::int32_t kind);
  [[nodiscard]] bool IsReserved(std::int32_t device, std::int32_t kind) const;

  [[nodiscard]] bool IsShared() const { return fd_ >= 0; }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::int32_t devices() const { return devices_; }
  [[nodiscard]] std::int32_t kinds() const { return kinds_; }

 private:
  [[nodiscard]] bool OpenShared(std::string_view name);
  [[nodiscard]] unsigned char* Byte(std::int32_t device, std::int32_t kind, OxaReservation& why) const;

  std::int32_t devices_;
  std::int32_t kinds_;
  std::size_t size_;
  std::string path_;
  int fd_ = -1;
  unsigned char* bytes_ = nullptr;                   // the mapping, or private_
  std::unique_ptr<unsigned char[]> private_;         // when not shared
};
