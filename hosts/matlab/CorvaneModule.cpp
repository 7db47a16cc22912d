// The entry points of libCorvane.so, the board-API in-process server for the toolbox. Loading it
// builds the board table; unloading it tears the table down.
#include "BoardTable.h"
#include "CoImwAdaptor.h"
#include "CoImwDIO.h"
#include "CoImwInput.h"
#include "CoImwOutput.h"
#include "CorvaneLibrary.h"
#include "vcl/Thread.h"

COM_DEFINE_MODULE()

namespace {

using namespace corvane;

const com::ClassEntry kClassTable[] = {
    {&CLSID_CoImwAdaptor, &com::CreatorOf<CoImwAdaptor>},
    {&CLSID_CoImwInput, &com::CreatorOf<CoImwInput>},
    {&CLSID_CoImwOutput, &com::CreatorOf<CoImwOutput>},
    {&CLSID_CoImwDIO, &com::CreatorOf<CoImwDIO>},
};

std::string ThisPath() { return com::ModulePath(reinterpret_cast<const void*>(&ThisPath)); }

// Runs once per load of the library.
struct Lifetime {
  Lifetime() { EnumerateBoards(); }
  ~Lifetime() { TeardownBoards(); }
} lifetime;

}  // namespace

COM_SERVER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
  return com::GetClassObject(kClassTable, clsid, iid, out);
}
// A worker freed from inside the engine's callback ends after its device object is gone.
COM_SERVER_EXPORT HRESULT DllCanUnloadNow() {
  return vcl::TThread::RunningThreads() > 0 ? S_FALSE : com::ThisModule().CanUnloadNow();
}
COM_SERVER_EXPORT HRESULT DllRegisterServer() { return com::RegisterServer(kCorvaneLibrary, ThisPath()); }
COM_SERVER_EXPORT HRESULT DllUnregisterServer() { return com::UnregisterServer(kCorvaneLibrary, ThisPath()); }
