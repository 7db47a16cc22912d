#include "oxaplugin/OxaScanRing.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include <unistd.h>

#include "oxaplugin/OxaOs.h"

using namespace OxaDaq;

namespace {

// Positions and counts are 32-bit in the driver contract; a ring never holds more scans, nor more
// bytes than the machine has memory: such a ring is refused before anything is allocated.
std::size_t MaxRingBytes() {
  constexpr std::size_t kLimit = std::size_t{1} << 34;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageBytes = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageBytes <= 0) return kLimit;
  const auto physical = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageBytes);
  return static_cast<std::size_t>(std::min<std::uint64_t>(kLimit, physical));
}

// From this size on a ring is mapped pages of its own: the size from which the C library maps a
// block itself too, until frees of larger ones make it keep them on the heap.
constexpr std::size_t kMappedRingBytes = std::size_t{128} << 10;

std::int32_t Clamp32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

void CopyMemory(void* to, const void* from, std::size_t bytes) { std::memcpy(to, from, bytes); }

}  // namespace

void COxaScanRing::FreeStorage::operator()(unsigned char* bytes) const {
  if (mapped > 0) {
    OxaOsUnmapPages(bytes, mapped);
  } else {
    std::free(bytes);
  }
}

COxaScanRing::COxaScanRing(Direction direction, WriteRoom writeRoom) : direction_(direction), writeRoom_(writeRoom) {}
COxaScanRing::~COxaScanRing() = default;

int COxaScanRing::CheckGeometry(std::int32_t frames, std::int32_t scansPerFrame, std::size_t scanBytes) {
  if (frames < 0 || scansPerFrame < 0) return OXADAQ_ERR_INVALID_PARAMETER;
  const std::int64_t scans = std::int64_t{frames} * scansPerFrame;
  if (scans > std::numeric_limits<std::int32_t>::max()) return OXADAQ_ERR_OUT_OF_MEMORY;
  if (scanBytes != 0 && static_cast<std::size_t>(scans) > MaxRingBytes() / scanBytes) return OXADAQ_ERR_OUT_OF_MEMORY;
  return OXADAQ_SUCCESS;
}

COxaScanRing::Storage COxaScanRing::MakeStorage(std::size_t bytes, std::size_t frameBytes) {
  // A large ring in pages of its own, zeroed by the system and not written through here (calloc
  // may clear a recycled heap block, milliseconds of page faults at Start), in huge pages where
  // the system gives them, so its first lap does not fault every 4 KiB; but not under the first
  // frame, which a short frame's first scan would otherwise wait on while 2 MiB are cleared.
  if (bytes >= kMappedRingBytes) return Storage(static_cast<unsigned char*>(OxaOsMapZeroedPages(bytes, frameBytes)), FreeStorage{bytes});
  return Storage(static_cast<unsigned char*>(std::calloc(bytes == 0 ? 1 : bytes, 1)));
}

int COxaScanRing::Reserve(std::int32_t frames, std::int32_t scansPerFrame, std::size_t scanBytes) {
  const int misfit = CheckGeometry(frames, scansPerFrame, scanBytes);
  const std::size_t bytes = misfit != OXADAQ_SUCCESS ? 0 : static_cast<std::size_t>(std::int64_t{frames} * scansPerFrame) * scanBytes;
  const std::size_t frameBytes = static_cast<std::size_t>(scansPerFrame) * scanBytes;
  Reservation earlier;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    // One of as many bytes with this frame's pages backed serves as it is.
    if (bytes != 0 && reserved_.storage != nullptr && reserved_.bytes == bytes &&
        (reserved_.storage.get_deleter().mapped == 0 || reserved_.populated >= std::min(frameBytes, bytes)))
      return OXADAQ_SUCCESS;
    earlier = std::exchange(reserved_, {});
  }
  earlier = {};  // outside the lock: handing pages back takes a while
  if (misfit != OXADAQ_SUCCESS) return misfit;
  if (bytes == 0) return OXADAQ_SUCCESS;
  Storage storage = MakeStorage(bytes, frameBytes);
  if (!storage) return OXADAQ_ERR_OUT_OF_MEMORY;
  const std::size_t populated = storage.get_deleter().mapped > 0 ? std::min(frameBytes, bytes) : 0;
  OxaOsBackPagesAhead(storage.get(), populated);
  const std::lock_guard<std::mutex> hold(lock_);
  reserved_ = {std::move(storage), bytes, populated};
  return OXADAQ_SUCCESS;
}

