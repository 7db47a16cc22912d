#include "Converter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "SameFile.h"
#include "SampleDecoder.h"
#include "vcl/Format.h"

namespace rawlist {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr const char* kReadError = "Stream read error";
constexpr const char* kWriteError = "Stream write error";

// The run time's stream errors, with their texts; one from a failed read or write also keeps the
// file and the system's reason (errno as the call left it), which the run time's text leaves out.
class StreamError : public std::runtime_error {
 public:
  explicit StreamError(const std::string& text) : std::runtime_error(text) {}
  // The caller takes errno in a statement of its own, before the path's copy can change it.
  StreamError(const char* text, std::string path, int reason)
      : std::runtime_error(text), file(std::move(path)), error(reason) {}
  std::string file;
  int error = 0;
};

// A failed write leaves part of the text in the file: removed, so that no one takes it for the
// whole, or said to be partial where it cannot be removed. A device or pipe keeps nothing.
std::string DropPartialOutput(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return "";
  return std::filesystem::remove(path, error) ? "; the partial output was removed"
                                              : "; the output left there is partial";
}

// What a failed read or write was, for the program's own line beside the run time's text.
std::string FailureCause(const StreamError& e, bool output) {
  std::string cause = (output ? "cannot write " : "cannot read ") + e.file;
  if (e.error != 0) cause += std::string(": ") + std::strerror(e.error);
  return output ? cause + DropPartialOutput(e.file) : cause;
}

std::string FileMessage(const char* what, const std::string& path) {
  return std::string(what) + " \"" + path + "\". " + std::strerror(errno);
}

constexpr std::size_t kChunk = 1u << 20;

// Whole words of the stream file, a chunk at a time; a trailing odd byte is no sample.
class WordReader {
 public:
  WordReader(std::FILE* file, std::string path) : file_(file), path_(std::move(path)), bytes_(kChunk) {}
  bool Next(std::uint16_t& w) {
    if (at_ + 2 > size_) {
      const std::size_t left = size_ - at_;
      std::memmove(bytes_.data(), bytes_.data() + at_, left);
      size_ = left + std::fread(bytes_.data() + left, 1, bytes_.size() - left, file_);
      at_ = 0;
      if (size_ < 2) {
        if (std::ferror(file_)) {
          const int reason = errno;
          throw StreamError(kReadError, path_, reason);
        }
        return false;
      }
    }
    w = static_cast<std::uint16_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
    at_ += 2;
    return true;
  }

 private:
  std::FILE* file_;
  std::string path_;
  std::vector<std::uint8_t> bytes_;
  std::size_t size_ = 0, at_ = 0;
};

// Lines into the output file, gathered in a buffer and written in large pieces. Each text is
// copied as its whole slot (room is kept for it), then the end moves by its size.
class LineWriter {
 public:
  LineWriter(std::FILE* file, std::string path) : file_(file), path_(std::move(path)), buffer_(kChunk + kRoom) {}

  void Append(const CodeText& text) {
    std::memcpy(buffer_.data() + end_, text.chars.data(), CodeText::kSlot);
    end_ += text.size;
  }
  void Comma() { buffer_[end_++] = ','; }
  void EndLine() {
    buffer_[end_++] = '\r';
    buffer_[end_++] = '\n';
    lineStart_ = end_;
    if (end_ >= kChunk) Flush();
  }
  // A scan begun but not ended is no line.
  void DropOpenLine() { end_ = lineStart_; }
  void Flush() {
    if (end_ != 0 && std::fwrite(buffer_.data(), 1, end_, file_) != end_) {
      const int reason = errno;
      throw StreamError(kWriteError, path_, reason);
    }
    end_ = lineStart_ = 0;
  }

  // Texts beyond a slot come from long masks only: the buffer grows to take them.
  void Append(std::string_view text) {
    if (end_ + text.size() + kRoom > buffer_.size()) buffer_.resize(end_ + text.size() + kRoom);
    std::memcpy(buffer_.data() + end_, text.data(), text.size());
    end_ += text.size();
  }

 private:
  // Room after the chunk for the longest line a flush can wait for (64 slots, commas, CR LF),
  // and then some.
  static constexpr std::size_t kRoom = 2 * 64 * (CodeText::kSlot + 1);

  std::FILE* file_;
  std::string path_;
  std::vector<char> buffer_;
  std::size_t end_ = 0, lineStart_ = 0;
};

}  // namespace

std::vector<std::string> OpeningCaptions(const FormatSettings& s) {
  std::vector<std::string> lines = {kDashes, std::string("Generation ") + kGenerationItems[static_cast<std::size_t>(s.generation)],
                                    std::string("Resolution ") + kResolutionItems[static_cast<std::size_t>(s.resolution)],
                                    std::string("Range ") + kRangeItems[static_cast<std::size_t>(s.range)]};
  const auto gains = s.Gains();
  for (int c : s.ChannelList())
    lines.push_back(" Channel " + std::to_string(c) + " " + " Gain " + std::to_string(gains[static_cast<std::size_t>(c)]));
  return lines;
}

