#include "LvWaveformSet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "LvErrors.h"
#include "LvNumeric.h"

namespace cvlv {

const std::array<std::string_view, kSwfFields> kSwfFieldNames = {
    "Amplitude",      "DCOffset",  "Phase",      "Frequency",      "WFType",    "DecDCAmplitude",
    "DecDCTimeConst", "HarmANum",  "HarmAPhase", "HarmAAmplitude", "HarmBNum",  "HarmBPhase",
    "HarmBAmplitude", "HarmCNum",  "HarmCPhase", "HarmCAmplitude"};

namespace {

constexpr std::size_t kLineChars = 254;
constexpr double kInverseTwoPi = 0.15915494327375637;
constexpr double kDecayConstant = 1512775.2704;
constexpr double kCodeScale = 0.05 * 65535;

double& FieldOf(LvSWFParams& record, std::size_t field) {
  double* fields[] = {&record.Amplitude,      &record.DCOffset,       &record.Phase,          &record.Frequency,
                      &record.WFType,         &record.DecDCAmplitude, &record.DecDCTimeConst, &record.HarmANum,
                      &record.HarmAPhase,     &record.HarmAAmplitude, &record.HarmBNum,       &record.HarmBPhase,
                      &record.HarmBAmplitude, &record.HarmCNum,       &record.HarmCPhase,     &record.HarmCAmplitude};
  return *fields[field];
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number at the front of `text`, as atof reads one but independent of the locale:
// leading blanks, a sign, the number; what follows is ignored, no number at all reads 0.
double ReadNumber(std::string_view text) {
  std::size_t i = text.find_first_not_of(" \t");
  if (i == std::string_view::npos) return 0.0;
  text.remove_prefix(i);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves the value as it was: as strtod, the nearest end.
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (error != std::errc() || end == text.data()) return 0.0;
  return negative ? -value : value;
}

// The edits a file makes, applied only once the whole file was read.
struct Edit {
  std::size_t record;
  std::size_t field;
  double value;
};

class Parser {
 public:
  Parser(std::int32_t sets, std::int32_t channels) : sets_(sets), channels_(channels) {}

  // One line without its line end, at most 254 characters.
  void Line(std::string_view line) {
    if (!line.empty() && line.front() == '[') {
      // Its end-of-line character counts toward the section line's length.
      if (line.size() + 1 < 6) return;
      current_.reset();
      if (!IsDigit(line[1]) || !IsDigit(line[3]) || !IsDigit(line[4])) return;
      const std::int32_t set = line[1] - '0';
      const std::int32_t channel = (line[3] - '0') * 10 + (line[4] - '0');
      if (set < sets_ && channel < channels_)
        current_ = static_cast<std::size_t>(set) * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(channel);
      return;
    }
    if (!current_) return;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    for (std::size_t field = 0; field < kSwfFields; ++field) {
      if (!line.starts_with(kSwfFieldNames[field])) continue;
      const std::string_view value = line.substr(equals + 1);
      if (value.find_first_not_of(" \t") != std::string_view::npos)
        edits_.push_back({*current_, field, ReadNumber(value)});
      return;
    }
  }

  void Apply(std::span<LvSWFParams> records) const {
    for (const Edit& e : edits_)
      if (e.record < records.size()) FieldOf(records[e.record], e.field) = e.value;
  }

 private:
  std::int32_t sets_, channels_;
  std::optional<std::size_t> current_;
  std::vector<Edit> edits_;
};

// Splits text into lines (LF or CRLF), each cut at 254 characters. A NUL byte ends its line's
// text, as it ends a C string: what follows it up to the line's end is not read.
class LineSplitter {
 public:
  explicit LineSplitter(Parser& parser) : parser_(parser) {}
  void Feed(std::string_view chunk) {
    for (char c : chunk) {
      if (c == '\n') {
        End();
        continue;
      }
      if (c == '\0') cut_ = true;
      if (!cut_ && line_.size() < kLineChars + 1) line_.push_back(c);  // one more: a CR before the LF
    }
  }
  void Finish() {
    if (!line_.empty() || cut_) End();
  }

 private:
  void End() {
    if (!cut_ && !line_.empty() && line_.back() == '\r') line_.pop_back();
    if (line_.size() > kLineChars) line_.resize(kLineChars);
    parser_.Line(line_);
    line_.clear();
    cut_ = false;
  }
  Parser& parser_;
  std::string line_;
  bool cut_ = false;
};

}  // namespace

std::int32_t ParseWaveformSetText(std::string_view text, std::int32_t sets, std::int32_t channels,
                                  std::span<LvSWFParams> records) {
  Parser parser(sets, channels);
  LineSplitter lines(parser);
  lines.Feed(text);
  lines.Finish();
  parser.Apply(records);
  return 0;
}

std::int32_t ReadWaveformSetFile(std::string_view path, std::int32_t sets, std::int32_t channels,
                                 std::span<LvSWFParams> records) {
  // The path's bytes as given; one with a NUL byte would open only a prefix of it.
  if (path.empty() || path.find('\0') != std::string_view::npos) return kErrFile;
  const std::string name(path);
  // Not blocking on a FIFO; only a regular file is read.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return kErrFile;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return kErrFile;
  }
  Parser parser(sets, channels);
  LineSplitter lines(parser);
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      ::close(fd);
      return kErrFile;
    }
    lines.Feed({chunk, static_cast<std::size_t>(n)});
  }
  ::close(fd);
  lines.Finish();
  parser.Apply(records);
  return 0;
}

// --- Synthesis --------------------------------------------------------------------------------

std::uint32_t LvWaveformSet::PointsFrom(std::int32_t points) {
  if (points < 0) return 128;
  if (points >= 256) return 255;
  return static_cast<std::uint32_t>(points);
}

