// The three driver-buffered streamed transfers: digital input (slot 4), digital output (slot 5)
// and analog output (slot 7). Each keeps its own driver buffer per adapter, so that a set-up on
// a second adapter never takes the first one's.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "AnalogInput.h"
#include "Containers.h"
#include "Export.h"
#include "corvane/cv_clocks.h"

using namespace hpcorvane;

namespace {

constexpr std::uint32_t kOwnUserEventCode = 34;
constexpr DWORD kDataReady = 0x20, kRingEnd = 0x100;
constexpr std::uint32_t kMostLines = 96;  // the board API's digital lines
constexpr std::uint32_t kMaskLines = 32;  // the output-enable mask's bits

// The board moves a driver buffer's slots as the transfer runs, and a lapping ring may reach a
// slot this side still touches, as DMA would: every element is moved as a relaxed atomic.
template <typename T>
T SlotLoad(const T& slot) {
  return std::atomic_ref<T>(const_cast<T&>(slot)).load(std::memory_order_relaxed);
}
template <typename T, typename V>
void SlotStore(T& slot, V value) {
  std::atomic_ref<T>(slot).store(static_cast<T>(value), std::memory_order_relaxed);
}

// The driver buffer of a transfer: acquired with the transfer's reservation at its set-up,
// given back by the worker's clean-up, or here when the worker never ran.
struct DriverBuffer {
  HANDLE a = nullptr;
  DWORD kind = 0;
  void* data = nullptr;
  bool reserved = false;
  ~DriverBuffer() { Release(); }
  void Release() noexcept {
    DWORD error = 0;
    if (data) _CvReleaseBuffer(a, &error, kind, data);
    data = nullptr;
    if (reserved) CvAdapterAcquireSubsystem(a, &error, kind, 0);
    reserved = false;
  }
  // The reservation and the buffer; `bufferError` is raised when the buffer cannot be had.
  void Acquire(HANDLE adapter, DWORD k, DWORD frames, DWORD scansPerFrame, DWORD scanSize, DWORD mode,
               std::int32_t bufferError) {
    a = adapter;
    kind = k;
    DriverState& s = State();
    if (!CvAdapterAcquireSubsystem(a, &s.error, kind, 1)) RaiseBoardFailure();
    reserved = true;
    if (!_CvAcquireBuffer(a, &s.error, &data, frames, scansPerFrame, scanSize, kind, mode)) {
      if (bufferError) throw VeeError{bufferError};
      RaiseBoardFailure();
    }
  }
};

// The lines of a set-up: at most the first 8 are looked at for the first line.
struct Lines {
  std::uint32_t count = 0, first = 0;
};
Lines LinesOf(const VeeContainer* lines, std::uint32_t limit) {
  std::int64_t n = 0;
  const std::int32_t* line = IntegerArray(lines, n);
  Lines l{std::uint32_t(n), limit};
  for (std::int64_t i = 0; i < n; ++i)
    if (line[i] < 0 || std::uint32_t(line[i]) >= limit) Raise(Err::InvalidDataType);
  for (std::int64_t i = 0; i < std::min<std::int64_t>(n, 8); ++i) l.first = std::min(l.first, std::uint32_t(line[i]));
  return l;
}

// The output side of a transfer: the host fills from the writer position up to the driver's,
// the worker moves the driver position as the board reports blocks taken.
struct OutputPositions {
  std::uint32_t totalScans = 0;
  std::uint32_t writer = 0;                  // the host's
  std::atomic<std::uint32_t> driver{0};      // the worker's
  std::atomic<std::uint32_t> resyncTo{0};    // the worker's move of the writer (+1; 0 none)
  std::atomic<std::uint32_t> writerSeen{0};  // the writer as the host last left it
  std::atomic<bool> exhausted{false};        // the data ran out: the transfer ends once sent
  bool tolerant = false;

