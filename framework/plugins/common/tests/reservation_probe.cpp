// Holds one reservation table in a process of its own, for the cross-process tests.
//   oxa_reservation_probe NAME DEVICES KINDS
// prints "ready shared" (or "ready refused"), then answers each line of standard input:
//   acquire D K | release D K   ->  ok | busy | bad-device | bad-kind | unavailable
//   exit (or end of input)      ->  the process ends, releasing nothing
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "oxaplugin/OxaReservationTable.h"

namespace {

const char* Text(OxaReservation r) {
  switch (r) {
    case OxaReservation::Ok: return "ok";
    case OxaReservation::Busy: return "busy";
    case OxaReservation::BadDevice: return "bad-device";
    case OxaReservation::BadKind: return "bad-kind";
    case OxaReservation::Unavailable: return "unavailable";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s NAME DEVICES KINDS\n", argv[0]);
    return 2;
  }
  COxaReservationTable table(argv[1], std::atoi(argv[2]), std::atoi(argv[3]));
  std::printf("ready %s\n", table.IsUsable() ? "shared" : "refused");
  std::fflush(stdout);
  char line[128];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    char op[16] = {};
    int device = 0, kind = 0;
    if (std::sscanf(line, "%15s %d %d", op, &device, &kind) < 1 || std::strcmp(op, "exit") == 0) break;
    OxaReservation r = std::strcmp(op, "acquire") == 0 ? table.Acquire(device, kind) : table.Release(device, kind);
    std::printf("%s\n", Text(r));
    std::fflush(stdout);
  }
  return 0;
}
