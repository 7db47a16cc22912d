// How a bench states its result: medians over every turn, and one last line per goal, checked by
// the bench itself ("goal: <what> = <figure> (goal <= <limit>): met|not met"), printed after the
// benchmarks' table so that it is the run's last word.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

// The median of every turn's figure (the mean of the middle two for an even count); 0 for none.
inline double Median(std::vector<double> turns) {
  if (turns.empty()) return 0;
  const std::size_t half = turns.size() / 2;
  std::nth_element(turns.begin(), turns.begin() + static_cast<std::ptrdiff_t>(half), turns.end());
  const double upper = turns[half];
  if (turns.size() % 2 != 0) return upper;
  return (*std::max_element(turns.begin(), turns.begin() + static_cast<std::ptrdiff_t>(half)) + upper) / 2;
}

// The machine's load as the goal lines show it: the one-minute average of runnable threads
// (/proc/loadavg), -1 where it cannot be read. A figure that rests on wake-ups moves with it.
inline double MachineLoad() {
  double load = -1;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

enum class Bound { AtMost, Below, AtLeast };

inline bool Meets(double figure, Bound bound, double limit) {
  return bound == Bound::AtMost ? figure <= limit : bound == Bound::Below ? figure < limit : figure >= limit;
}

// A figure and its limit as a line prints them: with as few digits (three for the figure, six for
// the limit, at least) as give, read back, the verdict of the figures themselves, and the limit
// only for a figure that is the limit: 2.002 or 1.998 against at most 2 never reads "2".
struct Decided {
  std::string figure, limit;
};
inline Decided Decisive(double figure, Bound bound, double limit) {
  char f[32], l[32];
  for (int digits = 3;; ++digits) {
    std::snprintf(f, sizeof f, "%.*g", digits, figure);
    std::snprintf(l, sizeof l, "%.*g", std::max(digits, 6), limit);
    const double readFigure = std::strtod(f, nullptr), readLimit = std::strtod(l, nullptr);
    if (digits >= std::numeric_limits<double>::max_digits10 ||
        (Meets(readFigure, bound, readLimit) == Meets(figure, bound, limit) &&
         (readFigure == readLimit) == (figure == limit)))
      return {f, l};
  }
}

// Every turn's figure in order, for a line that shows the spread behind a median.
inline std::string Turns(const std::vector<double>& turns, const char* format = "%.2f") {
  std::string out;
  char one[32];
  for (const double t : turns) {
    std::snprintf(one, sizeof one, format, t);
    out += (out.empty() ? "" : " ") + std::string(one);
  }
  return out;
}

// The same, each turn with the digits that judge it against `limit` as the goal judges the median.
inline std::string Turns(const std::vector<double>& turns, Bound bound, double limit) {
  std::string out;
  for (const double t : turns) out += (out.empty() ? "" : " ") + Decisive(t, bound, limit).figure;
  return out;
}

inline std::vector<std::string>& GoalLines() {
  static std::vector<std::string> lines;
  return lines;
}

// Checks `figure` against `limit` and keeps the line; `beside` (the floor, the turns) follows it,
// and the machine's load as the goal is judged closes it. Returns whether the goal is met.
inline bool Goal(const std::string& what, double figure, Bound bound, double limit, const std::string& beside = "") {
  const bool met = Meets(figure, bound, limit);
  const char* sign = bound == Bound::AtMost ? "<=" : bound == Bound::Below ? "<" : ">=";
  const Decided shown = Decisive(figure, bound, limit);
  char load[32];
  std::snprintf(load, sizeof load, "load %.1f", MachineLoad());
  GoalLines().push_back("goal: " + what + " = " + shown.figure + " (goal " + sign + " " + shown.limit +
                        "): " + (met ? "met" : "not met") + "; " + (beside.empty() ? "" : beside + "; ") + load);
  return met;
}

// A path measured beside its baseline in alternate turns, each figure in one unit (CPU seconds per
// second, or per million samples) and the floor of each turn in the same unit. The ratio is the
// median of the turns' own ratios, so a burst of other work that falls on one turn does not decide it.
class Beside {
 public:
  Beside(std::string path, std::string base) : path_(std::move(path)), base_(std::move(base)) {}
  void Add(double path, double base, double pathFloor, double baseFloor) {
    path_turns_.push_back(path);
    base_turns_.push_back(base);
    ratios_.push_back(base > 0 ? path / base : std::numeric_limits<double>::infinity());  // no base: not met
    floors_.push_back(pathFloor);
    floors_.push_back(baseFloor);
  }
  [[nodiscard]] double Ratio() const { return Median(ratios_); }
  // Counters `<path>_<unit>`, `<base>_<unit>`, `floor_<unit>` (medians of the turns; the floor's
  // only where one ran), `x_<base>`, `<path>_over_floor`, `<base>_over_floor`; and the goal's
  // line: x_<base> <= limit, `besides` (what else a reader needs to judge it) after the figures.
  void Report(benchmark::State& state, const std::string& unit, double limit, const std::string& what,
              const std::string& besides = "") const {
    const double path = Median(path_turns_), base = Median(base_turns_), floor = Median(floors_);
    state.counters[path_ + "_" + unit] = path;
    state.counters[base_ + "_" + unit] = base;
    state.counters["x_" + base_] = Ratio();
    char beside[160];
    std::snprintf(beside, sizeof beside, "%s %.3g, %s %.3g %s", path_.c_str(), path, base_.c_str(), base, unit.c_str());
    std::string line = beside;
    if (floor > 0) {
      state.counters["floor_" + unit] = floor;
      state.counters[path_ + "_over_floor"] = path / floor;
      state.counters[base_ + "_over_floor"] = base / floor;
      std::snprintf(beside, sizeof beside, ", floor %.3g (%s %.2fx, %s %.2fx the floor)", floor, path_.c_str(), path / floor,
                    base_.c_str(), base / floor);
      line += beside;
    }
    if (!besides.empty()) line += "; " + besides;
    Goal(what, Ratio(), Bound::AtMost, limit, line + "; turns: " + Turns(ratios_, Bound::AtMost, limit));
  }

 private:
  std::string path_, base_;
  std::vector<double> path_turns_, base_turns_, ratios_, floors_;
};

inline void PrintGoals() {
  std::fflush(stdout);
  for (const std::string& line : GoalLines()) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Every run the library measured (each repetition of each benchmark), as it reported them.
inline std::vector<benchmark::BenchmarkReporter::Run>& MeasuredRuns() {
  static std::vector<benchmark::BenchmarkReporter::Run> runs;
  return runs;
}

// The runs of `function` with arguments `args` ("1024/0", or "" for none) and `threads`
// ("threads:16", or "" for the default), in order.
inline std::vector<benchmark::BenchmarkReporter::Run> Measured(const std::string& function, const std::string& args = "",
                                                               const std::string& threads = "") {
  std::vector<benchmark::BenchmarkReporter::Run> found;
  for (const auto& run : MeasuredRuns())
    if (run.run_name.function_name == function && run.run_name.args == args && run.run_name.threads == threads)
      found.push_back(run);
  return found;
}

// A figure of each of those runs: a counter's value, or the real time per iteration when `counter`
// is empty.
inline std::vector<double> Figures(const std::vector<benchmark::BenchmarkReporter::Run>& runs, const std::string& counter = "") {
  std::vector<double> figures;
  for (const auto& run : runs) {
    if (counter.empty()) {
      figures.push_back(run.GetAdjustedRealTime());
    } else if (const auto it = run.counters.find(counter); it != run.counters.end()) {
      figures.push_back(it->second.value);
    }
  }
  return figures;
}

// The display the command line chose, with every run kept for the goals.
class RecordingReporter final : public benchmark::BenchmarkReporter {
 public:
  RecordingReporter() : shown_(benchmark::CreateDefaultDisplayReporter()) {}
  bool ReportContext(const Context& context) override { return shown_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) MeasuredRuns().push_back(run);
    shown_->ReportRuns(runs);
  }
  void Finalize() override { shown_->Finalize(); }

 private:
  benchmark::BenchmarkReporter* shown_;  // the library's own, kept by it
};

// A bench's main once its environment is set: the benchmarks, then `goals` (which judges the runs
// kept in MeasuredRuns), then the goals' lines.
inline int RunBenchmarks(int argc, char** argv, const std::function<void()>& goals = {}) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (goals) goals();
  PrintGoals();
  return 0;
}

}  // namespace bench
