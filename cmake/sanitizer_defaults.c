/* The sanitizers' settings of the suite, carried by every program of the sanitizer build, so that a
 * program started by hand from the build tree ends as it does in CTest and as it would in Release:
 * the leak checker passes over what system libraries keep for the process's life on purpose
 * (.lsan/suppressions.txt), and says nothing of what it passed over. */

#include "lsan_suppressions.inc"

#define SUITE_SANITIZER_HOOK __attribute__((visibility("default"), used))

SUITE_SANITIZER_HOOK const char* __lsan_default_suppressions(void) { return suite_lsan_suppressions; }

SUITE_SANITIZER_HOOK const char* __lsan_default_options(void) { return "print_suppressions=0"; }
