// The main form of the stream-file converter without its widgets: the three paths, the check
// boxes, the format read from the format file, the view's lines and the output group's caption,
// and what each button does.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Converter.h"
#include "FormatSettings.h"
#include "Paths.h"

namespace rawlist {

inline constexpr const char* kMainCaption = "Corvane stream-to-disk binary file reader";
inline constexpr const char* kApplicationTitle = "RO-ZU Corvane binary file converter";
inline constexpr const char* kFirstViewLine = "Press Convert button to generate output.";

[[nodiscard]] std::string HelpText();

class MainModel {
 public:
  // The paths from rawlist.ini and the format from the format file they name.
  explicit MainModel(std::string settingsFile = kSettingsFile);

  Paths paths;
  bool toFile = true;
  bool asScans = true;
  bool captions = true;

  [[nodiscard]] const std::vector<std::string>& ViewLines() const { return view_; }
  [[nodiscard]] const std::string& OutputCaption() const { return caption_; }
  [[nodiscard]] const FormatSettings& Format() const { return format_; }
  [[nodiscard]] std::int64_t Counter() const { return converter_.Counter(); }
  // The last run's failed read or write, told beside its message (RunResult::cause); else "".
  [[nodiscard]] const std::string& FailureCause() const { return cause_; }

  // Called with each progress caption while a run goes on.
  void SetCaptionWatcher(std::function<void(const std::string&)> watcher) { watcher_ = std::move(watcher); }

  void Convert();        // "C&onvert"
  void ReadNextBlock();  // "Read next block"
  void Save();           // "&Save": the view's lines into the output file
  void ReloadFormat();   // the format file named by the paths
  // The settings form's "&Save": into the format file, and in force from now on.
  void SaveFormat(const FormatSettings& settings);
  void Close();  // "&Close": the paths into rawlist.ini

 private:
  void RunConversion(RunStart start);
  // Through the notifier in force, as the run time's exception handler shows them.
  static void Tell(const std::string& message);

  std::string settingsFile_;
  FormatSettings format_;
  Converter converter_;
  std::vector<std::string> view_{kFirstViewLine};
  std::string caption_ = kOutputCaption;
  std::string cause_;
  std::function<void(const std::string&)> watcher_;
};

}  // namespace rawlist
