// Client buffers (allocated here, lent to a transfer), driver buffers (allocated by the driver),
// their status and clearing.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "adapters.h"
#include "corvane/cv_lvrt.h"
#include "ops.h"
#include "request.h"

using namespace cv::win32;
using cv::Request;

namespace {

constexpr std::uint64_t kMaxClientBytes = std::uint64_t{256} << 20;  // as the driver's own

// A buffer this library knows of: its geometry and where it is registered.
struct Buffer {
  std::uint32_t frames = 0, scans_per_frame = 0, scan_size = 0;
  std::uint64_t bytes = 0;
  std::unique_ptr<std::uint16_t[]> owned;  // null for a driver buffer
  HANDLE adapter = nullptr;                // registered with; null: not registered
  std::uint32_t kind = 0;
  int channel = 0;  // the channel that holds the registration
};

class Buffers {
 public:
  static Buffers& instance() {
    static Buffers* const buffers = new Buffers();  // outlives every static destructor
    return *buffers;
  }
  template <typename Fn>
  auto with(Fn fn) {
    std::lock_guard guard(mutex_);
    return fn(live_);
  }

 private:
  std::mutex mutex_;
  std::map<void*, Buffer> live_;
};

bool input_kind(std::uint32_t kind) { return kind != AnalogOut && kind != DigitalOut; }

}  // namespace

namespace cv::win32 {

// A channel is closing. Before: its driver buffers are forgotten while the driver still holds
// them, so no clear writes into them once they are freed. After: its client buffers are no
// longer written and may be freed.
void forget_channel(int channel, bool closed) noexcept {
  Buffers::instance().with([channel, closed](auto& live) {
    for (auto it = live.begin(); it != live.end();) {
      Buffer& b = it->second;
      if (b.adapter == nullptr || b.channel != channel || (b.owned && !closed)) {
        ++it;
        continue;
      }
      b.adapter = nullptr;
      it = b.owned ? std::next(it) : live.erase(it);
    }
  });
}

}  // namespace cv::win32

