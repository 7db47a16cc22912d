// The process's one binding between the spreadsheet host and its add-ins.
#include <mutex>

#include "excel/xlcall.h"

namespace {

constexpr HRESULT kUnavailable = static_cast<HRESULT>(0x800401E3);  // MK_E_UNAVAILABLE

std::mutex binding_mutex;
IDispatch* bound_application = nullptr;
excel::Excel4vProc bound_proc = nullptr;

}  // namespace

extern "C" int Excel4v(int xlfn, excel::XLOPER* operRes, int count, excel::XLOPER** opers) {
  excel::Excel4vProc proc;
  {
    std::lock_guard lock(binding_mutex);
    proc = bound_proc;
  }
  // Our host's procedure stays callable for as long as the host program runs.
  return proc ? proc(xlfn, operRes, count, opers) : excel::xlretFailed;
}

extern "C" HRESULT XlAttachApplication(IDispatch** application) {
  if (!application) return static_cast<HRESULT>(0x80004003);  // E_POINTER
  std::lock_guard lock(binding_mutex);
  *application = bound_application;
  if (!bound_application) return kUnavailable;
  bound_application->AddRef();
  return 0;
}

extern "C" void XlInstallHost(IDispatch* application, excel::Excel4vProc proc) {
  IDispatch* previous;
  {
    std::lock_guard lock(binding_mutex);
    if (application) application->AddRef();
    previous = bound_application;
    bound_application = application;
    bound_proc = proc;
  }
  if (previous) previous->Release();
}
