// The subsystem reservation table that every process loading one plug-in shares: one byte per
// device index and subsystem kind, 1 while some session of some process holds that subsystem.
//
// The bytes live in a small file, "<runtime folder>/oxadaq-resv-<name>", mapped shared. The
// runtime folder is the user's own: $OXADAQ_RUNTIME_DIR, else $XDG_RUNTIME_DIR, else
// ${TMPDIR:-/tmp}/oxadaq-<uid> (made with mode 0700). A reservation is also a write lock on its byte
// (an open-file-description lock), so the kernel frees it the moment its holder dies: a byte
// whose lock nobody holds is stale and is taken over or cleared.
//
// A table file that is not safe to share (owned by another user, writable by others, not a
// regular file, of another size) is refused and reported on standard error; every Acquire then
// answers Unavailable. There is no private fallback: processes would no longer exclude each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

enum class OxaReservation : std::uint8_t {
  Ok,
  Busy,         // Acquire only: some session of some process holds it; nothing changed
  BadDevice,    // device index outside 0 .. devices-1 (checked first)
  BadKind,      // kind outside 0 .. kinds-1
  Unavailable,  // Acquire only: the shared table cannot be used (see Problem())
};

class COxaReservationTable {
 public:
  // `name` names the plug-in's table: 1 to 128 of a-z, 0-9, '-' and '_'.
  COxaReservationTable(std::string_view name, std::int32_t devices, std::int32_t kinds);
  ~COxaReservationTable();
  COxaReservationTable(const COxaReservationTable&) = delete;
  COxaReservationTable& operator=(const COxaReservationTable&) = delete;

  // Takes the byte of (device, kind) in one step against every other session of every process.
  [[nodiscard]] OxaReservation Acquire(std::int32_t device, std::int32_t kind);
  // Clears the byte whoever in this process set it; a byte that a living process elsewhere
  // holds stays its own. Releasing a free byte is Ok too.
  [[nodiscard]] OxaReservation Release(std::int32_t device, std::int32_t kind);
  [[nodiscard]] bool IsReserved(std::int32_t device, std::int32_t kind) const;

  [[nodiscard]] bool IsUsable() const { return fd_ >= 0; }
  // Why the table cannot be used; "" when it can.
  [[nodiscard]] const std::string& Problem() const { return problem_; }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::int32_t devices() const { return devices_; }
  [[nodiscard]] std::int32_t kinds() const { return kinds_; }

 private:
  [[nodiscard]] std::string Open(std::string_view name);
  void ClearStaleBytes();
  // The slot of (device, kind), or -1 with `why` set.
  [[nodiscard]] std::ptrdiff_t Slot(std::int32_t device, std::int32_t kind, OxaReservation& why) const;
  [[nodiscard]] bool LockSlot(std::ptrdiff_t slot, short type, int& error) const;

  std::int32_t devices_;
  std::int32_t kinds_;
  std::size_t size_;
  std::string path_;
  std::string problem_;
  int fd_ = -1;
  unsigned char* bytes_ = nullptr;  // the shared mapping
  mutable std::mutex mutex_;        // this process's sessions, one at a time
  std::vector<bool> held_;          // slots this table's sessions hold
};
