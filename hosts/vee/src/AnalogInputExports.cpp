// The analog-input exports: set-up and the readers.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "AnalogInput.h"
#include "Containers.h"
#include "Export.h"
#include "TriggerSearch.h"

using namespace hpcorvane;

namespace {

// Indexed by resolution (12 bits, then 16) and by rangeIndex: 0 to 5 V, -5 to 5 V, 0 to 10 V, -10
// to 10 V. Each entry is the span over the number of codes, such as 10 / 4096 = 0.00244140625.
constexpr double kVoltsPerCode[2][4] = {{0.001220703125, 0.00244140625, 0.00244140625, 0.0048828125},
                                        {7.62939453125e-05, 0.000152587890625, 0.000152587890625,
                                         0.00030517578125}};
// The lowest voltage of each range, which is what code 0 stands for once the sign bit has been
// flipped.
constexpr double kRangeOffset[4] = {0, -5, 0, -10};
// This table and the three after it are indexed by the selections passed to AInInit, which checks
// them against 0 to 2 first.
constexpr DWORD kListClock[3] = {0x40, 0x80, 0xC0};
constexpr DWORD kConversionClock[3] = {0x8, 0x10, 0x18};
constexpr DWORD kStartTrigger[3] = {0, 0x800, 0x1800};
constexpr DWORD kStopTrigger[3] = {0, 0x2000, 0x6000};
constexpr std::int32_t kContinuous = 2, kExternal = 1;

// The steady clock keeps a change of the system time from ending or stretching a trigger time-out.
std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool Selection(std::int32_t value, std::int32_t last) { return value >= 0 && value <= last; }

// Reader steps 1 and 2: status, worker, start.
AiWorker& ReadyWorker(AdapterRecord& r) {
  FeedWatchdog(r);
  AiWorker* w = AnalogInputOf(r);
  // Comes before the Alive test, so a worker that died of a failure reports that failure and not
  // just a stopped measurement.
  if (w) RaiseStatus(w->positions.status);
  if (!w || !w->Alive()) Raise(Err::MeasurementStopped);
  if (!r.running) StartMeasurement(r);
  else (void)w->Resume();  // set up while the measurement runs
  // Has to happen before a caller looks at the unread count, which depends on the reader position
  // this may move.
  w->positions.ApplyResync();
  return *w;
}

std::uint32_t Unread(const AiWorker& w) { return w.positions.Unread(w.setup.totalScans); }

// The readers' start: none (after the readers' pause) while fewer than count decimated scans
// are unread.
AiWorker* WorkerWithScans(std::int32_t handle, std::int32_t count) {
  AiWorker& w = ReadyWorker(Lookup(handle));
  // A count of 100 at a decimation of 3 needs 300 unread scans. The product is formed in 64 bits
  // so that a large count cannot wrap and pass the test; the sign is tested first because the
  // conversion to unsigned would make a negative count huge.
  if (count <= 0 || Unread(w) < std::uint64_t(count) * w.setup.decimation) {
    Pause();
    return nullptr;
  }
  return &w;
}

double Span(const AiSetup& s, std::int64_t n) {
  double span = double(n) / s.requestedAggregate;
  return s.continuous ? span * s.channels : span;
}

// The volts of one list entry in `count` decimated scans from the reader position, into `out`
// (the rest of a decimation step is not carried over the ring's end). Returns the position
// after them.
std::uint32_t CopyEntry(const AiWorker& w, std::uint32_t entry, std::int32_t count, double* out) {
  // Only reads the reader position. The caller moves it with the returned value, so several
  // entries can be copied from the same scans first.
  const AiSetup& s = w.setup;
  // Points at the entry within scan 0, so whole-scan steps stay on the same channel.
  const auto* ring = static_cast<const std::uint16_t*>(s.ring) + entry;
  const std::uint16_t mask = s.mask, sign = s.sign;
  const double scale = s.scale[entry], offset = s.offset[entry];
  const std::uint32_t channels = s.channels, step = s.decimation, total = s.totalScans;
  std::uint32_t pos = w.positions.reader;
  const std::size_t stride = std::size_t(channels) * step;
  for (std::int32_t done = 0; done < count;) {
    if (pos >= total) pos = 0;
    // The scans before the ring's end in one loop without the wrap test, which the compiler
    // can unroll and vectorise.
    const std::uint64_t beforeEnd = (std::uint64_t(total - pos) + step - 1) / step;
    // The quotient above is rounded up, because a last partial step still has a scan to read. From
    // 990 in a ring of 1000 with a step of 4 it is 13 / 4 = 3: scans 990, 994 and 998.
    const auto n = static_cast<std::int32_t>(std::min<std::uint64_t>(beforeEnd, std::uint64_t(count - done)));
    const std::uint16_t* from = ring + std::size_t(pos) * channels;
    double* to = out + done;
    // The mask drops the bits above the code, and flipping the sign bit turns two's complement
    // into a count from the bottom of the range. At 12 bits a raw 0 becomes 2048, which is 0 V on
    // the -5 to 5 V range; a raw 0xF800 becomes 0, which is -5 V.
    for (std::int32_t k = 0; k < n; ++k) to[k] = double((from[std::size_t(k) * stride] & mask) ^ sign) * scale + offset;
    done += n;
    const std::uint64_t next = pos + std::uint64_t(n) * step;
    // In the example above the next scan would be 1002, so the position restarts at 0 and not at
    // 2.
    pos = next >= total ? 0 : static_cast<std::uint32_t>(next);
  }
  return pos;
}

void ReaderTo(AiWorker& w, std::uint32_t pos) { w.positions.ReaderTo(pos, w.setup.totalScans); }

// Must stay the same conversion as the loop in CopyEntry, so that both kinds of reader give equal
// volts for equal samples.
double Volts(const AiSetup& s, std::uint32_t entry, std::uint16_t raw) {
  return double((raw & s.mask) ^ s.sign) * s.scale[entry] + s.offset[entry];
}

}  // namespace

