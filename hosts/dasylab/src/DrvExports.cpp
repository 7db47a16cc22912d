// The 32 entry points: each calls one operation of the driver object inside the frame that
// turns the driver's exceptions into the host's error code, and answers 0 after a failure.
#include <cstdint>
#include <exception>
#include <memory>
#include <new>

#include "TCorvaneWrapper.h"

#define DRV_API extern "C" __attribute__((visibility("default")))

namespace dlcorvane {
namespace {

// The driver object lives from process attach to detach. Detach is the holder's own destructor,
// run when the library is unloaded or the process ends, in reverse order of construction: the
// board API's objects the driver uses outlive it. (A destructor function beside it would run
// after the holder had ended, and end the driver a second time.)
std::unique_ptr<TCorvaneWrapper>& Instance() {
  static std::unique_ptr<TCorvaneWrapper> instance;
  return instance;
}

// Process attach; a failure is ignored.
__attribute__((constructor)) void Attach() {
  try {
    Instance() = std::make_unique<TCorvaneWrapper>();
  } catch (...) {
  }
}

// The frame. An abstract operation answers 0 and writes nothing; a driver error writes its code
// (the base class none); whatever else escapes answers 0 too, with the code of an allocation
// failure or of an unexpected one, so that nothing crosses into the host.
template <typename R, typename F>
R Guarded(F&& call) {
  TCorvaneWrapper* driver = Driver();
  if (driver == nullptr) return R{};
  try {
    return call(*driver);
  } catch (const EAbstractError&) {
  } catch (const EDrvError& e) {
    if (e.Code() != 0) driver->WriteError(e.Code());
  } catch (const std::bad_alloc&) {
    driver->WriteError(EDrvErrNotEnoughMem().Code());
  } catch (...) {
    driver->WriteError(EDrvErrDll2Device().Code());
  }
  return R{};
}

}  // namespace

TCorvaneWrapper* Driver() { return Instance().get(); }

}  // namespace dlcorvane

using dlcorvane::Guarded;
using dlcorvane::TCorvaneWrapper;
using std::int32_t;
using std::uint16_t;
using std::uint32_t;

