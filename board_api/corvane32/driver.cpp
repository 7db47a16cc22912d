// The driver and its adapters: open and close, the per-adapter subsystem locks, the board
// description by number, the PCI record, the version and the diagnostic parameters.
#include <algorithm>
#include <cstring>
#include <utility>

#include "adapters.h"
#include "corvane/cv_lvrt.h"
#include "request.h"

using namespace cv::win32;
using cv::Request;

namespace {

// The board-level channel of a driver or an adapter; 0 when the handle is not live.
int board_channel(AdapterTable& table, HANDLE handle) { return table.channel(handle, BoardLevel); }

}  // namespace

namespace cv::win32 {
void clear_private_events(Adapter& adapter) noexcept;     // private_events.cpp
void forget_channel(int channel, bool closed) noexcept;  // buffers.cpp
}  // namespace cv::win32

namespace {

// Closes a channel together with the buffers registered on it.
void close_with_buffers(int channel) {
  forget_channel(channel, false);
  close_channel(channel);
  forget_channel(channel, true);
}

// Gives back what an acquired channel holds, then closes it.
void release_channel(int channel, std::uint32_t kind) {
  forget_channel(channel, false);
  (void)cv::lib::send<Request::ReleaseSubsystem>(channel,
                                                 {.handle = static_cast<std::uint32_t>(channel), .kind = kind});
  close_with_buffers(channel);
}

int acquire(HANDLE adapter, std::uint32_t kind) {
  const auto board = AdapterTable::adapters().with(adapter, [](Adapter& a) { return a.board; });
  if (!board) return CvBadArgument;
  if (kind == BoardLevel) return 0;  // shared: the adapter's own channel serves it
  const int channel = open_channel(*board, kind);
  if (channel < 0) return channel;
  int rc =
      cv::lib::send<Request::AcquireSubsystem>(channel, {.handle = static_cast<std::uint32_t>(channel), .kind = kind});
  if (rc >= 0) {
    // Another thread may have acquired the kind meanwhile: the first channel stays.
    const auto taken = AdapterTable::adapters().with(adapter, [&](Adapter& a) {
      if (a.channel[kind] != 0) return false;
      a.channel[kind] = channel;
      return true;
    });
    if (taken.value_or(false)) return rc;
    rc = taken ? static_cast<int>(cv::kDrvBusy) : CvBadArgument;
  }
  release_channel(channel, kind);
  return rc;
}

// A board-level channel of board `number`, which must be below the driver's count: its handle,
// or the negative result.
int open_board(DWORD number) {
  const int count = cv::lib::count_adapters();
  if (count < 0) return count;
  if (number >= static_cast<DWORD>(count)) return CvBadArgument;
  return open_channel(number, BoardLevel);
}

int release(HANDLE adapter, std::uint32_t kind) {
  const auto channel =
      AdapterTable::adapters().with(adapter, [kind](Adapter& a) { return std::exchange(a.channel[kind], 0); });
  if (!channel) return CvBadArgument;
  if (*channel != 0) release_channel(*channel, kind);
  return 0;
}

}  // namespace

