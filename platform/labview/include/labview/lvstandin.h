// Control of the stand-in run time that test host programs link: what it was asked, failures on
// demand, and the reset of the calling diagram, which runs the registered clean-up procedures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <labview/lvruntime.h>

namespace lvstandin {

struct Cleanup {
  LvCleanupProc procedure;
  void* instance;
};

// Registrations in the order they were made; a withdrawn one is gone.
std::vector<Cleanup> Cleanups();
// What a diagram reset does: every registered procedure is called once with its instance and
// forgotten. A procedure may withdraw its own or another registration while it runs.
void ResetDiagram();

// The next NumericArrayResize answers `code` (non-zero) and leaves the handle as it was.
void FailNextResize(int32_t code);
std::size_t ResizeCalls();

// Handles as the run time would make and free them.
LvStrHandle NewString(const char* text);
void DisposeHandle(LvHandle handle);

// Forgets every registration and counter, between tests.
void Reset();

}  // namespace lvstandin
