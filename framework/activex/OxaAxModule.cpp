// The entry points of liboxadaqax.so, the framework's in-process COM server.
#include "OxaAxChildren.h"
#include "OxaAxLibrary.h"
#include "OxaAxReaders.h"
#include "OxaAxSession.h"
#include "OxaAxStream.h"
#include "OxaAxWriters.h"

COM_DEFINE_MODULE()

namespace {

using namespace oxadaqax;

// The children have class factories like the others, though only the session makes them for
// use: made by a client they have no core object behind them.
const com::ClassEntry kClassTable[] = {
    {&CLSID_OxaSession, &com::CreatorOf<COxaSessionCom>},
    {&CLSID_OxaDevice, &com::CreatorOf<COxaDeviceCom>},
    {&CLSID_OxaTiming, &com::CreatorOf<COxaTimingCom>},
    {&CLSID_OxaTrigger, &com::CreatorOf<COxaTriggerCom>},
    {&CLSID_OxaDataStream, &com::CreatorOf<COxaDataStreamCom>},
    {&CLSID_OxaAnalogRawReader, &com::CreatorOf<COxaAnalogRawReaderCom>},
    {&CLSID_OxaAnalogScaledReader, &com::CreatorOf<COxaAnalogScaledReaderCom>},
    {&CLSID_OxaDigitalReader, &com::CreatorOf<COxaDigitalReaderCom>},
    {&CLSID_OxaCounterReader, &com::CreatorOf<COxaCounterReaderCom>},
    {&CLSID_OxaAnalogRawWriter, &com::CreatorOf<COxaAnalogRawWriterCom>},
    {&CLSID_OxaAnalogScaledWriter, &com::CreatorOf<COxaAnalogScaledWriterCom>},
    {&CLSID_OxaDigitalWriter, &com::CreatorOf<COxaDigitalWriterCom>},
    {&CLSID_OxaCounterWriter, &com::CreatorOf<COxaCounterWriterCom>},
};

std::string ThisPath() { return com::ModulePath(reinterpret_cast<const void*>(&ThisPath)); }

}  // namespace

COM_SERVER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
  return com::GetClassObject(kOxadaqaxLibrary, kClassTable, clsid, iid, out);
}
// A worker that freed its reader still runs the last lines of its loop in this library.
COM_SERVER_EXPORT HRESULT DllCanUnloadNow() {
  return oxadaqax::ReaderWorkersRunning() ? S_FALSE : com::ThisModule().CanUnloadNow();
}
COM_SERVER_EXPORT HRESULT DllRegisterServer() { return com::RegisterServer(kOxadaqaxLibrary, ThisPath()); }
COM_SERVER_EXPORT HRESULT DllUnregisterServer() { return com::UnregisterServer(kOxadaqaxLibrary, ThisPath()); }