extern "C" {

CORVANE32_API BOOL _CvAllocateBuffer(void** buffer, DWORD frames, DWORD scans_per_frame, DWORD scan_size,
                                     DWORD* error) {
  if (buffer == nullptr) return fail(error, CvBadArgument);
  const std::uint64_t samples = std::uint64_t{frames} * scans_per_frame * scan_size;
  if (samples == 0 || samples * 2 > kMaxClientBytes) return fail(error, CvBadArgument);
  try {
    Buffer b{frames, scans_per_frame, scan_size, samples * 2, std::make_unique<std::uint16_t[]>(samples), nullptr, 0};
    void* memory = b.owned.get();
    Buffers::instance().with([&](auto& live) { live.emplace(memory, std::move(b)); });
    *buffer = memory;
    return TRUE;
  } catch (...) {
    return fail(error, CvBadArgument);
  }
}

CORVANE32_API BOOL _CvFreeBuffer(void* buffer, DWORD* error) {
  const int rc = Buffers::instance().with([buffer](auto& live) {
    auto it = live.find(buffer);
    if (it == live.end() || !it->second.owned) return static_cast<int>(CvBadArgument);
    // The driver may be writing it: freeing it now would corrupt memory.
    if (it->second.adapter != nullptr) return static_cast<int>(cv::kDrvBusy);
    live.erase(it);
    return 0;
  });
  return result(error, rc);
}

CORVANE32_API BOOL _CvRegisterBuffer(HANDLE adapter, DWORD* error, void* buffer, DWORD kind, DWORD mode) {
  if (kind > cv::kLastSubsystem) return fail(error, CvBadKind);
  return by_rule(adapter, error, kind, [&](int channel) {
    return Buffers::instance().with([&](auto& live) {
      auto it = live.find(buffer);
      if (it == live.end() || !it->second.owned) return static_cast<int>(CvBadArgument);
      Buffer& b = it->second;
      if (b.adapter != nullptr) return static_cast<int>(cv::kDrvBusy);
      cv::RegisterBufferRecord r{.scan_size = b.scan_size,
                                 .scans_per_frame = b.scans_per_frame,
                                 .frames = b.frames,
                                 .client_bytes = static_cast<std::uint32_t>(b.bytes),
                                 .mode = mode,
                                 .kind = kind};
      r.buffer.set(buffer);
      const int rc = cv::lib::send<Request::RegisterClientBuffer>(channel, r);
      if (rc >= 0) {
        b.adapter = adapter;
        b.kind = kind;
        b.channel = channel;
      }
      return rc;
    });
  });
}

CORVANE32_API BOOL _CvUnregisterBuffer(HANDLE adapter, DWORD* error, void* buffer) {
  const auto kind = Buffers::instance().with([&](auto& live) -> int {
    auto it = live.find(buffer);
    return it == live.end() || it->second.adapter != adapter || !it->second.owned ? -1
                                                                                  : static_cast<int>(it->second.kind);
  });
  if (kind < 0) return fail(error, CvBadArgument);
  const BOOL ok = by_rule(adapter, error, kind, [&](int channel) {
    return cv::ops::_CvUnregisterBuffer(channel, buffer, static_cast<std::uint32_t>(kind));
  });
  if (ok) {
    Buffers::instance().with([&](auto& live) {
      auto it = live.find(buffer);
      if (it != live.end()) it->second.adapter = nullptr;
    });
  }
  return ok;
}

CORVANE32_API BOOL _CvAcquireBuffer(HANDLE adapter, DWORD* error, void** buffer, DWORD frames, DWORD scans_per_frame,
                                    DWORD scan_size, DWORD kind, DWORD mode) {
  return by_rule(adapter, error, kind, [&](int channel) {
    // Listed under the same lock as the driver's answer, so a closing channel sees the entry.
    return Buffers::instance().with([&](auto& live) {
      const int rc = cv::ops::_CvRegisterBuffer(channel, buffer, kind, frames, scans_per_frame, scan_size, mode);
      if (rc >= 0) {
        const std::uint64_t bytes =
            std::uint64_t{frames} * scans_per_frame * scan_size * ((mode & cv::bufmode::kWide) != 0 ? 4 : 2);
        live[*buffer] = Buffer{frames, scans_per_frame, scan_size, bytes, nullptr, adapter, kind, channel};
      }
      return rc;
    });
  });
}

CORVANE32_API BOOL _CvReleaseBuffer(HANDLE adapter, DWORD* error, DWORD kind, void* buffer) {
  return by_rule(adapter, error, kind, [&](int channel) {
    return Buffers::instance().with([&](auto& live) {
      // The driver gives back a channel's buffer whatever pointer it is handed: only the one
      // it lent here may be named.
      const auto lent = [&](const Buffer& b) {
        return !b.owned && b.adapter == adapter && b.kind == kind && b.channel == channel;
      };
      auto it = live.find(buffer);
      if (it == live.end() || !lent(it->second)) {
        const bool any = std::any_of(live.begin(), live.end(), [&](const auto& entry) { return lent(entry.second); });
        return any ? static_cast<int>(CvBadArgument) : static_cast<int>(cv::kDrvNoBuffer);
      }
      const int rc = cv::ops::_CvUnregisterBuffer(channel, buffer, kind);
      if (rc >= 0) live.erase(it);
      return rc;
    });
  });
}

CORVANE32_API BOOL _CvGetDaqBufStatus(HANDLE adapter, DWORD* error, CvDaqBufStatus* status) {
  if (status == nullptr) return fail(error, CvBadArgument);
  const std::uint32_t kind = status->kind;
  const std::uint32_t maximum = status->maximum == 0 ? 0xFFFFFF : status->maximum;
  return by_rule(adapter, error, kind, [&](int channel) {
    return input_kind(kind)
               ? cv::ops::_CvAInGetScans(channel, maximum, 0, &status->scan_index, &status->valid_scans)
               : cv::ops::_CvAOutGetBufState(channel, maximum, 0, &status->scan_index, &status->valid_scans);
  });
}

CORVANE32_API BOOL _CvClearDaqBuf(HANDLE adapter, DWORD* error, DWORD kind) {
  const bool cleared = Buffers::instance().with([&](auto& live) {
    for (auto& [memory, b] : live) {
      if (b.adapter != adapter || b.kind != kind) continue;
      std::memset(memory, 0, b.bytes);
      return true;
    }
    return false;
  });
  return cleared ? TRUE : fail(error, cv::kDrvNoBuffer);
}

}  // extern "C"