// Checks the request, raises slow rates to what the acquisition accepts, works out the scaling,
// allocates the ring and hands it all to a new worker.
HPCORVANE_EXPORT void AInInit(std::int32_t handle, const VeeContainer* channels, const VeeContainer* gains,
                              std::int32_t scanRate, std::int32_t conversionRate, std::int32_t inputMode,
                              std::int32_t polarity, std::int32_t range, std::int32_t listClock,
                              std::int32_t conversionClock, std::int32_t startTrigger, std::int32_t stopTrigger,
                              std::int32_t overflowTolerant, std::int32_t autoRestart) {
  RunExport("AInInit", [&] {
    AdapterRecord& r = Lookup(handle);
    // The old worker goes before anything is checked, so a refused set-up leaves the slot empty
    // and the readers raise MeasurementStopped.
    if (AiWorker* old = AnalogInputOf(r)) old->Stop();
    r.workers[0].reset();
    std::int64_t channelCount = 0, gainCount = 0;
    const std::int32_t* ch = IntegerArray(channels, channelCount);
    const std::int32_t* gn = IntegerArray(gains, gainCount);
    if (channelCount != gainCount || channelCount == 0) Raise(Err::ChannelList);
    // Selections index the word tables: anything else is not a set-up.
    if (!Selection(inputMode, 1) || !Selection(polarity, 1) || !Selection(range, 1) || !Selection(listClock, 2) ||
        !Selection(conversionClock, 2) || !Selection(startTrigger, 2) || !Selection(stopTrigger, 2))
      Raise(Err::InvalidDataType);
    AiSetup s;
    // Entries past the 256th are ignored.
    s.channels = static_cast<std::uint32_t>(std::min<std::int64_t>(channelCount, kMaxChannels));
    const double maxRate = r.maxAiRate;
    // The rate limit applies to a clock only when its selection is 0. The channel product is
    // formed in double, so it cannot overflow 32 bits.
    if (scanRate <= 0 || conversionRate <= 0 ||
        (listClock == 0 && double(s.channels) * scanRate > maxRate) || (conversionClock == 0 && conversionRate > maxRate))
      Raise(Err::SamplingRate);
    s.scanRate = static_cast<std::uint32_t>(scanRate);
    s.conversionRate = static_cast<std::uint32_t>(conversionRate);
    if (listClock == kContinuous && conversionClock == kContinuous) {
      s.requestedAggregate = s.actualAggregate = 2'200'000;
    } else if (listClock == kContinuous) {
      // Runs at the smallest multiple of the requested rate that reaches the minimum and keeps
      // every d-th scan. A request for 1200 runs at 6000 with a decimation of 5.
      while (s.conversionRate < kMinimumRate) {
        s.conversionRate += conversionRate;
        ++s.decimation;
      }
      s.requestedAggregate = conversionRate;
      s.actualAggregate = s.conversionRate;
    } else {
      // Here the minimum applies to all channels together: 2 channels at 1000 scans run at 3000
      // scans, 6000 samples in all, with a decimation of 3.
      while (std::uint64_t(s.channels) * s.scanRate < kMinimumRate) {
        s.scanRate += scanRate;
        ++s.decimation;
      }
      s.requestedAggregate = double(s.channels) * scanRate;
      s.actualAggregate = double(s.channels) * s.scanRate;
      // Decimation is left alone here, because the scan clock, not the conversion clock, decides
      // how many scans arrive.
      if (listClock == 0 && conversionClock == 0)
        while (s.conversionRate < kMinimumRate) s.conversionRate += conversionRate;
    }
    // Column of the range tables: polarity 1 with range 1 gives 3, the -10 to 10 V column.
    s.rangeIndex = polarity + 2 * range;
    s.continuous = listClock == kContinuous;
    s.inputMode = inputMode;
    s.config = DWORD(inputMode) | DWORD(polarity) << 1 | DWORD(range) << 2 | kListClock[listClock] |
               kConversionClock[conversionClock] | kStartTrigger[startTrigger] | kStopTrigger[stopTrigger] | 0x600;
    // The gain code sits above the six channel bits, and the masks keep either from spilling into
    // the other. Gain code 2 on channel 5 gives 0x85.
    for (std::uint32_t i = 0; i < s.channels; ++i) s.list[i] = DWORD(gn[i] & 3) << 6 | DWORD(ch[i] & 0x3F);
    s.mask = r.resolution ? 0xFFFF : 0x0FFF;
    s.sign = r.resolution ? 32768 : 2048;
    for (std::uint32_t i = 0; i < s.channels; ++i) {
      // The gain is the base raised to the code. With a base of 2, code 3 is a gain of 8, which
      // narrows -10 to 10 V to -1.25 to 1.25 V; that is why both scale and offset are divided.
      const double gain = std::pow(double(r.gainBase), double(s.list[i] >> 6));
      s.scale[i] = kVoltsPerCode[r.resolution][s.rangeIndex] / gain;
      s.offset[i] = kRangeOffset[s.rangeIndex] / gain;
    }
    // A frame of at least one scan: a rate below the blocks per second would make no ring.
    s.scansPerFrame = std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>(s.actualAggregate / State().blocksPerSecond / s.channels));
    DWORD error = 0;
    if (!_CvAllocateBuffer(&s.ring, DWORD(State().frames), s.scansPerFrame, s.channels, &error)) Raise(Err::BufferError);
    s.totalScans = DWORD(State().frames) * s.scansPerFrame;
    s.overflowTolerant = overflowTolerant != 0;
    s.autoRestart = autoRestart != 0;
    CvAdapterInfo info{};
    // The adapter number is the record's index, so the record has to be an element of
    // State().records.
    const auto number = static_cast<DWORD>(&r - State().records.data());
    // When this fails, triggerVoltsPerCode stays 0 and AnalogTrigger falls back on the tables
    // here.
    if (_CvGetAdapterInfo(number, &State().error, &info) && s.rangeIndex < int(info.analog_in.range_count)) {
      // The description subtracts its offset (volts = code x LSB - offset); ours adds it.
      s.triggerOffset = -double(info.analog_in.offset[s.rangeIndex]);
      s.triggerVoltsPerCode = info.analog_in.lsb[s.rangeIndex];
    }
    // An outside clock or trigger may take any time to come, so the wait has no limit.
    if (listClock == kExternal || conversionClock == kExternal || startTrigger || stopTrigger)
      s.waitTimeOut = INFINITE;
    else  // in 64 bits: the 32-bit product overflows at fast rates
      s.waitTimeOut = static_cast<DWORD>(std::uint64_t(s.channels) * s.scansPerFrame * 50000 /
                                         static_cast<std::uint64_t>(s.actualAggregate));
    try {
      r.workers[0] = std::make_unique<AiWorker>(r, s);
      AnalogInputOf(r)->lastTriggerMs = NowMs();
    } catch (...) {
      // If the constructor throws, no worker destructor runs, so the ring has to be freed here.
      // After success the worker owns it.
      _CvFreeBuffer(s.ring, &error);
      Raise(Err::CreateThread);
    }
  });
}

