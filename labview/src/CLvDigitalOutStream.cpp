// The digital-output stream of digital-I/O boards: the clocked output plays a stream file (its
// two-word header checked, the first buffer-full loaded at the start) or, in buffered-source
// mode, the values the buffered calls handed over; the stream worker refills each frame the
// board has played.
#include <algorithm>
#include <array>
#include <numeric>

#include "CLvDigitalIO.h"
#include "LvErrors.h"
#include "LvNumeric.h"
#include "LvRingSpan.h"

namespace cvlv {

namespace {

constexpr std::uint32_t kDigitalOut = static_cast<std::uint32_t>(CvSubsystem::DigitalOut);
constexpr std::uint32_t kAllEvents = 0xFFFFF;
constexpr std::uint32_t kOutputEvents = 0x34520;
constexpr std::uint32_t kBufferMode = 0x11;  // 32-bit values, a ring
constexpr std::uint32_t kDefaultRate = 20000;
constexpr std::uint32_t kBufferCycle = 0x100;
// Values the buffered source holds at most, in driver buffers: a caller that feeds faster than
// the board plays is told so through the values taken.
constexpr std::size_t kSourceBuffers = 64;

}  // namespace

std::int32_t CLvDigitalIO::StartClockedOutput(const ClockedStart& start, std::string_view path, float* actual_rate) {
  if (line_count_ == 0) return kErrScanList;
  if (driver_buffer_ != nullptr || worker_.Exists()) return kErrBusy;
  // "File stream handle already exists - call CV DIO Clear."
  if (!path.empty() && stream_file_.IsOpen()) return kErrFile;
  total_ = start.total == 0 ? -1 : start.total;
  std::uint32_t rate = ClampToInteger<std::uint32_t>(start.rate);
  if (rate == 0) rate = kDefaultRate;
  if (max_rate_ != 0) rate = std::min(rate, max_rate_);
  rate_ = rate;
  if (actual_rate != nullptr) *actual_rate = static_cast<float>(rate_);
  divisor_ = ClockDivisor(rate_);
  const std::uint32_t lines = TransferLines();
  transfer_lines_ = lines;
  wait_timeout_ms_ = ClockedWaitTimeout(start, values_per_frame_, lines);

  // The file is checked and its first buffer-full read before the board is touched: a file that
  // does not fit starts nothing and is closed.
  std::vector<std::uint32_t> first(DriverValues(), 0);
  if (!path.empty()) {
    // "File stream open error."
    if (!stream_file_.Open(path, CLvStreamFile::Mode::Read)) return kErrFile;
    std::array<std::uint32_t, 2> header{};
    const bool fits = stream_file_.Read(header) == header.size() &&
                      // "File stream wrong number of channels in the generated file."
                      header[0] == lines &&
                      // "Not enough data in the data file."
                      header[1] >= first.size() && stream_file_.Read(first) == first.size();
    if (!fits) {
      stream_file_.Close();
      return kErrFile;
    }
    file_values_left_ = header[1] - first.size();
  }
  {
    const std::lock_guard guard(stream_lock_);
    buffered_source_ = path.empty();
    source_taken_ = false;
    source_.clear();
  }
  unplayed_values_ = first.size();
  data_ended_ = false;
  last_values_.assign(lines, 0);
  NoteLastValues(first, first.size());

  const std::int32_t handle = SubsystemHandle();
  std::vector<std::uint32_t> list(lines);
  std::iota(list.begin(), list.end(), 0u);
  try {
    (void)Api().CvAllocateBuffer(handle, &driver_buffer_, kDigitalOut, kFrames, values_per_frame_, lines,
                                 kBufferMode);
    if (driver_buffer_ == nullptr) throw ECorvane(kErrMemory, "CvAllocateBuffer");
    std::copy(first.begin(), first.end(), static_cast<std::uint32_t*>(driver_buffer_));
    std::uint32_t config = (start.values_16bit ? 2u : 1u) | 0x40u;
    if (start.use_list) config |= 0x8000u;
    event_mask_ = kOutputEvents;
    (void)Api().CvDOAsyncInit(handle, config, divisor_, kOutputEvents, start.use_list ? lines : 0u, list.data());
    (void)Api().CvDOAsyncStart(handle);
  } catch (const ECorvane& e) {
    if (driver_buffer_ != nullptr) {
      try {
        StopClockedOutput();
      } catch (const ECorvane&) {
      }
      driver_buffer_ = nullptr;
    }
    stream_file_.Close();
    return e.Code() == kErrMemory ? kErrMemory : kErrHardware;
  }
  return 0;
}

void CLvDigitalIO::StopClockedOutput() {
  const std::int32_t handle = SubsystemHandle();
  bool failed = false;
  const auto step = [&failed](auto&& request) { TeardownStep(failed, request); };
  step([&] { (void)Api().CvDOAsyncStop(handle); });
  step([&] { (void)Api().CvClearUserEvents(handle, kDigitalOut, kAllEvents); });
  step([&] { (void)Api().CvDOAsyncTerm(handle); });
  step([&] { (void)Api().CvReleaseBuffer(handle, driver_buffer_, kDigitalOut); });
  if (failed) throw ECorvane(kErrInvalidNumeric, "CvDOAsyncStop");
}

std::int32_t CLvDigitalIO::OutputStream(std::int32_t* cycles, std::int32_t* blocks, std::uint32_t* count,
                                        const std::uint32_t* data) {
  const std::uint32_t offered = count != nullptr ? *count : 0;
  std::uint32_t taken = 0;
  if (!worker_.Exists()) {
    if (driver_buffer_ == nullptr) return stream_result_;
    {
      const std::lock_guard guard(stream_lock_);
      if (buffered_source_) {
        // "User array size should be >= buffer size."
        if (offered <= DriverValues()) return kErrArraySize;
        auto* buffer = static_cast<std::uint32_t*>(driver_buffer_);
        std::copy_n(data, DriverValues(), buffer);
        NoteLastValues(std::span<const std::uint32_t>(data, DriverValues()), DriverValues());
        // The caller's array is the caller's: what is still to play is kept in the task.
        source_.assign(data + DriverValues(), data + offered);
        source_taken_ = true;
        caller_total_ = static_cast<std::int32_t>(std::min<std::uint32_t>(offered, 0x7FFFFFFF));
        taken = offered;
      }
    }
    if (!StartStreamWorker(&CLvDigitalIO::OutputStreamWorker)) return kErrReserved;
  } else if (!streaming_) {
    return kErrBusy;
  } else if (offered != 0 && data != nullptr) {
    // Later calls append to what is still to play, as far as the source has room.
    const std::lock_guard guard(stream_lock_);
    if (buffered_source_) {
      const std::size_t room = kSourceBuffers * DriverValues() - std::min(source_.size(), kSourceBuffers * DriverValues());
      taken = static_cast<std::uint32_t>(std::min<std::size_t>(offered, room));
      source_.insert(source_.end(), data, data + taken);
    }
  }
  if (count != nullptr) *count = taken;
  *cycles = static_cast<std::int32_t>(cycles_.load());
  *blocks = static_cast<std::int32_t>(blocks_done_.load());
  return stream_result_;
}

std::int32_t CLvDigitalIO::OutputStreamWorker(void* task) {
  auto& self = *static_cast<CLvDigitalIO*>(task);
  while (self.worker_.ShouldRun() && self.OutputStreamPass()) {
  }
  return self.stream_result_;
}

bool CLvDigitalIO::OutputStreamPass() {
  if (!StreamWait()) return false;
  const std::int32_t handle = SubsystemHandle();
  std::uint32_t events = 0;
  if (!ReadStreamEvents(events)) return false;
  if ((events & kBufferCycle) != 0) {
    stream_result_ = 0;
    cycles_ += 1;
  }
  // "CV DO Stream error - eBufferError"
  if (StreamEndsOn(events)) return false;
  if ((events & eDataReady) == 0) return true;
  std::uint32_t index = 0, count = 0;
  try {
    (void)Api().CvDOGetBufState(handle, values_per_frame_, &index, &count);
    (void)Api().CvSetUserEvents(handle, kDigitalOut, event_mask_);
  } catch (const ECorvane&) {
    stream_result_ = kErrNotArmed;
    return false;
  }
  if (count == 0) return true;
  // What the board handed back it has played.
  unplayed_values_ -= std::min<std::uint64_t>(unplayed_values_, std::uint64_t{count} * transfer_lines_);
  const std::optional<std::uint64_t> loaded = Refill(index, count);
  if (!loaded) {
    stream_file_.Close();
    stream_result_ = kErrDone;
    return false;
  }
  if (*loaded > 0) {
    unplayed_values_ += *loaded;
    blocks_done_ += 1;
    values_done_ += static_cast<std::uint32_t>(*loaded / transfer_lines_);
  }
  if (!data_ended_ || unplayed_values_ > 0) return true;
  // The board has played the last value: the transfer stops there rather than play the buffer
  // again, the file goes, and the stream reports its end.
  try {
    (void)Api().CvDOAsyncStop(handle);
  } catch (const ECorvane&) {
  }
  stream_file_.Close();
  stream_result_ = kErrDone;
  return false;
}

std::optional<std::uint64_t> CLvDigitalIO::Refill(std::uint32_t index, std::uint32_t count) {
  const std::span<std::uint32_t> ring(static_cast<std::uint32_t*>(driver_buffer_), DriverValues());
  const std::optional<RingSpan> span =
      SpanInRing(std::uint64_t{index} * transfer_lines_, std::uint64_t{count} * transfer_lines_, ring.size());
  if (!span) return std::nullopt;
  std::uint64_t loaded = 0;
  // Both parts start at a scan, since the buffer holds whole scans.
  for (const std::span<std::uint32_t> part : {ring.subspan(span->first, span->head), ring.first(span->tail)}) {
    const std::size_t n = data_ended_ ? 0 : TakeData(part);
    if (n < part.size()) data_ended_ = true;
    NoteLastValues(part, n);
    HoldLastValues(part, n);
    loaded += n;
  }
  return loaded;
}

std::size_t CLvDigitalIO::TakeData(std::span<std::uint32_t> out) {
  if (buffered_source_) return TakeSource(out);
  // Never past the values the header declares, nor past the end of the file.
  if (!stream_file_.IsOpen()) return 0;
  const std::size_t n = stream_file_.Read(out.first(std::min<std::uint64_t>(out.size(), file_values_left_)));
  file_values_left_ -= n;
  return n;
}

std::size_t CLvDigitalIO::TakeSource(std::span<std::uint32_t> out) {
  const std::lock_guard guard(stream_lock_);
  const std::size_t n = std::min(source_.size(), out.size());
  std::copy_n(source_.begin(), n, out.begin());
  source_.erase(source_.begin(), source_.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

void CLvDigitalIO::NoteLastValues(std::span<const std::uint32_t> part, std::size_t n) {
  const std::size_t lines = last_values_.size();
  if (lines == 0) return;
  for (std::size_t k = n > lines ? n - lines : 0; k < n; ++k) last_values_[k % lines] = part[k];
}

void CLvDigitalIO::HoldLastValues(std::span<std::uint32_t> part, std::size_t from) const {
  if (last_values_.empty()) return;
  for (std::size_t k = from; k < part.size(); ++k) part[k] = last_values_[k % last_values_.size()];
}

}  // namespace cvlv
