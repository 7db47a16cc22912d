// A conversion run of the stream-file converter: the stream file's samples in volts, one per
// line or one scan per line, into the output file or the view, with captions, counting how far
// the file has been converted so that the next run goes on from there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FormatSettings.h"

namespace rawlist {

inline constexpr const char* kDashes = "--------------------------------------------";
inline constexpr const char* kOutputCaption = "Output ...";
inline constexpr std::int64_t kProgressEvery = 1121;  // samples between two progress captions

struct RunOptions {
  std::string binFile;
  std::string outFile;
  bool toFile = true;
  bool asScans = true;
  bool captions = true;
};

enum class RunStart { FromStart, NextBlock };

struct RunResult {
  bool clearView = false;          // the view is cleared before `lines` are added
  std::vector<std::string> lines;  // for the view, in one batch
  std::string message;             // for a message box: no channels, or why the run ended early
  // Beside the message of a failed read or write, for a program's own line: the file, the
  // system's reason, and what became of a partial output ("cannot write out.txt: No space left on
  // device; the partial output was removed"); else "".
  std::string cause;
};

class Converter {
 public:
  // The output group's caption as the run goes on; "Output ..." once it has ended.
  using Progress = std::function<void(const std::string& caption)>;

  RunResult Run(RunStart start, const FormatSettings& settings, const RunOptions& options,
                const Progress& progress = {});

  // Samples converted since the last start from the beginning.
  [[nodiscard]] std::int64_t Counter() const { return counter_; }

 private:
  std::int64_t counter_ = 0;
};

// The caption lines that open a run.
[[nodiscard]] std::vector<std::string> OpeningCaptions(const FormatSettings& settings);

// The view's lines into `path` (replacing it), each ending in CR LF; the platform's message
// when the file cannot be written (a partial file removed), else "".
[[nodiscard]] std::string SaveLines(const std::string& path, const std::vector<std::string>& lines);

}  // namespace rawlist