// Returns the values channel by channel, count values for each, or an empty result with the reader
// unmoved when too few scans are waiting.
HPCORVANE_EXPORT VeeContainer* GetAnalogData(std::int32_t handle, std::int32_t count, double* span) {
  return RunContainerExport(
      "GetAnalogData",
      [&]() -> Result {
        AiWorker* ready = WorkerWithScans(handle, count);
        if (!ready) return {};
        AiWorker& w = *ready;
        const AiSetup& s = w.setup;
        Result c = Result::RealArray(std::int32_t(s.channels), count);
        double* out = c.Values();
        // Each channel is copied from the same reader position and ends at the same place, so the
        // reader moves once, after the last copy. Moving it earlier would make the next channel
        // start too late and give up scans still being read.
        std::uint32_t after = w.positions.reader;
        for (std::uint32_t ch = 0; ch < s.channels; ++ch)
          after = CopyEntry(w, ch, count, out + std::size_t(ch) * count);
        ReaderTo(w, after);
        if (span) *span = Span(s, count);
        Pause();
        return c;
      },
      [](const ResultParts&) noexcept {},
      [&] {
        // Made ahead only for a block the ring holds already: a count the unread scans do not
        // cover gets no container, so that none asks the host for more than the ring holds.
        const AiWorker* w = AnalogInputOf(Lookup(handle));
        // The same test as in WorkerWithScans, and the two have to agree. A missing worker just
        // gives no shape here; the body raises the error.
        const bool ready = w && count > 0 && Unread(*w) >= std::uint64_t(count) * w->setup.decimation;
        return ready ? RealArrayShape(std::int32_t(w->setup.channels), count) : ResultParts{};
      });
}

