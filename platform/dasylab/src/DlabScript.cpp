// The worksheet text files of dlab-host.
#include "dasylab/DlabScript.h"

#include <charconv>
#include <cstdio>
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

#include "dasylab/DlabDriver.h"
#include "dasylab/DlabHost.h"
#include "dasylab/DlabWorksheet.h"

namespace dlab {
namespace {

constexpr std::size_t kMaxLine = 4096;
// The error text of the run statement spells this number out, so the two have to change together.
constexpr unsigned long kMaxCycles = 1000000;

// Succeeds only if the whole text is one number in T's range: "12x", "", "+5" and, for an unsigned
// T, "-1" all fail. On failure `value` keeps what it held, and the locale plays no part.
template <typename T>
bool Number(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// Appends to `out`, so `most` limits the total over repeated calls, and items read before a
// failure stay in it. "1,,2" fails at the empty item, while "1,2," is read as two numbers.
template <typename T>
bool NumberList(const std::string& text, std::vector<T>& out, std::size_t most = 512) {
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    T v;
    if (!Number(item, v) || out.size() >= most) return false;
    out.push_back(v);
  }
  return !out.empty();
}

// "measure ai ..." read into a run; false for a statement that cannot be read.
bool ReadMeasure(const std::vector<std::string>& w, DriverRun& run) {
  if (w.size() < 3 || w[1] != "ai" || !NumberList(w[2], run.inputChannels)) return false;
  for (std::uint32_t c : run.inputChannels)
    if (c >= drv::kAiChannels) return false;
  // Options come in pairs from the fourth word: "measure ai 0,1 rate 1000 blocks 4" reads at 3 and
  // 5. An unknown key leaves `ok` false. When a key is repeated, a single value is replaced but a
  // list grows.
  for (std::size_t i = 3; i + 1 < w.size(); i += 2) {
    const std::string& key = w[i];
    const std::string& value = w[i + 1];
    bool ok = false;
    if (key == "rate") ok = Number(value, run.sampleRate) && run.sampleRate > 0.0;
    else if (key == "block") ok = Number(value, run.inputBlock) && run.inputBlock > 0 && run.inputBlock <= 0x10000;
    else if (key == "blocks") ok = Number(value, run.blocks) && run.blocks > 0 && run.blocks <= 10000;
    else if (key == "ao") ok = NumberList(value, run.outputChannels);
    else if (key == "codes") ok = NumberList(value, run.outputCodes);
    else if (key == "aoblock") ok = Number(value, run.outputBlock) && run.outputBlock > 0 && run.outputBlock <= 0x10000;
    if (!ok) return false;
  }
  // Checked after the loop because "ao" may come at any place among the options.
  for (std::uint32_t c : run.outputChannels)
    if (c >= 16) return false;
  // Three fixed words plus pairs make an odd count; an even one means a last key without its
  // value, which the loop has passed over.
  return w.size() % 2 == 1;
}

// Input blocks of a run as the host's blocks: one per channel, in volts from the channel's
// limits and number of codes in the driver structure.
void RecordInputBlocks(Host& host, const DriverRun& run, const DriverRunResult& result) {
  drv::DriverStructView s = host.Driver().Struct();
  const std::size_t channels = run.inputChannels.size();
  // The rate is shared among the channels of a scan: at 1000 samples per second and two channels,
  // each channel has a sample every 0.002 s.
  const double distance = 1.0 / run.sampleRate * static_cast<double>(channels);
  double start = 0.0;
  for (const std::vector<std::uint16_t>& block : result.inputBlocks) {
    // The division drops an incomplete last scan. `channels` is not zero, because ReadMeasure
    // refuses an empty list.
    const std::size_t scans = block.size() / channels;
    for (std::size_t c = 0; c < channels; ++c) {
      // ReadMeasure has kept the channel below kAiChannels, which keeps this offset inside the
      // table. An entry holds the low limit, the high limit 8 bytes on and the number of codes at
      // 16.
      const std::size_t at = drv::kAiTable + drv::kAiEntry * run.inputChannels[c];
      const double low = s.Get<double>(at);
      const double high = s.Get<double>(at + 8);
      // At least 1, so that an entry still holding zero codes does not divide by zero.
      const double codes = std::max<std::uint32_t>(s.Get<std::uint32_t>(at + 16), 1);
      // Samples are interleaved by scan, so channel c of scan n is at n * channels + c. With
      // limits -10 and 10 and 4096 codes, code 2048 becomes -10 + 2048 * 20 / 4096 = 0 V.
      ReleasedBlock out{"driver", run.inputChannels[c], start, distance, {}};
      for (std::size_t n = 0; n < scans; ++n)
        out.samples.push_back(static_cast<float>(low + block[n * channels + c] * (high - low) / codes));
      host.Sheet().Record(std::move(out));
    }
    // Blocks follow each other without a gap: 500 scans at 0.002 s put the next one 1 s later.
    start += static_cast<double>(scans) * distance;
  }
}

// Six significant digits at most: 0.001 stays as it is, 1234567 becomes 1.23457e+06.
std::string Format(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

// Stops at the first statement that cannot be read or carried out and reports its line; what
// earlier statements did stays done. Trouble during a run or a measurement goes to `out` instead,
// and the script continues.
bool RunScript(Host& host, std::istream& in, std::ostream& out, std::string& error) {
  Worksheet& sheet = host.Sheet();
  // A run's start empties every input, so fed blocks wait for the next run to begin.
  struct Fed {
    DlabModule* module;
    std::uint32_t input;
    std::vector<float> samples;
  };
  std::vector<Fed> fed;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Returns false so that a branch can set the error and leave in one statement.
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (line.size() > kMaxLine) return fail("longer than " + std::to_string(kMaxLine) + " characters");
    // Cut only after the length check, so a comment counts towards the limit.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // Blank lines still count in `number`, so errors name the line as an editor shows it.
    if (w.empty()) continue;
    const std::string& verb = w[0];
    if (verb == "module" && (w.size() == 3 || w.size() == 5 || w.size() == 7)) {
      // Without options a module gets no inputs and one output.
      std::uint32_t counts[2] = {0, 1};  // inputs, outputs
      for (std::size_t i = 3; i + 1 < w.size(); i += 2) {
        const int which = w[i] == "inputs" ? 0 : w[i] == "outputs" ? 1 : -1;
        if (which < 0 || !Number(w[i + 1], counts[which])) return fail("expected inputs N or outputs N");
      }
      if (host.FindClass(w[2]) == nullptr) return fail("no module class " + w[2]);
      // The class is known by now, so null means a label already in use, too many channels or a
      // module that refused its creation message.
      if (sheet.Create(w[2], w[1], counts[0], counts[1]) == nullptr)
        return fail("module " + w[1] + " was not created");
    } else if (verb == "connect" && w.size() == 5) {
      std::uint32_t output, input;
      // The numbers are read first, so Connect is reached only with both set. An unknown label
      // makes Find return null, which Connect refuses.
      if (!Number(w[2], output) || !Number(w[4], input) ||
          !sheet.Connect(sheet.Find(w[1]), output, sheet.Find(w[3]), input))
        return fail("cannot wire " + w[1] + " " + w[2] + " to " + w[3] + " " + w[4]);
    } else if (verb == "feed" && w.size() == 4) {
      std::uint32_t input;
      std::vector<float> samples;
      DlabModule* module = sheet.Find(w[1]);
      // The limit is 0xFFFF instead of the usual 512 because Feed keeps the count in 16 bits. The
      // null test has to stand before the look at numberOfInputs.
      if (!Number(w[2], input) || !NumberList(w[3], samples, 0xFFFF) || module == nullptr || input >= module->numberOfInputs)
        return fail("cannot feed " + w[1] + " " + w[2]);
      fed.push_back({module, input, std::move(samples)});
    } else if (verb == "timebase" && w.size() == 4) {
      DlabTimeBaseRecord record{};
      if (!Number(w[1], record.id) || !Number(w[2], record.blockSize) || !Number(w[3], record.sampleDistance) ||
          record.sampleDistance <= 0.0 || host.FindTimeBase(record.id) == nullptr)
        return fail("cannot set time base " + w[1]);
      // ChangeTimeBase takes a whole record, so the two fields the statement does not give are
      // carried over from the present one.
      record.automaticBlockSize = host.FindTimeBase(record.id)->record.automaticBlockSize;
      record.rateUnit = host.FindTimeBase(record.id)->record.rateUnit;
      host.ChangeTimeBase(record);
    } else if (verb == "pause" && w.size() == 2 && (w[1] == "0" || w[1] == "1")) {
      // Only sets the variable; Worksheet::Cycle does not look at it, so a run goes on cycling
      // while paused.
      host.SetLinked<BOOL>("bExperimentIsPaused", w[1] == "1" ? TRUE : FALSE);
    } else if (verb == "run" && w.size() == 2) {
      unsigned long cycles;
      if (!Number(w[1], cycles) || cycles > kMaxCycles) return fail("expected a number of cycles up to 1000000");
      if (!sheet.Start()) {
        out << "run: a module refused to start\n";
        // A refused start is not an error, and the fed blocks stay waiting for the next run.
        continue;
      }
      for (const Fed& f : fed)
        if (!sheet.Feed(f.module, f.input, f.samples, 0.0, 0.001))
          out << "run: a block fed to " << sheet.LabelOf(f.module) << " was not queued\n";
      fed.clear();
      // The count runs on over the host's life, so only its change matters: with 2 before the
      // cycles, a third request ends the loop after the cycle that made it.
      const int stopsBefore = host.StopRequests();
      for (unsigned long c = 0; c < cycles && host.StopRequests() == stopsBefore; ++c)
        if (!sheet.Cycle()) out << "run: cycle " << c << ": a module's data step failed\n";
      // Returns at once if the run was already stopped from inside a cycle.
      sheet.Stop();
    } else if (verb == "menu" && w.size() == 2) {
      std::uint32_t command;
      if (!Number(w[1], command) || !host.RunMenuCommand(command)) return fail("no menu command " + w[1]);
    } else if (verb == "measure") {
      DriverRun run;
      if (!ReadMeasure(w, run)) return fail("cannot read the measurement");
      if (!host.Driver().Loaded()) return fail("no board driver is loaded (dlab-host --driver)");
      const DriverRunResult result = RunMeasurement(host.Driver(), run);
      // Blocks are recorded even if the run failed, so what arrived before the failure can still
      // be reported.
      RecordInputBlocks(host, run, result);
      out << "measure: " << result.inputBlocks.size() << " input blocks, " << result.outputBlocks
          << " output blocks";
      if (!result.ok) out << "; " << result.failure;
      out << "\n";
    } else if (verb == "dialog" && (w.size() == 2 || w.size() == 3)) {
      // The counter stays 0 when left out, so "dialog 1" asks the same as the window's Hardware
      // Setup item.
      std::int32_t kind = 0, counter = 0;
      if (!Number(w[1], kind) || (w.size() == 3 && !Number(w[2], counter))) return fail("expected dialog KIND [COUNTER]");
      if (!host.Driver().Loaded()) return fail("no board driver is loaded (dlab-host --driver)");
      out << "dialog " << kind << " answered " << host.Driver().Calls().ShowDialog(kind, counter) << "\n";
    } else if (verb == "remove" && w.size() == 2) {
      DlabModule* module = sheet.Find(w[1]);
      // Has to come before Remove, which frees the module these entries point to. For an unknown
      // label `module` is null, nothing matches, and Remove reports it.
      std::erase_if(fed, [&](const Fed& f) { return f.module == module; });
      if (!sheet.Remove(module)) return fail("no module " + w[1]);
    } else {
      // A known verb with the wrong number of words ends here too.
      return fail("cannot read \"" + line + "\"");
    }
  }
  return true;
}

// Only reads the host, so a report can be printed at any time without changing a run.
void PrintReport(const Host& host, std::ostream& out, std::size_t samplesShown) {
  for (const ModuleClass& c : host.Classes())
    out << "class " << c.className << " \"" << c.shortName << "\" \"" << c.longName << "\" block "
        << c.parameterBlockSize << " states " << c.moduleStateSize << "," << c.channelStateSize << " string "
        << c.stringId << " bitmaps " << c.bitmapResources[0] << "," << c.bitmapResources[1] << "\n";
  for (const auto& entry : host.MenuCommands()) out << "menu command " << entry.first << "\n";
  for (const auto& [id, base] : host.TimeBases())
    out << "time base " << id << " \"" << base.name << "\" block " << base.record.blockSize << " distance "
        << Format(base.record.sampleDistance) << " s\n";
  for (const GlobalString& g : host.GlobalStrings()) out << "global string \"" << g.name << "\"\n";
  const Worksheet& sheet = host.Sheet();
  for (const ReleasedBlock& b : sheet.Released()) {
    out << "block " << b.module << "." << b.channel << " t=" << Format(b.startTime) << " dt="
        << Format(b.sampleDistance) << " n=" << b.samples.size() << ":";
    // n= gives the full count while the values stop at samplesShown: 1000 samples with a limit of
    // 8 print eight values and "...".
    for (std::size_t i = 0; i < b.samples.size() && i < samplesShown; ++i) out << " " << Format(b.samples[i]);
    if (b.samples.size() > samplesShown) out << " ...";
    out << "\n";
  }
  if (sheet.Unrecorded() > 0) out << "blocks not recorded " << sheet.Unrecorded() << "\n";
  for (const MessageBoxShown& m : host.MessageBoxes()) out << "message box \"" << m.caption << "\": " << m.text << "\n";
  if (host.StopRequests() > 0) out << "stop requests " << host.StopRequests() << "\n";
  for (const std::string& f : host.Faults()) out << "fault: " << f << "\n";
}

}  // namespace dlab
