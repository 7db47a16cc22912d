/*
 * Reads a file of 16-bit words scan by scan and writes each scan as a line of tab-separated bits.
 * ConvertStream checks the request, opens both files and runs the loop: ReadScan fetches words,
 * LineMaker formats them and TableWriter buffers the text. Mode 2 has its own loop, which writes
 * only around changes. Failures are thrown as ConvertError, and the file handles close themselves
 * on the way out.
 */
#include "StreamConvert.h"

#include "SameFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

namespace stepconv {
namespace {

// Ignores the result of fclose, so the success path has to close the output itself to notice a
// failed write.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::size_t kFlushAt = 1u << 20;

// The lines of the table, gathered and written in large pieces.
class TableWriter {
 public:
  // The spare 4096 bytes hold the line that crosses kFlushAt. The longest, 128 bits each with an
  // 18-character stamp, takes 2562 bytes, so the buffer doesn't grow.
  explicit TableWriter(std::FILE* file) : file_(file) { text_.reserve(kFlushAt + 4096); }

  void Tab() { text_ += '\t'; }
  void Append(std::string_view s) { text_ += s; }
  void EndLine() {
    text_ += "\r\n";
    if (text_.size() >= kFlushAt) Flush();
  }
  // No destructor calls this: text still gathered at the end is lost unless the caller flushes.
  void Flush() {
    if (!text_.empty() && std::fwrite(text_.data(), 1, text_.size(), file_) != text_.size())
      throw ConvertError("Error writing the output file");
    text_.clear();
  }

 private:
  std::FILE* file_;
  std::string text_;
};

std::string GeneralNumber(double value) {
  std::array<char, 64> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 10);
  return std::string(text.data(), result.ptr);
}

// One scan's worth of words and what its lines look like.
class LineMaker {
 public:
  // Keeps a reference, so the request must outlive this object. Two words have groups 0 to 7, and
  // a select of 20 becomes 7.
  LineMaker(const ConvertRequest& request, int words) : request_(request) {
    if (request.select >= 0) group_ = std::min<std::int64_t>(request.select, 4 * words - 1);
  }

  // The line of the first `count` words of `scan` (a selected group always comes from the
  // whole scan) at time `t`.
  void Write(TableWriter& out, const std::array<std::uint16_t, kMaxWordsPerScan>& scan, int count, double t) const {
    const bool paired = request_.mode == 2;
    std::string stamp;
    if (request_.mode == 0) {
      out.Append(ClockPrefix(t));
    } else if (request_.mode == 3) {
      out.Append(GeneralNumber(t));
      out.Tab();
    }
    if (paired) stamp = GeneralNumber(t) + '\t';
    // Lowest bit first: the word 5 with first 0 and four bits gives 1, 0, 1, 0.
    const auto bits = [&](std::uint16_t word, int first, int count_bits) {
      for (int b = first; b < first + count_bits; ++b) {
        if (paired) out.Append(stamp);
        out.Append(((word >> b) & 1u) != 0 ? "1\t" : "0\t");
      }
    };
    if (group_ < 0) {
      for (int w = 0; w < count; ++w) bits(scan[static_cast<std::size_t>(w)], 0, 16);
    } else {
      // Group 6 is word 1, bits 8 to 11.
      bits(scan[static_cast<std::size_t>(group_ / 4)], static_cast<int>(4 * (group_ % 4)), 4);
    }
    out.EndLine();
  }