// Returns one channel but uses up the whole scans, so the other channels of those scans cannot be
// read afterwards.
HPCORVANE_EXPORT VeeContainer* GetAnalogWave(std::int32_t handle, std::int32_t channel, std::int32_t count) {
  return RunContainerExport("GetAnalogWave", [&]() -> Result {
    AiWorker* ready = WorkerWithScans(handle, count);
    if (!ready) return {};
    AiWorker& w = *ready;
    const AiSetup& s = w.setup;
    // A position outside the scan reads the first channel, as the recordings' reader does.
    const std::uint32_t entry = channel >= 0 && std::uint32_t(channel) < s.channels ? std::uint32_t(channel) : 0;
    const double span = Span(s, count);
    // Each wave starts where the previous span ended, so successive waves join on one time axis.
    Result c = Result::Waveform(count, w.runningTime, w.runningTime + span);
    w.runningTime += span;
    ReaderTo(w, CopyEntry(w, entry, count, c.Values()));
    Pause();
    return c;
  });
}

// Only looks: it neither raises the worker's status nor starts the measurement. With 250 of 1000
// scans unread it returns 25, and without a worker 0.
HPCORVANE_EXPORT std::int32_t GetInputBufferUsage(std::int32_t handle) {
  return RunExport("GetInputBufferUsage", 0, [&] {
    AdapterRecord& r = Lookup(handle);
    FeedWatchdog(r);
    Pause();
    AiWorker* w = AnalogInputOf(r);
    if (!w || w->setup.totalScans == 0) return 0;
    return static_cast<std::int32_t>(double(Unread(*w)) / w->setup.totalScans * 100);
  });
}