  // The worker's side. A report that passes the writer means the output ran dry: the end of the
  // data, or an underrun (the worker ends) unless tolerated, when the writer goes back to the
  // block's start.
  void Reported(DWORD start, DWORD count) {
    const std::uint32_t d = driver % totalScans, w = writerSeen;  // the ring's end is its start
    if (w > d && w <= d + count) {
      if (exhausted) throw WorkerFailure{1};
      if (!tolerant) throw WorkerFailure{4};
      std::int64_t to = std::int64_t(d) - count;
      if (to < 0) to += totalScans;
      resyncTo = std::uint32_t(to) + 1;
    }
    driver = start + count;
  }
  // The host's side.
  void Publish() { writerSeen = writer; }
  [[nodiscard]] std::uint32_t Free() {
    if (std::uint32_t to = resyncTo.exchange(0)) writer = to - 1;
    return (driver.load() % totalScans + totalScans - writer % totalScans) % totalScans;
  }
};

// The worker loop both output transfers share: events, buffer state, underrun rule.
template <typename Calls>
void FeedLoop(const ThreadWorker& worker, HANDLE a, DWORD& error, DWORD kind, HANDLE privateEvent, DWORD waitMs,
              DWORD bufferStateMost, OutputPositions& positions, Calls getBufState) {
  const HANDLE waits[2] = {privateEvent, worker.StopEvent()};
  while (worker.Running()) {
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, waitMs);
    if (woke == WAIT_OBJECT_0 + 1) return;
    if (woke != WAIT_OBJECT_0) continue;
    DWORD events = 0;
    Check(_CvGetUserEvents(a, &error, kind, &events), kOwnUserEventCode);
    if (events & 0x10000) throw WorkerFailure{4};
    if (events & 0x20000) throw WorkerFailure{8};
    if (events & (kDataReady | kRingEnd)) {
      DWORD start = 0, count = 0;
      Check(getBufState(a, &error, bufferStateMost, &start, &count), kOwnUserEventCode);
      positions.Reported(start, count);
    }
    if (events) Check(_CvSetUserEvents(a, &error, kind, events));
  }
}

// The board calls an output transfer's worker makes, by kind.
struct OutputCalls {
  DWORD kind;
  BOOL (*setPrivateEvent)(HANDLE, HANDLE*);
  BOOL (*clearPrivateEvent)(HANDLE, HANDLE*);
  BOOL (*start)(HANDLE, DWORD*);
  BOOL (*stop)(HANDLE, DWORD*);
  BOOL (*term)(HANDLE, DWORD*);
  BOOL (*reset)(HANDLE, DWORD*);
  BOOL (*getBufState)(HANDLE, DWORD*, DWORD, DWORD*, DWORD*);
  DWORD waitMs;
};

// An output transfer's worker: initialised by `init`, fed until it ends, then stopped and its
// own subsystem reset.
template <typename Init>
void RunOutput(ThreadWorker& worker, HANDLE a, const OutputCalls& calls, DWORD bufferStateMost,
               OutputPositions& positions, Init init) {
  DWORD error = 0;
  HANDLE privateEvent = nullptr;
  bool initialised = false;
  try {
    Check(init(error));
    initialised = true;
    Check(calls.setPrivateEvent(a, &privateEvent));
    Check(calls.start(a, &error));
    worker.Started();
    FeedLoop(worker, a, error, calls.kind, privateEvent, calls.waitMs, bufferStateMost, positions, calls.getBufState);
  } catch (const WorkerFailure&) {
  }
  calls.clearPrivateEvent(a, &privateEvent);
  if (initialised) {
    calls.stop(a, &error);
    calls.term(a, &error);
  }
  calls.reset(a, &error);
}

// ---- Streamed digital input ---------------------------------------------------------------

class StreamedInputWorker final : public ThreadWorker {
 public:
  StreamedInputWorker(AdapterRecord& r, std::uint32_t rate_, Lines l, std::uint32_t scansPerFrame, bool tolerant,
                      bool restart)
      : ThreadWorker(r), rate(rate_), lines(l), totalScans(scansPerFrame * kFrames), spf_(scansPerFrame),
        tolerant_(tolerant), restart_(restart) {
    buffer_.Acquire(r.boardHandle, kDigitalInKind, kFrames, scansPerFrame, l.count, 1, HostNumber(Err::BufferError));
  }
  ~StreamedInputWorker() override { Stop(); }
  static constexpr DWORD kFrames = 4;
  const std::uint32_t rate;
  const Lines lines;
  const std::uint32_t totalScans;
  AiPositions positions;
  [[nodiscard]] const std::uint16_t* Ring() const { return static_cast<const std::uint16_t*>(buffer_.data); }

