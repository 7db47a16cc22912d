/* The sanitizers' settings of the suite, carried by every program of the sanitizer build, so that a
 * program started by hand from the build tree ends as it does in CTest and as it would in Release:
 * the leak checker passes over what system libraries keep for the process's life on purpose
 * (.lsan/suppressions.txt), and says nothing of what it passed over.
 *
 * The address sanitizer does not follow the dynamic thread-locals of each thread by itself: after a
 * library with thread-locals was unloaded, the leak checker's scan at exit read the entry it had kept
 * of that library's block and crashed ("Tracer caught signal 11"), once in about 30 runs of a host
 * that unloads its driver before it ends. The blocks are the C library's heap blocks, reached from
 * each thread's own vector of them, and scanned as such. */

#include "lsan_suppressions.inc"

#define SUITE_SANITIZER_HOOK __attribute__((visibility("default"), used))

SUITE_SANITIZER_HOOK const char* __lsan_default_suppressions(void) { return suite_lsan_suppressions; }

SUITE_SANITIZER_HOOK const char* __lsan_default_options(void) { return "print_suppressions=0"; }

SUITE_SANITIZER_HOOK const char* __asan_default_options(void) { return "intercept_tls_get_addr=0"; }