int COxaScanRing::Allocate(std::int32_t frames, std::int32_t scansPerFrame, std::size_t scanBytes,
                           COxaRingCompletion& refused) {
  refused = Cancel(OXADAQ_ERR_INVALID_STATE);
  if (const int misfit = CheckGeometry(frames, scansPerFrame, scanBytes); misfit != OXADAQ_SUCCESS) return misfit;
  const std::size_t bytes = static_cast<std::size_t>(std::int64_t{frames} * scansPerFrame) * scanBytes;
  Reservation taken;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    taken = std::exchange(reserved_, {});
  }
  // Nothing writes a reservation before it is taken: it is still all zeroes.
  Storage storage;
  std::size_t populated = 0;
  if (taken.storage != nullptr && taken.bytes == bytes) {
    storage = std::move(taken.storage);
    populated = taken.populated;
  }
  taken = {};  // one of another size, outside the lock
  if (!storage) storage = MakeStorage(bytes, static_cast<std::size_t>(scansPerFrame) * scanBytes);
  if (!storage) return OXADAQ_ERR_OUT_OF_MEMORY;
  std::unique_lock<std::mutex> hold(lock_);
  AwaitWriter(hold);
  storage_ = std::move(storage);
  populated_ = populated;
  frames_ = frames;
  scansPerFrame_ = scansPerFrame;
  scanBytes_ = scanBytes;
  hostPosition_ = 0;
  hostCount_ = 0;
  workerCount_ = 0;
  SetOverrun(false);
  closed_ = false;
  return OXADAQ_SUCCESS;
}

void COxaScanRing::Release() {
  std::unique_lock<std::mutex> hold(lock_);
  AwaitWriter(hold);
  storage_.reset();
  reserved_ = {};
  populated_ = 0;
  frames_ = 0;
  scansPerFrame_ = 0;
  scanBytes_ = 0;
  hostPosition_ = 0;
}

void COxaScanRing::ReleaseKeepingFirstFrame() {
  Storage kept;
  std::size_t bytes = 0;
  std::size_t frameBytes = 0;
  {
    std::unique_lock<std::mutex> hold(lock_);
    AwaitWriter(hold);
    bytes = static_cast<std::size_t>(std::int64_t{frames_} * scansPerFrame_) * scanBytes_;
    frameBytes = std::min(bytes, static_cast<std::size_t>(scansPerFrame_) * scanBytes_);
    kept = std::move(storage_);
  }
  Release();  // what another Reserve made, and the geometry
  if (kept == nullptr || bytes == 0) return;
  // Outside the lock: no client reaches storage the ring no longer holds.
  std::size_t populated = 0;
  if (kept.get_deleter().mapped > 0) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    populated = std::min(bytes, (frameBytes + page - 1) / page * page);
    OxaOsDiscardPages(kept.get() + populated, (bytes + page - 1) / page * page - populated);
  } else {
    frameBytes = bytes;  // heap storage is cleared whole
  }
  std::memset(kept.get(), 0, std::max(frameBytes, populated));
  const std::lock_guard<std::mutex> hold(lock_);
  reserved_ = {std::move(kept), bytes, populated};
}

bool COxaScanRing::HasStorage() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return storage_ != nullptr;
}

void COxaScanRing::ResetCounts() {
  const std::lock_guard<std::mutex> hold(lock_);
  hostPosition_ = 0;
  hostCount_ = 0;
  workerCount_ = 0;
}

void COxaScanRing::SetOverrunTolerated(bool tolerated) {
  const std::lock_guard<std::mutex> hold(lock_);
  tolerated_ = tolerated;
}

void COxaScanRing::ClearOverrun() {
  const std::lock_guard<std::mutex> hold(lock_);
  SetOverrun(false);
}

void COxaScanRing::SetOverrun(bool overrun) {
  overrun_ = overrun;
  overrunSeen_.store(overrun, std::memory_order_release);
}

bool COxaScanRing::Overrun() const { return overrunSeen_.load(std::memory_order_acquire); }

// The overrun is judged on the full difference; a client is told no more than the ring holds.
std::int32_t COxaScanRing::AvailableLocked() const {
  return Clamp32(std::min<std::int64_t>(workerCount_ - hostCount_, std::int64_t{frames_} * scansPerFrame_));
}

std::int32_t COxaScanRing::Available() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return AvailableLocked();
}

void COxaScanRing::PublishTo(const COxaRingRecord& record) {
  const std::lock_guard<std::mutex> hold(lock_);
  record_ = record;
}

