// A framework client in a process of its own, for the tests of reservations across processes
// through a real plug-in: the core loads the plug-ins of its folder before main.
//   oxa_session_probe
// prints "ready", then answers each line of standard input:
//   take RESOURCE   a session with that analog-input channel  ->  ok | the error code in hex
//   configure       the session's timing for simple I/O       ->  ok | the error code in hex
//   drop            closes the session                        ->  ok
//   exit (or end of input)
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <oxadaq/OxaException.h>
#include <oxadaq/OxaSession.h>

using namespace OxaDaq;

int main() {
  std::unique_ptr<COxaSession> session;
  std::printf("ready\n");
  std::fflush(stdout);
  char line[256];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    line[std::strcspn(line, "\n")] = '\0';
    if (std::strncmp(line, "take ", 5) == 0) {
      try {
        auto next = std::make_unique<COxaSession>();
        next->CreateAIChannel(line + 5, -10.0, 10.0, OxaAIChannelInputModeSingleEnded);
        session = std::move(next);
        std::printf("ok\n");
      } catch (const COxaException& e) {
        std::printf("0x%08X\n", static_cast<unsigned>(e.GetError()));
      }
    } else if (std::strcmp(line, "configure") == 0 && session != nullptr) {
      try {
        session->ConfigureTimingForSimpleIO();
        std::printf("ok\n");
      } catch (const COxaException& e) {
        std::printf("0x%08X\n", static_cast<unsigned>(e.GetError()));
      }
    } else if (std::strcmp(line, "drop") == 0) {
      session.reset();
      std::printf("ok\n");
    } else {
      break;
    }
    std::fflush(stdout);
  }
  return 0;
}
