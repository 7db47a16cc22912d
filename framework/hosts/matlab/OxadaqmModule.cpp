// The entry points of libOxaDaqm.so, the framework's in-process server for the toolbox.
#include "AnalogInputDevice.h"
#include "AnalogOutputDevice.h"
#include "DigitalIODevice.h"
#include "OxadaqmAdapt.h"
#include "OxadaqmDevices.h"
#include "OxadaqmLibrary.h"
#include "vcl/Thread.h"

COM_DEFINE_MODULE()

namespace {

using namespace oxadaqm;

const com::ClassEntry kClassTable[] = {
    {&CLSID_OxadaqmAdapt, &com::CreatorOf<OxadaqmAdapt>},
    {&CLSID_OxadaqmAin, &com::CreatorOf<OxadaqmAin>},
    {&CLSID_OxadaqmAout, &com::CreatorOf<OxadaqmAout>},
    {&CLSID_OxadaqmDIO, &com::CreatorOf<OxadaqmDIO>},
};

std::string ThisPath() { return com::ModulePath(reinterpret_cast<const void*>(&ThisPath)); }

}  // namespace

COM_SERVER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
  return com::GetClassObject(kOxadaqmLibrary, kClassTable, clsid, iid, out);
}
// A run's worker let go inside the host ends on its own after its device is gone.
COM_SERVER_EXPORT HRESULT DllCanUnloadNow() {
  return vcl::TThread::RunningThreads() > 0 ? S_FALSE : com::ThisModule().CanUnloadNow();
}
COM_SERVER_EXPORT HRESULT DllRegisterServer() { return com::RegisterServer(kOxadaqmLibrary, ThisPath()); }
COM_SERVER_EXPORT HRESULT DllUnregisterServer() { return com::UnregisterServer(kOxadaqmLibrary, ThisPath()); }