 private:
  static constexpr DWORD kEventMask = 0x34420;
  BOOL Init(DWORD& error, DWORD config) {
    HANDLE a = record_.boardHandle;
    return _CvDIAsyncInit(a, &error, config, cv::TruncatedDivisorFromRate(cv::kSlowBaseClockHz, rate), kEventMask,
                          lines.count, lines.first);
  }
  void Run() override {
    HANDLE a = record_.boardHandle;
    DWORD error = 0;
    HANDLE privateEvent = nullptr;
    bool initialised = false;
    try {
      Check(Init(error, 8));
      initialised = true;
      // The event first: a frame that comes before it would never wake the worker.
      Check(_CvDISetPrivateEvent(a, &privateEvent));
      Check(_CvDIAsyncStart(a, &error));
      Started();
      for (;;) {
        try {
          Transfer(a, error, privateEvent);
          break;
        } catch (const WorkerFailure& f) {
          if (!restart_ || f.code == 1) throw;
          _CvDIClearPrivateEvent(a, &privateEvent);
          _CvDIAsyncStop(a, &error);
          _CvDIAsyncTerm(a, &error);
          Check(_CvDISetPrivateEvent(a, &privateEvent));
          Check(Init(error, 0x208));
          Check(_CvDIAsyncStart(a, &error));
        }
      }
    } catch (const WorkerFailure& f) {
      positions.status |= f.code == kOwnUserEventCode ? (ai_status::kUserEvent | 1) : (f.code | 1);
    }
    _CvDIClearPrivateEvent(a, &privateEvent);
    if (initialised) {
      _CvDIAsyncStop(a, &error);
      _CvClearUserEvents(a, &error, kDigitalInKind, 0xFFFFF);
      _CvDIAsyncTerm(a, &error);
    }
    // The ring stays for the readers until the worker is replaced; the reservation goes now.
  }
  void Transfer(HANDLE a, DWORD& error, HANDLE privateEvent) {
    const HANDLE waits[2] = {privateEvent, StopEvent()};
    while (Running()) {
      const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
      if (woke == WAIT_OBJECT_0 + 1) return;
      if (woke != WAIT_OBJECT_0) continue;
      DWORD events = 0;
      Check(_CvGetUserEvents(a, &error, kDigitalInKind, &events), kOwnUserEventCode);
      if (events & 0x4000) throw WorkerFailure{4};
      if (events & 0x20000) throw WorkerFailure{2};
      if (events & kDataReady) {
        DWORD start = 0, count = 0;
        Check(_CvDIGetBufState(a, &error, spf_, &start, &count));
        positions.Arrived(start, count, totalScans, tolerant_);
      }
      if (events) Check(_CvSetUserEvents(a, &error, kDigitalInKind, events));
    }
  }
  DriverBuffer buffer_;
  const std::uint32_t spf_;
  const bool tolerant_, restart_;
};

void SetUpStreamedInput(AdapterRecord& r, std::uint32_t rate, std::int32_t words, const VeeContainer* lines,
                        bool tolerant, bool restart) {
  if (words < 8) Raise(Err::BufferParams);
  const Lines l = LinesOf(lines, kMostLines);
  if (l.count == 0) return;
  const std::uint32_t scansPerFrame = std::uint32_t(words) / (l.count * StreamedInputWorker::kFrames);
  if (scansPerFrame == 0) Raise(Err::BufferParams);
  if (auto& held = r.workers[kSlotStreamedDigitalIn]) held->Stop();
  r.workers[kSlotStreamedDigitalIn].reset();  // its buffer and reservation go back first
  Replace<StreamedInputWorker>(r, kSlotStreamedDigitalIn, rate, l, scansPerFrame, tolerant, restart);
}

// ---- Streamed digital output --------------------------------------------------------------