 private:
  const ConvertRequest& request_;
  std::int64_t group_ = -1;
};

// Whole words of the next scan (a trailing odd byte is no word).
int ReadScan(std::FILE* in, std::array<std::uint16_t, kMaxWordsPerScan>& words, int wanted) {
  std::array<std::uint8_t, 2 * kMaxWordsPerScan> bytes{};
  const std::size_t got = std::fread(bytes.data(), 2, static_cast<std::size_t>(wanted), in);
  // A short count is normal at the end of the file; only ferror makes it a failure.
  if (got < static_cast<std::size_t>(wanted) && std::ferror(in)) throw ConvertError("Error reading the input file");
  for (std::size_t i = 0; i < got; ++i)
    words[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return static_cast<int>(got);
}

}  // namespace

int EffectiveWordsPerScan(std::int32_t requested) {
  if (requested > kMaxWordsPerScan || requested < 0) return kMaxWordsPerScan;
  return requested;
}

std::string ClockPrefix(double seconds) {
  // Microseconds as a 64-bit count; times beyond its range stay at its ends.
  const double micros = std::round(seconds * 1e6);
  // Converting an out-of-range double to an integer is undefined, hence the limits. NaN fails both
  // comparisons and stays 0.
  std::int64_t u = 0;
  if (micros >= 9.2e18) {
    u = INT64_C(9200000000000000000);
  } else if (micros <= -9.2e18) {
    u = -INT64_C(9200000000000000000);
  } else if (!std::isnan(micros)) {
    u = static_cast<std::int64_t>(micros);
  }
  // A time before zero is one signed value, its fields from the count's magnitude.
  const std::uint64_t m = u < 0 ? 0 - static_cast<std::uint64_t>(u) : static_cast<std::uint64_t>(u);
  std::array<char, 96> text{};
  // Fields are padded with spaces that the replace below turns into zeros: 61.00025 s gives " 0:
  // 1: 1.   250", then "00:01:01.000250". Hours don't wrap at 24.
  const int n =
      std::snprintf(text.data(), text.size(), "%s%2llu:%2llu:%2llu.%6llu", u < 0 ? "-" : "",
                    static_cast<unsigned long long>(m / 3600000000), static_cast<unsigned long long>(m / 60000000 % 60),
                    static_cast<unsigned long long>(m / 1000000 % 60), static_cast<unsigned long long>(m % 1000000));
  std::string prefix(text.data(), static_cast<std::size_t>(std::max(n, 0)));
  std::replace(prefix.begin(), prefix.end(), ' ', '0');
  prefix += '\t';
  return prefix;
}

std::int64_t ConvertStream(const ConvertRequest& request) {
  const int words = EffectiveWordsPerScan(request.wordsPerScan);
  struct stat info {};
  if (request.input.empty() || ::stat(request.input.c_str(), &info) != 0)
    throw ConvertError("File " + request.input + " does not exist");
  // Put this way round, the test refuses a NaN rate too.
  if (!(request.rate > 0)) throw ConvertError("Incorrect rate value");
  // A scan of no words would never end the file.
  if (words == 0) throw ConvertError("Incorrect number of words per scan");
  // Replacing the output would destroy the recording before it is read.
  if (tools::SameFile(request.input, request.output)) throw ConvertError("The output file is the input file");

  // "wb" empties an existing file at once, so the checks above must come first.
  File out(std::fopen(request.output.c_str(), "wb"));
  if (!out) throw ConvertError("Cannot create " + request.output);
  File in(std::fopen(request.input.c_str(), "rb"));
  if (!in) throw ConvertError("Cannot read " + request.input);

  const double dt = words / request.rate;
  const LineMaker line(request, words);
  TableWriter table(out.get());
  std::array<std::uint16_t, kMaxWordsPerScan> scan{};
  std::int64_t scans = 0;
  double t = request.startTime;

  // The first scan is read outside the loop and not counted, so the second is compared with scans
  // at 0 and stamped startTime. A file of N whole scans returns N, the empty read at the end
  // included.
  if (request.mode == 2) {
    ReadScan(in.get(), scan, words);
    line.Write(table, scan, words, t);
    for (;;) {
      std::array<std::uint16_t, kMaxWordsPerScan> next{};
      const int got = ReadScan(in.get(), next, words);
      t = static_cast<double>(scans) * dt + request.startTime;
      // Only the words read are compared, so an empty read counts as no change.
      if (!std::equal(next.begin(), next.begin() + got, scan.begin())) {
        line.Write(table, scan, words, t);
        std::copy(next.begin(), next.begin() + got, scan.begin());
        line.Write(table, scan, words, t);
      }
      ++scans;
      if (got < words) break;
    }
  } else {
    // The read that meets the end still writes a line and is counted: two whole scans give two
    // lines, one without bits (if no group is selected), then the repeat below, and 3 is returned.
    for (;;) {
      std::array<std::uint16_t, kMaxWordsPerScan> next{};
      const int got = ReadScan(in.get(), next, words);
      t = static_cast<double>(scans) * dt + request.startTime;
      std::copy(next.begin(), next.begin() + got, scan.begin());
      line.Write(table, scan, got, t);
      ++scans;
      if (got < words) break;
    }
  }
  line.Write(table, scan, words, t);
  table.Flush();
  // Released first, so that File can't close it a second time if the throw below happens. fclose
  // writes out what stdio still buffers, so it can fail even after a good Flush.
  std::FILE* closing = out.release();
  if (std::fclose(closing) != 0) throw ConvertError("Error writing the output file");
  return scans;
}

}  // namespace stepconv
