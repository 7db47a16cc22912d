// The LabVIEW run-time entry points the core uses when the host program offers them: bound all
// together at start-up or not at all, and read-only afterwards.
#pragma once

#include <labview/lvruntime.h>

namespace OxaDaq {

struct CLabVIEWHooks {
  LvRTSetCleanupProcFunction setCleanupProc = nullptr;
  LvGetLVAppWindHandleFunction getAppWindHandle = nullptr;
  LvOccurFunction occur = nullptr;
  LvNumericArrayResizeFunction numericArrayResize = nullptr;
};

const CLabVIEWHooks& LabVIEWHooks();

// Looks the four names up in the program itself; failing that, when the program exports
// LVRTTable, in the run-time library if it is already loaded. Binds all four or none.
void BindLabVIEWHooks() noexcept;

}  // namespace OxaDaq