DRV_API int32_t DRV_AdvanceAnalogOutputBuf() {
  return Guarded<int32_t>([](TCorvaneWrapper& d) {
    d.StepAnalogOutputWrite();
    return d.AdvanceAnalogOutputBuf() != 0 ? 1 : 0;
  });
}
DRV_API int32_t DRV_AdvanceCounterOutputBuf() {
  return Guarded<int32_t>([](TCorvaneWrapper& d) { return d.AdvanceCounterOutputBuf(); });
}
DRV_API int32_t DRV_AdvanceDigitalOutputBuf() {
  return Guarded<int32_t>([](TCorvaneWrapper& d) { return d.AdvanceDigitalOutputBuf() != 0 ? 1 : 0; });
}
DRV_API int32_t DRV_AdvanceInputBuf() {
  return Guarded<int32_t>([](TCorvaneWrapper& d) {
    d.StepInputRead();
    return 1;
  });
}
DRV_API const char* DRV_ExplainGainCode(int32_t ignored, int32_t gainIndex) {
  return Guarded<const char*>([&](TCorvaneWrapper& d) { return d.ExplainGainCode(ignored, gainIndex); });
}
DRV_API uint16_t* DRV_GetAnalogOutputBuf() {
  return Guarded<uint16_t*>([](TCorvaneWrapper& d) { return d.GetAnalogOutputBuf(); });
}
DRV_API int32_t DRV_GetAnalogOutputStatus() {
  return Guarded<int32_t>([](TCorvaneWrapper& d) { return d.GetAnalogOutputStatus(); });
}
DRV_API uint16_t* DRV_GetCounterOutputBuf() {
  return Guarded<uint16_t*>([](TCorvaneWrapper& d) { return d.GetCounterOutputBuf(); });
}
DRV_API int32_t DRV_GetCounterOutputStatus() {
  return Guarded<int32_t>([](TCorvaneWrapper& d) { return d.GetCounterOutputStatus(); });
}
DRV_API uint16_t* DRV_GetDigitalOutputBuf() {
  return Guarded<uint16_t*>([](TCorvaneWrapper& d) { return d.GetDigitalOutputBuf(); });
}
DRV_API int32_t DRV_GetDigitalOutputStatus() {
  return Guarded<int32_t>([](TCorvaneWrapper& d) { return d.GetDigitalOutputStatus(); });
}
DRV_API void* DRV_GetHardwareDescription() {
  return Guarded<void*>([](TCorvaneWrapper& d) { return d.GetHardwareDescription(); });
}
DRV_API uint16_t* DRV_GetInputBuf() {
  return Guarded<uint16_t*>([](TCorvaneWrapper& d) { return d.InputReadAddress(); });
}
DRV_API int32_t DRV_GetInputBufStatus() {
  return Guarded<int32_t>([](TCorvaneWrapper& d) { return d.GetInputBufStatus(); });
}
DRV_API dlcorvane::MeasInfo* DRV_GetMeasInfoEx() {
  return Guarded<dlcorvane::MeasInfo*>([](TCorvaneWrapper& d) { return d.GetMeasInfoEx(); });
}
DRV_API int32_t DRV_InitDevice(void* structure) {
  return Guarded<int32_t>([&](TCorvaneWrapper& d) { return d.InitDevice(structure) != 0 ? 1 : 0; });
}
DRV_API int32_t DRV_KillDevice() {
  return Guarded<int32_t>([](TCorvaneWrapper& d) { return d.KillDevice() != 0 ? 1 : 0; });
}
DRV_API int32_t DRV_ReadCounterInput(int32_t counter) {
  return Guarded<int32_t>([&](TCorvaneWrapper& d) { return d.ReadCounterInput(counter); });
}
DRV_API int32_t DRV_ReadDigitalInput(int32_t ignored) {
  return Guarded<int32_t>([&](TCorvaneWrapper& d) { return d.ReadDigitalInput(ignored); });
}
DRV_API int32_t DRV_SetAnalogOutputBufferMode(int32_t mode, uint32_t size, int32_t ignored) {
  return Guarded<int32_t>([&](TCorvaneWrapper& d) { return d.SetAnalogOutputBufferMode(mode, size, ignored) != 0 ? 1 : 0; });
}
DRV_API int32_t DRV_SetCounterOutputBufferMode(int32_t ignored, uint32_t size, int32_t ignored2) {
  return Guarded<int32_t>(
      [&](TCorvaneWrapper& d) { return d.SetCounterOutputBufferMode(ignored, size, ignored2) != 0 ? 1 : 0; });
}
DRV_API int32_t DRV_SetDigitalOutputBufferMode(int32_t ignored, uint32_t size, int32_t ignored2) {
  return Guarded<int32_t>(
      [&](TCorvaneWrapper& d) { return d.SetDigitalOutputBufferMode(ignored, size, ignored2) != 0 ? 1 : 0; });
}
DRV_API int32_t DRV_SetInputBufferSize(uint32_t size) {
  return Guarded<int32_t>([&](TCorvaneWrapper& d) { return d.SetInputBufferSize(size) != 0 ? 1 : 0; });
}
DRV_API int32_t DRV_SetScanList(int32_t, int32_t) { return 1; }
DRV_API int32_t DRV_ShowDialog(int32_t kind, int32_t counter) {
  return Guarded<int32_t>([&](TCorvaneWrapper& d) { return d.ShowDialog(kind, counter) != 0 ? 1 : 0; });
}
DRV_API int32_t DRV_ShowError() {
  return Guarded<int32_t>([](TCorvaneWrapper& d) { return d.ShowError() != 0 ? 1 : 0; });
}
DRV_API int32_t DRV_StartMeas() {
  return Guarded<int32_t>([](TCorvaneWrapper& d) { return d.StartMeas() != 0 ? 1 : 0; });
}
DRV_API int32_t DRV_StopMeas() {
  return Guarded<int32_t>([](TCorvaneWrapper& d) { return d.StopMeas() != 0 ? 1 : 0; });
}
DRV_API int32_t DRV_TestStruct() {
  return Guarded<int32_t>([](TCorvaneWrapper& d) { return d.TestStruct(); });
}
DRV_API int32_t DRV_WriteAnalogOutput(int32_t channel, int32_t value) {
  return Guarded<int32_t>([&](TCorvaneWrapper& d) { return d.WriteAnalogOutput(channel, value) != 0 ? 1 : 0; });
}
DRV_API int32_t DRV_WriteCounterOutput(int32_t counter, int32_t value) {
  return Guarded<int32_t>([&](TCorvaneWrapper& d) { return d.WriteCounterOutput(counter, value) != 0 ? 1 : 0; });
}
DRV_API int32_t DRV_WriteDigitalOutput(int32_t ignored, int32_t value) {
  return Guarded<int32_t>([&](TCorvaneWrapper& d) { return d.WriteDigitalOutput(ignored, value) != 0 ? 1 : 0; });
}
