// Our spreadsheet host: the application object that add-ins drive by automation, its C
// interface over the active sheet, its workbooks and the add-in libraries it loads. One host
// per process; it installs itself into libXlCall32 for its lifetime.
//
// Threads: the thread that creates the host is its own thread. Macros run there only: a Run
// asked for on another thread (an add-in's timer) is queued, as a timer message is, and runs
// when the host's thread pumps; identical calls waiting in the queue merge. The C interface
// answers on the host's thread only. Other automation members may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com/interfaces.h"
#include "excel/Workbook.h"
#include "excel/xlcall.h"

namespace excel {

struct HostState;

// Failures the host reports for automation members (in the EXCEPINFO of DISP_E_EXCEPTION).
inline constexpr HRESULT kHostError = static_cast<HRESULT>(0x800A03EC);       // the host's own error
inline constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80070057);  // E_INVALIDARG
inline constexpr HRESULT kDisconnected = static_cast<HRESULT>(0x80010108);     // RPC_E_DISCONNECTED
inline constexpr HRESULT kCallRejected = static_cast<HRESULT>(0x80010001);     // RPC_E_CALL_REJECTED

class Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Add-ins: opened with RTLD_NOW | RTLD_LOCAL, closed in reverse order by UnloadAddIns and
  // the destructor. Exports take 32-bit integer arguments (at most two) and return nothing.
  bool LoadAddIn(const std::string& path, std::string& error);
  void UnloadAddIns();
  bool CallExport(const std::string& name, const std::vector<std::int32_t>& args, std::string& error);

  // Workbooks. New and opened books become the active one; Save without a path writes to the
  // file the book came from (or was last saved to).
  std::string NewWorkbook();
  bool OpenWorkbook(const std::string& path, std::string& error);
  bool SaveActiveWorkbook(const std::string& path, std::string& error);
  bool CloseActiveWorkbook();
  // Calls f(book) under the host's lock with the active book (null when none).
  void WithActiveWorkbook(const std::function<void(Workbook*)>& f);
  std::string StatusBar() const;

  // Runs a workbook macro (active book first, then the other open books) on the host's thread,
  // or queues it when called on another thread. S_OK, or the failure Run reports.
  HRESULT RunMacro(const std::string& name, const std::vector<std::int32_t>& args, std::string* error = nullptr);
  // Runs the queued macro calls; waits for more until the deadline.
  std::size_t Pump();
  std::size_t PumpFor(std::chrono::milliseconds duration);
  // Pumps until done() holds (checked after each call and at least every 10 ms) or the
  // time-out passes; done()'s last answer.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  std::uint64_t MacrosRun() const;

  // The application object (a new reference).
  IDispatch* Application();

  // Fault injection: every call of the member (any object, letter case ignored) fails with hr
  // until cleared; every call of the C-interface function answers code.
  void FailMember(const std::string& member, HRESULT hr);
  void FailFunction(int xlfn, int code);
  void ClearFaults();
  // A host's own doing from inside a call of an add-in: `act` runs once, at the next call of the
  // C-interface function (or of the automation member, any object, letter case ignored), on the
  // calling thread with no lock of the host's held, before the call does its work. An empty act
  // removes it.
  void ActInFunction(int xlfn, std::function<void()> act);
  void ActInMember(const std::string& member, std::function<void()> act);

  // The C interface, as libXlCall32 forwards it.
  int Excel4(int xlfn, XLOPER* result, int count, XLOPER** args);

 private:
  friend struct HostState;
  HRESULT RunNow(const std::string& name, const std::vector<std::int32_t>& args, std::string* error);
  bool OnHostThread() const;

  std::shared_ptr<HostState> state_;
  IDispatch* application_ = nullptr;
  std::vector<void*> addins_;
  std::uint64_t macros_run_ = 0;
};

}  // namespace excel