class StreamedOutputWorker final : public ThreadWorker {
 public:
  StreamedOutputWorker(AdapterRecord& r, std::uint32_t rate_, Lines l, std::uint32_t scansPerFrame, bool tolerant)
      : ThreadWorker(r), rate(rate_), lines(l), scansPerFrame(scansPerFrame) {
    positions.totalScans = scansPerFrame * kFrames;
    positions.tolerant = tolerant;
    buffer_.Acquire(r.boardHandle, kDigitalOutKind, kFrames, scansPerFrame, l.count, 1, 0);
  }
  ~StreamedOutputWorker() override { Stop(); }
  static constexpr DWORD kFrames = 6;
  const std::uint32_t rate;
  const Lines lines;
  const std::uint32_t scansPerFrame;
  OutputPositions positions;
  bool firstBlock = true;
  std::vector<std::uint16_t> source;  // the host's data, copied in: the host may free its array
  std::size_t next = 0;               // the next element of the source
  [[nodiscard]] std::uint16_t* Ring() const { return static_cast<std::uint16_t*>(buffer_.data); }

 private:
  void Run() override {
    static constexpr OutputCalls kCalls{kDigitalOutKind, _CvDOSetPrivateEvent, _CvDOClearPrivateEvent, _CvDOAsyncStart,
                                        _CvDOAsyncStop, _CvDOAsyncTerm, _CvDOutReset, _CvDOGetBufState, 100};
    HANDLE a = record_.boardHandle;
    RunOutput(*this, a, kCalls, scansPerFrame * kFrames * lines.count, positions, [&](DWORD& error) {
      DWORD list[8] = {lines.first};
      return _CvDOAsyncInit(a, &error, 0x8001, cv::TruncatedDivisorFromRate(cv::kSlowBaseClockHz, rate), 0x14120,
                            lines.count, list);
    });
  }
  DriverBuffer buffer_;
};

void SetUpStreamedOutput(AdapterRecord& r, std::uint32_t rate, std::int32_t words, const VeeContainer* lines,
                         bool repeat, bool tolerant) {
  if (auto& held = r.workers[kSlotStreamedDigitalOut]) held->Stop();
  r.workers[kSlotStreamedDigitalOut].reset();
  // The lines' bits make the output-enable mask: they must lie within it.
  const Lines l = LinesOf(lines, kMaskLines);
  const std::uint32_t scansPerFrame = l.count ? std::uint32_t(std::max(words, 0)) / (l.count * 6) : 0;
  if (scansPerFrame == 0 || l.first + l.count > kMaskLines) Raise(Err::BufferParams);
  auto& w = Replace<StreamedOutputWorker>(r, kSlotStreamedDigitalOut, rate, l, scansPerFrame, tolerant);
  std::uint32_t mask = 0;
  for (std::uint32_t i = 0; i < l.count; ++i) mask |= 1u << (l.first + i);
  r.outputEnableMask = mask;
  if (!_CvDIOEnableOutput(r.boardHandle, &State().error, mask)) RaiseBoardFailure();
  r.aoContinuous = repeat;
  (void)w;
}

// Fills `scans` scans of `width` elements from the writer position, wrapping at the ring's end,
// from the source; when it runs out, starts over (repeat) or stops, and the transfer ends once
// the board has sent what was filled (ended at once, the last scans would never go out).
template <typename T, typename Element>
void Fill(T* ring, OutputPositions& p, std::uint32_t width, std::uint32_t scans, std::size_t sourceSize,
          std::size_t& next, bool repeat, Element element) {
  for (std::uint32_t s = 0; s < scans; ++s) {
    for (std::uint32_t e = 0; e < width; ++e) {
      if (next >= sourceSize) {
        if (!repeat || sourceSize == 0) {
          p.Publish();
          p.exhausted = true;
          return;
        }
        next = 0;
      }
      SlotStore(ring[std::size_t(p.writer % p.totalScans) * width + e], element(next++));
    }
    p.writer = p.writer % p.totalScans + 1;
  }
  p.Publish();
}

// ---- Streamed analog output ---------------------------------------------------------------

