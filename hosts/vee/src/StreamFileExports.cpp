// The stream-to-disk exports: recording an acquisition and reading recordings back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "AnalogInput.h"
#include "Containers.h"
#include "Export.h"
#include "StreamFile.h"

using namespace hpcorvane;

namespace {

constexpr std::uint64_t kMostSamplesPerRead = 1ull << 26;  // bounds the temporary buffer

// Raises unless the container is text with data, so callers can use the path at once.
std::string TextOf(const VeeContainer* c) {
  if (!c || c->type != kVeeText || !c->data) Raise(Err::NotText);
  return static_cast<const char*>(c->data);
}

// One call must take everything: a short write counts as a failure, just as -1 does.
bool WriteAll(int fd, const void* data, std::size_t bytes) {
  return write(fd, data, bytes) == static_cast<ssize_t>(bytes);
}

bool ReadAll(int fd, void* data, std::size_t bytes) { return read(fd, data, bytes) == static_cast<ssize_t>(bytes); }

// The info array's recording: our own record, found by the id the array carries.
struct StreamInfo {
  VeeContainer* array;
  // Layout: 0 validity mark, 1 id, 2 rate, 3 sign, 4 mask, 5 start time of the next waveform, 6
  // continuous flag, 7 scans in the file. From 8 on come an offset and a scale per channel, then a
  // closing 0.
  double* e;
  OpenStream* stream;
};

// Checks in an order that keeps each access in range: nine elements before any is read, then the
// id, where -1 marks a closed recording. The length must then fit the recording's own channel
// count, 17 elements for 4 channels, because Volts indexes the pairs by channel.
StreamInfo Validate(VeeContainer* info) {
  if (!info || info->type != kVeeReal || !info->data || ElementCount(info) < 9) Raise(Err::StreamInfo);
  double* e = RealData(info);
  if (e[0] != kStreamValidity) Raise(Err::StreamInfo);
  if (e[1] == -1) Raise(Err::InvalidStream);
  OpenStream* s = FindOpenStream(e[1]);
  if (!s) Raise(Err::InvalidStream);
  if (ElementCount(info) != 2 * std::int64_t(s->channels) + 9) Raise(Err::StreamInfo);
  return {info, e, s};
}

double Volts(const double* e, std::uint32_t c, std::uint16_t raw) {
  const auto sign = static_cast<std::uint32_t>(e[3]), mask = static_cast<std::uint32_t>(e[4]);
  // Masking drops the bits outside the code, and the XOR flips the sign bit. With mask 0xFFF and
  // sign 0x800, raw 0x800 becomes 0, raw 0 becomes 2048 and raw 0x7FF becomes 4095, before scale
  // and offset.
  return double((raw & mask) ^ sign) * e[9 + 2 * c] + e[8 + 2 * c];
}

// Reads up to `count` whole scans; 0 when none are left.
std::vector<std::uint16_t> ReadScans(const StreamInfo& s, std::int32_t count, std::int32_t& scans) {
  scans = 0;
  const std::uint64_t samples = std::uint64_t(count) * s.stream->channels;
  if (count <= 0) return {};
  // Checked before the buffer is allocated: 2^26 samples take 128 MiB, which at 4 channels is
  // 16777216 scans.
  if (samples > kMostSamplesPerRead) Raise(Err::Memory);
  std::vector<std::uint16_t> buffer(samples);
  const ssize_t got = read(s.stream->fd, buffer.data(), samples * 2);
  // A read error and the end of the file look alike to the callers: no scans.
  if (got <= 0) return {};
  const std::size_t scanBytes = 2ull * s.stream->channels;
  // With 3 channels a scan is 6 bytes, so 20 bytes read give 3 scans and the position goes back by
  // 2. The next read then starts on a scan boundary.
  scans = static_cast<std::int32_t>(std::size_t(got) / scanBytes);
  // A partial scan at the end stays unread.
  if (std::size_t(got) % scanBytes) lseek(s.stream->fd, -off_t(std::size_t(got) % scanBytes), SEEK_CUR);
  // The buffer keeps the size asked for; only the first `scans` scans hold data.
  return buffer;
}

// A recording opened for an information array the host's memory could not take.
void CloseDroppedStream(const ResultParts& info) noexcept {
  // Closed before the entry is removed, since the pointer leads into the table.
  if (const OpenStream* s = FindOpenStream(info.values[1])) close(s->fd);
  RemoveOpenStream(info.values[1]);
}

double StreamSpan(const double* e, std::uint32_t channels, std::int32_t count) {
  const double span = double(count) / e[2];
  return e[6] != 0 ? span * channels : span;
}

}  // namespace