// Searches the unread scans for a level crossing on one channel and returns the window around it
// from another. The search position and its carry are kept in the worker, so a search can go on
// over several calls.
HPCORVANE_EXPORT VeeContainer* AnalogTrigger(std::int32_t slope, double level, double hysteresis,
                                             std::int32_t triggerChannel, std::int32_t postCount,
                                             std::int32_t preCount, std::int32_t handle, std::int32_t outputChannel,
                                             std::int32_t timeOutMs, std::int32_t* timedOut) {
  return RunContainerExport("AnalogTrigger", [&]() -> Result {
    AdapterRecord& r = Lookup(handle);
    // Refused early, because a NaN would pass through the clamp below and has no integer value.
    if (!std::isfinite(level) || !std::isfinite(hysteresis)) Raise(Err::InvalidDataType);
    AiWorker& w = ReadyWorker(r);
    const AiSetup& s = w.setup;
    if (preCount < 0 || postCount < 0 || std::int64_t(preCount) + postCount <= 0) {
      Pause();
      return {};
    }
    const auto pre = std::uint32_t(preCount), post = std::uint32_t(postCount);
    const std::int64_t points = std::int64_t(preCount) + postCount;
    // A window spans (points - 1) x d + 1 scans: one the ring cannot hold is never complete, so
    // it is never found, and nothing is allocated for it.
    const bool fits = points <= std::numeric_limits<std::int32_t>::max() &&
                      std::uint64_t(points - 1) * s.decimation + 1 <= s.totalScans;
    // The board's own trigger values for the range, or the table's when the board gave none.
    const bool fromBoard = s.triggerVoltsPerCode > 0;
    const double vpc = fromBoard ? s.triggerVoltsPerCode : kVoltsPerCode[r.resolution][s.rangeIndex];
    const double offset = fromBoard ? s.triggerOffset : kRangeOffset[s.rangeIndex];
    // Codes beyond full scale on either side act as full scale; their sums stay within 32 bits.
    const std::int32_t fullScale = std::int32_t(s.mask | 0xF) + 1;
    const auto code = [&](double volts) {
      // Clamped while still a double, since converting a value outside the integer's range is
      // undefined.
      return static_cast<std::int32_t>(std::trunc(std::clamp(volts / vpc, -double(fullScale), double(fullScale))));
    };
    // At 12 bits on the -5 to 5 V range with the table's values, a level of 1 V is 6 /
    // 0.00244140625, cut to 2457, and a hysteresis of 0.1 V is 40, so the band runs from 2417 to
    // 2497.
    const std::int32_t levelCode = code(level - offset), hysteresisCode = code(hysteresis);
    TriggerLevels levels;
    levels.falling = slope == 0;
    levels.lower = std::max(levelCode - hysteresisCode, 0);
    levels.upper = std::min(levelCode + hysteresisCode, fullScale);
    const double span = Span(s, points);
    const double start = w.runningTime;
    // Time advances even if no window is found.
    w.runningTime += span;
    auto none = [&]() -> Result {
      // The flag is written only once the time has passed; before that the caller's value stands.
      // A negative time-out passes at once but writes 0, so it never reports a time-out.
      if (NowMs() - w.lastTriggerMs >= timeOutMs && timedOut) *timedOut = timeOutMs >= 0 ? 1 : 0;
      Pause();
      return {};
    };
    const std::uint32_t writer = w.positions.writer, reader = w.positions.reader;
    // The worker may have passed the reader since its last check. The status set here is raised by
    // the next reader call; with overflow tolerated, the reader goes to the newest block instead.
    if (writer < reader && reader <= writer + w.positions.newestCount) {
      if (!s.overflowTolerant) w.positions.status |= ai_status::kOverflow;
      else w.positions.reader = w.positions.newestStart.load();
      return none();
    }
    const RingPositions ringPositions{s.totalScans, writer, reader, s.decimation};
    if (!fits) {
      // Moves the reader on without a search, so that a window too large for the ring does not
      // leave the unread scans to pile up.
      ReaderTo(w, PassOver(ringPositions).reader);
      w.triggerCarry = 0;
      return none();
    }
    auto position = [&](std::int32_t p) { return p >= 0 && std::uint32_t(p) < s.channels ? std::uint32_t(p) : 0u; };
    const std::uint32_t trig = position(triggerChannel), out = position(outputChannel);
    const auto* ring = static_cast<const std::uint16_t*>(s.ring);
    const TriggerOutcome o = SearchTrigger(
        ringPositions, w.triggerCarry, levels, pre, post,
        [&](std::uint32_t scan) { return std::int32_t(ring[std::size_t(scan) * s.channels + trig] ^ s.sign); });
    // A search that ends at the ring's end starts the writer over, as the readers' copy does.
    ReaderTo(w, o.reader);
    // Reader and carry are stored before the window test, because a search without a result also
    // has to continue from where it ended.
    w.triggerCarry = o.carry;
    if (!o.window) return none();
    Result c = Result::Waveform(std::int32_t(points), start, start + span);
    double* values = c.Values();
    // The window can run over the ring's end and skips decimated scans, so the scan number comes
    // from the walk and not from i.
    WalkWindow(o.first, std::uint32_t(points), s.decimation, s.totalScans, [&](std::uint32_t i, std::uint32_t scan) {
      values[i] = Volts(s, out, ring[std::size_t(scan) * s.channels + out]);
    });
    if (timedOut) *timedOut = 0;
    // A window found restarts the time-out.
    w.lastTriggerMs = NowMs();
    Pause();
    return c;
  });
}
