// The ring of scans that a plug-in's worker fills (input) or drains (output) while the client
// reads or writes it, with the one request that may wait on it. Every plug-in uses this one
// mechanism, so the rules hold everywhere:
// - a listener is never called with the ring's lock held (it may queue its next request from
//   inside its callback);
// - a request is never dropped: a second asynchronous one is refused while one is pending, and
//   Cancel completes the pending one with a failure event;
// - a synchronous wait is registered under the lock and re-checks what is there when it wakes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include <oxadaq/OxaDaqDriver.h>

// What a worker must deliver once it has let go of the ring's lock.
struct COxaRingCompletion {
  OxaDaq::IOxaEventListener* listener = nullptr;
  int event = OxaDaq::OxaEventTransferDone;
  void* data = nullptr;
  // A client waiting in Transfer was served by this step: the worker's "SetEvent" trace.
  bool wokeWaiter = false;

  explicit operator bool() const { return listener != nullptr; }
  void Deliver() const {
    if (listener != nullptr) listener->OnEvent(event, data);
  }
};

// Where a ring keeps the counts a stream shows, for readers that take no lock.
struct COxaRingRecord {
  std::atomic<std::int32_t>* available = nullptr;  // as Available()
  std::atomic<std::int32_t>* total = nullptr;      // as WorkerCount(), or the host count
  bool totalIsHostCount = false;                   // outputs that count what the client wrote
};

class COxaScanRing {
 public:
  enum class Direction : std::uint8_t { Input, Output };
  // When an output ring moves a write at once: with room for the scans (the boards' and modules'
  // rule), or only with room for more than them (the simulated device's, whose write of exactly
  // the room left waits for the worker's next frame).
  enum class WriteRoom : std::uint8_t { AtLeastTheScans, MoreThanTheScans };

  explicit COxaScanRing(Direction direction, WriteRoom writeRoom = WriteRoom::AtLeastTheScans);
  ~COxaScanRing();
  COxaScanRing(const COxaScanRing&) = delete;
  COxaScanRing& operator=(const COxaScanRing&) = delete;

  // Whether a ring of that geometry could be allocated, judged without allocating: 0,
  // OXADAQ_ERR_INVALID_PARAMETER for a negative geometry, OXADAQ_ERR_OUT_OF_MEMORY for one past
  // 32-bit positions or the machine's memory.
  [[nodiscard]] static int CheckGeometry(std::int32_t frames, std::int32_t scansPerFrame, std::size_t scanBytes);
  // Storage for frames x scansPerFrame scans of scanBytes bytes, zeroed; counts and positions
  // start again. 0 or CheckGeometry's refusal, or OXADAQ_ERR_OUT_OF_MEMORY when the allocation
  // fails. A request still pending is refused first, as by Cancel.
  [[nodiscard]] int Allocate(std::int32_t frames, std::int32_t scansPerFrame, std::size_t scanBytes,
                             COxaRingCompletion& refused);
  // Storage for that geometry made ahead, as Allocate would make it, with its first frame's pages
  // backed: the next Allocate of as many bytes takes it, so that the Start that allocates neither
  // maps a ring nor waits for the system to back the pages its first frame is copied into. 0 or
  // the refusals of Allocate; nothing is kept then. It replaces an earlier one not yet taken.
  [[nodiscard]] int Reserve(std::int32_t frames, std::int32_t scansPerFrame, std::size_t scanBytes);
  void Release();  // frees the storage, and what Reserve made; the geometry goes back to nothing
  // Release, but the storage stays as what Reserve makes, for the next Reserve or Allocate of as
  // many bytes: its first frame cleared with its pages still backed, the pages past it handed back
  // to the system. A program that cleans up and sets up the same acquisition again then neither
  // maps a ring nor waits for the system to back its first frame once more (on a virtual machine
  // a fresh page costs tens of microseconds, milliseconds for a frame of megabytes).
  // On the caller's thread only, with no Reserve or Allocate meanwhile: it lets go of the lock
  // between the release and the keeping, and would overwrite or drop what they made.
  void ReleaseKeepingFirstFrame();
  [[nodiscard]] bool HasStorage() const;

