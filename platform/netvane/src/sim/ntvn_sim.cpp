// ntvn-sim: emulated Netvane modules as a process of their own, until SIGINT or SIGTERM.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "netvane/emulator.h"

namespace {

void usage(std::FILE* to) {
  std::fputs(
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
      "Example: ntvn-sim 127.0.0.2 0x201,0x301 127.0.0.3 0x403\n",
      to);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  int port = 6334;
  std::vector<std::pair<std::string, std::string>> modules;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      usage(stdout);
      return 0;
    }
    if (args[i] == "--port") {
      if (i + 1 >= args.size()) {
        usage(stderr);
        return 2;
      }
      const std::string_view v = args[++i];
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
      if (ec != std::errc() || end != v.data() + v.size() || port < 0 || port > 65535) {
        std::fprintf(stderr, "ntvn-sim: bad port %.*s\n", static_cast<int>(v.size()), v.data());
        return 2;
      }
      continue;
    }
    if (i + 1 >= args.size()) {
      usage(stderr);
      return 2;
    }
    modules.emplace_back(args[i], args[i + 1]);
    ++i;
  }
  if (modules.empty()) {
    usage(stderr);
    return 2;
  }

  // Signals are taken by sigwait below, never by a module's thread.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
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
    std::printf("module %s:%d %s\n", address.c_str(), running.back()->port(), list.c_str());
  }
  std::printf("ready\n");
  std::fflush(stdout);
  int signal_number = 0;
  sigwait(&stop, &signal_number);
  return 0;
}