void COxaScanRing::Publish() const {
  if (record_.available != nullptr) record_.available->store(AvailableLocked(), std::memory_order_relaxed);
  if (record_.total != nullptr)
    record_.total->store(record_.totalIsHostCount ? Clamp32(hostCount_) : Clamp32(workerCount_), std::memory_order_relaxed);
}

std::int32_t COxaScanRing::WorkerCount() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return Clamp32(workerCount_);
}

std::int64_t COxaScanRing::HostCount() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return hostCount_;
}

std::int32_t COxaScanRing::Capacity() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return frames_ * scansPerFrame_;
}

std::int32_t COxaScanRing::ScansPerFrame() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return scansPerFrame_;
}

bool COxaScanRing::Pending() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return pendingCount_ > 0 || waiting_;
}

int COxaScanRing::Check(std::int32_t n) const {
  if (storage_ == nullptr || n < 0 || n > frames_ * scansPerFrame_) return OXADAQ_ERR_INVALID_PARAMETER;
  if (closed_ || pendingListener_ != nullptr || waiting_) return OXADAQ_ERR_INVALID_STATE;
  return OXADAQ_SUCCESS;
}

bool COxaScanRing::Ready(std::int32_t n) const { return workerCount_ - hostCount_ >= n; }

bool COxaScanRing::MovesAtOnce(std::int32_t n) const {
  if (direction_ == Direction::Output && writeRoom_ == WriteRoom::MoreThanTheScans) return workerCount_ - hostCount_ > n;
  return Ready(n);
}

// The worker has written over scans the client had not taken yet.
bool COxaScanRing::Lost() const { return direction_ == Direction::Input && overrun_; }

void COxaScanRing::Copy(std::int32_t n, void* buffer) {
  const std::int32_t capacity = frames_ * scansPerFrame_;
  if (n > 0 && capacity > 0) {
    auto* caller = static_cast<unsigned char*>(buffer);
    const std::int32_t first = std::min(n, capacity - hostPosition_);
    unsigned char* at = storage_.get() + static_cast<std::size_t>(hostPosition_) * scanBytes_;
    const std::size_t firstBytes = static_cast<std::size_t>(first) * scanBytes_;
    const std::size_t restBytes = static_cast<std::size_t>(n - first) * scanBytes_;
    if (direction_ == Direction::Input) {
      std::memcpy(caller, at, firstBytes);
      std::memcpy(caller + firstBytes, storage_.get(), restBytes);
    } else {
      // A run that wraps has passed every byte of the ring already.
      const auto [fresh, freshBytes] = Unpopulated(static_cast<std::size_t>(at - storage_.get()) + firstBytes);
      OxaOsPopulatePages(fresh, freshBytes);
      std::memcpy(at, caller, firstBytes);
      std::memcpy(storage_.get(), caller + firstBytes, restBytes);
    }
    hostPosition_ = (hostPosition_ + n) % capacity;
  }
  hostCount_ += n;
  Publish();
}

int COxaScanRing::Transfer(std::int32_t n, void* buffer, int timeoutMs, const char* waitTrace) {
  std::unique_lock<std::mutex> hold(lock_);
  if (const int error = Check(n); error != OXADAQ_SUCCESS) return error;
  if (Lost()) return OXADAQ_ERR_OVERRUN;
  if (!MovesAtOnce(n)) {
    waiting_ = true;
    woken_ = false;
    cancelled_ = false;
    pendingCount_ = n;
    const auto ended = [&] { return cancelled_ || Lost() || woken_ || MovesAtOnce(n); };
    // Only a call that will wait; under the lock, so that it comes before the trace of the
    // worker that serves it.
    if (waitTrace != nullptr && !ended()) OxaOsTrace("%s", waitTrace);
    bool served = true;
    if (timeoutMs < 0) {
      served_.wait(hold, ended);
    } else {
      served = served_.wait_for(hold, std::chrono::milliseconds(timeoutMs), ended);
    }
    waiting_ = false;
    woken_ = false;
    pendingCount_ = 0;
    if (cancelled_) {
      cancelled_ = false;
      return OXADAQ_ERR_INVALID_STATE;
    }
    if (Lost()) return OXADAQ_ERR_OVERRUN;
    if (!served) return OXADAQ_ERR_TIMEOUT;
  }
  Copy(n, buffer);
  return OXADAQ_SUCCESS;
}

