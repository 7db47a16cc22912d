/*
 * Hands argument records to the host from one static array used as a bump allocator: records are
 * laid one after another, CallExcel passes their addresses to Excel4v as a contiguous array, and
 * the offset then goes back to 0. CallExcel rewinds on its failing exit too, so every record must
 * be built again for the next call.
 */
#include "XlCall.h"

#include <new>

namespace quillon {
namespace {

alignas(alignof(XLOPER)) unsigned char ScratchMemory[kScratchBytes];
std::size_t scratch_offset = 0;

// Resets the offset when the library goes, as the unit's finalisation does.
struct ScratchFinalisation {
  ~ScratchFinalisation() { FreeAllTempMemory(); }
} scratch_finalisation;

}  // namespace

XLOPER NoArgument{};

void* GetTempMemory(std::size_t bytes) {
  // The size is tested alone first so that the sum cannot wrap. The offset stays even, so rounding
  // up an odd size cannot pass 1024.
  if (bytes > kScratchBytes || scratch_offset + bytes > kScratchBytes) return nullptr;
  void* at = ScratchMemory + scratch_offset;
  scratch_offset += bytes + (bytes & 1);
  return at;
}

void FreeAllTempMemory() { scratch_offset = 0; }

std::size_t ScratchOffset() { return scratch_offset; }

XLOPER* TempInt(std::int16_t value) {
  // With an alignment of 8, offset 10 needs 8 - 2 = 6 bytes; the outer modulo turns 8 into 0 when
  // the offset is already aligned.
  const std::size_t pad = (alignof(XLOPER) - scratch_offset % alignof(XLOPER)) % alignof(XLOPER);
  // Padding and record are tested together, so a refusal leaves the offset unmoved.
  if (scratch_offset + pad + sizeof(XLOPER) > kScratchBytes) return nullptr;
  if (pad) (void)GetTempMemory(pad);
  void* memory = GetTempMemory(sizeof(XLOPER));
  if (!memory) return nullptr;
  XLOPER* record = new (memory) XLOPER{};
  record->xltype = excel::xltypeInt;
  record->val.w = value;
  return record;
}

int CallExcel(int xlfn, XLOPER* result, std::initializer_list<XLOPER*> args) {
  // A contiguous copy, so that records on the caller's stack or in the scratch both serve.
  constexpr std::size_t kMaxArgs = 30;
  XLOPER* array[kMaxArgs];
  std::size_t count = 0;
  bool nil = args.size() > kMaxArgs;
  for (XLOPER* a : args) {
    if (!a) nil = true;
    else if (count < kMaxArgs) array[count++] = a;
  }
  if (nil) {
    FreeAllTempMemory();
    return excel::xlretFailed;
  }
  int code;
  if (count == 1 && array[0] == &NoArgument) code = Excel4v(xlfn, result, 0, nullptr);
  else code = Excel4v(xlfn, result, static_cast<int>(count), array);
  FreeAllTempMemory();
  return code;
}

}  // namespace quillon