HPCORVANE_EXPORT void InitStreamToDisk(std::int32_t handle, const VeeContainer* name) {
  RunExport("InitStreamToDisk", [&] {
    AdapterRecord& r = Lookup(handle);
    const std::string path = TextOf(name);
    AiWorker* w = AnalogInputOf(r);
    if (!w) Raise(Err::MeasurementStopped);
    // The worker lets go of its earlier file first: naming the same path again would otherwise
    // truncate a file still being recorded.
    w->SetStreamFile(-1);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Raise(Err::CreateFile);
    const AiSetup& s = w->setup;
    StreamHeaderFixed h{};
    std::memcpy(h.marker, kStreamMarker, sizeof h.marker);
    h.channels = s.channels;
    h.rate = static_cast<std::uint32_t>(s.requestedAggregate);
    h.sign = s.sign;
    h.mask = s.mask;
    h.continuous = s.continuous ? 1 : 0;
    bool ok = WriteAll(fd, &h, sizeof h);
    // One pair per channel follows the fixed part, giving the length StreamHeaderBytes computes:
    // 36 + 16 * 4 = 100 bytes for 4 channels. The readers find the first sample by it.
    for (std::uint32_t c = 0; c < s.channels && ok; ++c) {
      const StreamChannelPair pair{s.offset[c], s.scale[c]};
      ok = WriteAll(fd, &pair, sizeof pair);
    }
    if (!ok) {  // a header that did not reach the disk is no recording
      close(fd);
      Raise(Err::CreateFile);
    }
    // Handed over only once the header is complete, so that samples land behind it.
    w->SetStreamFile(fd);
  });
}

HPCORVANE_EXPORT VeeContainer* OpenStreamFile(const VeeContainer* name) {
  return RunContainerExport(
      "OpenStreamFile",
      [&]() -> Result {
        const std::string path = TextOf(name);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) Raise(Err::OpenStream);
        // Closes the descriptor on any raise until the table of open recordings has taken it over.
        struct Closer {
          int fd;
          bool keep = false;
          ~Closer() {
            if (!keep) close(fd);
          }
        } closer{fd};
        StreamHeaderFixed h{};
        struct stat st {};
        // The channel count is bounded before it sizes anything, and a file shorter than its own
        // header is refused, so the size subtraction below cannot wrap.
        if (!ReadAll(fd, &h, sizeof h) || std::memcmp(h.marker, kStreamMarker, sizeof h.marker) != 0 ||
            h.channels == 0 || h.channels > kMaxStreamChannels || fstat(fd, &st) != 0 ||
            std::uint64_t(st.st_size) < StreamHeaderBytes(h.channels))
          Raise(Err::InvalidStream);
        Result info = Result::RealArray(std::int32_t(2 * h.channels + 9));
        double* e = info.Values();
        e[0] = kStreamValidity;
        e[2] = h.rate;
        e[3] = h.sign;
        e[4] = h.mask;
        e[5] = 0;
        e[6] = h.continuous;
        // Two bytes per sample: a 900-byte file with 4 channels has 800 bytes of data, which is
        // 100 scans. A partial last scan shows as a fraction.
        e[7] = double(std::uint64_t(st.st_size) - StreamHeaderBytes(h.channels)) / (2.0 * h.channels);
        e[8 + 2 * h.channels] = 0;
        for (std::uint32_t c = 0; c < h.channels; ++c) {
          StreamChannelPair pair{};
          if (!ReadAll(fd, &pair, sizeof pair)) Raise(Err::InvalidStream);
          e[8 + 2 * c] = pair.offset;
          e[9 + 2 * c] = pair.voltsPerCode;
        }
        // Registered last, after the steps that can reject the file. The pairs have been read by
        // now, so the descriptor stands at the first sample.
        e[1] = AddOpenStream({fd, h.channels});
        closer.keep = true;
        return info;
      },
      CloseDroppedStream);
}

