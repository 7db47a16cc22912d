// The places where a library of ours calls into its host, and what a host may do there. Each row
// drives one library through the built binary as its host loads it, and performs the act from
// inside the call: a callback added later gets its cases by adding its row.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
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
  Properties,          // gets and sets its properties from inside, then stops it and does so again
  CrossStop,           // stops another object (this library's or another of ours) whose own call, at the
                       // same time, stops this one
  ExitInFlight,        // ends the process while another host thread is inside a call of this library
  OtherThreadExit,     // another host thread ends the process while the call is in progress (the call stays in
                       // the host until the process has ended)
};
const char* NameOf(Act act);

struct SeamRow {
  std::string name;  // library, object and seam; letters, digits and '_' only
  std::vector<Act> acts;
  // Drives the library until the seam is called, performs `act` inside that call, and checks
  // (GoogleTest assertions) that the library survives it whole. For Act::Exit it does not return.
  std::function<void(Act act)> run;
  // Acts of `acts` whose cases wait for a mend of the library they drive: out of the run
  // (disabled, under the family's name with "DISABLED_" before it) until it lands.
  std::vector<Act> awaiting{};
  // What this process does before a child runs one of the row's cases (the servers' registration,
  // which the child then finds done); once a process is enough.
  std::function<void()> beforeChild{};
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

// Whether a case runs in a child process of its own: the exits, and the acts of another host
// thread or on another object, whose fault is a hang. The parent makes the child's board-state
// folder and removes it once the child has ended, bounds the child's time, and fails the case on
// an exit code other than 0 or a sanitizer's report in what the child wrote.
bool RunsInChild(Act act);

// What a wait for the library allows before a hang is declared (HOST_SEAMS_HANG_BOUND seconds
// where set, for a quick look at a hanging library): one a loaded two-core machine under the
// sanitizers meets with room.
std::chrono::steady_clock::duration HangBound();
// The library never came back: a failure by name, then the process ends (a case that hangs has
// threads that nothing frees; its child ends, and the parent reports the case).
[[noreturn]] void Hung(const std::string& what);
// Where the case stands, for the report of a child that its own watchdog ends.
void SeamStage(const char* stage);

// A thread of the host's own that makes a call of ours while another is in progress.
class HostThread {
 public:
  explicit HostThread(std::function<void()> call);
  ~HostThread();  // joins it, within HangBound(); one that never returns is Hung("the host's " + name)
  HostThread(const HostThread&) = delete;
  HostThread& operator=(const HostThread&) = delete;
  bool Returned() const { return returned_.load(); }
  // Waits for its call to return, at most `bound`; whether it did. A callback that waits for the
  // other thread's act waits only a while: the act may well wait for the callback to end.
  bool WaitReturned(std::chrono::steady_clock::duration bound) const;
  // As the destructor, but with the name of the call in the failure.
  void Join(const std::string& name);
  // For a host that exits with the call in flight: the thread is never joined. If the call has
  // returned already, it is joined (no call is in flight then).
  void Leave();

 private:
  std::atomic<bool> returned_{false};
  std::thread thread_;
};
// How long a callback waits for another host thread's act before it goes on (the act has then
// been made and waits for the callback, or it would have returned).
inline constexpr std::chrono::milliseconds kActGrace{300};

// A COM server this process has registered from that file, as its installer does: the children
// of its cases find it registered (their registry is this process's) and only load it, where
// registering it again was most of a child's time.
void NoteRegistered(const std::string& path);
bool RegisteredByParent(const std::string& path);

// The rows of each family of hosts.
std::vector<SeamRow> ToolboxRows();
std::vector<SeamRow> LabViewRows();
std::vector<SeamRow> ActiveXRows();
std::vector<SeamRow> DasylabRows();
std::vector<SeamRow> VeeRows();
std::vector<SeamRow> ExcelRows();

}  // namespace host_seams
