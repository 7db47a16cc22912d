// The spreadsheet host's C interface as add-ins see it: the cell records, their type codes, the
// function numbers and return codes of the functions our host serves, and the entry Excel4v.
// The records keep the published fields and codes in natural x86-64 layout: a record is 24
// bytes (a pointer does not fit beside a 32-bit word in the 8-byte value of the 32-bit form).
#pragma once

#include <cstdint>

#include "com/interfaces.h"

namespace excel {

// 0-based rows and columns of one rectangular block.
struct XLREF {
  std::uint16_t rwFirst;
  std::uint16_t rwLast;
  std::uint8_t colFirst;
  std::uint8_t colLast;
};

struct XLMREF {
  std::uint16_t count;  // always 1 here
  XLREF reftbl[1];
};

struct XLOPER {
  union {
    double num;         // xltypeNum
    std::int16_t w;     // xltypeInt
    std::uint16_t xbool;  // xltypeBool: 1 true, 0 false
    char* str;          // xltypeStr: a length byte, then up to 255 characters
    std::int32_t err;   // xltypeErr
    struct {
      XLMREF* lpmref;
      std::uint32_t idSheet;
    } mref;             // xltypeRef
    struct {
      XLOPER* lparray;  // rows × columns records, row by row
      std::uint16_t rows;
      std::uint16_t columns;
    } array;            // xltypeMulti
  } val;
  std::uint16_t xltype;
};

static_assert(sizeof(XLREF) == 6);
static_assert(sizeof(XLMREF) == 8);
static_assert(sizeof(XLOPER) == 24 && alignof(XLOPER) == 8);
static_assert(offsetof(XLOPER, xltype) == 16);

inline constexpr std::uint16_t xltypeNum = 0x0001;
inline constexpr std::uint16_t xltypeStr = 0x0002;
inline constexpr std::uint16_t xltypeBool = 0x0004;
inline constexpr std::uint16_t xltypeRef = 0x0008;
inline constexpr std::uint16_t xltypeErr = 0x0010;
inline constexpr std::uint16_t xltypeMulti = 0x0040;
inline constexpr std::uint16_t xltypeMissing = 0x0080;
inline constexpr std::uint16_t xltypeNil = 0x0100;
inline constexpr std::uint16_t xltypeInt = 0x0800;

inline constexpr int xlFree = 16384;
inline constexpr int xlCoerce = 16386;
inline constexpr int xlSet = 16387;
inline constexpr int xlSheetId = 16388;

inline constexpr int xlretSuccess = 0;
inline constexpr int xlretInvXlfn = 2;
inline constexpr int xlretInvCount = 4;
inline constexpr int xlretInvXloper = 16;
inline constexpr int xlretFailed = 32;

// The host's side of Excel4v: called with the arguments as the add-in passed them.
using Excel4vProc = int (*)(int xlfn, XLOPER* operRes, int count, XLOPER** opers);

}  // namespace excel

// Exported by libXlCall32.so, the one binding of the process between a host and its add-ins.
extern "C" {

// Calls the host's C interface; xlretFailed when no host is attached.
__attribute__((visibility("default"))) int Excel4v(int xlfn, excel::XLOPER* operRes, int count,
                                                   excel::XLOPER** opers);

// The add-in's attach call, our stand-in for taking "Excel.Application" from the running-object
// table: a new reference to the host's application object, or MK_E_UNAVAILABLE (0x800401E3)
// when no host has installed itself.
__attribute__((visibility("default"))) HRESULT XlAttachApplication(IDispatch** application);

// The host installs itself before it loads add-ins, and removes itself (both null) before it
// goes. The binding keeps its own reference on the application object.
__attribute__((visibility("default"))) void XlInstallHost(IDispatch* application,
                                                          excel::Excel4vProc proc);
}
