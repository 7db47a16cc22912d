// ntvn-sim: emulated Netvane modules as a process of their own, until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "netvane/emulator.h"
#include "vcl/CommandLine.h"

namespace {

constexpr const char* kUsage =
      "usage: ntvn-sim [--port N] ADDRESS MODELS [ADDRESS MODELS]...\n"
      "\n"
      "Runs emulated Netvane I/O modules, one per ADDRESS, until interrupted.\n"
      "  ADDRESS  a loopback address (127.0.0.0/8), e.g. 127.0.0.2\n"
      "  MODELS   the layer models by slot, separated by commas; 0 or - leaves a slot empty,\n"
      "           e.g. 0x201,0x301 (slot 0 analog input, slot 1 analog output)\n"
      "  --port N the UDP port of every module (default 6334; 0 picks a free one)\n"
      "  --help   this text\n"
      "\n"
      "Models: 0x201 0x202 0x205 0x225 (analog input), 0x301 0x302 (analog output),\n"
      "        0x403 (six digital ports), 0x401 0x402 0x404 (40x digital input, output, lines).\n"
      "Each module prints one line \"module ADDRESS:PORT MODELS\", then \"ready\" once all serve.\n"
      "Example: ntvn-sim 127.0.0.2 0x201,0x301 127.0.0.3 0x403\n";

}  // namespace

// Arguments are read to the end before any module starts, so a usage error leaves nothing to undo.
// After that the exit status is 2 for a model list that does not parse, 1 when a module throws
// while being built, and 0 once a signal has ended the wait.
int main(int argc, char** argv) {
  vcl::CommandLine line(argc, argv, "ntvn-sim", kUsage);
  int port = ntvn::emu::kDefaultPort;
  std::vector<std::pair<std::string, std::string>> modules;
  std::vector<std::string> words;  // ADDRESS MODELS pairs
  while (line.Next()) {
    if (line.Is("--port"))
      port = line.Number(0, 65535).value_or(port);
    else if (line.IsOption())
      line.Refuse();
    else
      words.emplace_back(line.Arg());
  }
  if (words.empty() || words.size() % 2 != 0) line.Refuse("each ADDRESS needs its MODELS");
  if (const std::optional<int> end = line.End()) return *end;
  // Stepping by two reads words[i + 1], which stays in range only because an odd count was refused
  // above.
  for (std::size_t i = 0; i < words.size(); i += 2) modules.emplace_back(words[i], words[i + 1]);

  // Signals are taken by sigwait below, never by a module's thread.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // The mask has to be set before the first Module is built, since a new thread inherits the mask
  // of the thread that creates it. sigwait also needs both signals blocked: one that arrives
  // during start-up then stays pending until the wait takes it.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::vector<std::unique_ptr<ntvn::emu::Module>> running;
  for (const auto& [address, list] : modules) {
    const auto layers = ntvn::emu::parse_layers(list);
    if (!layers) {
      std::fprintf(stderr, "ntvn-sim: bad model list %s\n", list.c_str());
      return 2;
    }
    try {
      running.push_back(std::make_unique<ntvn::emu::Module>(ntvn::emu::ModuleSetup{address, port, *layers}));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ntvn-sim: %s\n", e.what());
      return 1;
    }
    // The port is asked of the module because with --port 0 the requested number is not the one in
    // use.
    std::printf("module %s:%d %s\n", address.c_str(), running.back()->port(), list.c_str());
  }
  std::printf("ready\n");
  // Output to a pipe is buffered in full, so without the flush a parent process could wait for
  // "ready" while this one sleeps in sigwait.
  std::fflush(stdout);
  int signal_number = 0;
  sigwait(&stop, &signal_number);
  return 0;
}