int COxaScanRing::Queue(std::int32_t n, void* buffer, IOxaEventListener* listener) {
  if (listener == nullptr) return OXADAQ_ERR_INVALID_PARAMETER;
  const std::lock_guard<std::mutex> hold(lock_);
  if (const int error = Check(n); error != OXADAQ_SUCCESS) return error;
  pendingCount_ = n;
  pendingBuffer_ = buffer;
  pendingListener_ = listener;
  Publish();
  return OXADAQ_SUCCESS;
}

COxaRingCompletion COxaScanRing::Advance(std::int32_t slot, const void* frame) {
  std::int32_t perFrame = 0;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (storage_ == nullptr || slot < 0 || slot >= frames_) return {};
    perFrame = scansPerFrame_;
  }
  return AdvanceScans(slot * perFrame, perFrame, frame);
}

COxaRingCompletion COxaScanRing::AdvanceScans(std::int32_t first, std::int32_t count, const void* data, Source source) {
  std::unique_lock<std::mutex> hold(lock_);
  AwaitWriter(hold);  // one run at a time goes into the ring
  COxaRingCompletion done;
  bool wake = false;
  const std::int32_t capacity = frames_ * scansPerFrame_;
  if (storage_ == nullptr || first < 0 || first >= capacity || count < 0) return done;
  count = std::min(count, capacity - first);
  const std::size_t bytes = static_cast<std::size_t>(count) * scanBytes_;
  if (direction_ == Direction::Input && data != nullptr && bytes > 0) {
    unsigned char* at = storage_.get() + static_cast<std::size_t>(first) * scanBytes_;
    const auto [fresh, freshBytes] = Unpopulated(static_cast<std::size_t>(first) * scanBytes_ + bytes);
    void (*const copy)(void*, const void*, std::size_t) = source == Source::BoardRing ? OxaOsCopyFromBoard : CopyMemory;
    if (Unread(first, count)) {
      // Over scans a client may still take (an overrun): the copy and the counts are one step.
      OxaOsPopulatePages(fresh, freshBytes);
      copy(at, data, bytes);
    } else {
      // No client reaches these scans before the counts below say they are there, so the copy
      // (page faults, a preemption) does not hold up the client's reads.
      writing_ = true;
      writingFirst_ = first;
      writingCount_ = count;
      hold.unlock();
      OxaOsPopulatePages(fresh, freshBytes);
      copy(at, data, bytes);
      hold.lock();
      writing_ = false;
      written_.notify_all();
    }
  }
  workerCount_ += count;
  if (!tolerated_) {
    SetOverrun(workerCount_ - hostCount_ > std::int64_t{capacity});
  } else if (direction_ == Direction::Input && workerCount_ - hostCount_ > std::int64_t{capacity}) {
    // What was written over is gone: the client goes on from the oldest scan the ring still holds.
    hostCount_ = workerCount_ - capacity;
    hostPosition_ = (first + count) % capacity;  // just past the newest scan
  }
  Publish();
  if (Lost() && pendingListener_ != nullptr) {
    done = FailPending(OXADAQ_ERR_OVERRUN);
  } else if (Lost() && waiting_) {
    wake = true;
  } else if (pendingListener_ != nullptr && Ready(pendingCount_)) {
    Copy(pendingCount_, pendingBuffer_);
    done.listener = pendingListener_;
    done.data = pendingBuffer_;
    pendingListener_ = nullptr;
    pendingBuffer_ = nullptr;
    pendingCount_ = 0;
  } else if (waiting_ && !woken_ && Ready(pendingCount_)) {
    wake = true;
    woken_ = true;
    done.wokeWaiter = true;
  }
  // Woken once the lock is let go, the reader does not run only to find it still held. The ring
  // outlives this call: it belongs to the worker's owner, which ends the worker first.
  hold.unlock();
  if (wake) served_.notify_all();
  return done;
}

namespace {

// Whether scans [a, a + aCount) and [b, b + bCount) meet; a caller's range may be unchecked.
bool Meet(std::int64_t a, std::int64_t aCount, std::int64_t b, std::int64_t bCount) {
  return aCount > 0 && bCount > 0 && a < b + bCount && b < a + aCount;
}

}  // namespace

bool COxaScanRing::Unread(std::int32_t first, std::int32_t count) const {
  const std::int32_t capacity = frames_ * scansPerFrame_;
  const std::int64_t unread = workerCount_ - hostCount_;
  if (unread >= capacity) return count > 0;
  if (unread <= 0) return false;
  const auto held = static_cast<std::int32_t>(unread);
  const std::int32_t toEnd = std::min(held, capacity - hostPosition_);
  return Meet(first, count, hostPosition_, toEnd) || Meet(first, count, 0, held - toEnd);
}

