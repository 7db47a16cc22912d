/*
 * Serves task memory from the C heap, asking for one byte when given zero.
 */
#include <cstdlib>

#include "com/api.h"

extern "C" {

void* CoTaskMemAlloc(std::size_t cb) { return std::malloc(cb == 0 ? 1 : cb); }
void* CoTaskMemRealloc(void* pv, std::size_t cb) { return std::realloc(pv, cb == 0 ? 1 : cb); }
void CoTaskMemFree(void* pv) { std::free(pv); }

}  // extern "C"
