// The Windows scalar types and calling-convention macros that the Windows-form interfaces use,
// with their Windows widths kept on LP64 (a DWORD is 32 bits here too, never `long`).
// Usable from C and C++.
#pragma once

#include <stdint.h>

typedef int32_t BOOL;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef uint32_t UINT;
typedef int32_t LONG;  // Windows LONG is 32-bit on every target
typedef void* HANDLE;

#ifdef __cplusplus
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
#else
#define TRUE 1
#define FALSE 0
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#endif

// x86-64 has one calling convention: the Windows forms keep the words for the reader.
#define WINAPI
#define CALLBACK
#define __stdcall
#define __cdecl
