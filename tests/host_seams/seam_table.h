// The places where a library of ours calls into its host, and what a host may do there. Each row
// drives one library through the built binary as its host loads it, and performs the act from
// inside the call: a callback added later gets its cases by adding its row.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace host_seams {

enum class Act {
  Stop,           // stops what called it
  StopThenStart,  // stops it, then starts it again
  LastRelease,    // drops its last reference to the object that called it
  Exit,           // ends the process (run in a child process)
  NoReturn,       // a host service that unwinds past the library instead of returning
  // Acts of another host thread while the call is in progress (the call waits for the act to be
  // made, then goes on as the host's callback would):
  OtherThreadStop,     // another host thread stops what called it
  OtherThreadRelease,  // another host thread drops the last reference to it
  OtherThreadSet,      // another host thread sets one of its properties
  Properties,       // gets and sets its properties from inside, then stops it and does so again
  CrossStop,        // stops another object (this library's or another of ours) whose own call, at the
                    // same time, stops this one
  ExitInFlight,     // ends the process while another host thread is inside a call of this library
};
const char* NameOf(Act act);

struct SeamRow {
  std::string name;  // library, object and seam; letters, digits and '_' only
  std::vector<Act> acts;
  // Drives the library until the seam is called, performs `act` inside that call, and checks
  // (GoogleTest assertions) that the library survives it whole. For Act::Exit it does not return.
  std::function<void(Act act)> run;
};

// Two emulated multifunction boards (0x111) for the whole process, on the emulator's manual
// clock, set before any library loads: each reads the boards as it loads, and setting them again
// would drop the contexts it holds. The rows use the first; the second serves where a host works
// two boards at once.
void UseOneBoard();

// Act::Exit as a host does it: the host's own thread waits in its loop (it parks there once it
// sees the exit asked for, or stays in the call of ours it is in) while the process exits from
// inside the seam, so that the library's threads and exit handlers meet the exit, not the
// test's own assertions.
[[noreturn]] void ExitFromSeam();
bool ExitAsked();
// From the host's loop: never returns once the exit is asked for.
void ParkIfExitAsked();

// The rows of each family of hosts.
std::vector<SeamRow> ToolboxRows();
std::vector<SeamRow> LabViewRows();
std::vector<SeamRow> ActiveXRows();
std::vector<SeamRow> DasylabRows();
std::vector<SeamRow> VeeRows();
std::vector<SeamRow> ExcelRows();

}  // namespace host_seams
