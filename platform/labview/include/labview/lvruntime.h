/* The part of the LabVIEW run time that our libraries call: the layouts of its string and array
 * handles and the entry points a host program may export. Plain C, so that C hosts can use it. */
#ifndef LABVIEW_LVRUNTIME_H
#define LABVIEW_LVRUNTIME_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A handle is a pointer to the pointer to a data block that the run time may move. */
typedef void** LvHandle;

/* String block: a 32-bit character count, then the characters, without a terminating zero. */
typedef struct {
  int32_t cnt;
  unsigned char str[1];
} LvStr, *LvStrPtr, **LvStrHandle;

/* One-dimensional array block: a 32-bit element count, then the elements from this byte on.
 * Doubles therefore sit at 4 + 8 * i, not on an 8-byte boundary: copy them, never dereference. */
#define LV_ARRAY_ELEMENTS_OFFSET 4
#define LV_STRING_CHARS_OFFSET 4

/* Element type codes of NumericArrayResize. */
enum { LV_TYPE_U8 = 5, LV_TYPE_DOUBLE = 10 };

/* Modes of RTSetCleanupProc: withdraw a registration, or call the procedure when the diagram
 * that registered it is reset. */
enum { LV_CLEANUP_REMOVE = 0, LV_CLEANUP_ON_RESET = 3 };

typedef int32_t (*LvCleanupProc)(void* instance);

/* Resizes *handle (a new handle when it is NULL) to `elements` elements of `typeCode` behind the
 * count; the count itself is the caller's to set. 0 on success. */
typedef int32_t (*LvNumericArrayResizeFunction)(int32_t typeCode, int32_t numberOfDimensions, LvHandle* handle,
                                                int32_t elements);
typedef int32_t (*LvRTSetCleanupProcFunction)(LvCleanupProc procedure, void* instance, int32_t mode);
typedef int32_t (*LvOccurFunction)(uint32_t occurrence);
typedef void* (*LvGetLVAppWindHandleFunction)(void);

/* The names under which a host program exports them. */
#define LV_NAME_RT_SET_CLEANUP_PROC "RTSetCleanupProc"
#define LV_NAME_GET_APP_WIND_HANDLE "GetLVAppWindHandle"
#define LV_NAME_OCCUR "Occur"
#define LV_NAME_NUMERIC_ARRAY_RESIZE "NumericArrayResize"
/* A program that exports this hosts the run time in a library of its own, already loaded. */
#define LV_NAME_RUNTIME_TABLE "LVRTTable"
#define LV_RUNTIME_LIBRARY "liblvrt.so"

#ifdef __cplusplus
}
#endif

#endif
