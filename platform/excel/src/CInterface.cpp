// The host's C interface over the active sheet: xlSheetId, xlSet, xlCoerce and xlFree.
#include <cstring>

#include "HostState.h"
#include "excel/Host.h"

namespace excel {
namespace {

// Rows and columns in ref count from zero and both ends belong to the block, so rwFirst 2 and
// rwLast 4 make 3 rows. sheet has no value until Resolve returns true, and it points into an open
// book, so use it only while the state's mutex is held.
struct Block {
  Sheet* sheet;
  XLREF ref;
  int rows() const { return ref.rwLast - ref.rwFirst + 1; }
  int columns() const { return ref.colLast - ref.colFirst + 1; }
};

// The book's serial sits above the low byte and the sheet's one-based position in it: serial 3,
// index 0 gives 3 * 256 + 1 = 769.
std::uint32_t SheetId(const OpenBook& book, std::size_t index) {
  return book.serial << 8 | static_cast<std::uint32_t>(index + 1);
}

// The block a reference record names, on any open book's sheet; false for anything else.
bool Resolve(HostState& state, const XLOPER* ref, Block& block) {
  // The reference must hold exactly one area; a selection of several areas is refused, not cut
  // down to its first.
  if (!ref || ref->xltype != xltypeRef || !ref->val.mref.lpmref || ref->val.mref.lpmref->count != 1) return false;
  block.ref = ref->val.mref.lpmref->reftbl[0];
  // Refusing reversed bounds here is what lets callers count on rows() and columns() being at
  // least 1.
  if (block.ref.rwLast < block.ref.rwFirst || block.ref.colLast < block.ref.colFirst) return false;
  for (auto& book : state.books) {
    auto& sheets = book->book.Sheets();
    // Index 254 is the last whose position, 255, fits the low byte. Index 255 in the book with
    // serial 2 would give 768 and run into the numbers of serial 3.
    for (std::size_t i = 0; i < sheets.size() && i < 255; ++i)
      if (SheetId(*book, i) == ref->val.mref.idSheet) {
        block.sheet = &sheets[i];
        return true;
      }
  }
  return false;
}

// Masking drops the memory flags in the high bits, so a text marked for freeing still reads as a
// text. Types not listed, errors and nested arrays among them, give false and leave value as it
// was.
bool CellOf(const XLOPER& record, CellValue& value) {
  switch (record.xltype & 0x0FFF) {
    case xltypeNum: value = record.val.num; return true;
    case xltypeInt: value = static_cast<double>(record.val.w); return true;
    case xltypeBool: value = record.val.xbool != 0; return true;
    case xltypeNil: case xltypeMissing: value = std::monostate{}; return true;
    case xltypeStr:
      if (!record.val.str) return false;
      // The first byte is the length and no terminator is needed. Without the unsigned cast a
      // length of 200 could turn negative and then into a huge size.
      value = std::string(record.val.str + 1, static_cast<unsigned char>(record.val.str[0]));
      return true;
  }
  return false;
}

// A record owned by the host: texts get a counted copy of at most 255 characters.
XLOPER RecordOf(const CellValue& value) {
  XLOPER r{};
  if (const double* d = std::get_if<double>(&value)) {
    r.xltype = xltypeNum;
    r.val.num = *d;
  } else if (const bool* b = std::get_if<bool>(&value)) {
    r.xltype = xltypeBool;
    r.val.xbool = *b ? 1 : 0;
  } else if (const std::string* s = std::get_if<std::string>(&value)) {
    // The length has to fit one byte, so a text of 300 bytes loses its last 45.
    const std::size_t n = std::min<std::size_t>(s->size(), 255);
    r.xltype = xltypeStr;
    // One extra byte for the count and none for a terminator; FreeCoerced gives this back with
    // delete[].
    r.val.str = new char[n + 1];
    r.val.str[0] = static_cast<char>(n);
    std::memcpy(r.val.str + 1, s->data(), n);
  } else {
    r.xltype = xltypeNil;
  }
  return r;
}

// Larger blocks are refused rather than copied (24 bytes a cell).
constexpr std::size_t kMaxCoercedCells = std::size_t{1} << 20;

}  // namespace

// Only texts own memory of their own. The exact type comparison works because RecordOf sets no
// flag bits; count must be the one the array was made with.
void FreeCoerced(XLOPER* array, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (array[i].xltype == xltypeStr) delete[] array[i].val.str;
  delete[] array;
}

int Host::Excel4(int xlfn, XLOPER* result, int count, XLOPER** args) {
  // The real host serves its C interface to code running on its own thread only.
  if (!OnHostThread()) return xlretFailed;
  if (count < 0 || (count > 0 && !args)) return xlretInvCount;
  for (int i = 0; i < count; ++i)
    if (!args[i]) return xlretInvXloper;
  HostState& state = *state_;
  // This has to come before the lock: TakeAct locks the same mutex, and the act itself may call
  // back into the host.
  if (auto act = state.TakeAct(xlfn)) act();
  std::lock_guard lock(state.mutex);
  // A fault replaces the function's work altogether and stays in force for later calls until it is
  // cleared.
  if (auto fault = state.functionFaults.find(xlfn); fault != state.functionFaults.end()) return fault->second;

  switch (xlfn) {
    case xlSheetId: {
      if (count != 0 || !result) return xlretInvCount;
      if (!state.active || !state.active->book.ActiveSheet()) return xlretFailed;
      *result = XLOPER{};
      result->xltype = xltypeRef;
      // The result names a sheet but no cells. The caller has to attach an area before passing it
      // to xlSet or xlCoerce, since Resolve refuses a null lpmref.
      result->val.mref.lpmref = nullptr;
      result->val.mref.idSheet = SheetId(*state.active, state.active->book.ActiveIndex());
      return xlretSuccess;
    }
    case xlSet: {
      if (count != 2) return xlretInvCount;
      Block block;
      if (!Resolve(state, args[0], block)) return xlretInvXloper;
      const XLOPER& value = *args[1];
      // All values are converted into this list before the first cell is written, so one unusable
      // element leaves the sheet unchanged.
      std::vector<CellValue> cells(static_cast<std::size_t>(block.rows()) * block.columns());
      if (value.xltype == xltypeMulti) {
        // An array has to match the block's shape exactly; it is neither repeated nor clipped. A
        // single value, below, fills the whole block.
        if (!value.val.array.lparray || value.val.array.rows != block.rows() || value.val.array.columns != block.columns())
          return xlretInvXloper;
        for (std::size_t i = 0; i < cells.size(); ++i)
          if (!CellOf(value.val.array.lparray[i], cells[i])) return xlretInvXloper;
      } else {
        CellValue one;
        if (!CellOf(value, one)) return xlretInvXloper;
        for (auto& c : cells) c = one;
      }
      std::size_t i = 0;
      // References count from 0 and Sheet from 1, hence the added 1: rwFirst 0 writes row 1. The
      // cells are taken row by row, the order in which the array was read.
      for (int r = 0; r < block.rows(); ++r)
        for (int c = 0; c < block.columns(); ++c)
          block.sheet->Set(block.ref.rwFirst + 1 + r, block.ref.colFirst + 1 + c, std::move(cells[i++]));
      return xlretSuccess;
    }
    case xlCoerce: {
      if (count != 2 || !result) return xlretInvCount;
      Block block;
      if (!Resolve(state, args[0], block)) return xlretInvXloper;
      if (args[1]->xltype != xltypeInt || args[1]->val.w != xltypeMulti) return xlretFailed;  // arrays only
      const std::size_t n = static_cast<std::size_t>(block.rows()) * block.columns();
      // The limit is 1048576 cells: a block of 1024 by 1024 passes, one more row fails before
      // anything is allocated.
      if (n > kMaxCoercedCells) return xlretFailed;
      XLOPER* array = new XLOPER[n];
      std::size_t i = 0;
      for (int r = 0; r < block.rows(); ++r)
        for (int c = 0; c < block.columns(); ++c)
          array[i++] = RecordOf(block.sheet->Get(block.ref.rwFirst + 1 + r, block.ref.colFirst + 1 + c));
      // The array stays the host's. This entry keeps its size and lets xlFree, or the host's
      // destructor, find and free it.
      state.coerced.emplace(array, n);
      *result = XLOPER{};
      result->xltype = xltypeMulti;
      result->val.array.lparray = array;
      result->val.array.rows = static_cast<std::uint16_t>(block.rows());
      result->val.array.columns = static_cast<std::uint16_t>(block.columns());
      return xlretSuccess;
    }
    case xlFree: {
      // Frees what the host handed out; records it did not make are left alone.
      for (int k = 0; k < count; ++k) {
        XLOPER& r = *args[k];
        if (r.xltype != xltypeMulti) continue;
        auto it = state.coerced.find(r.val.array.lparray);
        if (it == state.coerced.end()) continue;
        // The entry holds the count, so the array is freed before the entry is erased.
        FreeCoerced(it->first, it->second);
        state.coerced.erase(it);
        // Emptying the caller's record makes a second xlFree on it do nothing.
        r.val.array.lparray = nullptr;
        r.xltype = xltypeNil;
      }
      return xlretSuccess;
    }
  }
  return xlretInvXlfn;
}

}  // namespace excel
