// The call glue to the host's C interface: a small scratch allocator for argument records and
// the call routine over Excel4v. Used on the host's thread only; no lock needed.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "excel/xlcall.h"

namespace quillon {

using excel::XLMREF;
using excel::XLOPER;
using excel::XLREF;

inline constexpr std::size_t kScratchBytes = 1024;

// The next `bytes` of the scratch memory, or nil when they do not fit; the offset then
// advances by `bytes` rounded up to even. Valid until the next CallExcel.
void* GetTempMemory(std::size_t bytes);
void FreeAllTempMemory();
std::size_t ScratchOffset();

// A record of type xltypeInt from the scratch memory, or nil when it is full. Records are
// aligned for their pointer and real fields, so an odd-sized allocation before one costs the
// few bytes up to the next multiple of 8.
XLOPER* TempInt(std::int16_t value);

// Recognised by its address: as the only argument it means "no arguments"; callers also pass
// it as the result record of calls whose result they do not read.
extern XLOPER NoArgument;

// Calls the host's C interface with the arguments in order, then frees the scratch memory. A
// nil argument (a failed scratch allocation) gives xlretFailed without calling the host.
int CallExcel(int xlfn, XLOPER* result, std::initializer_list<XLOPER*> args);

}  // namespace quillon
