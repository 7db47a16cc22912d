// What the host and its automation objects share. The objects keep it alive, so that an add-in
// holding a reference after the host has gone gets "disconnected" rather than a crash.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com/interfaces.h"
#include "excel/Workbook.h"
#include "excel/xlcall.h"

namespace excel {

class Host;

struct OpenBook {
  Workbook book;
  std::string path;      // the file it came from or was last saved to; empty for a new book
  std::uint32_t serial;  // names its sheets to the C interface: idSheet = serial << 8 | sheet + 1
};

struct QueuedRun {
  std::string name;
  std::vector<std::int32_t> args;
  bool operator==(const QueuedRun&) const = default;
};

struct HostState {
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<OpenBook>> books;
  std::shared_ptr<OpenBook> active;
  std::string statusBar;  // empty: the host's own text (the status bar reads FALSE)
  std::uint32_t nextSerial = 1;
  std::map<std::string, HRESULT> memberFaults;  // lower-case member names
  std::map<int, int> functionFaults;
  // The acts of ActInFunction and ActInMember (lower-case names), until their call.
  std::map<int, std::function<void()>> functionActs;
  std::map<std::string, std::function<void()>> memberActs;
  std::map<XLOPER*, std::size_t> coerced;  // arrays (and their lengths) handed out by xlCoerce, until xlFree

  // Runs of other threads wait here for the host's thread.
  std::deque<QueuedRun> queue;
  std::condition_variable queueWake;

  std::thread::id thread;  // the host's own
  Host* host = nullptr;    // null once the host goes; used on the host's thread only

  // The fault set for a member, or S_OK. Takes the lock.
  HRESULT Fault(const std::string& member) const;
  // The act set for the call, taken out (empty when none). Take the lock.
  std::function<void()> TakeAct(int xlfn);
  std::function<void()> TakeAct(const std::string& member);
  // A new book "BookN" with one sheet, made the active one. Takes the lock.
  std::shared_ptr<OpenBook> AddBook();
  // Runs the macro (on the host's thread) or queues it (elsewhere); the macro's result or S_OK.
  HRESULT Run(const std::string& name, const std::vector<std::int32_t>& args, std::string* error);
};

// A member's name as the host keys it: letter case ignored.
std::string LowerName(std::string name);

// Frees an array that xlCoerce handed out.
void FreeCoerced(XLOPER* array, std::size_t count);

// The application object over the state (a new reference).
IDispatch* NewApplication(std::shared_ptr<HostState> state);

}  // namespace excel