  // Counts since the last Allocate or ResetCounts: available = worker - host.
  void ResetCounts();
  void SetOverrunTolerated(bool tolerated);
  void ClearOverrun();
  [[nodiscard]] bool Overrun() const;
  [[nodiscard]] std::int32_t Available() const;
  [[nodiscard]] std::int32_t WorkerCount() const;
  // Scans the client has moved, in full: a long run passes what 32 bits hold.
  [[nodiscard]] std::int64_t HostCount() const;
  [[nodiscard]] std::int32_t Capacity() const;  // scans
  [[nodiscard]] std::int32_t ScansPerFrame() const;
  [[nodiscard]] bool Pending() const;
  // From now on the counts are stored there, under the ring's lock, whenever a transfer, a queued
  // request or a worker moves them: a store never overwrites a newer one. Null targets: none.
  void PublishTo(const COxaRingRecord& record);

  // Client: moves n scans between the ring at the host position and buffer. An input ring needs
  // n available, an output ring room as its WriteRoom says, else the call waits up to timeoutMs
  // (negative: no limit) for the worker's step that has n there. 0; OXADAQ_ERR_INVALID_PARAMETER when n is negative or above the capacity, or no
  // storage; OXADAQ_ERR_INVALID_STATE while an asynchronous request is pending or when Cancel
  // ends the wait; OXADAQ_ERR_TIMEOUT; OXADAQ_ERR_OVERRUN when an input ring has overrun (what it
  // holds is no longer what the client is owed). waitTrace, when given, is traced as the call
  // begins to wait.
  [[nodiscard]] int Transfer(std::int32_t n, void* buffer, int timeoutMs, const char* waitTrace = nullptr);
  // Client: queues n scans for the worker to move, completed with (0, buffer) on the listener's
  // side. Once this answers 0 the listener will be called exactly once, possibly before the
  // caller's own call has returned. Errors as for Transfer; nothing is queued then.
  [[nodiscard]] int Queue(std::int32_t n, void* buffer, OxaDaq::IOxaEventListener* listener);

  // Worker: one frame of scansPerFrame scans at slot (input: frame holds its data; output: may be
  // null), the counts advanced, the overrun judged, a waiting or queued request served. Deliver
  // the result after this returns.
  [[nodiscard]] COxaRingCompletion Advance(std::int32_t slot, const void* frame);
  // Where an input run's data lies: memory of the worker's own, or the board's ring, which its DMA
  // may write over while the run is copied (the ring lapping a late worker).
  enum class Source : std::uint8_t { WorkerMemory, BoardRing };
  // Worker: a run of `count` scans that the board put at scan index `first` (input: data holds
  // them; output: may be null); a run that would pass the ring's end is cut there. As Advance.
  [[nodiscard]] COxaRingCompletion AdvanceScans(std::int32_t first, std::int32_t count, const void* data,
                                                Source source = Source::WorkerMemory);
  // Ends a synchronous wait with OXADAQ_ERR_INVALID_STATE and hands back a queued request as a
  // failure event carrying `code`, to be delivered by the caller.
  [[nodiscard]] COxaRingCompletion Cancel(std::int32_t code);
  // Cancel, and every later Transfer or Queue refused with OXADAQ_ERR_INVALID_STATE until the next
  // Allocate: a client that got past its state check just before the worker was stopped must not
  // wait for, or queue a request to, a worker that has gone.
  [[nodiscard]] COxaRingCompletion Close(std::int32_t code);

  // One scan or one sample by scan index in the ring, under the lock and never while the worker
  // is writing that scan; false without storage or out of range (nothing written then).
  bool PutScan(std::int32_t scan, const void* data);
  bool GetScan(std::int32_t scan, void* data) const;
  // `count` scans from scan index `first` on, none past the ring's end (false then, nothing copied).
  bool GetScans(std::int32_t first, std::int32_t count, void* data) const;
  bool GetSample(std::int32_t scan, std::size_t offset, std::size_t bytes, void* data) const;
  // The same sample of `count` scans from `first` on, packed into data; the number copied (fewer
  // at the ring's end, 0 without storage).
  std::int32_t GetSamples(std::int32_t first, std::int32_t count, std::size_t offset, std::size_t bytes, void* data) const;

