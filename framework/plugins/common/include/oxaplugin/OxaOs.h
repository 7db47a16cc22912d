// The plug-ins' thin layer over the operating system: a lock, an auto-reset event, a worker
// thread, and free functions for sleeping, the tick count, the current directory, shared
// libraries and the debug trace. The framework core uses the free functions for its plug-in
// loader; the plug-ins and the ActiveX server use the classes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

// A lock for the state that a worker thread shares with its client. Unlock by a thread that
// does not hold it does nothing, so an error path may call Unlock without knowing whether it
// still holds the lock. The holder may lock again; the lock is left at the matching Unlock.
class COxaOsMutex {
 public:
  COxaOsMutex() = default;
  virtual ~COxaOsMutex() = default;
  COxaOsMutex(const COxaOsMutex&) = delete;
  COxaOsMutex& operator=(const COxaOsMutex&) = delete;

  bool Lock();    // blocks; always true
  bool Unlock();  // always true

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;  // written only by the owner
};

// An unnamed auto-reset event, created unsignalled: a successful Wait consumes the signal.
// Safe to set from one thread and wait on in another.
class COxaOsEvent {
 public:
  COxaOsEvent() = default;
  virtual ~COxaOsEvent() = default;
  COxaOsEvent(const COxaOsEvent&) = delete;
  COxaOsEvent& operator=(const COxaOsEvent&) = delete;

  bool Set();    // always true
  bool Reset();  // always true
  // True when signalled within the time (a negative time waits without limit; 0 only tests).
  bool Wait(int milliseconds);

 private:
  std::mutex mutex_;
  std::condition_variable signal_;
  bool signalled_ = false;
};

// A worker thread object, reused for every run of its owner's worker. Join waits for the run
// of the last Start; it returns at once when called by the worker itself, when the run was
// already joined, or when nothing was started. The destructor joins a run that is still there.
class COxaOsThread {
 public:
  using Function = int (*)(void* argument);  // the result is ignored
  // PerRun: every Start makes a thread and the run's end ends it. KeptBetweenRuns: the thread
  // waits for the next Start once its body returns and ends with the object, so that a Start
  // hands the body over where making a thread costs tens of microseconds.
  enum class Life { PerRun, KeptBetweenRuns };

  COxaOsThread() = default;
  explicit COxaOsThread(Life life) : kept_(life == Life::KeptBetweenRuns) {}
  virtual ~COxaOsThread();
  COxaOsThread(const COxaOsThread&) = delete;
  COxaOsThread& operator=(const COxaOsThread&) = delete;

  // Runs function(argument) on the worker thread. False when no thread could be created, when
  // the body of an earlier Start still runs, or when function is null. A finished earlier run
  // is joined first.
  bool Start(Function function, void* argument);
  // A kept thread made now, before its first Start, waiting for it: that Start then hands its
  // body over, as to a thread kept from a run before. True when the thread is there (made now or
  // before); false when none could be made (the first Start makes one then) or for PerRun.
  bool Ready();
  bool Join();  // always true
  // True from the moment the body begins until it returns.
  bool IsRunning() const { return running_.load(std::memory_order_acquire); }

 private:
  // `parked`: made by Ready, it waits for a body before it runs one.
  static void Trampoline(COxaOsThread* self, bool parked);
  [[nodiscard]] bool AwaitBody();  // a kept thread between runs: false once the object ends
  void Reap();  // joins a run that is still there; joinMutex_ held
  [[nodiscard]] bool RunBody();  // false when the body destroyed the object

  const bool kept_ = false;
  Function function_ = nullptr;
  void* argument_ = nullptr;
  std::mutex joinMutex_;  // one Start or Join at a time touches thread_
  std::thread thread_;
  std::atomic<std::thread::id> workerId_{};
  std::atomic<bool> running_{false};
  // A kept thread between runs: it waits for a body handed over, or for the object's end.
  std::mutex parkMutex_;
  std::condition_variable parkChanged_;
  bool handedOver_ = false;
  bool ending_ = false;
};

// Asks the system to back the whole 2 MiB-aligned stretches of [address, address + bytes) with
// huge pages, where it does so on request, before they are first written: a fresh buffer of
// megabytes then faults in once per 2 MiB instead of once per 4 KiB page, and a fault costs tens
// of microseconds on a virtual machine. Contents and ownership stay as they are; a buffer under
// 2 MiB, or a system that declines, is left as it was.
void OxaOsAdviseHugePages(void* address, std::size_t bytes);
// `bytes` of fresh zeroed pages straight from the system (null when refused or for 0 bytes),
// 2 MiB-aligned and advised as above from the first 2 MiB boundary at or past `smallHead` bytes
// on. Nothing is written through them here, where a heap block of that size may come recycled
// and be cleared byte by byte. The head stays in small pages so that a first write of a few KiB
// there does not wait for the system to clear 2 MiB (hundreds of microseconds, and milliseconds
// where it first compacts memory to find them). Handed back with OxaOsUnmapPages and the same
// size.
void* OxaOsMapZeroedPages(std::size_t bytes, std::size_t smallHead = 0);
void OxaOsUnmapPages(void* address, std::size_t bytes);
// Backs the pages of [address, address + bytes) of such a mapping before they are first written,
// in one call: written for the first time one by one, each page faults, at tens of microseconds a
// fault on a virtual machine, where the call costs about a microsecond a page. The pages read as
// zeroes still; a system that cannot leaves them to fault as before.
void OxaOsPopulatePages(void* address, std::size_t bytes);
// Backs them for a write that comes later: populated as above, then a byte of each page written
// back as it is. On a virtual machine a page the system populated but nothing has written yet
// may still hold up its first write while the host backs it (0.1 to 0.6 ms for four pages here).
// For memory no other thread writes meanwhile.
void OxaOsBackPagesAhead(void* address, std::size_t bytes);
// Copies memory that a board's DMA may write meanwhile (its ring, lapping a late reader): every
// element is read whole, as a relaxed atomic, as the board writes it, never as plain memory both
// sides touch. The copy may then hold a mix of two laps, as it would from the hardware.
void OxaOsCopyFromBoard(void* to, const void* from, std::size_t bytes);
// Hands the whole pages within [address, address + bytes) of such a mapping back to the system,
// the mapping kept: they read as zeroes when next touched, and are backed afresh then.
void OxaOsDiscardPages(void* address, std::size_t bytes);

extern "C" {

// Sleeps that long (a negative time does not sleep); returns 0.
int OxaOsSleep(int milliseconds);
// Milliseconds since the system started (suspended time included), wrapping at 2^32.
std::uint32_t OxaOsGetTickCount(void);
// The current directory into buffer: the number of characters written without the terminator;
// the size needed, terminator included, when `length` is too small (nothing is written then);
// 0 on failure.
int OxaOsGetCurrentDirectory(char* buffer, int length);

// Shared libraries: a handle of pointer size, positive; -1 when loading fails. Loaded with
// every symbol bound at once and kept out of the global symbol scope.
std::intptr_t OxaOsLoadLibrary(const char* path);
void* OxaOsGetSymbol(std::intptr_t library, const char* name);  // null when missing
int OxaOsFreeLibrary(std::intptr_t library);                    // non-zero on success

// printf-style debug trace, cut to 1,023 characters, written in one piece to standard error,
// only when the environment variable OXADAQ_TRACE is set (and neither empty nor "0").
void OxaOsTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Non-zero while OxaOsTrace writes: callers on busy paths ask first, so that they compute no
// trace arguments for nothing. Cheap: the environment is searched only after it changed.
int OxaOsTraceEnabled(void);

}  // extern "C"