namespace {

double Basic(double type, std::uint32_t i, std::uint32_t n) {
  const double x = static_cast<double>(i) / n;
  if (type == 0) return std::sin(kSwfTwoPi * i / n);
  if (type == 1) return i < n / 2 ? 1.0 : -1.0;
  if (type == 3) return 1.0 - 2.0 * x;
  if (type == 4) return 2.0 * x - 1.0;
  if (type == 5) return i < n / 2 ? 2.0 * x - 1.0 : 1.0 - 2.0 * x;
  return 0.0;
}

double HarmonicAmplitude(double a) { return std::isnan(a) ? 0.0 : std::clamp(a, 0.0, 20.0); }
double HarmonicNumber(double n) { return std::isnan(n) ? 1.0 : std::max(std::floor(n), 1.0); }

}  // namespace

void LvWaveformSet::Synthesize(std::uint32_t set, std::uint32_t channel, std::uint32_t channels, double update_rate,
                               const LvSWFParams& r) {
  const std::uint32_t n = points;
  const double a[3] = {HarmonicAmplitude(r.HarmAAmplitude), HarmonicAmplitude(r.HarmBAmplitude),
                       HarmonicAmplitude(r.HarmCAmplitude)};
  const double k[3] = {HarmonicNumber(r.HarmANum), HarmonicNumber(r.HarmBNum), HarmonicNumber(r.HarmCNum)};
  const double phi[3] = {r.HarmAPhase, r.HarmBPhase, r.HarmCPhase};
  const std::uint64_t first = (static_cast<std::uint64_t>(set) * channels + channel) * n;
  for (std::uint32_t i = 0; i < n; ++i) {
    double h = 0;
    for (int m = 0; m < 3; ++m) h += a[m] * std::sin(kSwfTwoPi * i * k[m] / n + phi[m]);
    h *= 0.5;
    if (h != 0) h += 1e-13;
    const double volts = 0.5 * r.Amplitude * Basic(r.WFType, i, n) + h + r.DCOffset;
    // Held to the code range before any conversion (NaN counts as the lowest code).
    double code = std::floor(volts * kCodeScale) + 0x8000;
    if (!(code >= 0)) code = 0;
    code = std::min(code, 65535.0);
    if (first + i < waveform.size()) waveform[first + i] = static_cast<std::uint32_t>(code);
  }
  double phase = std::isnan(r.Phase) || r.Phase < 0 ? 0.0 : r.Phase;
  if (std::isinf(phase)) phase = 0.0;
  // Whole turns at once: the same as subtracting one turn at a time, without the loop.
  if (phase > kSwfTwoPi) phase -= kSwfTwoPi * std::ceil(phase / kSwfTwoPi - 1.0);
  // Left far above a turn (a phase of 1e85 rad), no subtraction of one turn changes it any more
  // and the loop would never end: the remainder is what the turns would have left.
  if (phase > 2 * kSwfTwoPi) phase = std::fmod(phase, kSwfTwoPi);
  while (phase > kSwfTwoPi) phase -= kSwfTwoPi;
  const std::size_t at = static_cast<std::size_t>(set) * kSwfSetStride + static_cast<std::size_t>(channel) * kSwfRecordWords;
  parameters[at] = RoundToInteger<std::uint32_t>(n * phase * kInverseTwoPi * 65536.0);
  parameters[at + 1] = SwfFrequencyWord(r.Frequency, n, channels, update_rate);
  parameters[at + 2] = 0;
  parameters[at + 3] = SwfDecayStepWord(r.DecDCTimeConst, channels, update_rate);
  parameters[at + 4] = SwfDecayAmplitudeWord(r.DecDCAmplitude);
}

void LvWaveformSet::BuildDecayTable() {
  for (std::size_t i = 0; i < decay.size(); ++i)
    decay[i] = FloorToInteger<std::uint32_t>(std::exp2(-static_cast<double>(i) / 256.0) * 16777216.0 - 1.0);
}

std::size_t LvWaveformSet::WaveformWordsSent(std::uint32_t channels) const {
  return std::min<std::size_t>(static_cast<std::size_t>(points) * channels * kSwfSets, waveform.size());
}

std::uint32_t SwfPhaseWord(double phase, std::uint32_t points) {
  const double reduced = phase - kSwfTwoPi * std::floor(phase / kSwfTwoPi);
  return FloorToInteger<std::uint32_t>(reduced * kInverseTwoPi * points * 65536.0);
}

std::uint32_t SwfFrequencyWord(double frequency, std::uint32_t points, std::uint32_t channels, double update_rate) {
  return FloorToInteger<std::uint32_t>(static_cast<double>(points) * channels * frequency * 65536.0 / update_rate);
}

std::uint32_t SwfDecayStepWord(double time_constant, std::uint32_t channels, double update_rate) {
  // A time constant of 0 counts as 1 ms, as the playback edit has it.
  if (time_constant == 0) time_constant = 0.001;
  return FloorToInteger<std::uint32_t>(channels * kDecayConstant / (time_constant * update_rate));
}

std::uint32_t SwfDecayAmplitudeWord(double amplitude) {
  const std::uint32_t word = FloorToInteger<std::uint32_t>(std::fabs(amplitude) * kCodeScale);
  return amplitude > 0 ? word : word | 0x800000;
}

std::int32_t ScaledToBinary(double volts) {
  const double v = std::isnan(volts) ? 0.0 : std::clamp(volts, -10.0, 10.0);
  return static_cast<std::int32_t>((FloorToInteger<std::int64_t>(v * 3276.7) - 0x8000) & 0xFFFF);
}

}  // namespace cvlv
