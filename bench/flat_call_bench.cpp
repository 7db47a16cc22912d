// A flat call's cost from one thread and from sixteen at once, all on one session: the handle
// is looked up on every call, so a lock all threads share would show here. The cost is each
// thread's own CPU time per call (16 threads on fewer cores take turns, which is no cost of the
// call); ns_per_call is the wall time as each thread saw it. The counter of_one_thread is the
// cost from 16 threads over the cost from one (goal: below 1.2), in five runs of each; the last
// line checks the goal on the ratio of the runs' medians.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "goal.h"

#include <oxadaq/OxaDaqFlat.h>

namespace {

OxaDaqHandle Session() {
  static OxaDaqHandle session = [] {
    OxaDaqHandle made = nullptr;
    if (OxaDaqCreateSession(&made) != 0) return static_cast<OxaDaqHandle>(nullptr);
    return made;
  }();
  return session;
}

double g_one_thread_ns = 0;

double ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

void BM_FlatGetter(benchmark::State& state) {
  const OxaDaqHandle session = Session();
  std::int32_t count = -1;
  const auto began = std::chrono::steady_clock::now();
  const double cpu0 = ThreadCpuNs();
  for (auto _ : state) {
    if (OxaDaqGetNumberOfChannels(session, &count) != 0) state.SkipWithError("the call failed");
    benchmark::DoNotOptimize(count);
  }
  const auto calls = static_cast<double>(state.iterations());
  const double ns = (ThreadCpuNs() - cpu0) / calls;
  const double wall = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count() / calls;
  // Per call as each thread saw it, averaged over the threads.
  state.counters["cpu_ns_per_call"] = benchmark::Counter(ns, benchmark::Counter::kAvgThreads);
  state.counters["ns_per_call"] = benchmark::Counter(wall, benchmark::Counter::kAvgThreads);
  if (state.threads() == 1 && state.thread_index() == 0) g_one_thread_ns = ns;
  if (state.threads() > 1 && g_one_thread_ns > 0)
    state.counters["of_one_thread"] = benchmark::Counter(ns / g_one_thread_ns, benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_FlatGetter)->Threads(1)->Threads(16)->UseRealTime()->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunBenchmarks(argc, argv, [] {
    const std::vector<double> one = bench::Figures(bench::Measured("BM_FlatGetter", "", "threads:1"), "cpu_ns_per_call");
    const std::vector<double> sixteen = bench::Figures(bench::Measured("BM_FlatGetter", "", "threads:16"), "cpu_ns_per_call");
    if (one.empty() || sixteen.empty()) return;
    bench::Goal("a flat call's CPU from 16 threads over one thread's (medians of the runs)",
                bench::Median(sixteen) / bench::Median(one), bench::Bound::Below, 1.2,
                "ns a call: one thread " + bench::Turns(one, "%.3g") + "; sixteen " + bench::Turns(sixteen, "%.3g"));
  });
}
