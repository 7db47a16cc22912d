// The Windows scalar types and calling-convention macros that the Windows-form interfaces use,
// with their Windows widths kept on LP64 (a DWORD is 32 bits here too, never `long`).
#pragma once

#include <cstdint>

using BOOL = std::int32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;  // Windows LONG is 32-bit on every target
using HANDLE = void*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// x86-64 has one calling convention: the Windows forms keep the words for the reader.
#define WINAPI
#define CALLBACK
#define __stdcall
#define __cdecl
