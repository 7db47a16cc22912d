// Plays the toolbox's part towards the board-API adaptor's outputs on the first board:
// analogoutput('corvane',0) puts a single value on each output, then generates a short ramp on
// both channels; digitalio('corvane',0) writes its output port and reads it back on its input
// port (the emulated board feeds its digital output to its input).
//
//   toolbox_outputs
//
// The adaptor is registered from the suite's library folder for this run when it is not yet.
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "../toolbox_boards/adaptor_registration.h"
#include "toolbox/engine.h"
#include "../example_command_line.h"

namespace {

com::Variant Doubles(const std::vector<double>& values) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
  com::SafeArrayData<double> d(psa);
  for (std::size_t i = 0; d.data() && i < values.size(); ++i) d[i] = values[i];
  return com::Variant::Array(psa, VT_R8);
}

// Two channels at 10000 scans a second: single values, then 1000 scans of a ramp that the
// adaptor writes into the board's FIFO at once (the stop ends the output, played or not).
HRESULT DriveAnalogOutputs(ImwAdaptor* adaptor) {
  toolbox::DeviceEngine engine;
  HRESULT hr = engine.DefineStandardProperties(ImwOutput::iid);
  if (SUCCEEDED(hr)) hr = engine.Open(adaptor, ImwOutput::iid, {com::Variant::I4(0)});
  for (LONG channel : {0, 1})
    if (SUCCEEDED(hr)) hr = engine.AddChannel(NPAOCHANNEL, channel);
  com::ComPtr<ImwOutput> output;
  if (SUCCEEDED(hr)) hr = com::ComPtr<ImwDevice>(engine.OpenedDevice()).As(output);
  com::Variant values = Doubles({2.5, -2.5});
  if (SUCCEEDED(hr)) hr = output->PutSingleValues(&values);
  if (FAILED(hr)) {
    std::fprintf(stderr, "toolbox_outputs: the analog output cannot be used (0x%08X)\n", static_cast<unsigned>(hr));
    return hr;
  }
  std::printf("analogoutput('corvane',0): single values 2.5 V and -2.5 V put\n");

  constexpr std::size_t kScans = 1000;
  std::vector<std::uint16_t> ramp(kScans * 2);
  for (std::size_t s = 0; s < kScans; ++s) {
    ramp[2 * s] = static_cast<std::uint16_t>(static_cast<int>(s * 4) - 2000);      // -2000 .. 1996
    ramp[2 * s + 1] = static_cast<std::uint16_t>(2000 - static_cast<int>(s * 4));  // and back
  }
  engine.PutData(ramp);
  engine.SetBufferingConfig(250, 2);
  hr = engine.Set("SampleRate", com::Variant::R8(10000));
  if (SUCCEEDED(hr)) hr = engine.Start();
  if (SUCCEEDED(hr)) hr = engine.Trigger();
  LONGLONG words = 0;
  LONG running = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (SUCCEEDED(hr) && words < static_cast<LONGLONG>(kScans) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    hr = engine.OpenedDevice()->GetStatus(&words, &running);
  }
  if (SUCCEEDED(hr)) hr = engine.Stop();
  const std::size_t buffers = engine.Returned().size();
  engine.Close();
  if (FAILED(hr) || words != static_cast<LONGLONG>(kScans)) {
    std::fprintf(stderr, "toolbox_outputs: the generation did not run (0x%08X)\n", static_cast<unsigned>(hr));
    return FAILED(hr) ? hr : E_FAIL;
  }
  std::printf("  a ramp of %zu scans on both channels at 10000 scans/s: %lld board words from %zu buffers\n", kScans,
              static_cast<long long>(words), buffers);
  return S_OK;
}

// Port 1 is the output word, port 0 the input word.
HRESULT DriveDigitalPorts(ImwAdaptor* adaptor) {
  toolbox::DeviceEngine engine;
  HRESULT hr = engine.Open(adaptor, ImwDIO::iid, {com::Variant::I4(0)});
  std::vector<LONG> lines;
  for (LONG line = 0; line < 8 && SUCCEEDED(hr); ++line) {
    hr = engine.AddLine(1, line, 1);
    lines.push_back(line);
  }
  for (LONG line = 0; line < 8 && SUCCEEDED(hr); ++line) hr = engine.AddLine(0, line, 0);
  const std::vector<ULONG> pattern = {1, 0, 1, 0, 0, 1, 0, 1};  // 0xA5, line 0 first
  if (SUCCEEDED(hr)) hr = engine.PutLineValues(lines, pattern);
  std::vector<LONG> inputs;
  for (LONG i = 8; i < 16; ++i) inputs.push_back(i);
  std::vector<ULONG> read;
  if (SUCCEEDED(hr)) hr = engine.GetLineValues(inputs, read);
  engine.Close();
  if (FAILED(hr)) {
    std::fprintf(stderr, "toolbox_outputs: the digital ports cannot be used (0x%08X)\n", static_cast<unsigned>(hr));
    return hr;
  }
  ULONG word = 0;
  for (std::size_t i = 0; i < read.size(); ++i) word |= read[i] << i;
  std::printf("digitalio('corvane',0): 0xA5 written on port 1, port 0 reads 0x%02lX\n", static_cast<unsigned long>(word));
  return S_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int end = example_command_line(argc, argv, "toolbox_outputs", 0,
      "usage: toolbox_outputs\n"
      "Plays the MATLAB toolbox towards the board-API adaptor's analog outputs and digital port on\n"
      "the first board.\n"); end >= 0)
    return end;
  int failures = 0;
  {
    Registered boards;
    com::ComPtr<ImwAdaptor> corvane;
    if (FAILED(Create(kBoardAdaptor, "libCorvane.so", boards, corvane))) {
      std::fprintf(stderr, "toolbox_outputs: the board-API adaptor cannot be created\n");
      return 1;
    }
    if (FAILED(DriveAnalogOutputs(corvane.Get()))) ++failures;
    if (FAILED(DriveDigitalPorts(corvane.Get()))) ++failures;
  }
  CoFreeUnusedLibraries();
  return failures ? 1 : 0;
}
