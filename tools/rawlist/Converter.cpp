#include "Converter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// The run time's stream errors, with their texts.
class StreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string FileMessage(const char* what, const std::string& path) {
  return std::string(what) + " \"" + path + "\". " + std::strerror(errno);
}

constexpr std::size_t kChunk = 1u << 20;

// Whole words of the stream file, a chunk at a time; a trailing odd byte is no sample.
class WordReader {
 public:
  explicit WordReader(std::FILE* file) : file_(file), bytes_(kChunk) {}
  bool Next(std::uint16_t& w) {
    if (at_ + 2 > size_) {
      const std::size_t left = size_ - at_;
      std::memmove(bytes_.data(), bytes_.data() + at_, left);
      size_ = left + std::fread(bytes_.data() + left, 1, bytes_.size() - left, file_);
      at_ = 0;
      if (size_ < 2) {
        if (std::ferror(file_)) throw StreamError("Stream read error");
        return false;
      }
    }
    w = static_cast<std::uint16_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
    at_ += 2;
    return true;
  }

 private:
  std::FILE* file_;
  std::vector<std::uint8_t> bytes_;
  std::size_t size_ = 0, at_ = 0;
};

// Lines into the output file, gathered and written in large pieces.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* file) : file_(file) { text_.reserve(kChunk + 4096); }
  std::string& Text() { return text_; }
  void EndLine() {
    text_ += "\r\n";
    if (text_.size() >= kChunk) Flush();
    lineStart_ = text_.size();
  }
  // A scan begun but not ended is no line.
  void DropOpenLine() { text_.resize(lineStart_); }
  void Flush() {
    if (!text_.empty() && std::fwrite(text_.data(), 1, text_.size(), file_) != text_.size())
      throw StreamError("Stream write error");
    text_.clear();
    lineStart_ = 0;
  }

 private:
  std::FILE* file_;
  std::string text_;
  std::size_t lineStart_ = 0;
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

    WordReader words(in.get());
    LineWriter writer(out.get());
    std::string viewLine;
    std::string& line = options.toFile ? writer.Text() : viewLine;
    const auto endLine = [&] {
      if (options.toFile) {
        writer.EndLine();
      } else {
        result.lines.push_back(std::move(viewLine));
        viewLine.clear();
      }
    };
    std::int64_t done = 0;
    std::size_t position = 0;
    std::uint16_t w = 0;
    // Samples until the running counter next reaches a multiple of the progress step.
    std::int64_t untilReport = kProgressEvery - counter_ % kProgressEvery;
    while (done < samples && words.Next(w)) {
      const std::string& text = tables[tableOf[position]].Text(w);
      if (options.asScans && position > 0) line += ',';
      line.append(text);
      if (!options.asScans || position + 1 == list.size()) endLine();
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
      if (std::fclose(out.release()) != 0) throw StreamError("Stream write error");
      result.lines.push_back("Conversion complete. File " + options.outFile + " saved.");
    }
    if (options.captions) {
      result.lines.push_back(kDashes);
      result.lines.push_back(std::to_string(done / static_cast<std::int64_t>(list.size())) + " scan(s).");
    }
  } catch (const std::exception& e) {
    result.message = e.what();
  }
  report(kOutputCaption);
  return result;
}

std::string SaveLines(const std::string& path, const std::vector<std::string>& lines) {
  File out(std::fopen(path.c_str(), "wb"));
  if (!out) return FileMessage("Cannot create file", path);
  for (const std::string& l : lines) {
    if (std::fwrite(l.data(), 1, l.size(), out.get()) != l.size() || std::fwrite("\r\n", 1, 2, out.get()) != 2)
      return "Stream write error";
  }
  if (std::fclose(out.release()) != 0) return "Stream write error";
  return "";
}

}  // namespace rawlist