RunResult Converter::Run(RunStart start, const FormatSettings& settings, const RunOptions& options,
                         const Progress& progress) {
  RunResult result;
  const std::vector<int> list = settings.ChannelList();
  if (list.empty()) {
    result.message = "No channels selected";
    return result;
  }
  const auto report = [&](const std::string& caption) {
    if (progress) progress(caption);
  };
  try {
    File in(std::fopen(options.binFile.c_str(), "rb"));
    if (!in) throw StreamError(FileMessage("Cannot open file", options.binFile));
    std::int64_t samples = 0;
    if (settings.samples == "0") {
      if (std::fseek(in.get(), 0, SEEK_END) != 0) throw StreamError(FileMessage("Cannot open file", options.binFile));
      samples = std::ftell(in.get()) / 2;
    } else {
      const auto n = vcl::TryStrToInt(settings.samples);
      if (!n) throw StreamError("'" + settings.samples + "' is not a valid integer value");
      samples = *n;
    }
    if (start == RunStart::FromStart) {
      result.clearView = true;
      counter_ = 0;
    }
    if (fseeko(in.get(), static_cast<off_t>(start == RunStart::FromStart ? 0 : counter_ * 2), SEEK_SET) != 0)
      throw StreamError(FileMessage("Cannot open file", options.binFile));

    if (options.captions) result.lines = OpeningCaptions(settings);
    File out;
    if (options.toFile) {
      if (tools::SameFile(options.binFile, options.outFile))
        throw StreamError("Cannot create file \"" + options.outFile + "\". It is the stream file being converted");
      out.reset(std::fopen(options.outFile.c_str(), "wb"));
      if (!out) throw StreamError(FileMessage("Cannot create file", options.outFile));
    }

    const SampleDecoder decoder(settings.generation, settings.resolution, settings.range);
    const auto gains = settings.Gains();
    std::vector<TextTable> tables;
    std::vector<std::size_t> tableOf(list.size());
    std::vector<int> tableGains;
    for (std::size_t k = 0; k < list.size(); ++k) {
      const int g = gains[static_cast<std::size_t>(list[k])];
      std::size_t t = 0;
      while (t < tableGains.size() && tableGains[t] != g) ++t;
      if (t == tableGains.size()) {
        tableGains.push_back(g);
        tables.emplace_back(decoder, settings.format, g);
      }
      tableOf[k] = t;
    }

    WordReader words(in.get(), options.binFile);
    LineWriter writer(out.get(), options.outFile);
    std::vector<TextTable*> tableAt(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) tableAt[k] = &tables[tableOf[k]];
    std::string viewLine;
    std::int64_t done = 0;
    std::size_t position = 0;
    std::uint16_t w = 0;
    // Samples until the running counter next reaches a multiple of the progress step.
    std::int64_t untilReport = kProgressEvery - counter_ % kProgressEvery;
    while (done < samples && words.Next(w)) {
      TextTable& table = *tableAt[position];
      const bool lineEnds = !options.asScans || position + 1 == list.size();
      if (options.toFile) {
        if (options.asScans && position > 0) writer.Comma();
        const CodeText& text = table.Text(w);
        if (text.size != CodeText::kLong) {
          writer.Append(text);
        } else {
          writer.Append(table.LongText(w));
        }
        if (lineEnds) writer.EndLine();
      } else {
        if (options.asScans && position > 0) viewLine += ',';
        viewLine.append(table.View(w));
        if (lineEnds) {
          result.lines.push_back(std::move(viewLine));
          viewLine.clear();
        }
      }
      position = position + 1 == list.size() ? 0 : position + 1;
      ++done;
      ++counter_;
      if (--untilReport == 0) {
        report("Converted : " + std::to_string(counter_) + " samples...");
        untilReport = kProgressEvery;
      }
    }
    if (options.toFile) {
      writer.DropOpenLine();
      writer.Flush();
      if (std::fclose(out.release()) != 0) {
        const int reason = errno;
        throw StreamError(kWriteError, options.outFile, reason);
      }
      result.lines.push_back("Conversion complete. File " + options.outFile + " saved.");
    }
    if (options.captions) {
      result.lines.push_back(kDashes);
      result.lines.push_back(std::to_string(done / static_cast<std::int64_t>(list.size())) + " scan(s).");
    }
  } catch (const StreamError& e) {
    // Both files are closed by now.
    result.message = e.what();
    if (!e.file.empty()) result.cause = FailureCause(e, e.file == options.outFile);
  } catch (const std::exception& e) {
    result.message = e.what();
  }
  report(kOutputCaption);
  return result;
}

std::string SaveLines(const std::string& path, const std::vector<std::string>& lines) {
  File out(std::fopen(path.c_str(), "wb"));
  if (!out) return FileMessage("Cannot create file", path);
  bool written = true;
  for (const std::string& l : lines) {
    written = std::fwrite(l.data(), 1, l.size(), out.get()) == l.size() && std::fwrite("\r\n", 1, 2, out.get()) == 2;
    if (!written) break;
  }
  written = std::fclose(out.release()) == 0 && written;
  if (written) return "";
  (void)DropPartialOutput(path);
  return kWriteError;
}

}  // namespace rawlist
