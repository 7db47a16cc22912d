// The ActiveX server's session as a script and as a compiled client reach it: a property read
// through IDispatch::Invoke by DISPID (goal: under 40 ns) beside the same read as a virtual call
// of the dual interface, in the same run. The server is loaded by path and registered into a
// registry of the benchmark's own. Five runs of each; the last line checks the goal on the median
// of the runs' times.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ax_server.h"
#include "goal.h"

// The interfaces' descriptions come with the objects' library, which counts its objects here.
COM_DEFINE_MODULE()

namespace {

struct Server {
  com::ComPtr<IOxaSession> session;
  com::ComPtr<IDispatch> dispatch;
  DISPID numberOfChannels = DISPID_UNKNOWN;

  Server() {
    session = ax_bench::AiSession("simu://Dev0/ai0:3");
    if (!session || FAILED(session->QueryInterface(IID_IDispatch, dispatch.PutVoid()))) return;
    std::u16string name = u"GetNumberOfChannels";
    LPOLESTR names[] = {name.data()};
    (void)dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &numberOfChannels);
  }
  [[nodiscard]] bool Ready() const { return dispatch && numberOfChannels != DISPID_UNKNOWN; }
};

Server& TheServer() {
  static Server* server = new Server;  // kept: the server stays loaded until the process ends
  return *server;
}

void VirtualCall(benchmark::State& state) {
  Server& server = TheServer();
  if (!server.Ready()) state.SkipWithError("no server");
  int channels = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(server.session->GetNumberOfChannels(&channels));
    benchmark::DoNotOptimize(channels);
  }
  if (channels != 4) state.SkipWithError("wrong answer");
}
BENCHMARK(VirtualCall)->Repetitions(5);

void InvokeByDispid(benchmark::State& state) {
  Server& server = TheServer();
  if (!server.Ready()) state.SkipWithError("no server");
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  for (auto _ : state) {
    benchmark::DoNotOptimize(server.dispatch->Invoke(server.numberOfChannels, IID_NULL, LOCALE_USER_DEFAULT,
                                                     DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result, nullptr,
                                                     nullptr));
    benchmark::DoNotOptimize(result.lVal);
  }
  if (result.vt != VT_I4 || result.lVal != 4) state.SkipWithError("wrong answer");
  VariantClear(&result);
}
BENCHMARK(InvokeByDispid)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunBenchmarks(argc, argv, [] {
    const std::vector<double> invoke = bench::Figures(bench::Measured("InvokeByDispid"));
    if (invoke.empty()) return;
    const std::vector<double> virtualCall = bench::Figures(bench::Measured("VirtualCall"));
    bench::Goal("IDispatch::Invoke by DISPID, ns a call (median of the runs)", bench::Median(invoke), bench::Bound::Below, 40,
                "virtual call " + bench::Turns({bench::Median(virtualCall)}, "%.3g") + " ns; runs: " + bench::Turns(invoke, "%.3g"));
  });
}