void COxaScanRing::AwaitWriter(std::unique_lock<std::mutex>& hold, std::int32_t first, std::int32_t count) const {
  written_.wait(hold, [&] { return !writing_ || !Meet(first, count, writingFirst_, writingCount_); });
}

std::pair<unsigned char*, std::size_t> COxaScanRing::Unpopulated(std::size_t end) {
  // No further than the run: populating a page costs less than faulting it, so no run is slower
  // than before, where populating ahead would hold up a short first frame.
  if (storage_.get_deleter().mapped == 0 || end <= populated_) return {nullptr, 0};
  const std::pair<unsigned char*, std::size_t> fresh{storage_.get() + populated_, end - populated_};
  populated_ = end;
  return fresh;
}

void COxaScanRing::AwaitWriter(std::unique_lock<std::mutex>& hold) const {
  written_.wait(hold, [this] { return !writing_; });
}

COxaRingCompletion COxaScanRing::FailPending(std::int32_t code) {
  COxaRingCompletion refused;
  if (pendingListener_ == nullptr) return refused;
  refused.listener = pendingListener_;
  refused.event = OxaEventWorkerFailed;
  refused.data = OxaEventData(code);
  pendingListener_ = nullptr;
  pendingBuffer_ = nullptr;
  pendingCount_ = 0;
  return refused;
}

COxaRingCompletion COxaScanRing::Cancel(std::int32_t code) {
  const std::lock_guard<std::mutex> hold(lock_);
  const COxaRingCompletion refused = FailPending(code);
  if (waiting_) {
    cancelled_ = true;
    served_.notify_all();
  }
  return refused;
}

COxaRingCompletion COxaScanRing::Close(std::int32_t code) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
  }
  return Cancel(code);
}

bool COxaScanRing::PutScan(std::int32_t scan, const void* data) {
  std::unique_lock<std::mutex> hold(lock_);
  AwaitWriter(hold, scan, 1);
  if (storage_ == nullptr || scan < 0 || scan >= frames_ * scansPerFrame_) return false;
  std::memcpy(storage_.get() + static_cast<std::size_t>(scan) * scanBytes_, data, scanBytes_);
  return true;
}

bool COxaScanRing::GetScan(std::int32_t scan, void* data) const { return GetScans(scan, 1, data); }

bool COxaScanRing::GetScans(std::int32_t first, std::int32_t count, void* data) const {
  std::unique_lock<std::mutex> hold(lock_);
  AwaitWriter(hold, first, count);
  if (storage_ == nullptr || first < 0 || count < 0 || count > frames_ * scansPerFrame_ - first) return false;
  if (count > 0)
    std::memcpy(data, storage_.get() + static_cast<std::size_t>(first) * scanBytes_, static_cast<std::size_t>(count) * scanBytes_);
  return true;
}

bool COxaScanRing::GetSample(std::int32_t scan, std::size_t offset, std::size_t bytes, void* data) const {
  std::unique_lock<std::mutex> hold(lock_);
  AwaitWriter(hold, scan, 1);
  if (storage_ == nullptr || scan < 0 || scan >= frames_ * scansPerFrame_ || offset > scanBytes_ ||
      bytes > scanBytes_ - offset)
    return false;
  std::memcpy(data, storage_.get() + static_cast<std::size_t>(scan) * scanBytes_ + offset, bytes);
  return true;
}

std::int32_t COxaScanRing::GetSamples(std::int32_t first, std::int32_t count, std::size_t offset, std::size_t bytes,
                                      void* data) const {
  std::unique_lock<std::mutex> hold(lock_);
  AwaitWriter(hold, first, count);
  const std::int32_t capacity = frames_ * scansPerFrame_;
  if (storage_ == nullptr || first < 0 || count <= 0 || first >= capacity || offset > scanBytes_ || bytes > scanBytes_ - offset)
    return 0;
  const std::int32_t copied = std::min(count, capacity - first);
  auto* out = static_cast<unsigned char*>(data);
  for (std::int32_t s = 0; s < copied; ++s)
    std::memcpy(out + static_cast<std::size_t>(s) * bytes, storage_.get() + static_cast<std::size_t>(first + s) * scanBytes_ + offset, bytes);
  return copied;
}