 private:
  [[nodiscard]] bool Ready(std::int32_t n) const;  // lock held: what serves a waiting request
  [[nodiscard]] bool MovesAtOnce(std::int32_t n) const;  // lock held: what needs no wait
  [[nodiscard]] bool Lost() const;                  // lock held
  // Lock held: the queued request handed back as a failure carrying code (empty when none).
  [[nodiscard]] COxaRingCompletion FailPending(std::int32_t code);
  void Copy(std::int32_t n, void* buffer);          // lock held; the two pieces at the ring's end
  [[nodiscard]] int Check(std::int32_t n) const;    // lock held
  [[nodiscard]] std::int32_t AvailableLocked() const;
  void Publish() const;                             // lock held
  void SetOverrun(bool overrun);                    // lock held
  // Lock held: whether [first, first + count) holds scans a client may still take.
  [[nodiscard]] bool Unread(std::int32_t first, std::int32_t count) const;
  // Lock held: waits until no worker's copy outside the lock touches [first, first + count), or
  // until none is under way at all. Judge the geometry after it: an Allocate may come in between.
  void AwaitWriter(std::unique_lock<std::mutex>& hold, std::int32_t first, std::int32_t count) const;
  void AwaitWriter(std::unique_lock<std::mutex>& hold) const;
  // Lock held: the mapped storage a run up to byte `end` reaches first, now counted as reached;
  // the writer populates it before its copy (OxaOsPopulatePages).
  [[nodiscard]] std::pair<unsigned char*, std::size_t> Unpopulated(std::size_t end);

  const Direction direction_;
  const WriteRoom writeRoom_;
  mutable std::mutex lock_;
  std::condition_variable served_;
  // A worker's copy into scans no client can reach yet, made outside the lock; the storage stays
  // and no one else touches those scans until it is done.
  mutable std::condition_variable written_;
  bool writing_ = false;
  std::int32_t writingFirst_ = 0;
  std::int32_t writingCount_ = 0;
  // Heap storage (mapped 0, as value-initialised), or pages mapped for a ring of `mapped` bytes.
  struct FreeStorage {
    std::size_t mapped;
    void operator()(unsigned char* bytes) const;
  };
  using Storage = std::unique_ptr<unsigned char, FreeStorage>;
  // Zeroed storage of `bytes`, its huge pages (if mapped) past the first frame's `frameBytes`.
  [[nodiscard]] static Storage MakeStorage(std::size_t bytes, std::size_t frameBytes);
  Storage storage_;
  std::size_t populated_ = 0;  // bytes of mapped storage from its start that runs have reached
  // Made by Reserve for the next Allocate: its size and the bytes backed from its start.
  struct Reservation {
    Storage storage;
    std::size_t bytes = 0;
    std::size_t populated = 0;
  };
  Reservation reserved_;
  std::int32_t frames_ = 0;
  std::int32_t scansPerFrame_ = 0;
  std::size_t scanBytes_ = 0;
  std::int32_t hostPosition_ = 0;
  std::int64_t hostCount_ = 0;
  std::int64_t workerCount_ = 0;
  bool tolerated_ = false;
  bool overrun_ = false;
  std::atomic<bool> overrunSeen_{false};  // overrun_ for Overrun(), which takes no lock
  // The one request: a synchronous waiter (no listener) or a queued asynchronous one.
  std::int32_t pendingCount_ = 0;
  void* pendingBuffer_ = nullptr;
  OxaDaq::IOxaEventListener* pendingListener_ = nullptr;
  bool waiting_ = false;
  bool woken_ = false;  // the worker has served the waiting request
  bool cancelled_ = false;
  bool closed_ = false;
  COxaRingRecord record_;
};