class StreamedAnalogWorker final : public ThreadWorker {
 public:
  StreamedAnalogWorker(AdapterRecord& r, std::uint32_t rate_) : ThreadWorker(r), rate(rate_) {
    positions.totalScans = kTotal;
    buffer_.Acquire(r.boardHandle, kAnalogOutKind, 4, 2048, 1, 0x11, 0);
  }
  ~StreamedAnalogWorker() override { Stop(); }
  static constexpr std::uint32_t kTotal = 8192, kFrameScans = 2048;
  const std::uint32_t rate;
  OutputPositions positions;
  bool firstBlock = true;
  std::vector<double> channel0, channel1;  // copied in
  std::size_t next = 0;
  [[nodiscard]] std::uint32_t* Ring() const { return static_cast<std::uint32_t*>(buffer_.data); }

 private:
  void Run() override {
    static constexpr OutputCalls kCalls{kAnalogOutKind,  _CvAOutSetPrivateEvent, _CvAOutClearPrivateEvent,
                                        _CvAOutAsyncStart, _CvAOutAsyncStop,     _CvAOutAsyncTerm,
                                        _CvAOutReset,      _CvAOutGetBufState,   10000};
    HANDLE a = record_.boardHandle;
    RunOutput(*this, a, kCalls, kTotal, positions, [&](DWORD& error) {
      return _CvAOutAsyncInit(a, &error, 0x8001, cv::TruncatedDivisorFromRate(cv::kSlowBaseClockHz, rate), 0x34120);
    });
  }
  DriverBuffer buffer_;
};

// A 12-bit code of the packed output word: within its 12 bits, never the other channel's.
std::uint32_t PackedCode(double volts) {
  const double code = std::trunc((volts + 10) * 204.75);
  if (!(code > 0)) return 0;
  return code >= 4095 ? 4095 : std::uint32_t(code);
}

}  // namespace

HPCORVANE_EXPORT void CVDIOConfig(std::int32_t rate, std::int32_t words, const VeeContainer* lines,
                                  std::int32_t direction, std::int32_t handle, std::int32_t flagA,
                                  std::int32_t flagB) {
  RunExport("CVDIOConfig", [&] {
    AdapterRecord& r = Lookup(handle);
    FeedWatchdog(r);
    if (direction != 0 && direction != 1) return;
    if (rate < 1 || rate > static_cast<std::int32_t>(cv::kSlowBaseClockHz)) Raise(Err::SamplingRate);
    if (direction == 0) SetUpStreamedInput(r, std::uint32_t(rate), words, lines, flagA != 0, flagB != 0);
    else SetUpStreamedOutput(r, std::uint32_t(rate), words, lines, flagA != 0, flagB != 0);
  });
}

HPCORVANE_EXPORT VeeContainer* GetStreamingDigitalData(std::int32_t handle, std::int32_t count, double* span) {
  return RunContainerExport("GetStreamingDigitalData", [&]() -> Result {
    AdapterRecord& r = Lookup(handle);
    FeedWatchdog(r);
    auto* w = static_cast<StreamedInputWorker*>(r.workers[kSlotStreamedDigitalIn].get());
    if (w) RaiseStatus(w->positions.status);
    ReadyFamily(r, kSlotStreamedDigitalIn);
    w->positions.ApplyResync();
    if (count <= 0 || w->positions.Unread(w->totalScans) < std::uint32_t(count)) {
      Pause();
      return {};
    }
    const std::uint32_t lines = w->lines.count;
    Result c = Result::RealArray(std::int32_t(lines), count);
    double* out = c.Values();
    const std::uint16_t* ring = w->Ring();
    std::uint32_t pos = w->positions.reader;
    for (std::int32_t i = 0; i < count; ++i) {
      for (std::uint32_t l = 0; l < lines; ++l)
        out[std::size_t(l) * count + i] = SlotLoad(ring[std::size_t(pos) * lines + l]);
      if (++pos >= w->totalScans) pos = 0;
    }
    w->positions.ReaderTo(pos, w->totalScans);
    const AiWorker* ai = AnalogInputOf(r);
    if (span) *span = double(count) / w->rate * (ai && ai->setup.continuous ? lines : 1);
    Pause();
    return c;
  });
}

