/*
 * Keeps the main form's state and carries out its buttons. Convert and ReadNextBlock both go
 * through RunConversion, which hands the paths, check boxes and loaded format to one long-lived
 * converter, whose counter lets the next block continue. Result lines gather in the view, which
 * Save writes out, and failures are shown through Tell.
 */
#include "MainModel.h"

#include "vcl/Exception.h"
#include "vcl/Notifier.h"

namespace rawlist {

std::string HelpText() {
  return "Corvane stream-to-disk binary file reader\n\n"
         "Converts a stream file of raw 16-bit A/D codes (no header, the channels of the list scan after "
         "scan) into text in volts.\n\n"
         "Binary file: the stream file. Format file: which channels the file holds, their gains, the board "
         "generation, resolution and input range, the number format and the samples per read (0: all); "
         "edit it with Options... and its Save. Output file: where the text goes.\n\n"
         "Convert converts from the start of the file; Read next block goes on where the last run ended. "
         "To file writes the values into the output file instead of this window; Show as scans puts a "
         "scan on each line, its values separated by commas; Captions adds the format and the number of "
         "scans around the values. Save writes this window's lines into the output file. Close keeps "
         "the three paths for the next time.";
}

MainModel::MainModel(std::string settingsFile) : settingsFile_(std::move(settingsFile)) {
  // The paths come first, since ReloadFormat takes the format file's name from them.
  paths = ReadPaths(settingsFile_);
  ReloadFormat();
}

void MainModel::Tell(const std::string& message) {
  vcl::ShowMessage(vcl::MessageKind::Error, kApplicationTitle, message);
}

void MainModel::ReloadFormat() { format_ = ReadFormatFile(paths.formatFile); }

void MainModel::RunConversion(RunStart start) {
  // Filled by position: the three flags must follow RunOptions' member order, as swapped bools
  // would still compile.
  const RunOptions options{paths.binFile, paths.saveFile, toFile, asScans, captions};
  RunResult result = converter_.Run(start, format_, options, [this](const std::string& caption) {
    // Stored before the watcher is called, so a watcher that asks OutputCaption() gets the new
    // text. The calls come from inside Run, before its lines reach the view.
    caption_ = caption;
    if (watcher_) watcher_(caption);
  });
  // Stays false when no channel is used or the stream file cannot be opened, so the old lines
  // survive such a run.
  if (result.clearView) view_.clear();
  view_.insert(view_.end(), std::make_move_iterator(result.lines.begin()), std::make_move_iterator(result.lines.end()));
  // Set before the message is shown, so it already belongs to this run; a run without a read or
  // write failure empties it.
  cause_ = std::move(result.cause);
  if (!result.message.empty()) Tell(result.message);
}

void MainModel::Convert() { RunConversion(RunStart::FromStart); }
void MainModel::ReadNextBlock() { RunConversion(RunStart::NextBlock); }

void MainModel::Save() {
  const std::string message = SaveLines(paths.saveFile, view_);
  if (!message.empty()) Tell(message);
}

void MainModel::SaveFormat(const FormatSettings& settings) {
  try {
    WriteFormatFile(paths.formatFile, settings);
  } catch (const vcl::Exception& e) {
    Tell(e.what());
  }
  // Done after a failed write too: the format in force is what the file yields, not the unsaved
  // edits.
  ReloadFormat();
}

void MainModel::Close() {
  try {
    WritePaths(paths, settingsFile_);
  } catch (const vcl::Exception& e) {
    Tell(e.what());
  }
}

}  // namespace rawlist