extern "C" {

CORVANE32_API BOOL CvDriverOpen(HANDLE* driver, DWORD* error, DWORD* adapters) {
  if (driver == nullptr || adapters == nullptr) return fail(error, CvBadArgument);
  try {
    const int count = cv::lib::count_adapters();
    if (count < 0) return fail(error, count);
    // The driver's own channel: board 0's board level, which opens with no board too.
    auto entry = std::make_unique<Adapter>();
    entry->board_channel = open_channel(0, BoardLevel);
    if (entry->board_channel < 0) return fail(error, entry->board_channel);
    *driver = AdapterTable::drivers().add(std::move(entry));
    *adapters = static_cast<DWORD>(count);
    return TRUE;
  } catch (...) {
    return fail(error, CvBadArgument);
  }
}

CORVANE32_API BOOL CvDriverClose(HANDLE driver, DWORD* error) {
  std::unique_ptr<Adapter> entry = AdapterTable::drivers().remove(driver);
  if (!entry) return fail(error, CvBadArgument);
  close_channel(entry->board_channel);
  return TRUE;
}

CORVANE32_API BOOL CvGetVersion(HANDLE driver, DWORD* error, CvVersionInfo* info) {
  if (info == nullptr) return fail(error, CvBadArgument);
  const int channel = board_channel(AdapterTable::drivers(), driver);
  if (channel == 0) return fail(error, CvBadArgument);
  cv::VersionRecord r{};
  const int rc = cv::lib::send<Request::DriverVersion>(channel, r);
  if (rc < 0) return fail(error, rc);
  CvVersionInfo v{};
  v.major = r.major;
  v.minor = r.minor;
  v.build = static_cast<char>(r.build);
  std::memcpy(v.stamp, r.stamp, ::strnlen(r.stamp, sizeof v.stamp - 1));
  *info = v;
  return TRUE;
}

CORVANE32_API BOOL _CvAdapterOpen(DWORD adapter_number, DWORD* error, HANDLE* adapter) {
  if (adapter == nullptr) return fail(error, CvBadArgument);
  try {
    auto entry = std::make_unique<Adapter>();
    entry->board = adapter_number;
    entry->board_channel = open_board(adapter_number);
    if (entry->board_channel < 0) return fail(error, entry->board_channel);
    // The claim keeps other processes off the board until the adapter closes (or this
    // process dies).
    const int rc = cv::lib::send<Request::AdapterClaim>(entry->board_channel, {.claim = 1});
    if (rc < 0) {
      close_channel(entry->board_channel);
      return fail(error, rc);
    }
    *adapter = AdapterTable::adapters().add(std::move(entry));
    return TRUE;
  } catch (...) {
    return fail(error, CvBadArgument);
  }
}

CORVANE32_API BOOL _CvAdapterClose(HANDLE adapter, DWORD* error) {
  std::unique_ptr<Adapter> entry = AdapterTable::adapters().remove(adapter);
  if (!entry) return fail(error, CvBadArgument);
  clear_private_events(*entry);
  for (std::uint32_t kind = 0; kind < entry->channel.size(); ++kind) {
    if (entry->channel[kind] != 0) release_channel(entry->channel[kind], kind);
  }
  // Closing the board-level channel also gives back the claim.
  close_with_buffers(entry->board_channel);
  return TRUE;
}

CORVANE32_API BOOL CvAdapterAcquireSubsystem(HANDLE adapter, DWORD* error, DWORD kind, DWORD acquire_flag) {
  if (kind > cv::kLastSubsystem) return fail(error, CvBadKind);
  try {
    return result(error, acquire_flag != 0 ? acquire(adapter, kind) : release(adapter, kind));
  } catch (...) {
    return fail(error, CvBadArgument);
  }
}

CORVANE32_API BOOL _CvGetAdapterInfo(DWORD adapter_number, DWORD* error, CvAdapterInfo* info) {
  if (info == nullptr) return fail(error, CvBadArgument);
  try {
    const int channel = open_board(adapter_number);
    if (channel < 0) return fail(error, channel);
    CvAdapterInfo described{};
    const int rc = cv::lib::describe(channel, &described);
    close_channel(channel);
    if (rc < 0) return fail(error, rc);
    *info = described;
    return TRUE;
  } catch (...) {
    return fail(error, CvBadArgument);
  }
}

CORVANE32_API BOOL CvGetPciConfiguration(HANDLE adapter, DWORD* error, CvPciConfig24* config) {
  if (config == nullptr) return fail(error, CvBadArgument);
  const int channel = board_channel(AdapterTable::adapters(), adapter);
  if (channel == 0) return fail(error, CvBadArgument);
  CvPciConfig header{};
  const int rc = cv::lib::send_sized(channel, Request::PciConfiguration, &header, sizeof header);
  if (rc < 0) return fail(error, rc);
  // The callers' record is 24 bytes: only its fields are written, never the 80-byte header.
  CvPciConfig24 out{};
  const auto* h = header.bytes;
  std::memcpy(&out.vendor_id, h + cv::kPciVendorId, 2);
  std::memcpy(&out.device_id, h + cv::kPciDeviceId, 2);
  std::memcpy(out.command_status, h + 4, 4);
  out.revision_id = h[cv::kPciRevision];
  std::memcpy(out.class_code, h + 10, 2);
  std::memcpy(&out.base_address, h + cv::kPciBar0, 4);
  std::memcpy(&out.subsystem_id, h + cv::kPciSubsystemId, 2);
  out.interrupt_line = h[cv::kPciInterruptLine];
  std::memcpy(config, &out, sizeof out);
  return TRUE;
}

CORVANE32_API BOOL _CvDiagSetPrm(HANDLE adapter, DWORD* error, CvDiagParameters* parameters) {
  if (parameters == nullptr) return fail(error, CvBadArgument);
  const int channel = board_channel(AdapterTable::adapters(), adapter);
  if (channel == 0) return fail(error, CvBadArgument);
  cv::DiagRecord r{};
  static_assert(sizeof *parameters == sizeof r.fields);
  std::memcpy(r.fields, parameters, sizeof *parameters);
  const int rc = cv::lib::send<Request::DiagParameters>(channel, r);
  if (rc < 0) return fail(error, rc);
  std::memcpy(parameters, r.fields, sizeof *parameters);
  return TRUE;
}

}  // extern "C"