HPCORVANE_EXPORT void PutStreamingDigitaldata(std::int32_t handle, const VeeContainer* data) {
  RunExport("PutStreamingDigitaldata", [&] {
    AdapterRecord& r = Lookup(handle);
    FeedWatchdog(r);
    auto* w = static_cast<StreamedOutputWorker*>(r.workers[kSlotStreamedDigitalOut].get());
    if (!w) Raise(Err::MeasurementStopped);
    const std::uint32_t width = w->lines.count, total = w->positions.totalScans;
    if (w->firstBlock) {
      std::int64_t n = 0;
      const std::int32_t* values = IntegerArray(data, n);
      w->source.assign(std::size_t(n), 0);
      for (std::int64_t i = 0; i < n; ++i) w->source[std::size_t(i)] = std::uint16_t(values[i]);
      const std::uint32_t scans = std::uint64_t(n) > std::uint64_t(total) * width ? total : std::uint32_t(n / width);
      // The first fill takes what fits; the data running out is seen by the next fill.
      Fill(w->Ring(), w->positions, width, scans, w->source.size(), w->next, true,
           [&](std::size_t i) { return w->source[i]; });
      w->firstBlock = false;
    }
    // On every call, not only the first: once the transfer has ended the host hears of it.
    ReadyFamily(r, kSlotStreamedDigitalOut);
    const std::uint32_t free = w->positions.Free();
    if (free < w->scansPerFrame) {
      Pause();
      return;
    }
    if (!w->positions.exhausted)
      Fill(w->Ring(), w->positions, width, free, w->source.size(), w->next, r.aoContinuous,
           [&](std::size_t i) { return w->source[i]; });
    Pause(10);
  });
}

HPCORVANE_EXPORT void AOConfig(std::int32_t rate, std::int32_t, std::int32_t handle) {
  RunExport("AOConfig", [&] {
    AdapterRecord& r = Lookup(handle);
    FeedWatchdog(r);
    if (auto& held = r.workers[kSlotStreamedAnalogOut]) held->Stop();
    r.workers[kSlotStreamedAnalogOut].reset();
    if (rate < 1 || rate > r.maxAoRate) Raise(Err::SamplingRate);
    const bool outputBoard = r.kind == kAnalogOutput;
    r.aoChannels = outputBoard ? 32 : 1;
    r.aoMask = outputBoard ? 0xFFFF : 0x0FFF;
    r.aoMidScale = outputBoard ? 0x8000 : 0x800;
    r.aoContinuous = false;
    Replace<StreamedAnalogWorker>(r, kSlotStreamedAnalogOut, std::uint32_t(rate));
  });
}

HPCORVANE_EXPORT void PutStreamingAnalogdata(std::int32_t handle, const VeeContainer* first,
                                             const VeeContainer* second) {
  RunExport("PutStreamingAnalogdata", [&] {
    AdapterRecord& r = Lookup(handle);
    FeedWatchdog(r);
    auto* w = static_cast<StreamedAnalogWorker*>(r.workers[kSlotStreamedAnalogOut].get());
    if (r.aoChannels == 0 || !w) Raise(Err::OutputChannel);
    const std::uint32_t mid = PackedCode(0.0);
    // A second channel shorter than the first gives mid-scale for its missing points.
    auto word = [&](std::size_t i) {
      const std::uint32_t c1 = i < w->channel1.size() ? PackedCode(w->channel1[i]) : mid;
      return c1 << 12 | PackedCode(w->channel0[i]);
    };
    if (w->firstBlock) {
      std::int64_t n0 = 0, n1 = 0;
      const double* v0 = RealPoints(first, n0);
      const double* v1 = RealPoints(second, n1);
      w->channel0.assign(v0, v0 + n0);
      w->channel1.assign(v1, v1 + n1);
      const auto scans = std::uint32_t(std::min<std::int64_t>(n0, StreamedAnalogWorker::kTotal));
      Fill(w->Ring(), w->positions, 1, scans, w->channel0.size(), w->next, true, word);
      w->firstBlock = false;
    }
    ReadyFamily(r, kSlotStreamedAnalogOut);
    const std::uint32_t free = w->positions.Free();
    if (free < StreamedAnalogWorker::kFrameScans) {
      Pause();
      return;
    }
    // Here the continuous flag ends the output when the data run out; clear, it starts over.
    if (!w->positions.exhausted) Fill(w->Ring(), w->positions, 1, free, w->channel0.size(), w->next, !r.aoContinuous, word);
    Pause(10);
  });
}