HPCORVANE_EXPORT VeeContainer* ReadAnalogData(VeeContainer* info, std::int32_t count, double* span) {
  return RunContainerExport("ReadAnalogData", [&]() -> Result {
    const StreamInfo s = Validate(info);
    const std::uint32_t channels = s.stream->channels;
    std::int32_t n = 0;
    const std::vector<std::uint16_t> raw = ReadScans(s, count, n);
    // No scans gives the host a null container and leaves its span untouched.
    if (n == 0) {
      Pause();
      return {};
    }
    if (span) *span = StreamSpan(s.e, channels, count);
    Result c = Result::RealArray(std::int32_t(channels), n);
    double* out = c.Values();
    // The file interleaves channels and the result holds them one after another. With 4 channels
    // and 100 scans, channel 2 of scan 5 moves from raw[22] to out[205].
    for (std::int32_t i = 0; i < n; ++i)
      for (std::uint32_t ch = 0; ch < channels; ++ch)
        out[std::size_t(ch) * n + i] = Volts(s.e, ch, raw[std::size_t(i) * channels + ch]);
    Pause();
    return c;
  });
}

HPCORVANE_EXPORT VeeContainer* ReadAnalogWave(VeeContainer* info, std::int32_t channel, std::int32_t count) {
  return RunContainerExport("ReadAnalogWave", [&]() -> Result {
    const StreamInfo s = Validate(info);
    const std::uint32_t channels = s.stream->channels;
    // A channel outside the recording falls back to channel 0.
    const std::uint32_t ch = channel >= 0 && std::uint32_t(channel) < channels ? std::uint32_t(channel) : 0;
    std::int32_t n = 0;
    // Whole scans are read, so the file position also passes the other channels' samples.
    const std::vector<std::uint16_t> raw = ReadScans(s, count, n);
    if (n == 0) {
      Pause();
      return {};
    }
    const double span = StreamSpan(s.e, channels, count);
    Result c = Result::Waveform(n, s.e[5], s.e[5] + span);
    // The time lives in the host's array, which lets the next wave begin where this one ends. It
    // moves only after the waveform has been made.
    s.e[5] += span;
    double* out = c.Values();
    for (std::int32_t i = 0; i < n; ++i) out[i] = Volts(s.e, ch, raw[std::size_t(i) * channels + ch]);
    Pause();
    return c;
  });
}

HPCORVANE_EXPORT void SeekStreamFile(VeeContainer* info, std::int32_t scan) {
  RunExport("SeekStreamFile", [&] {
    const StreamInfo s = Validate(info);
    if (scan < 0) Raise(Err::SeekStream);
    // Scan 10 of a 4-channel recording lies at byte 100 + 10 * 8 = 180. A target past the end is
    // accepted by lseek, and the next read then finds no scans.
    const std::uint64_t to = StreamHeaderBytes(s.stream->channels) + std::uint64_t(scan) * 2 * s.stream->channels;
    if (lseek(s.stream->fd, off_t(to), SEEK_SET) != off_t(to)) Raise(Err::SeekStream);
  });
}

HPCORVANE_EXPORT void CloseStreamFile(VeeContainer* info) {
  RunExport("CloseStreamFile", [&] {
    const StreamInfo s = Validate(info);
    if (close(s.stream->fd) == 0) {
      // The id is removed while the array still carries it; the -1 then makes later calls with
      // this array raise InvalidStream.
      RemoveOpenStream(s.e[1]);
      s.e[1] = -1;
    }
  });
}
